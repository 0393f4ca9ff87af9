/*
 * Opens the camera link, starts the one-second clock refresh, and then fetches the card size, the
 * settings record and the memory information into the view and the public fields. If the fetch
 * fails, the refresh is stopped and the failure message is shown. Fetch clears everything it fills
 * before it starts, so any failure leaves empty fields rather than a mix of old and new. Each
 * RefreshClock tick reads the camera's clock text into the view and then calls the clock-changed
 * callback. Close does nothing but drop the timer.
 */
#include "core/nandhwcheck.h"

#include "device/devicecommand.h"
#include "device/settingsrecord.h"

namespace qirano {

namespace {

constexpr std::size_t kMemoryInfoBytes = 32;
// Longest payload accepted from these replies; the camera sends far less.
constexpr std::uint32_t kMaxPayload = kMaxSettingsPayload;

}  // namespace

const std::array<HardwareLine, 5> kHardwareLines{{
    {"1. GPS", &SettingsRecord::gpsState, 1253},
    {"2. 가속도센서", &SettingsRecord::gSensorState, 1254},
    {"3-1. RTC", &SettingsRecord::rtcState, 1255},
    {"4. Audio", &SettingsRecord::audioState, 1256},
    {"5. CMOS Sensor", &SettingsRecord::cmosState, 1257},
}};

NandHwCheck::NandHwCheck(DeviceLink& link, MessageBoxes& boxes, Clock& clock)
    : link_(link), boxes_(boxes), clock_(clock) {}

NandHwCheck::~NandHwCheck() = default;

int NandHwCheck::Open() {
    if (link_.OpenDevice() != 0) {
        boxes_.Show(kMsgHwInfoFailed, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }
    // The timer is already running when Fetch starts, so a failed fetch must call Close, which
    // stops it before the failure box opens and keeps ticks from running inside that box.
    timer_ = clock_.Every(kClockRefreshMs, [this] { RefreshClock(); });
    if (Fetch() != 0) {
        Close();
        boxes_.Show(kMsgHwInfoFailed, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }
    return 0;
}

void NandHwCheck::Close() {
    timer_.reset();
}

int NandHwCheck::Fetch() {
    // Starting from empty values means a failure at any later step leaves nothing behind from a
    // previous fetch.
    view_ = NandHwView{};
    memoryMB = 0;
    settings.clear();
    memoryInfo.clear();

    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return -1;
    }
    if (RecordingGuard(link_, boxes_, kMemoryCheckGuard) != 0) return -1;

    // Card size: the status word of a 0x25 reply that carries no payload.
    if (ReadMemorySize(link_, memoryMB) != 0) {
        link_.CloseDevice();
        boxes_.Show(kMsgMemorySizeFailed);
        return -1;
    }

    // The record: a reply to another command, or one too short, is no record,
    // and the fields stay empty.
    std::vector<std::uint8_t> payload;
    ReplyHeader header{};
    if (link_.SendCommand(CMD_READ_SETTINGS, 0, 0) != 0 ||
        link_.ReadReply(header, kReadTimeoutMs) != 0 ||
        link_.ReadPayload(header, payload, kMaxPayload, boxes_) != 0) {
        link_.CloseDevice();
        return -1;
    }
    // settings is filled only when the reply answers CMD_READ_SETTINGS and FromBytes accepts the
    // payload; otherwise it stays as cleared above.
    SettingsRecord record{};
    const bool haveRecord = header.code == CMD_READ_SETTINGS &&
                            SettingsRecord::FromBytes(payload.data(), payload.size(), record);
    if (haveRecord) settings = record.ToBytes();

    // The header is cleared before the second exchange because it is reused for the
    // memory-information reply.
    header = ReplyHeader{};
    if (link_.SendCommand(CMD_GET_MEMORY_INFO, 0, 0) != 0 ||
        link_.ReadReply(header, kReadTimeoutMs) != 0 ||
        link_.ReadPayload(header, payload, kMaxPayload, boxes_) != 0) {
        link_.CloseDevice();
        return -1;
    }
    // memoryInfo keeps at most the first 32 bytes of the payload; a reply to another command
    // leaves it empty.
    if (header.code == CMD_GET_MEMORY_INFO)
        memoryInfo.assign(payload.begin(),
                          payload.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(payload.size(), kMemoryInfoBytes)));

    // Without a record none of the texts are set, not even the size line. For example, with a 1998
    // MB card and an event area of 100, the continuous area is 1798 MB and the first quality line
    // reads 359 minutes.
    if (haveRecord) {
        if (const auto row = LookUpStorage(memoryMB)) view_.sizeLine = row->sizeLine;
        view_.qualityLines = QualityLineTexts(ContinuousAreaMB(memoryMB, record.eventAreaMB));
        // Each row's member pointer picks its own status word from the record.
        for (std::size_t i = 0; i < kHardwareLines.size(); ++i)
            view_.hardwareLines[i] = HardwareStatusText(record.*kHardwareLines[i].status);
    }
    return 0;
}

void NandHwCheck::RefreshClock() {
    // A message box shown by one tick lets the next tick run inside it; one at
    // a time keeps the boxes from piling up while the camera is gone.
    if (inTick_) return;
    // The Reset guard clears the flag on every return below, so a failed tick never blocks later
    // ones.
    inTick_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inTick_};

    if (link_.OpenDevice() != 0) {
        // Stopping the timer means a lost camera shows this message once instead of on every tick.
        if (timer_) timer_->Stop();
        boxes_.Show(kMsgClockLost);
        return;
    }
    if (link_.SendCommand(CMD_GET_CLOCK, 0, 0) != 0) {
        // After a failed send the timer keeps running, so the next tick tries again.
        link_.CloseDevice();
        boxes_.Show(kMsgClockReadFailed);
        return;
    }
    ReplyHeader header{};
    std::vector<std::uint8_t> payload;
    if (link_.ReadReply(header, kReadTimeoutMs) != 0 ||
        link_.ReadPayload(header, payload, kMaxPayload, boxes_) != 0) {
        link_.CloseDevice();
        return;
    }
    // A reply to another command leaves the shown clock text unchanged.
    if (header.code != CMD_GET_CLOCK) return;
    std::string text(payload.begin(), payload.end());
    // Keeps the text up to the first NUL; with no NUL, find returns npos and the min keeps the
    // whole text.
    text.resize(std::min(text.find('\0'), text.size()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    view_.clockText = text;
    if (clockChanged_) clockChanged_();
}

}  // namespace qirano
