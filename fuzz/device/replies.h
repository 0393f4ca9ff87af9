#pragma once
// The fuzz input format: a scenario byte, its parameters, then the camera's
// answers one after another. Shared by the fuzzer and its seed tool.
//
//   byte 0      scenario: 0 settings, 1 lists and state, 2 transfer, 3 guard
//   bytes 1..5  transfer only: u32 list size, u8 kind
//   answers     tag byte t, by t % 4:
//                 0: 12 bytes follow, one reply header
//                 1: u16 n, then n bytes of one transfer
//                 2: an error code -(1 + (t >> 2) % 12)
//                 3: u16 n, u8 v: (n % 2048) * 64 bytes of value v (large chunks cheaply)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/messagebox.h"
#include "device/transport.h"

namespace qirano::fuzz {

struct Input {
    const uint8_t* p;
    size_t n;
    bool Take(size_t k, const uint8_t*& out) {
        if (n < k) return false;
        out = p;
        p += k;
        n -= k;
        return true;
    }
    bool Byte(uint8_t& b) {
        const uint8_t* q;
        if (!Take(1, q)) return false;
        b = *q;
        return true;
    }
    bool U16(uint16_t& v) {
        const uint8_t* q;
        if (!Take(2, q)) return false;
        v = GetU16LE(q);
        return true;
    }
};

// A camera that answers each bulk read with the next answer of the input,
// taken from it only when read: nothing is copied or allocated per input,
// and a fill answer is written straight into the reader's buffer. Part of
// an answer the reader had no room for is the next read's answer, as with a
// longer USB transfer. Writes are taken whole; a read that only checks the
// pipe is clear, or that comes after the last answer, times out.
class InputTransport : public Transport {
  public:
    explicit InputTransport(Input in) : in_(in) {}

    int Find(DeviceIdentity& found) override {
        found = {kCameraVendorId, kCameraProductId, 1};
        return 0;
    }
    int Open() override { return 0; }
    int SetConfiguration(int) override { return 0; }
    int ClaimInterface(int) override { return 0; }
    int BulkWrite(uint8_t, const uint8_t*, uint32_t n, uint32_t) override {
        return static_cast<int>(n);
    }
    int BulkRead(uint8_t, uint8_t* data, uint32_t max, uint32_t timeoutMs) override {
        if (timeoutMs == kQuietTimeoutMs) return kUsbErrorTimeout;
        if (!busy_) {
            const int rc = Next();
            if (rc < 0) return rc;
        }
        const size_t n = std::min<size_t>(max, left_);
        if (bytes_) {
            if (n) std::memcpy(data, bytes_, n);
            bytes_ += n;
        } else if (n) {
            std::memset(data, fill_, n);
        }
        left_ -= n;
        busy_ = left_ > 0;
        return static_cast<int>(n);
    }

  private:
    // Starts the next answer; an error code, or a timeout at the end.
    int Next() {
        uint8_t t;
        if (!in_.Byte(t)) return kUsbErrorTimeout;
        const uint8_t* q;
        uint16_t n;
        switch (t % 4) {
            case 0:
                if (!in_.Take(kFrameSize, q)) return End();
                Start(q, kFrameSize, 0);
                return 0;
            case 1:
                if (!in_.U16(n)) return End();
                n = static_cast<uint16_t>(std::min<size_t>(n, in_.n));
                in_.Take(n, q);
                Start(q, n, 0);
                return 0;
            case 2:
                return -(1 + (t >> 2) % 12);
            default: {
                uint8_t v;
                if (!in_.U16(n) || !in_.Byte(v)) return End();
                Start(nullptr, size_t(n % 2048) * 64, v);
                return 0;
            }
        }
    }
    int End() {
        in_.n = 0;
        return kUsbErrorTimeout;
    }
    void Start(const uint8_t* bytes, size_t size, uint8_t fill) {
        bytes_ = bytes;
        left_ = size;
        fill_ = fill;
        busy_ = true;
    }

    Input in_;
    const uint8_t* bytes_ = nullptr;  // null: the answer is `left_` bytes of `fill_`
    size_t left_ = 0;
    uint8_t fill_ = 0;
    bool busy_ = false;
};

// Answers the given replies in turn, then as a user closing the box would.
class AnsweringBoxes : public MessageBoxes {
  public:
    MsgAnswer Show(const std::string&, MsgButtons buttons, MsgIcon) override {
        if (next_ < answers.size()) return answers[next_++];
        return ClosedAnswer(buttons);
    }
    std::vector<MsgAnswer> answers;

  private:
    size_t next_ = 0;
};

// Writers for the seed tool.
inline void PutHeader(std::vector<uint8_t>& out, uint32_t code, int32_t status, uint32_t length) {
    out.push_back(0);
    uint8_t h[kFrameSize];
    EncodeReplyHeader({code, status, length}, h);
    out.insert(out.end(), h, h + kFrameSize);
}
inline void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& b) {
    out.push_back(1);
    out.push_back(uint8_t(b.size()));
    out.push_back(uint8_t(b.size() >> 8));
    out.insert(out.end(), b.begin(), b.end());
}
inline void PutFill(std::vector<uint8_t>& out, uint16_t blocks, uint8_t value) {
    out.push_back(3);
    out.push_back(uint8_t(blocks));
    out.push_back(uint8_t(blocks >> 8));
    out.push_back(value);
}

}  // namespace qirano::fuzz
