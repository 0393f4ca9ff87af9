/*
 * Turns the settings record into the dialog's control values and back, and derives the storage
 * estimates, partition labels and clock comparison shown beside them. SensorConfig owns a copy of
 * the record. Open reads it, and Save, Reset and AdvancedSaved encode the controls into it and run
 * SaveSettings. SaveSettings prepares the camera, sets and reads back its clock, writes the
 * record, formats after an accepted partition change and then checks the clock. A failed exchange
 * that may pass on its own starts a timer of up to kSaveAttempts retries. busy_ keeps a save, a
 * retry tick and a reset from overlapping.
 */
#include "core/sensorconfig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "device/devicecommand.h"

namespace qirano {

const char* const kMsgHighTempWarning =
    "# 고온보호기능 해제를 권장하지 않습니다. \n\n"
    "고온보호기능은 제품을 안정적으로 장기간 사용할 수 있도록 제품의 동작온도가 70℃(± 약 5℃ "
    "편차)가 되면 자동으로 동작을 종료하여 제품의 손상을 예방하는 기능입니다.(외부환경 및 "
    "온도센서의 편차가 있어 실제 온도와 ± 약 5℃정도의 편차가 있을 수 있습니다.)\n\n"
    "고온보호기능을 해제하는 것을 권장하지 않으며, 고온보호기능 해제 시 촬영된 영상에 열화가 "
    "나타날 수 있고 고온 환경에서 장시간 사용 시 일부 부품의 손상 될 수 있어 A/S에 제한이 될 수 "
    "있으니, 고온보호기능이 적용된 환경으로 사용을 권장합니다.\n\n"
    "고온보호기능 해제 시, 제품의 동작온도가 80℃(± 약 5℃ 편차)에서 자동 종료됩니다.(외부 환경 "
    "및 온도센서의 편차가 있어 실제 온도와 ± 약 5℃ 정도의 편차가 있을 수 있습니다.)";

namespace {

// Formats a single int. The 64-byte buffer truncates longer results.
std::string Printf(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The digits at text[pos], text[pos + 1] as atoi reads them: leading digits
// only, 0 without any. Characters past the end count as absent.
int TwoDigits(const std::string& text, size_t pos) {
    int value = 0;
    // Stops at the first non-digit or the end of the text, so "7x" reads 7 and "" reads 0.
    for (size_t i = pos; i < pos + 2 && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

struct ClockFields {
    int day = 0;
    int hour = 0, minute = 0, second = 0;
};

// The day is the two characters 4 and 5 places after the first '/'; after
// the first '-' come the hour at 2, the minute at 5 and the second at 8.
ClockFields ReadClockFields(const std::string& text) {
    ClockFields f;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) f.day = TwoDigits(text, slash + 4);
    const size_t dash = text.find('-');
    if (dash != std::string::npos) {
        f.hour = TwoDigits(text, dash + 2);
        f.minute = TwoDigits(text, dash + 5);
        f.second = TwoDigits(text, dash + 8);
    }
    return f;
}

// The level is the reverse of the slider step. Positive levels 10, 7 and 2 give steps 1, 4 and 9,
// matching kPresetSteps. A negative level -5 gives step 6. Level 0 gives 11, which is clamped to
// 10. The 64-bit sum keeps the most negative int32 from overflowing.
int32_t StepOfLevel(int32_t level) {
    const int64_t step = level > 0 ? 11 - int64_t{level} : int64_t{level} + 11;
    return static_cast<int32_t>(std::clamp<int64_t>(step, 1, 10));
}

}  // namespace

std::string QualityTooltip(int position) {
    // An out-of-range position is clamped, so -1 gives "1 step(0.6Mbps)".
    const int p = std::clamp(position, 0, 5);
    char text[32];
    std::snprintf(text, sizeof text, "%d step(%.1fMbps)", p + 1, kBitrates[p] / 1000.0);
    return text;
}

SensorControls DecodeSensorControls(const SettingsRecord& r) {
    SensorControls c;
    const auto bitrate = std::find(kBitrates.begin(), kBitrates.end(), r.videoBitrate);
    // A bitrate missing from kBitrates decodes as quality 0.
    c.quality = bitrate == kBitrates.end() ? 0 : static_cast<int>(bitrate - kBitrates.begin());
    c.position = r.cameraPosition == 1 ? 1 : 0;
    c.audio = r.audioRecording == 1;
    // Compared as unsigned: a negative volume is a large one.
    const uint32_t mic = std::clamp(static_cast<uint32_t>(r.micVolume), 8u, 10u);
    // A mic volume of 8 or 9 shows normal. 10 and above, including negatives, shows high.
    c.volume = mic == 10 ? 1 : 0;
    // A negative buzzer volume reads as a large unsigned value and shows 10.
    c.buzzer = static_cast<int>(std::min(static_cast<uint32_t>(r.buzzerVolume), 10u));
    c.eventOverwrite = r.eventOverwrite != 0;
    c.manualOverwrite = r.manualOverwrite != 0;
    c.autoExposure = r.autoExposure == 1;
    c.highTemp = r.highTempProtect == 1 ? 1 : 0;
    // Sensitivity stays custom unless the level equals one of the three preset levels.
    c.sensitivity = kCustom;
    for (int i = 0; i < 3; ++i)
        if (r.gSensorLevel == kPresetLevels[i]) c.sensitivity = i;
    c.step = StepOfLevel(r.gSensorLevel);
    return c;
}

void EncodeSensorControls(const SensorControls& c, SettingsRecord& r) {
    r.videoBitrate = kBitrates[std::clamp(c.quality, 0, 5)];
    r.cameraPosition = c.position;
    r.autoExposure = c.autoExposure ? 1 : 0;
    r.audioRecording = c.audio ? 1 : 0;
    r.micVolume = c.volume ? 10 : 8;
    r.buzzerVolume = std::clamp(c.buzzer, 0, 10);
    r.eventOverwrite = c.eventOverwrite ? 1 : 0;
    r.manualOverwrite = c.manualOverwrite ? 1 : 0;
    // A custom step s is stored as s - 11, from -10 to -1. Such a level matches no preset on
    // decoding, and StepOfLevel turns it back into s. For example, step 6 is stored as -5 and
    // decodes to 6 again.
    r.gSensorLevel = c.sensitivity >= kInsensitive && c.sensitivity < kCustom
                         ? kPresetLevels[c.sensitivity]
                         : std::clamp(c.step, 1, 10) - 11;
    r.highTempProtect = c.highTemp;
    // Each encoding zeroes the two reserved fields and sets writeMark to 1, whatever they held.
    r.reserved120 = 0;
    r.reserved124 = 0;
    r.writeMark = 1;
}

double ContinuousShare(int partitionIndex) {
    // Every index other than 1 and 2, including -1 for no type, gets the larger share.
    return partitionIndex == 1 || partitionIndex == 2 ? 0.853515625 : 0.90234375;
}

CapacityView EstimateCapacity(int quality, CardCapacity capacity, int partitionIndex) {
    CapacityView v;
    v.continuousShare = ContinuousShare(partitionIndex);
    PartitionSizes sizes;
    // With no layout for this card and type, the texts stay empty but the share is still set.
    if (!PartitionLayout(capacity, partitionIndex, sizes)) return v;
    const int q = std::clamp(quality, 0, 5);
    // MB a minute, in single precision as the camera's makers rounded it.
    const float perMinute = static_cast<float>(kBitrates[q]) / 8.0f * 60.0f / 1000.0f + 0.5f;
    int m = static_cast<int>(std::floor(perMinute));
    if (m == 16) m = 17;
    if (m == 18) m = 19;
    const int gb = capacity == CardCapacity::Card4GB ? 4 : 2;
    // Any card other than the 4 GB one counts as 2 GB. The continuous area is the total MB minus
    // 50 minus the event and manual areas.
    const int continuousMB = gb * 1024 - 50 - sizes.eventMB - sizes.manualMB;
    v.continuous = Printf("약 %d분", continuousMB / m);
    // Each event or manual file is counted as quality + 2 MB, so quality 0 assumes 2 MB a file.
    const int perFile = q + 2;
    const int events = sizes.eventMB / perFile;
    const int manuals = sizes.manualMB / perFile;
    v.event = Printf("약%3d건", events);
    // For type index 1, a manual count under 100 gets one extra leading space on top of %3d's
    // padding.
    v.manual = (partitionIndex == 1 && manuals < 100 ? " " : "") + Printf("약%3d건", manuals);
    return v;
}

bool ClockDifference(const std::string& pcText, const std::string& cameraText,
                     int64_t& difference) {
    // When false is returned, `difference` is left untouched.
    if (cameraText.empty()) return false;
    const ClockFields pc = ReadClockFields(pcText);
    const ClockFields cam = ReadClockFields(cameraText);
    // Just after midnight the camera is a day ahead of the PC's last second.
    const int camHour = cam.hour == 0 && cam.day != pc.day ? 24 : cam.hour;
    // For example, a PC at 23:59:59 and a camera at 00:00:01 on the next day give 24 * 3600 + 1 -
    // 86399 = 2 seconds.
    const int64_t camSeconds = int64_t{camHour} * 3600 + cam.minute * 60 + cam.second;
    const int64_t pcSeconds = int64_t{pc.hour} * 3600 + pc.minute * 60 + pc.second;
    difference = camSeconds - pcSeconds;
    return true;
}

PartitionRowText PartitionRow(CardCapacity capacity, int partitionIndex) {
    PartitionRowText t;
    PartitionSizes sizes;
    if (!PartitionLayout(capacity, partitionIndex, sizes)) return t;
    const int gb = capacity == CardCapacity::Card4GB ? 4 : 2;
    float continuous =
        static_cast<float>(gb * 1024 - 50 - sizes.eventMB - sizes.manualMB) / 1000.0f;
    // Taking half a hundredth off before %.2f rounds a 2 GB card down, so 1.998 shows "1.99"
    // instead of "2.00".
    if (capacity == CardCapacity::Card2GB) continuous -= 0.005f;
    char text[32];
    std::snprintf(text, sizeof text, "%.2fGB", static_cast<double>(continuous));
    t.continuous = text;
    t.event = Printf("%dMB", sizes.eventMB);
    t.manual = Printf("%dMB", sizes.manualMB);
    return t;
}

std::string PictureSliderLabel(int position) {
    // For example, 3 gives " +3 ", 0 gives " 0 " and -2 gives " -2 ".
    return Printf(position > 0 ? " +%d " : " %d ", position);
}

namespace {

// Sets a flag for its lifetime and restores what it was.
class BusyScope {
  public:
    // Because the earlier value is restored, nested scopes keep the flag true until the outermost
    // one ends.
    explicit BusyScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = was_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    bool& flag_;
    bool was_;
};

// Counts the messages shown through it.
class CountingMessageBoxes : public MessageBoxes {
  public:
    explicit CountingMessageBoxes(MessageBoxes& inner) : inner_(inner) {}
    // Every message is forwarded unchanged. The count only tells the caller whether any was shown.
    MsgAnswer Show(const std::string& text, MsgButtons buttons, MsgIcon icon) override {
        ++shown;
        return inner_.Show(text, buttons, icon);
    }
    int shown = 0;

  private:
    MessageBoxes& inner_;
};

}  // namespace

int ReadDialogSettings(DeviceLink& link, MessageBoxes& boxes, uint32_t kind,
                       SettingsRecord& record) {
    CountingMessageBoxes counted(boxes);
    if (ReadSettings(link, counted, kind, record) == 0) return 0;
    // Any failed read releases the link before the user is told.
    link.CloseDevice();
    // A payload too large to take has said so already.
    if (!counted.shown) boxes.Show(kMsgSettingsUnavailable, MsgButtons::Ok, MsgIcon::Information);
    return -1;
}

int OpenDialogSettings(DeviceLink& link, MessageBoxes& boxes, SettingsRecord& record) {
    if (link.OpenDevice() != 0) {
        boxes.Show(kMsgSettingsUnavailable, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }
    // Kind 0 asks for the current record. Reset asks for kind 1, the defaults.
    return ReadDialogSettings(link, boxes, 0, record);
}

// ---- SensorConfig ----

SensorConfig::SensorConfig(DeviceLink& link, MessageBoxes& boxes, Clock& clock, LocalTime localTime)
    : link_(link), boxes_(boxes), clock_(clock), localTime_(std::move(localTime)) {}

SensorConfig::~SensorConfig() {
    Close();
}

int SensorConfig::Open() {
    // Retry ticks that arrive during the opening exchanges, or under their message boxes, are
    // dropped.
    BusyScope busy(busy_);
    defaultsLoaded_ = false;
    SettingsRecord read{};
    if (OpenDialogSettings(link_, boxes_, read) != 0) return -1;
    // record_ is replaced only after a successful read, so a failed opening leaves the earlier
    // record.
    record_ = read;
    int rc = 0;
    Block([&] { rc = PrepareSettingsWrite(link_, kSlowReplyTimeoutMs); });
    if (rc != 0) {
        link_.CloseDevice();
        boxes_.Show(kMsgSettingsUnavailable, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }
    int32_t mb = 0;
    Block([&] { rc = ReadMemorySize(link_, mb); });
    if (rc != 0) {
        link_.CloseDevice();
        boxes_.Show(kMsgMemorySizeFailed);
        return -1;
    }
    memoryMB_ = mb;
    card_ = CapacityFromMemorySize(mb);
    const int type = FindPartitionType(card_, record_.eventAreaMB, record_.manualAreaMB);
    // When the stored areas match no type for this card, the previous partition index stays.
    if (type >= 0) partitionIndex_ = type;
    Refresh(false);
    // The box holds the time from the start, so a save at once sends a clock.
    lastShownSecond_ = -1;
    ClockTick();
    return 0;
}

void SensorConfig::StartClock() {
    // A second call replaces the timer held until now.
    clockTimer_ = clock_.Every(kClockBoxTickMs, [this] { ClockTick(); });
}

void SensorConfig::Close() {
    // Dropping both timers ends the clock ticks and any retry series. The destructor relies on
    // this, so no tick runs after the object is gone.
    clockTimer_.reset();
    retry_.reset();
    cameraClock_.clear();
}

void SensorConfig::Refresh(bool afterReset) {
    controls = DecodeSensorControls(record_);
    if (afterReset) {
        // After a reset, auto exposure counts as on for any nonzero value. The sensitive preset is
        // forced, so the next encoding writes its level whatever the defaults held.
        controls.autoExposure = record_.autoExposure != 0;
        controls.sensitivity = kSensitive;
        controls.step = kPresetSteps[kSensitive];
    }
    // A volume of 9 is neither: the slider rests at normal, the label stays empty.
    const uint32_t mic = std::clamp(static_cast<uint32_t>(record_.micVolume), 8u, 10u);
    volumeLabel_ = mic == 8 ? "보통" : mic == 10 ? "높음" : "";
    // At opening, a buzzer of 0 reads " 0 ". Only BuzzerReleased writes " Off ".
    buzzerLabel_ = Printf(" %d ", controls.buzzer * 10);
    stepLabel_ = Printf("%d Step", controls.step);
    RecomputeCapacity();
}

void SensorConfig::RecomputeCapacity() {
    capacity_ = EstimateCapacity(controls.quality, card_, partitionIndex_);
}

void SensorConfig::QualityReleased() {
    RecomputeCapacity();
}

void SensorConfig::VolumeReleased() {
    volumeLabel_ = controls.volume ? "높음" : "보통";
}

void SensorConfig::BuzzerReleased() {
    buzzerLabel_ = controls.buzzer == 0 ? " Off " : Printf(" %d ", controls.buzzer * 10);
}

void SensorConfig::StepReleased() {
    stepLabel_ = Printf("%d Step", controls.step);
}

void SensorConfig::ChooseSensitivity(int sensitivity) {
    // A preset choice also moves the slider to that preset's step. Custom leaves the step where it
    // is.
    controls.sensitivity = std::clamp(sensitivity, 0, 3);
    if (controls.sensitivity != kCustom) {
        controls.step = kPresetSteps[controls.sensitivity];
        StepReleased();
    }
}

void SensorConfig::ChooseHighTemp(int index) {
    controls.highTemp = index == 1 ? 1 : 0;
    if (controls.highTemp == 1) boxes_.Show(kMsgHighTempWarning);
}

void SensorConfig::ClockTick() {
    const CameraClock now = localTime_();
    // Ticks come every 100 ms, but the text changes only when the second changes. The -1 set by
    // Open forces the first update.
    if (now.second == lastShownSecond_) return;
    lastShownSecond_ = now.second;
    clockText_ = FormatClockText(now);
    if (clockChanged_) clockChanged_();
}

int SensorConfig::Save() {
    // A save is refused while another exchange, or one of its message boxes, is running.
    if (busy_) return -1;
    BusyScope busy(busy_);
    // Only a Retry ending starts the timed series. The return value reports this first attempt
    // only, and later attempts show up through SaveSucceeded.
    if (SaveSettings() == Step::Retry) StartRetry();
    return saveSucceeded_ ? 0 : -1;
}

void SensorConfig::StartRetry() {
    // A failure inside a running series does not start another.
    if (Retrying()) return;
    retryCount_ = 0;
    retry_ = clock_.Every(kSaveRetryMs, [this] { RetryTick(); });
}

void SensorConfig::RetryTick() {
    // Under a running save or one of its message boxes the tick is dropped,
    // so exchanges never overlap.
    if (busy_ || !Retrying()) return;
    // A camera that cannot be opened does not use up one of the attempts.
    if (link_.OpenDevice() != 0) return;  // not an attempt
    BusyScope busy(busy_);
    ++retryCount_;
    SaveSettings();
    if (saveSucceeded_) {
        retry_->Stop();
    } else if (retryCount_ >= kSaveAttempts) {
        retry_->Stop();
        boxes_.Show(kMsgSettingsWriteFailed);
    }
}

SensorConfig::Step SensorConfig::SaveSettings() {
    saveSucceeded_ = false;
    // The controls are encoded first, so record_ holds them even when the camera cannot be
    // reached.
    EncodeSensorControls(controls, record_);
    // The clock text is taken once, so the clock that is set and the clock that is checked are the
    // same.
    const std::string pcText = clockText_;
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return Step::End;
    }
    int rc = 0;
    Block([&] { rc = PrepareSettingsWrite(link_, kSlowReplyTimeoutMs); });
    if (rc != 0) {
        link_.CloseDevice();
        return Step::Retry;
    }
    Block([&] { rc = SetCameraClock(link_, pcText, kSlowReplyTimeoutMs); });
    if (rc != 0) {
        link_.CloseDevice();
        // Only a missing reply is worth retrying. Any other failure ends the save.
        return rc == kExchangeNoReply ? Step::Retry : Step::End;
    }
    std::string camText;
    rc = ReadCameraClock(link_, boxes_, camText);
    if (rc == kExchangeNotSent) {
        link_.CloseDevice();
        boxes_.Show(kMsgClockReadFailed);
        return Step::End;
    }
    if (rc == kExchangeNoReply) {
        link_.CloseDevice();
        boxes_.Show(kMsgClockApplyFailed, MsgButtons::Ok, MsgIcon::Information);
        return Step::End;
    }
    // An answer that is not the clock leaves no camera clock: the check fails.
    cameraClock_ = rc == 0 ? camText : std::string();

    // The camera is prepared again after the clock exchange and before the record is written.
    Block([&] { rc = PrepareSettingsWrite(link_, kSlowReplyTimeoutMs); });
    if (rc != 0) {
        link_.CloseDevice();
        return Step::Retry;
    }
    Block([&] { rc = WriteSettings(link_, record_, kSlowReplyTimeoutMs); });
    if (rc != 0) {
        link_.CloseDevice();
        return Step::Retry;
    }
    if (record_.formatPending == 1) {
        const Step format = FormatAfterPartitionChange();
        // A Retry or End from the format becomes the save's own ending.
        if (format != Step::Done) return format;
    }
    int64_t difference = 0;
    // By this point the record has been written. A failed clock check only changes the message,
    // and the save does not count as successful.
    if (!ClockDifference(pcText, cameraClock_, difference) || !ClockInStep(difference)) {
        boxes_.Show(kMsgClockCheckFailed);
        return Step::End;
    }
    // formatPending is still 1 here only when the camera did not report its recording state. The
    // user is told the format comes later, and the save does not count as successful.
    if (record_.formatPending == 1) {
        boxes_.Show(kMsgSettingsSavedFormatLater, MsgButtons::Ok, MsgIcon::Information);
    } else {
        boxes_.Show(kMsgSettingsSaved, MsgButtons::Ok, MsgIcon::Information);
        saveSucceeded_ = true;
    }
    return Step::Done;
}

SensorConfig::Step SensorConfig::FormatAfterPartitionChange() {
    int rc = 0;
    Block([&] { rc = PrepareSettingsWrite(link_, kSlowReplyTimeoutMs); });
    if (rc != 0) {
        link_.CloseDevice();
        return Step::Retry;
    }
    ReplyHeader state{};
    // The recording state is asked for before formatting.
    if (link_.SendCommand(CMD_GET_RECORD_STATE, 0, 0) != 0) {
        link_.CloseDevice();
        return Step::End;
    }
    Block([&] { rc = link_.ReadReply(state, kReadTimeoutMs); });
    if (rc != 0) {
        link_.CloseDevice();
        return Step::End;
    }
    // A camera that does not say whether it records is not formatted now;
    // formatPending stays and the next save tries again.
    if (state.code != CMD_GET_RECORD_STATE) return Step::Done;
    const bool stopped = IsRecordingState(state.status);
    // When IsRecordingState holds for the reported status, recording is stopped before the format.
    if (stopped) {
        ReplyHeader reply{};
        if (link_.SendCommand(CMD_STOP_RECORDING, 0, 0) != 0) {
            link_.CloseDevice();
            return Step::End;
        }
        Block([&] { rc = link_.ReadReply(reply, kReadTimeoutMs); });
        if (rc != 0) {
            link_.CloseDevice();
            return Step::End;
        }
    }
    Block([&] { rc = FormatStorage(link_, kSlowReplyTimeoutMs); });
    if (rc == kExchangeNotSent) {
        link_.CloseDevice();
        boxes_.Show(kMsgFormatNotSent);
        return Step::End;
    }
    if (rc == kExchangeNoReply) {
        link_.CloseDevice();
        return Step::End;
    }
    if (rc != 0) {
        boxes_.Show(kMsgFormatFailed);
        return Step::End;
    }
    // The done message shows no icon when recording was stopped first.
    boxes_.Show(kMsgFormatDone, MsgButtons::Ok, stopped ? MsgIcon::None : MsgIcon::Information);
    record_.formatPending = 0;
    return Step::Done;
}

int SensorConfig::Reset() {
    if (busy_) return -1;
    BusyScope busy(busy_);
    // With the camera connected, the defaults replace the record. Without it, the user is told and
    // the current record is saved with the reset controls.
    if (link_.OpenDevice() == 0) {
        SettingsRecord defaults{};
        if (ReadDialogSettings(link_, boxes_, 1, defaults) != 0) return -1;
        record_ = defaults;
        defaultsLoaded_ = true;
    } else {
        ShowNotConnected(link_, boxes_, kMsgNotConnectedAtStart);
    }
    Refresh(true);
    PartitionSizes sizes;
    // The areas of the current partition type are written back, so a reset never changes the
    // partition and never triggers a format.
    if (PartitionLayout(card_, partitionIndex_, sizes)) {
        record_.eventAreaMB = sizes.eventMB;
        record_.manualAreaMB = sizes.manualMB;
    }
    if (SaveSettings() == Step::Retry) StartRetry();
    return saveSucceeded_ ? 0 : -1;
}

AdvancedValues SensorConfig::AdvancedOpening() const {
    AdvancedValues v;
    v.videoCodec = record_.videoCodec;
    v.brightness = record_.brightness;
    v.contrast = record_.contrast;
    v.sharpness = record_.sharpness;
    v.partitionIndex = partitionIndex_;
    v.capacity = card_;
    return v;
}

int SensorConfig::AdvancedSaved(AdvancedValues& values) {
    if (busy_) return -1;
    BusyScope busy(busy_);
    record_.videoCodec = values.videoCodec;
    record_.brightness = values.brightness;
    record_.contrast = values.contrast;
    record_.sharpness = values.sharpness;
    // Without a known card and type there are no new sizes: the stored ones stay.
    PartitionSizes sizes;
    if (PartitionLayout(card_, values.partitionIndex, sizes)) {
        // Unchanged sizes need no format. Changed sizes are asked about. Yes stores the new sizes
        // and marks a format. No keeps the stored sizes and moves the radio back to the type they
        // match.
        if (sizes.eventMB == record_.eventAreaMB && sizes.manualMB == record_.manualAreaMB) {
            record_.formatPending = 0;
        } else if (boxes_.Show(kMsgPartitionChanged, MsgButtons::YesNo, MsgIcon::Question) ==
                   MsgAnswer::Yes) {
            record_.formatPending = 1;
            record_.eventAreaMB = sizes.eventMB;
            record_.manualAreaMB = sizes.manualMB;
        } else {
            record_.formatPending = 0;
            const int kept = FindPartitionType(card_, record_.eventAreaMB, record_.manualAreaMB);
            if (kept >= 0) values.partitionIndex = kept;
        }
    }
    partitionIndex_ = values.partitionIndex;
    RecomputeCapacity();
    // Without a camera, the new values stay in record_ and no retry starts.
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return -1;
    }
    int rc = 0;
    Block([&] { rc = PrepareSettingsWrite(link_, kSlowReplyTimeoutMs); });
    // Unlike Save, a failed preparation here starts the retry series itself.
    if (rc != 0) {
        link_.CloseDevice();
        StartRetry();
        return -1;
    }
    if (SaveSettings() == Step::Retry) StartRetry();
    return saveSucceeded_ ? 0 : -1;
}

}  // namespace qirano
