#pragma once
// The one connection to the camera: finds and opens it once per attachment,
// moves 12-byte command frames out and 12-byte reply headers (plus payloads)
// back, and runs the recording-state handshake before camera work.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "messagebox.h"
#include "transport.h"

namespace qirano {

// Messages of the link.
inline constexpr const char* kMsgNotConnected =
    "블랙박스 USB 연결이 되어 있지 않습니다.\nUSB 연결 상태 확인 후 다시 시도해 주십시오.";
inline constexpr const char* kMsgNotConnectedAtStart =
    "블랙박스 USB 연결이 되어 있지 않습니다.\nUSB 연결 상태를 확인해 주십시오.";
// Added to the not-connected text when the camera is there but this user may
// not open it (no udev rule yet, or the camera was plugged in before it came).
inline constexpr const char* kMsgNoPermission =
    "블랙박스에 접근할 권한이 없습니다.\n"
    "udev 규칙(70-qirano-camera.rules)을 설치한 뒤 블랙박스를 다시 연결해 주십시오.";
inline constexpr const char* kMsgSettingsUnavailable =
    "블랙박스 환경변수 값을 가져오지 못하였습니다.\nUSB 연결상태 확인 후 다시 시도해 주십시오.";
inline constexpr const char* kMsgPayloadAlloc = "USB 연결 오류\n[오류코드: -U010]";
inline constexpr const char* kMsgListAlloc =
    "USB 재 연결 후 다시 수행하여 주십시오.\n[오류코드: -U007]";
inline constexpr const char* kMsgReportReply = "USB 연결 오류\n[오류코드: -U003]";
inline constexpr const char* kMsgVersionCode = "USB 오류\n[오류코드: -U006]";
inline constexpr const char* kMsgImageWrite =
    "USB 재 연결 후 다시 수행하여 주십시오.\n[오류코드: -U008]";
inline constexpr const char* kMsgClockLost =
    "USB 연결이 끊어졌습니다.\n\n3-2. RTC 값 업데이트가 불가능하오니,\n정확한 정보 확인을 위해서 "
    "USB 연결 "
    "후 재 수행해 주십시오.";
inline constexpr const char* kMsgRecordingAtStart =
    "블랙박스 영상 녹화 중 입니다.\n\n녹화 중에는 기능 동작의 제약으로 수행 도중 오류가 발생할 수 "
    "있습니다.";

// A reply wait of the command catalogue's length for the command last sent
// (kReadTimeoutMs for a code outside the set).
inline constexpr uint32_t kCommandTimeout = 0xFFFFFFFF;

// The link. One per process in the viewer (Process()); tests make their own
// over an in-process transport.
//
// Threads: exchanges must never interleave, so the link is used by one thread
// at a time. This is checked, not assumed: a call made while another thread is
// inside a call, or while another thread holds an Exclusive, fails with -1 and
// counts a violation. A thread that runs a sequence of exchanges (the download
// worker) holds an Exclusive for its whole length.
class DeviceLink {
  public:
    explicit DeviceLink(std::unique_ptr<Transport> transport);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // The process-wide link; its transport comes from QIRANO_CAMERA or libusb.
    static DeviceLink& Process();

    // 0 when the camera is open and ready, -1 when it is not found or cannot be
    // opened. Opens once per attachment; a replugged camera is opened again.
    int OpenDevice();
    // Marks the link released; the handle stays open.
    void CloseDevice();
    // Set by a successful OpenDevice, cleared by CloseDevice.
    bool InUse() const { return inUse_.load(std::memory_order_relaxed); }

    // 0 when all 12 bytes went out on endpoint 0x03 within 3000 ms, else -1.
    int SendCommand(uint32_t code, uint32_t param1, uint32_t param2);
    // The bytes taken (callers treat anything but n as failure), or -1.
    int SendData(const void* bytes, uint32_t n);
    // 0 when exactly 12 bytes arrived within the timeout, else -1 (header
    // left as it was). Unless told otherwise it waits as long as the command
    // catalogue gives the command last sent, so no caller's default can
    // drift from the table.
    int ReadReply(ReplyHeader& header, uint32_t timeoutMs = kCommandTimeout);
    // Reads header.length bytes in one bulk read into `payload` (replacing
    // it). A length of 0 reads nothing and gives an empty payload. A length
    // above `maxLength` is refused like a failed allocation: the -U010
    // message is shown and nothing is allocated. 0 on success, else -1.
    int ReadPayload(const ReplyHeader& header, std::vector<uint8_t>& payload, uint32_t maxLength,
                    MessageBoxes& boxes, uint32_t timeoutMs = kReadTimeoutMs);
    // One bulk read of at most n bytes on endpoint 0x82: the count received,
    // or -1. For the chunked transfer phases.
    int ReadData(uint8_t* buffer, uint32_t n, uint32_t timeoutMs = kReadTimeoutMs);

    // Calls made against the one-thread rule (for tests and diagnostics).
    int ThreadViolations() const { return violations_.load(); }
    // The last negative code the transport returned (kUsbOk when none yet).
    int LastError() const { return lastError_.load(std::memory_order_relaxed); }

    // Binds the link to the constructing thread until destroyed. Held() is
    // false when another thread already holds the link.
    class Exclusive {
      public:
        explicit Exclusive(DeviceLink& link);
        ~Exclusive();
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;
        bool Held() const { return held_; }

      private:
        DeviceLink& link_;
        bool held_ = false;
        bool nested_ = false;
    };

  private:
    class CallScope;
    int Note(int rc);

    std::unique_ptr<Transport> transport_;
    bool open_ = false;                  // handle valid, configured and claimed
    uint32_t lastCommand_ = 0xFFFFFFFF;  // the code of the last frame sent
    DeviceIdentity opened_;
    std::atomic<bool> inUse_{false};
    std::atomic<bool> inCall_{false};
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> violations_{0};
    std::atomic<int> lastError_{kUsbOk};
};

// Tells the user that the camera could not be opened: `text` (one of the
// not-connected messages), and how to allow access when the last open was
// refused for lack of permission.
void ShowNotConnected(const DeviceLink& link, MessageBoxes& boxes, const char* text);

// Texts and behaviour of one dialog's recording-state handshake.
struct RecordingGuardTexts {
    const char* question;   // Yes/No, question icon
    const char* cancelled;  // shown when the answer is not Yes; may be null
    const char* stopped;    // information icon, shown when 0x121 answers status 0
    bool abandonIfStopWriteFails;
    bool abandonIfStopReplyFails;
};

extern const RecordingGuardTexts kDownloadGuard;
extern const RecordingGuardTexts kMemoryCheckGuard;
extern const RecordingGuardTexts kFirmwareGuard;
extern const RecordingGuardTexts kDiagnosisGuard;

// Asks the camera whether it records (0x50) and, with the user's consent,
// stops it (0x121). 0 = proceed, -1 = abandon. Assumes OpenDevice succeeded.
int RecordingGuard(DeviceLink& link, MessageBoxes& boxes, const RecordingGuardTexts& texts);

// True when a 0x50 status word means the camera is recording.
inline bool IsRecordingState(int32_t status) {
    return (status & 0x6) != 0;
}

}  // namespace qirano
