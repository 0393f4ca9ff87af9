#pragma once
// A transport that plays a recorded script of camera answers and records what
// the host sent. For tests and the fuzzer: every exchange of the link can be
// driven by exact bytes, including broken ones.

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "device/transport.h"

namespace qirano {

class ScriptedTransport : public Transport {
  public:
    // One answer to one bulk read: `result` < 0 is an error code, otherwise
    // the bytes delivered are `bytes` (cut to the reader's max; the rest stays
    // queued as the next answer, as with a longer USB transfer).
    //
    // A script queues the answers to commands not sent yet, which a camera
    // would not have sent yet: a read of kQuietTimeoutMs (the link making sure
    // the pipe is clear) sees only answers marked stale, which the camera sent
    // unasked or late.
    struct Answer {
        int result = 0;
        std::vector<uint8_t> bytes;
        size_t offset = 0;  // delivered so far
        bool stale = false;
    };

    // Shared state, so a test keeps a view after the link owns the transport.
    struct Script {
        bool attached = true;
        uint64_t attachment = 1;
        int writeResult = 0;  // 0: take every write whole; < 0: fail writes
        std::deque<Answer> reads;
        std::vector<std::vector<uint8_t>> writes;  // every bulk OUT, in order
        std::vector<uint32_t> readTimeouts;
        int quietReads = 0;  // reads that found the pipe silent
        int opens = 0;
        int openResult = 0;  // what Open answers while attached (kUsbErrorAccess...)
        int configurations = 0;
        int claims = 0;

        void Bytes(std::vector<uint8_t> b) { reads.push_back({0, std::move(b)}); }
        // Bytes already on the pipe before the next command.
        void Stale(std::vector<uint8_t> b) { reads.push_back({0, std::move(b), 0, true}); }
        void Error(int code) { reads.push_back({code, {}}); }
        void Header(uint32_t code, int32_t status, uint32_t length) {
            std::vector<uint8_t> b(kFrameSize);
            EncodeReplyHeader({code, status, length}, b.data());
            Bytes(std::move(b));
        }
        void U32(uint32_t v) {
            std::vector<uint8_t> b(4);
            PutU32LE(b.data(), v);
            Bytes(std::move(b));
        }
    };

    explicit ScriptedTransport(std::shared_ptr<Script> script) : s_(std::move(script)) {}

    int Find(DeviceIdentity& found) override {
        if (!s_->attached) return kUsbErrorNoDevice;
        found = {kCameraVendorId, kCameraProductId, s_->attachment};
        return 0;
    }
    int Open() override {
        ++s_->opens;
        return s_->attached ? s_->openResult : kUsbErrorNoDevice;
    }
    int SetConfiguration(int) override {
        ++s_->configurations;
        return s_->attached ? 0 : kUsbErrorNoDevice;
    }
    int ClaimInterface(int) override {
        ++s_->claims;
        return s_->attached ? 0 : kUsbErrorNoDevice;
    }
    int BulkWrite(uint8_t, const uint8_t* data, uint32_t n, uint32_t) override {
        if (!s_->attached) return kUsbErrorNoDevice;
        if (s_->writeResult < 0) return s_->writeResult;
        s_->writes.emplace_back(data, data + n);
        return static_cast<int>(n);
    }
    int BulkRead(uint8_t, uint8_t* data, uint32_t max, uint32_t timeoutMs) override {
        if (!s_->attached) return kUsbErrorNoDevice;
        if (timeoutMs == kQuietTimeoutMs && (s_->reads.empty() || !s_->reads.front().stale)) {
            ++s_->quietReads;
            return kUsbErrorTimeout;
        }
        s_->readTimeouts.push_back(timeoutMs);
        if (s_->reads.empty()) return kUsbErrorTimeout;
        Answer& a = s_->reads.front();
        if (a.result < 0) {
            const int rc = a.result;
            s_->reads.pop_front();
            return rc;
        }
        const size_t n = std::min<size_t>(max, a.bytes.size() - a.offset);
        if (n) std::memcpy(data, a.bytes.data() + a.offset, n);
        a.offset += n;
        if (a.offset == a.bytes.size()) s_->reads.pop_front();
        return static_cast<int>(n);
    }

  private:
    std::shared_ptr<Script> s_;
};

}  // namespace qirano
