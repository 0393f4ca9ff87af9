#pragma once
// A minimal host for the camera's socket: raw requests and answers, so the
// tests see every byte the camera sends.

#include "device/transport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace qirano::testing {

class RawClient {
  public:
    // Connects and, as the link does on opening, sets configuration 1 and
    // claims interface 2 unless `claim` is false.
    explicit RawClient(const std::string& path, bool claim = true) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        uint8_t h[wire::kHelloSize];
        if (!RecvAll(h, sizeof h)) return;
        helloOk_ = wire::DecodeHello(h, hello_);
        if (helloOk_ && claim)
            helloOk_ = Control(wire::kOpConfigure, 1) == 0 && Control(wire::kOpClaim, 2) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool HelloOk() const { return helloOk_; }
    const wire::Hello& Hello() const { return hello_; }

    // A raw request; returns the answer, or kUsbErrorNoDevice when the
    // socket closed instead (kept in Closed()).
    int Write(const void* data, uint32_t n, uint8_t ep = kEndpointOut, uint32_t timeoutMs = 2000) {
        uint8_t req[wire::kRequestSize];
        wire::EncodeRequest({wire::kOpWrite, ep, timeoutMs, n}, req);
        if (!SendAll(req, sizeof req) || !SendAll(data, n)) return Gone();
        return Answer();
    }
    int Read(std::vector<uint8_t>& out, uint32_t max, uint32_t timeoutMs = 2000,
             uint8_t ep = kEndpointIn) {
        out.clear();
        uint8_t req[wire::kRequestSize];
        wire::EncodeRequest({wire::kOpRead, ep, timeoutMs, max}, req);
        if (!SendAll(req, sizeof req)) return Gone();
        int r = Answer();
        if (r > 0) {
            out.resize(size_t(r));
            if (!RecvAll(out.data(), out.size())) return Gone();
        }
        return r;
    }
    int Control(uint8_t op, uint32_t value) {
        uint8_t req[wire::kRequestSize];
        wire::EncodeRequest({op, 0, 0, value}, req);
        if (!SendAll(req, sizeof req)) return Gone();
        return Answer();
    }
    // Sends a raw byte that is no request.
    bool SendRawByte(uint8_t b) { return SendAll(&b, 1); }

    int Command(uint32_t code, uint32_t p1 = 0, uint32_t p2 = 0) {
        uint8_t f[kFrameSize];
        EncodeCommandFrame({code, p1, p2}, f);
        return Write(f, kFrameSize);
    }
    int SendU32(uint32_t v) {
        uint8_t b[4];
        PutU32LE(b, v);
        return Write(b, 4);
    }
    using Reply = ReplyHeader;
    // Reads one 12-byte header; false on anything else.
    bool ReadHeader(Reply& r, uint32_t timeoutMs = 2000) {
        std::vector<uint8_t> b;
        if (Read(b, kFrameSize, timeoutMs) != int(kFrameSize)) return false;
        r = DecodeReplyHeader(b.data());
        return true;
    }
    // A whole exchange without data phase: header, then the payload if any.
    bool Exchange(uint32_t code, uint32_t p1, uint32_t p2, Reply& r,
                  std::vector<uint8_t>& payload) {
        payload.clear();
        if (Command(code, p1, p2) != 12 || !ReadHeader(r)) return false;
        if (r.length == 0) return true;
        return Read(payload, r.length) == int(r.length);
    }

    // True once the camera has closed the socket.
    bool Closed() {
        if (closed_) return true;
        uint8_t b;
        ssize_t r = ::recv(fd_, &b, 1, MSG_DONTWAIT);
        if (r == 0) closed_ = true;
        return closed_;
    }

  private:
    int Gone() {
        closed_ = true;
        return kUsbErrorNoDevice;
    }
    int Answer() {
        uint8_t a[wire::kAnswerSize];
        if (!RecvAll(a, sizeof a)) return Gone();
        return wire::DecodeAnswer(a);
    }
    bool SendAll(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        while (n > 0) {
            ssize_t r = ::send(fd_, b, n, MSG_NOSIGNAL);
            if (r <= 0) return false;
            b += r;
            n -= size_t(r);
        }
        return true;
    }
    bool RecvAll(uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t r = ::recv(fd_, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }

    int fd_ = -1;
    bool helloOk_ = false;
    bool closed_ = false;
    wire::Hello hello_;
};

// Deterministic bytes for recordings.
inline std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return v;
}

// A firmware image whose bytes sum to 0 and whose last 200 bytes hold the
// maker trailer with `version` (5 characters) and a date.
inline std::vector<uint8_t> MakeFirmwareImage(size_t size, const std::string& version,
                                              int checksumOffset = 0) {
    std::vector<uint8_t> img = PatternBytes(size, 7);
    std::string trailer = "ORVALENTIS QX-100 VER " + version + " Nov 02 2011";
    std::memset(img.data() + size - 200, 0, 200);
    std::memcpy(img.data() + size - 150, trailer.data(), trailer.size());
    // The byte before the trailer window balances the sum.
    img[size - 201] = 0;
    uint8_t sum = 0;
    for (uint8_t b : img)
        sum = uint8_t(sum + b);
    img[size - 201] = uint8_t(0 - sum + checksumOffset);
    return img;
}

}  // namespace qirano::testing
