#pragma once
// The one connection to the camera: finds and opens it once per attachment,
// moves 12-byte command frames out and 12-byte reply headers (plus payloads)
// back, and runs the recording-state handshake before camera work.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/messagebox.h"
#include "device/transport.h"

namespace qirano {

enum class ReplyShape : uint8_t;  // devicecommand.h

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
    // Whatever the camera still sends of earlier replies is taken off the pipe
    // first (see DiscardReply); when that cannot be done the command is not
    // sent, and the next OpenDevice opens the camera afresh.
    int SendCommand(uint32_t code, uint32_t param1, uint32_t param2);
    // The bytes taken (callers treat anything but n as failure), or -1.
    int SendData(const void* bytes, uint32_t n);
    // 0 when exactly 12 bytes arrived within the timeout, else -1 (header
    // left as it was). Unless told otherwise it waits as long as the command
    // catalogue gives the command last sent, so no caller's default can
    // drift from the table. A payload announced in the reply of a command that
    // has none is read and dropped here, so a header-only exchange never
    // leaves bytes behind.
    int ReadReply(ReplyHeader& header, uint32_t timeoutMs = kCommandTimeout);
    // Reads header.length bytes in one bulk read into `payload` (replacing
    // it). A length of 0 reads nothing and gives an empty payload. A length
    // above `maxLength` is refused like a failed allocation: the -U010
    // message is shown, nothing is allocated and the payload is read and
    // dropped. 0 on success, else -1.
    int ReadPayload(const ReplyHeader& header, std::vector<uint8_t>& payload, uint32_t maxLength,
                    MessageBoxes& boxes, uint32_t timeoutMs = kReadTimeoutMs);
    // One bulk read of at most n bytes on endpoint 0x82: the count received,
    // or -1. For the chunked transfer phases.
    int ReadData(uint8_t* buffer, uint32_t n, uint32_t timeoutMs = kReadTimeoutMs);
    // Reads and drops what the camera still sends of the reply being read: the
    // rest of an announced payload, the rest of a recording's chunks, the
    // remaining side-data replies, in pieces of at most 64 KiB. After a failed
    // or short transfer, or a reply to another command, the pipe is cleared
    // until the camera has nothing more to send, and so it is with
    // `untilQuiet` (for a reply whose announced length the caller knows to be
    // wrong). For a caller that refuses a reply; SendCommand does it by
    // itself. 0 when the pipe is clean, -1 when it could not be cleared (the
    // next OpenDevice then opens afresh).
    int DiscardReply(bool untilQuiet = false);

    // Calls made against the one-thread rule (for tests and diagnostics).
    int ThreadViolations() const { return violations_.load(); }
    // The last negative code the transport returned (kUsbOk when none yet).
    int LastError() const { return lastError_.load(std::memory_order_relaxed); }
    // Why the current or last exchange failed, in a few words with its cause
    // ("reading the reply to 0x21: timed out", "no camera found", "out of
    // step: a reply to 0x23 came for 0x50"); empty while nothing failed since
    // the last command went out. For the command line and the log: the
    // dialogs show their own texts.
    std::string LastErrorText() const;
    // Where each failure is written as it happens: standard error unless
    // replaced; null writes nowhere.
    void SetLog(std::function<void(const std::string&)> log);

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
    // The calls below run inside a CallScope.
    void Cause(const std::string& what);
    void CauseOf(const std::string& step, int rc, uint32_t want);
    int Read(uint8_t* buffer, uint32_t n, uint32_t timeoutMs, const char* what);
    void Took(uint64_t n);
    int ResyncLocked();
    void DropLocked(uint64_t n);
    int FlushLocked();

    std::unique_ptr<Transport> transport_;
    bool open_ = false;  // handle valid, configured and claimed
    // What the camera still sends of the reply being read.
    uint32_t lastCode_ = 0xFFFFFFFF;  // the command it answers: the last frame sent
    ReplyShape lastShape_;            // a reply read before any command counts as a payload
    bool replyStarted_ = false;       // its first header was read
    uint64_t owed_ = 0;               // announced bytes not read yet
    bool sideOpen_ = false;           // side data whose closing empty header is still to come
    bool outOfStep_ = false;          // something not announced may be on the pipe
    DeviceIdentity opened_;
    std::atomic<bool> inUse_{false};
    std::atomic<bool> inCall_{false};
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> violations_{0};
    std::atomic<int> lastError_{kUsbOk};
    mutable std::mutex causeMu_;
    std::string cause_;
    std::function<void(const std::string&)> log_;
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
    // Whether a stop that went out without a readable answer gives up too (a
    // stop that did not go out always does).
    bool abandonIfStopReplyFails;
    MsgIcon cancelledIcon = MsgIcon::None;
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
