#pragma once
// The basic settings: the logic under SensorConfigPopup ("블랙박스 환경설정")
// and its advanced child SensorHighConfigSet ("블랙박스 고급환경 설정").
// It reads the settings record, turns it into control values and back,
// keeps the PC clock box, estimates what the storage holds, and saves: the
// record with the camera clock set and checked, the format after a partition
// change, the retries of a failed save, and the camera's defaults.
// (The layering of dialog logic is described in firmwareupdate.h.)

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/messagebox.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"

namespace qirano {

inline constexpr const char* kMsgClockApplyFailed =
    "시스템 시간을 블랙박스에 적용하는데 실패하였습니다.";
inline constexpr const char* kMsgClockCheckFailed =
    "시스템 환경변수 값 설정 완료하였으나, 시스템 시간을 블랙박스에 적용하는데는 "
    "실패하였습니다.";
inline constexpr const char* kMsgSettingsWriteFailed =
    "시스템 환경변수 값을 설정하는데 실패하였습니다.";
inline constexpr const char* kMsgSettingsSaved = "시스템 환경변수 값 설정을 완료하였습니다.";
inline constexpr const char* kMsgSettingsSavedFormatLater =
    "시스템 환경변수 값 설정을 완료하였습니다.\n\n저장영역이 변경되었으므로 '파일 포맷'을 "
    "시작하겠습니다.\n포맷 완료까지 '약 20초' 정도의 시간이 소요됩니다.\n잠시만 기다려 주십시오.";
inline constexpr const char* kMsgFormatNotSent = "파일 포맷 수행에 실패했습니다.";
inline constexpr const char* kMsgPartitionChanged =
    "저장공간 크기가 변경되었습니다.\n\n'예'를 선택하면 블랙박스 재 부팅시 포맷을 하게 되므로 "
    "모든 데이터가 삭제 됩니다.\n'아니오'를 선택하면 기존 영역은 유지하고, 다른 환경변수 값만 "
    "변경(적용) 됩니다.\n\n원하는 동작을 선택하여 주십시오.";
// The high-temperature warning: four paragraphs in one box.
extern const char* const kMsgHighTempWarning;

inline constexpr int kClockBoxTickMs = 100;
inline constexpr int kSaveRetryMs = 2500;
inline constexpr int kSaveAttempts = 3;

// Quality steps 0 .. 5 and what they mean.
inline constexpr std::array<int32_t, 6> kBitrates = {600, 1000, 1400, 1800, 2100, 2400};
// The slider's tooltip: "1 step(0.6Mbps)" … "6 step(2.4Mbps)".
std::string QualityTooltip(int position);

// G-sensor radios in their order on the dialog.
enum Sensitivity : int { kInsensitive = 0, kNormal = 1, kSensitive = 2, kCustom = 3 };
// The stored level of each preset and the step its radio puts on the slider.
inline constexpr std::array<int32_t, 3> kPresetLevels = {10, 7, 2};
inline constexpr std::array<int, 3> kPresetSteps = {1, 4, 9};

// What the controls of the dialog hold.
struct SensorControls {
    int quality = 0;               // 1420: 0 .. 5
    int position = 0;              // 1265 "유리" / 1266 "데쉬보드"
    bool audio = false;            // 1098 "사용함" / 1099 "사용안함"
    int volume = 0;                // 1362: 0 normal, 1 high
    int buzzer = 0;                // 1384: 0 .. 10
    bool eventOverwrite = false;   // 1351
    bool manualOverwrite = false;  // 1460
    bool autoExposure = false;     // 1142 "사용함" / 1143 "사용안함"
    int highTemp = 0;              // 1145 "설정(권장)" / 1146 "해제"
    int sensitivity = kNormal;     // 1093, 1095, 1096, 1097
    int step = 1;                  // 1386: 1 .. 10

    friend bool operator==(const SensorControls&, const SensorControls&) = default;
};

// The record's fields as the controls show them (the opening's decoding),
// and the controls written back into a record (the save's encoding; fields
// the controls do not own stay as they are).
SensorControls DecodeSensorControls(const SettingsRecord& record);
void EncodeSensorControls(const SensorControls& controls, SettingsRecord& record);

// The storage estimates under the quality slider.
struct CapacityView {
    std::string continuous;  // "약 %d분"
    std::string event;       // "약%3d건"
    std::string manual;
    // Share of the bar the continuous segment takes; event and manual halve
    // the rest.
    double continuousShare = 0;
};
CapacityView EstimateCapacity(int quality, CardCapacity capacity, int partitionIndex);
// The continuous segment's share of the bar for a partition type (type A's
// while none is known).
double ContinuousShare(int partitionIndex);

// The PC and camera clock texts compared as the save does: the camera's
// seconds of the day minus the PC's, with the camera's hour 0 counted as 24
// when its day is not the PC's. False when the camera sent no clock text.
bool ClockDifference(const std::string& pcText, const std::string& cameraText, int64_t& difference);
// Within the check: not behind and less than a minute ahead.
inline bool ClockInStep(int64_t difference) {
    return difference >= 0 && difference < 60;
}

// Reads one kind of the record for a settings dialog (OpenDevice done). A
// failed read or a record under 264 bytes is never used: the link is
// released and the user told, once. 0 on success, -1 on failure.
int ReadDialogSettings(DeviceLink& link, MessageBoxes& boxes, uint32_t kind,
                       SettingsRecord& record);
// A settings dialog's opening: the camera opened and its current record read;
// the user told when either fails. 0 on success, -1 on failure.
int OpenDialogSettings(DeviceLink& link, MessageBoxes& boxes, SettingsRecord& record);

// The values SensorHighConfigSet edits. The parent hands them over before
// each opening and takes them back on its save.
struct AdvancedValues {
    int32_t videoCodec = 0;  // hidden radio, passed through
    int32_t brightness = 0;  // sliders -3 .. 3
    int32_t contrast = 0;
    int32_t sharpness = 0;
    int partitionIndex = -1;  // 0 .. 2, -1 none
    CardCapacity capacity = CardCapacity::Unknown;
};

// The drawn labels of one partition row.
struct PartitionRowText {
    std::string continuous;  // "%.2fGB"
    std::string event;       // "%dMB"
    std::string manual;
};
// Empty texts for an unknown capacity.
PartitionRowText PartitionRow(CardCapacity capacity, int partitionIndex);
// " +%d " for a positive position, " %d " otherwise.
std::string PictureSliderLabel(int position);

class SensorConfig {
  public:
    using LocalTime = std::function<CameraClock()>;
    using BlockingCall = std::function<void(const std::function<void()>&)>;

    SensorConfig(DeviceLink& link, MessageBoxes& boxes, Clock& clock,
                 LocalTime localTime = LocalClockNow);
    ~SensorConfig();
    SensorConfig(const SensorConfig&) = delete;
    SensorConfig& operator=(const SensorConfig&) = delete;

    // Runs blocking camera waits; the default calls them in place.
    void SetBlockingCall(BlockingCall b) { blocking_ = std::move(b); }
    // Called after a tick has put a new text into the clock box.
    void SetClockChanged(std::function<void()> f) { clockChanged_ = std::move(f); }

    // Opening: 0 when the dialog opens, -1 when it does not (the messages
    // were shown). Fills the controls, the clock box and the estimates.
    int Open();
    // Starts the clock box's ticks (the dialog is shown).
    void StartClock();
    // The dialog closes: every timer stops, the camera clock is dropped.
    void Close();

    // Control events.
    void QualityReleased();  // the estimates follow the slider
    void VolumeReleased();
    void BuzzerReleased();
    void StepReleased();
    void ChooseSensitivity(int sensitivity);
    void ChooseHighTemp(int index);  // "해제" shows the warning

    // "저장". 0 when the save succeeded; the messages were shown.
    int Save();
    // "설정값 초기화": the camera's defaults, then a save. 0 when saved.
    int Reset();
    // "고급 설정하기": the values the advanced dialog opens with.
    AdvancedValues AdvancedOpening() const;
    // The advanced dialog's save (message 0x870): takes its values, asks
    // about a partition change and saves. The dialog's partition radio is
    // put back in `values` when the change was declined. 0 when saved.
    int AdvancedSaved(AdvancedValues& values);

    // One tick of the clock box and one of the save retry.
    void ClockTick();
    void RetryTick();

    SensorControls controls;
    // Label texts of the controls.
    const std::string& VolumeLabel() const { return volumeLabel_; }
    const std::string& BuzzerLabel() const { return buzzerLabel_; }
    const std::string& StepLabel() const { return stepLabel_; }
    bool CustomSensitivity() const { return controls.sensitivity == kCustom; }
    const std::string& ClockText() const { return clockText_; }
    const CapacityView& Capacity() const { return capacity_; }

    const SettingsRecord& Record() const { return record_; }
    // Changes the record outside the controls (qirano-cli's parking keys).
    SettingsRecord& MutableRecord() { return record_; }
    CardCapacity Card() const { return card_; }
    int PartitionIndex() const { return partitionIndex_; }
    int32_t MemoryMB() const { return memoryMB_; }
    bool DefaultsLoaded() const { return defaultsLoaded_; }
    const std::string& CameraClockText() const { return cameraClock_; }
    bool SaveSucceeded() const { return saveSucceeded_; }
    bool Retrying() const { return retry_ && retry_->Active(); }
    int RetryCount() const { return retryCount_; }
    bool Busy() const { return busy_; }

  private:
    // How a step of the save ended.
    enum class Step { Done, Retry, End };
    Step SaveSettings();
    Step FormatAfterPartitionChange();
    void StartRetry();
    void Block(const std::function<void()>& f) { blocking_ ? blocking_(f) : f(); }
    void Refresh(bool afterReset);
    void RecomputeCapacity();

    DeviceLink& link_;
    MessageBoxes& boxes_;
    Clock& clock_;
    LocalTime localTime_;
    BlockingCall blocking_;
    std::function<void()> clockChanged_;

    SettingsRecord record_{};
    CardCapacity card_ = CardCapacity::Unknown;
    int32_t memoryMB_ = 0;
    int partitionIndex_ = -1;
    bool defaultsLoaded_ = false;
    std::string cameraClock_;
    bool saveSucceeded_ = false;
    int retryCount_ = 0;
    bool busy_ = false;

    std::string clockText_;
    int lastShownSecond_ = -1;
    std::string volumeLabel_, buzzerLabel_, stepLabel_;
    CapacityView capacity_;
    std::unique_ptr<RepeatingTimer> clockTimer_;
    std::unique_ptr<RepeatingTimer> retry_;
};

}  // namespace qirano
