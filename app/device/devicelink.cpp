#include "device/devicelink.h"

#include "device/devicecommand.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace qirano {

namespace {

// Pieces in which unwanted reply bytes are read and dropped.
constexpr uint32_t kDropPiece = 64 * 1024;
// A camera sends the transfers of one reply back to back: this long without
// a byte, the rest of an announced reply is not coming.
constexpr uint32_t kDrainTimeoutMs = 300;
// How much may come while the pipe is cleared before the link gives up and
// opens the camera afresh.
constexpr uint64_t kMaxFlushBytes = 16u << 20;
// Side-data replies dropped at most; a recording of 4 GiB has fewer.
constexpr int kMaxDroppedReplies = 1 << 20;
constexpr uint64_t kChunkBytes = 65536;

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
    return buf;
}

}  // namespace

// Admits one call at a time and only from the thread holding the link, if
// any. Everything the transport touches is used inside a scope, so the
// acquire/release pair on inCall_ orders calls made from different threads.
class DeviceLink::CallScope {
  public:
    explicit CallScope(DeviceLink& link) : link_(link) {
        const std::thread::id owner = link.owner_.load(std::memory_order_acquire);
        if (owner != std::thread::id() && owner != std::this_thread::get_id()) {
            Violation();
            return;
        }
        bool expected = false;
        if (!link.inCall_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            Violation();
            return;
        }
        entered_ = true;
    }
    ~CallScope() {
        if (entered_) link_.inCall_.store(false, std::memory_order_release);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    explicit operator bool() const { return entered_; }

  private:
    void Violation() {
        link_.violations_.fetch_add(1);
        std::fputs("qirano: camera link used by two threads at once; call refused\n", stderr);
    }
    DeviceLink& link_;
    bool entered_ = false;
};

DeviceLink::DeviceLink(std::unique_ptr<Transport> transport)
    : transport_(std::move(transport)),
      lastShape_(ReplyShape::Payload),
      log_([](const std::string& line) {
          std::fprintf(stderr, "qirano: camera link: %s\n", line.c_str());
      }) {}

DeviceLink::~DeviceLink() = default;

DeviceLink& DeviceLink::Process() {
    static DeviceLink link(MakeTransportFromEnvironment());
    return link;
}

int DeviceLink::Note(int rc) {
    if (rc < 0) lastError_.store(ToUsbError(rc), std::memory_order_relaxed);
    return rc;
}

std::string DeviceLink::LastErrorText() const {
    std::lock_guard<std::mutex> g(causeMu_);
    return cause_;
}

void DeviceLink::SetLog(std::function<void(const std::string&)> log) {
    std::lock_guard<std::mutex> g(causeMu_);
    log_ = std::move(log);
}

void DeviceLink::Cause(const std::string& what) {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard<std::mutex> g(causeMu_);
        cause_ = what;
        log = log_;
    }
    if (log) log(what);
}

// "reading the reply to 0x21: timed out", or "...: 6 of 12 bytes" for a short
// transfer.
void DeviceLink::CauseOf(const std::string& step, int rc, uint32_t want) {
    if (rc < 0) {
        Cause(step + ": " + UsbErrorName(rc));
    } else {
        Cause(step + ": " + std::to_string(rc) + " of " + std::to_string(want) + " bytes");
    }
}

int DeviceLink::OpenDevice() {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    DeviceIdentity found;
    const int rc = Note(transport_->Find(found));
    if (rc < 0 || !found.IsCamera()) {
        open_ = false;
        opened_ = DeviceIdentity{};
        Cause(rc < 0 && rc != kUsbErrorNoDevice
                  ? std::string("finding the camera: ") + UsbErrorName(rc)
                  : std::string("no camera found"));
        return -1;
    }
    if (open_ && found == opened_) {
        inUse_.store(true, std::memory_order_relaxed);
        return 0;
    }
    // A new attachment (or a failed earlier open): start again from the top.
    open_ = false;
    opened_ = DeviceIdentity{};
    if (const int r = Note(transport_->Open()); r < 0) {
        CauseOf("opening the camera", r, 0);
        return -1;
    }
    if (const int r = Note(transport_->SetConfiguration(kCameraConfiguration)); r < 0) {
        CauseOf("setting configuration 1", r, 0);
        return -1;
    }
    if (const int r = Note(transport_->ClaimInterface(kCameraInterface)); r < 0) {
        CauseOf("claiming interface 2", r, 0);
        return -1;
    }
    open_ = true;
    opened_ = found;
    // A new handle starts with nothing owed.
    owed_ = 0;
    sideOpen_ = false;
    outOfStep_ = false;
    inUse_.store(true, std::memory_order_relaxed);
    return 0;
}

void ShowNotConnected(const DeviceLink& link, MessageBoxes& boxes, const char* text) {
    if (link.LastError() == kUsbErrorAccess)
        boxes.Show(std::string(text) + "\n\n" + kMsgNoPermission);
    else
        boxes.Show(text);
}

void DeviceLink::CloseDevice() {
    inUse_.store(false, std::memory_order_relaxed);
}

int DeviceLink::Read(uint8_t* buffer, uint32_t n, uint32_t timeoutMs, const char* what) {
    const int rc = Note(transport_->BulkRead(kEndpointIn, buffer, n, timeoutMs));
    if (rc < 0) {
        // A reply may still be on its way, or part of one was lost.
        outOfStep_ = true;
        CauseOf(std::string("reading ") + what + " of " + Hex(lastCode_), rc, n);
        return rc;
    }
    Took(static_cast<uint64_t>(rc));
    return rc;
}

void DeviceLink::Took(uint64_t n) {
    owed_ -= std::min(owed_, n);
}

int DeviceLink::SendCommand(uint32_t code, uint32_t param1, uint32_t param2) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    {
        std::lock_guard<std::mutex> g(causeMu_);
        cause_.clear();
    }
    if (const int r = ResyncLocked(); r != 0) {
        if (r > 0) {
            Cause("out of step: the camera kept sending after " + Hex(lastCode_) +
                  "; it is opened afresh");
        } else {
            CauseOf("clearing what the camera sent after " + Hex(lastCode_), r, 0);
        }
        return -1;
    }
    const CommandInfo* info = FindCommand(code);
    lastCode_ = code;
    lastShape_ = info ? info->reply : ReplyShape::Payload;
    replyStarted_ = false;
    uint8_t frame[kFrameSize];
    EncodeCommandFrame({code, param1, param2}, frame);
    const int rc = Note(transport_->BulkWrite(kEndpointOut, frame, kFrameSize, kWriteTimeoutMs));
    if (rc == static_cast<int>(kFrameSize)) return 0;
    outOfStep_ = true;  // a failed or short write may still have been acted on
    CauseOf("sending command " + Hex(code), rc, kFrameSize);
    return -1;
}

int DeviceLink::SendData(const void* bytes, uint32_t n) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    if (n > static_cast<uint32_t>(std::numeric_limits<int>::max())) return -1;
    const int rc = Note(transport_->BulkWrite(kEndpointOut, static_cast<const uint8_t*>(bytes), n,
                                              kWriteTimeoutMs));
    if (rc < 0 || static_cast<uint32_t>(rc) != n) {
        outOfStep_ = true;
        CauseOf("sending the data of " + Hex(lastCode_), rc, n);
    }
    return rc < 0 ? -1 : rc;
}

int DeviceLink::ReadReply(ReplyHeader& header, uint32_t timeoutMs) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    if (timeoutMs == kCommandTimeout) {
        const CommandInfo* info = FindCommand(lastCode_);
        timeoutMs = info ? info->replyTimeoutMs : kReadTimeoutMs;
    }
    uint8_t frame[kFrameSize];
    if (const int rc = Read(frame, kFrameSize, timeoutMs, "the reply");
        rc != static_cast<int>(kFrameSize)) {
        outOfStep_ = true;  // what came was no header
        if (rc >= 0) CauseOf("reading the reply of " + Hex(lastCode_), rc, kFrameSize);
        return -1;
    }
    header = DecodeReplyHeader(frame);
    // A reply to something else is an earlier reply that came late, or a
    // camera out of step: whatever follows it is not what this exchange expects.
    if (header.code != lastCode_) {
        outOfStep_ = true;
        Cause("out of step: a reply to " + Hex(header.code) + " came for " + Hex(lastCode_));
    } else if (header.status < 0) {
        Cause("the camera refused " + Hex(lastCode_) + " with status " +
              std::to_string(header.status));
    }
    switch (lastShape_) {
        case ReplyShape::HeaderOnly:
            // Nobody reads a payload here: take any announced one off the pipe.
            if (header.length > 0) DropLocked(header.length);
            break;
        case ReplyShape::Payload:
            owed_ = header.length;
            break;
        case ReplyShape::Chunked:
            if (!replyStarted_) {
                const uint64_t size = header.length;
                owed_ = size + 4 * ((size + kChunkBytes - 1) / kChunkBytes);
            }
            break;
        case ReplyShape::SideData:
            owed_ = header.length;
            sideOpen_ = header.length != 0;
            break;
    }
    replyStarted_ = true;
    return 0;
}

int DeviceLink::ReadPayload(const ReplyHeader& header, std::vector<uint8_t>& payload,
                            uint32_t maxLength, MessageBoxes& boxes, uint32_t timeoutMs) {
    payload.clear();
    if (header.length == 0) return 0;
    bool refused = header.length > maxLength ||
                   header.length > static_cast<uint32_t>(std::numeric_limits<int>::max());
    if (!refused) {
        try {
            payload.resize(header.length);
        } catch (const std::bad_alloc&) {
            payload = {};
            refused = true;
        }
    }
    if (refused) {
        boxes.Show(kMsgPayloadAlloc);
        DiscardReply();
        Cause("the reply to " + Hex(lastCode_) + " announces " + std::to_string(header.length) +
              " bytes, more than " + std::to_string(maxLength));
        return -1;
    }
    CallScope scope(*this);
    if (!scope || !transport_) {
        payload.clear();
        return -1;
    }
    if (const int rc = Read(payload.data(), header.length, timeoutMs, "the payload");
        rc != static_cast<int>(header.length)) {
        // The camera ended its transfer short: the rest is not coming.
        owed_ = 0;
        payload.clear();
        if (rc >= 0) CauseOf("reading the payload of " + Hex(lastCode_), rc, header.length);
        return -1;
    }
    return 0;
}

int DeviceLink::ReadData(uint8_t* buffer, uint32_t n, uint32_t timeoutMs) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    if (n > static_cast<uint32_t>(std::numeric_limits<int>::max())) return -1;
    const int rc = Read(buffer, n, timeoutMs, "the data");
    return rc < 0 ? -1 : rc;
}

int DeviceLink::DiscardReply(bool untilQuiet) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    if (untilQuiet) outOfStep_ = true;
    return ResyncLocked() == 0 ? 0 : -1;
}

int DeviceLink::ResyncLocked() {
    if (owed_ > 0) DropLocked(owed_);
    owed_ = 0;
    // The side data goes on until a header announces nothing.
    for (int replies = 0; sideOpen_ && !outOfStep_; ++replies) {
        uint8_t frame[kFrameSize];
        if (replies > kMaxDroppedReplies ||
            Note(transport_->BulkRead(kEndpointIn, frame, kFrameSize, kDrainTimeoutMs)) !=
                static_cast<int>(kFrameSize)) {
            outOfStep_ = true;
            break;
        }
        const ReplyHeader h = DecodeReplyHeader(frame);
        sideOpen_ = h.length != 0;
        if (h.length > 0) DropLocked(h.length);
    }
    sideOpen_ = false;
    if (outOfStep_) {
        if (const int r = FlushLocked(); r != 0) {
            // The pipe cannot be brought back in step: open the camera afresh.
            open_ = false;
            opened_ = DeviceIdentity{};
            return r;
        }
    }
    outOfStep_ = false;
    return 0;
}

void DeviceLink::DropLocked(uint64_t n) {
    std::vector<uint8_t> sink(static_cast<size_t>(std::min<uint64_t>(n, kDropPiece)));
    while (n > 0) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(n, kDropPiece));
        const int rc = Note(transport_->BulkRead(kEndpointIn, sink.data(), want, kDrainTimeoutMs));
        if (rc == kUsbErrorTimeout) return;  // the camera sent less than it announced
        if (rc < 0) {
            outOfStep_ = true;
            return;
        }
        n -= std::min<uint64_t>(n, static_cast<uint64_t>(rc));
    }
}

int DeviceLink::FlushLocked() {
    // Reads until the camera has had nothing to send for a moment: 0, or 1
    // when it kept sending past the limit, or the transport's error.
    std::vector<uint8_t> sink(kDropPiece);
    uint64_t dropped = 0;
    for (;;) {
        const int rc = transport_->BulkRead(kEndpointIn, sink.data(), kDropPiece, kQuietTimeoutMs);
        if (rc == kUsbErrorTimeout) return 0;
        if (rc < 0) return Note(rc);
        dropped += static_cast<uint64_t>(rc);
        if (dropped > kMaxFlushBytes) return 1;
    }
}

DeviceLink::Exclusive::Exclusive(DeviceLink& link) : link_(link) {
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id expected{};
    if (link.owner_.compare_exchange_strong(expected, me, std::memory_order_acq_rel)) {
        held_ = true;
    } else if (expected == me) {
        held_ = true;
        nested_ = true;
    } else {
        link.violations_.fetch_add(1);
        std::fputs("qirano: camera link already held by another thread\n", stderr);
    }
}

DeviceLink::Exclusive::~Exclusive() {
    if (held_ && !nested_) link_.owner_.store(std::thread::id(), std::memory_order_release);
}

const RecordingGuardTexts kDownloadGuard = {
    "블랙박스 영상 녹화 중에는 파일 다운로드가 불가능 합니다.\n블랙박스 영상 녹화를 "
    "정지하겠습니까?",
    "블랙박스 영상 녹화 중이므로 파일 다운로드 작업이 취소되었습니다.",
    "블랙박스 영상 녹화가 정지 되었습니다.\n'확인' 버튼을 누르면 파일 다운로드가 가능합니다.",
    false,
};

const RecordingGuardTexts kMemoryCheckGuard = {
    "블랙박스 영상 녹화 중 입니다.\n녹화 중에는 펌웨어 업데이트가 불가능합니다.\n블랙박스 영상 "
    "녹화를 "
    "정지하겠습니까?",
    nullptr,
    "블랙박스 영상 녹화가 정지되었습니다.\n'확인' 버튼을 누른 후 해당 정보를 가져오는 동안 잠시만 "
    "기다려 주십시오.",
    true,
};

const RecordingGuardTexts kFirmwareGuard = {
    "블랙박스 영상 녹화 중 입니다.\n녹화 중에는 펌웨어 업데이트가 불가능합니다.\n블랙박스 영상 "
    "녹화를 "
    "정지하겠습니까?",
    "펌웨어 업데이트가 취소되었습니다.",
    "블랙박스 영상 녹화가 정지되었습니다.\n'확인' 버튼을 누른 후 펌웨어 업데이트가 수행됩니다.",
    true,
};

const RecordingGuardTexts kDiagnosisGuard = {
    "영상 녹화 중에는 블랙박스 상태 점검이 불가능합니다.\n블랙박스 영상 녹화를 정지하겠습니까?",
    "영상 녹화 중이므로 블랙박스 점검이 취소되었습니다.",
    "블랙박스 영상 녹화가 정지 되었습니다.\n'확인' 버튼을 누른 후 블랙박스 점검하는 동안 잠시만 "
    "기다려 주십시오.",
    false,
    MsgIcon::Information,
};

int RecordingGuard(DeviceLink& link, MessageBoxes& boxes, const RecordingGuardTexts& texts) {
    if (link.SendCommand(CMD_GET_RECORD_STATE, 0, 0) != 0) {
        link.CloseDevice();
        return -1;
    }
    ReplyHeader header;
    if (link.ReadReply(header, kReadTimeoutMs) != 0) {
        link.CloseDevice();
        return -1;
    }
    // A reply to something else counts as no answer: the camera is taken as idle.
    if (header.code != CMD_GET_RECORD_STATE || !IsRecordingState(header.status)) return 0;

    if (boxes.Show(texts.question, MsgButtons::YesNo, MsgIcon::Question) != MsgAnswer::Yes) {
        if (texts.cancelled) boxes.Show(texts.cancelled, MsgButtons::Ok, texts.cancelledIcon);
        return -1;
    }
    if (link.SendCommand(CMD_STOP_RECORDING, 0, 0) != 0) {
        link.CloseDevice();
        // The stop did not go out, so the camera still records and would
        // refuse the work: every dialog gives up here.
        return -1;
    }
    if (link.ReadReply(header, kReadTimeoutMs) != 0) {
        link.CloseDevice();
        return texts.abandonIfStopReplyFails ? -1 : 0;
    }
    if (header.status == 0) boxes.Show(texts.stopped, MsgButtons::Ok, MsgIcon::Information);
    return 0;
}

}  // namespace qirano
