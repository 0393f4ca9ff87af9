#include "devicelink.h"

#include "devicecommand.h"

#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace qirano {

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

DeviceLink::DeviceLink(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

DeviceLink::~DeviceLink() = default;

DeviceLink& DeviceLink::Process() {
    static DeviceLink link(MakeTransportFromEnvironment());
    return link;
}

int DeviceLink::Note(int rc) {
    if (rc < 0) lastError_.store(ToUsbError(rc), std::memory_order_relaxed);
    return rc;
}

int DeviceLink::OpenDevice() {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    DeviceIdentity found;
    if (Note(transport_->Find(found)) < 0 || !found.IsCamera()) {
        open_ = false;
        opened_ = DeviceIdentity{};
        return -1;
    }
    if (open_ && found == opened_) {
        inUse_.store(true, std::memory_order_relaxed);
        return 0;
    }
    // A new attachment (or a failed earlier open): start again from the top.
    open_ = false;
    opened_ = DeviceIdentity{};
    if (Note(transport_->Open()) < 0) return -1;
    if (Note(transport_->SetConfiguration(kCameraConfiguration)) < 0) return -1;
    if (Note(transport_->ClaimInterface(kCameraInterface)) < 0) return -1;
    open_ = true;
    opened_ = found;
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

int DeviceLink::SendCommand(uint32_t code, uint32_t param1, uint32_t param2) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    uint8_t frame[kFrameSize];
    EncodeCommandFrame({code, param1, param2}, frame);
    lastCommand_ = code;
    const int rc = Note(transport_->BulkWrite(kEndpointOut, frame, kFrameSize, kWriteTimeoutMs));
    return rc == static_cast<int>(kFrameSize) ? 0 : -1;
}

int DeviceLink::SendData(const void* bytes, uint32_t n) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    if (n > static_cast<uint32_t>(std::numeric_limits<int>::max())) return -1;
    const int rc = Note(transport_->BulkWrite(kEndpointOut, static_cast<const uint8_t*>(bytes), n,
                                              kWriteTimeoutMs));
    return rc < 0 ? -1 : rc;
}

int DeviceLink::ReadReply(ReplyHeader& header, uint32_t timeoutMs) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    if (timeoutMs == kCommandTimeout) {
        const CommandInfo* info = FindCommand(lastCommand_);
        timeoutMs = info ? info->replyTimeoutMs : kReadTimeoutMs;
    }
    uint8_t frame[kFrameSize];
    const int rc = Note(transport_->BulkRead(kEndpointIn, frame, kFrameSize, timeoutMs));
    if (rc != static_cast<int>(kFrameSize)) return -1;
    header = DecodeReplyHeader(frame);
    return 0;
}

int DeviceLink::ReadPayload(const ReplyHeader& header, std::vector<uint8_t>& payload,
                            uint32_t maxLength, MessageBoxes& boxes, uint32_t timeoutMs) {
    payload.clear();
    if (header.length == 0) return 0;
    if (header.length > maxLength ||
        header.length > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
        boxes.Show(kMsgPayloadAlloc);
        return -1;
    }
    try {
        payload.resize(header.length);
    } catch (const std::bad_alloc&) {
        payload = {};
        boxes.Show(kMsgPayloadAlloc);
        return -1;
    }
    CallScope scope(*this);
    if (!scope || !transport_) {
        payload.clear();
        return -1;
    }
    const int rc =
        Note(transport_->BulkRead(kEndpointIn, payload.data(), header.length, timeoutMs));
    if (rc != static_cast<int>(header.length)) {
        payload.clear();
        return -1;
    }
    return 0;
}

int DeviceLink::ReadData(uint8_t* buffer, uint32_t n, uint32_t timeoutMs) {
    CallScope scope(*this);
    if (!scope || !transport_) return -1;
    if (n > static_cast<uint32_t>(std::numeric_limits<int>::max())) return -1;
    const int rc = Note(transport_->BulkRead(kEndpointIn, buffer, n, timeoutMs));
    return rc < 0 ? -1 : rc;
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
    false,
};

const RecordingGuardTexts kMemoryCheckGuard = {
    "블랙박스 영상 녹화 중 입니다.\n녹화 중에는 펌웨어 업데이트가 불가능합니다.\n블랙박스 영상 "
    "녹화를 "
    "정지하겠습니까?",
    nullptr,
    "블랙박스 영상 녹화가 정지되었습니다.\n'확인' 버튼을 누른 후 해당 정보를 가져오는 동안 잠시만 "
    "기다려 주십시오.",
    false,
    true,
};

const RecordingGuardTexts kFirmwareGuard = {
    "블랙박스 영상 녹화 중 입니다.\n녹화 중에는 펌웨어 업데이트가 불가능합니다.\n블랙박스 영상 "
    "녹화를 "
    "정지하겠습니까?",
    "펌웨어 업데이트가 취소되었습니다.",
    "블랙박스 영상 녹화가 정지되었습니다.\n'확인' 버튼을 누른 후 펌웨어 업데이트가 수행됩니다.",
    true,
    true,
};

const RecordingGuardTexts kDiagnosisGuard = {
    "영상 녹화 중에는 블랙박스 상태 점검이 불가능합니다.\n블랙박스 영상 녹화를 정지하겠습니까?",
    "영상 녹화 중이므로 블랙박스 점검이 취소되었습니다.",
    "블랙박스 영상 녹화가 정지 되었습니다.\n'확인' 버튼을 누른 후 블랙박스 점검하는 동안 잠시만 "
    "기다려 주십시오.",
    false,
    false,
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
        if (texts.cancelled) boxes.Show(texts.cancelled);
        return -1;
    }
    if (link.SendCommand(CMD_STOP_RECORDING, 0, 0) != 0) {
        link.CloseDevice();
        // No reply can follow a command that did not go out.
        return texts.abandonIfStopWriteFails ? -1 : 0;
    }
    if (link.ReadReply(header, kReadTimeoutMs) != 0) {
        link.CloseDevice();
        return texts.abandonIfStopReplyFails ? -1 : 0;
    }
    if (header.status == 0) boxes.Show(texts.stopped, MsgButtons::Ok, MsgIcon::Information);
    return 0;
}

}  // namespace qirano
