// The emulated camera over a Unix stream socket: USB bulk semantics, one
// request and one answer at a time.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/filehandle.h"
#include "device/transport.h"

namespace qirano {
namespace {

using Clock = std::chrono::steady_clock;

// The camera answers within its own timeout; this is only how long the host
// waits beyond it before it gives the connection up as hung.
constexpr uint32_t kAnswerGraceMs = 2000;
constexpr uint32_t kHelloTimeoutMs = 3000;

class SocketTransport : public Transport {
  public:
    explicit SocketTransport(std::string path) : path_(std::move(path)) {}
    ~SocketTransport() override = default;

    int Find(DeviceIdentity& found) override {
        if (fd_ && !Alive()) Drop();
        if (!fd_ && Connect() < 0) return kUsbErrorNoDevice;
        found.vendor = hello_.vendor;
        found.product = hello_.product;
        // A new connection is a new attachment even if the peer reuses its id,
        // so the link configures and claims on every connection.
        found.attachment = (connection_ << 32) | hello_.attachment;
        return 0;
    }

    int Open() override { return fd_ ? 0 : kUsbErrorNoDevice; }

    int SetConfiguration(int value) override { return Simple(wire::kOpConfigure, value); }
    int ClaimInterface(int number) override { return Simple(wire::kOpClaim, number); }

    int BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t n, uint32_t timeoutMs) override {
        if (!fd_) return kUsbErrorNoDevice;
        if (n > wire::kMaxTransfer) return kUsbErrorInvalidParam;
        const auto deadline = Deadline(timeoutMs);
        uint8_t request[wire::kRequestSize];
        wire::EncodeRequest({wire::kOpWrite, endpoint, timeoutMs, n}, request);
        int rc = SendAll(request, sizeof request, deadline);
        if (rc == 0 && n > 0) rc = SendAll(data, n, deadline);
        if (rc == 0) rc = ReadAnswer(deadline);
        if (rc > static_cast<int>(n)) return Fail(kUsbErrorIo);
        return rc;
    }

    int BulkRead(uint8_t endpoint, uint8_t* data, uint32_t max, uint32_t timeoutMs) override {
        if (!fd_) return kUsbErrorNoDevice;
        if (max > wire::kMaxTransfer) max = wire::kMaxTransfer;
        const auto deadline = Deadline(timeoutMs);
        uint8_t request[wire::kRequestSize];
        wire::EncodeRequest({wire::kOpRead, endpoint, timeoutMs, max}, request);
        int rc = SendAll(request, sizeof request, deadline);
        if (rc == 0) rc = ReadAnswer(deadline);
        if (rc <= 0) return rc;
        // The peer may never send more than asked: that would desynchronise
        // every later answer.
        if (static_cast<uint32_t>(rc) > max) return Fail(kUsbErrorOverflow);
        const int got = RecvAll(data, static_cast<size_t>(rc), deadline);
        return got < 0 ? got : rc;
    }

  private:
    static Clock::time_point Deadline(uint32_t timeoutMs) {
        return Clock::now() + std::chrono::milliseconds(uint64_t(timeoutMs) + kAnswerGraceMs);
    }

    // Drops the connection (it cannot be trusted to be in step any more) and
    // returns the code.
    int Fail(int code) {
        Drop();
        return code;
    }

    void Drop() { fd_.reset(); }

    // Nothing is ever sent unasked, so a readable idle socket has been closed.
    bool Alive() const {
        pollfd p{fd_.get(), POLLIN, 0};
        const int rc = ::poll(&p, 1, 0);
        return rc == 0;
    }

    int Connect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path_.size() >= sizeof addr.sun_path) return -1;
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd_) return -1;
        if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            Drop();
            return -1;
        }
        uint8_t hello[wire::kHelloSize];
        const auto deadline = Clock::now() + std::chrono::milliseconds(kHelloTimeoutMs);
        if (RecvAll(hello, sizeof hello, deadline) < 0 || !wire::DecodeHello(hello, hello_)) {
            Drop();
            return -1;
        }
        ++connection_;
        return 0;
    }

    int Simple(uint8_t op, int value) {
        if (!fd_) return kUsbErrorNoDevice;
        const auto deadline = Deadline(kWriteTimeoutMs);
        uint8_t request[wire::kRequestSize];
        wire::EncodeRequest({op, 0, 0, static_cast<uint32_t>(value)}, request);
        int rc = SendAll(request, sizeof request, deadline);
        if (rc == 0) rc = ReadAnswer(deadline);
        return rc > 0 ? Fail(kUsbErrorIo) : rc;
    }

    int ReadAnswer(Clock::time_point deadline) {
        uint8_t answer[wire::kAnswerSize];
        const int rc = RecvAll(answer, sizeof answer, deadline);
        if (rc < 0) return rc;
        const int32_t value = wire::DecodeAnswer(answer);
        return value < 0 ? ToUsbError(value) : value;
    }

    // Waits for the socket until the deadline: 0 ready, else a code (the
    // connection is dropped).
    int Wait(short events, Clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return Fail(kUsbErrorTimeout);
            pollfd p{fd_.get(), events, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
            if (rc > 0) return 0;
            if (rc < 0 && errno != EINTR) return Fail(kUsbErrorIo);
        }
    }

    int SendAll(const uint8_t* data, size_t n, Clock::time_point deadline) {
        while (n > 0) {
            const ssize_t rc = ::send(fd_.get(), data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (rc > 0) {
                data += rc;
                n -= static_cast<size_t>(rc);
                continue;
            }
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (const int w = Wait(POLLOUT, deadline); w < 0) return w;
                continue;
            }
            return Fail(kUsbErrorNoDevice);
        }
        return 0;
    }

    int RecvAll(uint8_t* data, size_t n, Clock::time_point deadline) {
        while (n > 0) {
            const ssize_t rc = ::recv(fd_.get(), data, n, MSG_DONTWAIT);
            if (rc > 0) {
                data += rc;
                n -= static_cast<size_t>(rc);
                continue;
            }
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (const int w = Wait(POLLIN, deadline); w < 0) return w;
                continue;
            }
            return Fail(kUsbErrorNoDevice);  // closed: unplugged
        }
        return 0;
    }

    std::string path_;
    FileDescriptor fd_;
    wire::Hello hello_;
    uint64_t connection_ = 0;
};

}  // namespace

std::unique_ptr<Transport> MakeSocketTransport(const std::string& path) {
    return std::make_unique<SocketTransport>(path);
}

}  // namespace qirano
