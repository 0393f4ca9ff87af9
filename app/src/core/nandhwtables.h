#pragma once
// What the memory and hardware check shows, computed from the camera's
// answers: the card's size line, the minutes of continuous recording at each
// picture quality, and the hardware status texts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qirano {

struct StorageRow {
    int memoryMB;
    const char* sizeLine;
    int areaForEvent100;  // continuous-recording area in MB for each event-area size
    int areaForEvent150;
    int areaForEvent200;
};

// The two cards the camera ships with (1998 MB and 4046 MB); none for others.
std::optional<StorageRow> LookUpStorage(int memoryMB);

// The continuous-recording area in MB, or 0 when the card or the event-area
// size is not one of the known layouts. The event area is halved on a 4 GB card.
int ContinuousAreaMB(int memoryMB, std::int32_t eventAreaMB);

struct QualityLine {
    int controlId;
    const char* caption;
    int mbPerMinute;
};
extern const std::array<QualityLine, 6> kQualityLines;

// "a. 최저화질: 약 359분" and so on; all empty when areaMB is 0.
std::array<std::string, 6> QualityLineTexts(int areaMB);

inline constexpr const char* kDevicePresent = "장치 있음";
inline constexpr const char* kDeviceWorking = "동작 함";
inline constexpr const char* kDeviceNotWorking = "동작 안함";
inline constexpr const char* kDeviceAbsent = "장치 없음";

// 1: present and working; negative: present, not working; else absent.
std::string HardwareStatusText(std::int32_t status);

}  // namespace qirano
