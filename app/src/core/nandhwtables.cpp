/*
 * Turns the camera's card size, event-area size and hardware status words into the dialog's texts
 * by table lookup. The card size picks a StorageRow, the event-area size picks that row's
 * continuous area, and dividing that area by each quality's MB per minute gives the minutes.
 */
#include "core/nandhwtables.h"

#include <cstdio>

namespace qirano {

namespace {

constexpr std::array<StorageRow, 2> kStorageRows{{
    {1998, "[전체 크기: 2GB]", 1798, 1698, 1698},
    {4046, "[전체 크기: 4GB]", 3646, 3446, 3446},
}};

}  // namespace

// The last two divisors are 16.25 and 18.5 MB per minute rounded up.
const std::array<QualityLine, 6> kQualityLines{{
    {1331, "a. 최저화질", 5},
    {1332, "b. 저급화질", 8},
    {1333, "c. 보통화질", 11},
    {1343, "d. 중급화질", 14},
    {1344, "e. 고급화질", 17},
    {1345, "f. 최고화질", 19},
}};

std::optional<StorageRow> LookUpStorage(int memoryMB) {
    for (const auto& row : kStorageRows)
        if (row.memoryMB == memoryMB) return row;
    return std::nullopt;
}

int ContinuousAreaMB(int memoryMB, std::int32_t eventAreaMB) {
    const auto row = LookUpStorage(memoryMB);
    if (!row) return 0;
    // For example, 4046 MB with an event area of 300 gives e = 150, so the result is 3446.
    const std::int32_t e = memoryMB == 4046 ? eventAreaMB / 2 : eventAreaMB;
    switch (e) {
        case 100:
            return row->areaForEvent100;
        case 150:
            return row->areaForEvent150;
        case 200:
            return row->areaForEvent200;
        default:
            return 0;
    }
}

std::array<std::string, 6> QualityLineTexts(int areaMB) {
    std::array<std::string, 6> lines;
    // An unknown card or event area gives 0, which leaves all six lines empty.
    if (areaMB <= 0) return lines;
    for (std::size_t i = 0; i < kQualityLines.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%s: 약 %d분", kQualityLines[i].caption,
                      areaMB / kQualityLines[i].mbPerMinute);
        lines[i] = text;
    }
    return lines;
}

std::string HardwareStatusText(std::int32_t status) {
    // Only exactly 1 means working; 0 and any positive value other than 1 read as absent.
    if (status == 1) return std::string(kDevicePresent) + " / " + kDeviceWorking;
    if (status < 0) return std::string(kDevicePresent) + " / " + kDeviceNotWorking;
    return kDeviceAbsent;
}

}  // namespace qirano
