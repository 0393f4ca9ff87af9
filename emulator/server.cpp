/*
 * Serves the emulated camera over a Unix stream socket. Start binds and listens, then one accept
 * thread polls the listening socket together with a wake pipe and gives each accepted connection
 * its own thread running Serve. Serve sends the hello with the current attachment, then reads
 * fixed-size requests and answers each with a 4-byte result, passing bulk transfers, configuration
 * and claims to the camera. connMu_ guards the connection list: a connection thread marks its
 * entry done when it closes, and the accept thread joins and erases done entries before adding new
 * ones. Stop uses the wake pipe, then joins every thread.
 */
#include "emulator/server.h"

#include "device/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qirano::emu {

namespace {

// Loops because recv may return fewer bytes than asked; a return of 0 means the peer closed, which
// counts as failure just like an error.
bool RecvAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Sends the 4-byte answer and `n` bytes after it.
bool SendAnswer(int fd, int32_t answer, const uint8_t* data, size_t n) {
    uint8_t head[wire::kAnswerSize];
    wire::EncodeAnswer(answer, head);
    // Header and payload go out in one sendmsg; with no payload only the header vector is used.
    iovec iov[2] = {{head, sizeof head}, {const_cast<uint8_t*>(data), n}};
    int count = n ? 2 : 1;
    iovec* v = iov;
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = v;
        msg.msg_iovlen = size_t(count);
        ssize_t r = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        size_t left = size_t(r);
        // Skips the vectors that were sent whole and advances into a partly sent one. For example,
        // with a 4-byte head and 100 data bytes, r = 50 drops the head (left 46) and moves the
        // data base on by 46, leaving 54 bytes.
        while (count > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<uint8_t*>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
    return true;
}

// MSG_NOSIGNAL makes a closed peer show up as an error return instead of raising SIGPIPE.
bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The connection served by this thread; it closes itself after its last answer.
thread_local const void* tCurrentConnection = nullptr;

}  // namespace

CameraServer::CameraServer(CameraConfig config) : EmulatedCamera(std::move(config)) {
    // The listener runs on whatever thread unplugs the camera, so OnUnplug takes connMu_ before it
    // touches the list.
    SetUnplugListener([this](uint32_t attachment) { OnUnplug(attachment); });
}

// The listener is cleared after Stop so that no unplug can reach a destroyed server.
CameraServer::~CameraServer() {
    Stop();
    SetUnplugListener(nullptr);
}

int CameraServer::Start() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the trailing XXXXXX in the
    // writable copy.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qirano-cam-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return -1;
    tempDir_ = buf.data();
    int r = Start(tempDir_ + "/camera.sock");
    if (r != 0) {
        ::rmdir(tempDir_.c_str());
        tempDir_.clear();
    }
    return r;
}

int CameraServer::Start(const std::string& socketPath) {
    // A stopped server stays stopped, so a second Start after Stop fails here.
    if (running_ || stopped_) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The length must be below sun_path's size so that the terminating NUL copied next still fits.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    struct stat st {};
    // lstat does not follow links, so only a file that is itself a socket is unlinked and
    // replaced.
    if (::lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return -1;
        ::unlink(socketPath.c_str());
    }
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 16) != 0)
        return -1;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink(socketPath.c_str());
        return -1;
    }
    wake_[0].reset(wake[0]);
    wake_[1].reset(wake[1]);
    listenFd_ = std::move(fd);
    path_ = socketPath;
    running_ = true;
    // The listening socket and the wake pipe are both in place before the accept thread starts
    // polling them.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return 0;
}

void CameraServer::Stop() {
    if (!running_) return;
    running_ = false;
    stopped_ = true;
    uint8_t b = 1;
    // Any byte in the pipe makes the accept thread's poll return and the thread leave its loop.
    [[maybe_unused]] ssize_t w = ::write(wake_[1].get(), &b, 1);
    // Joining the accept thread first means no connection can be added while the list is shut down
    // and joined.
    acceptThread_.join();
    // Wake every read waiting inside the camera, then every blocked socket.
    Shutdown();
    {
        std::lock_guard<std::mutex> g(connMu_);
        for (Connection& c : conns_)
            if (c.fd) ::shutdown(c.fd.get(), SHUT_RDWR);
    }
    // The threads are joined without connMu_, because each one takes that lock in CloseConnection
    // on its way out.
    for (Connection& c : conns_)
        if (c.thread.joinable()) c.thread.join();
    conns_.clear();
    listenFd_.reset();
    wake_[0].reset();
    wake_[1].reset();
    ::unlink(path_.c_str());
    if (!tempDir_.empty()) ::rmdir(tempDir_.c_str());
}

void CameraServer::ReapLocked() {
    for (auto it = conns_.begin(); it != conns_.end();) {
        if (it->done) {
            // done is set just before Serve returns, so this join waits at most for the thread to
            // finish.
            it->thread.join();
            it = conns_.erase(it);
        } else {
            ++it;
        }
    }
}

void CameraServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // An error other than EINTR, or a byte in the wake pipe, ends the loop.
        if (r < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        FileDescriptor fd(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) continue;
        std::lock_guard<std::mutex> g(connMu_);
        ReapLocked();
        conns_.emplace_back();
        // std::list never moves its elements, so this pointer stays valid for the thread until
        // ReapLocked or Stop erases the entry after joining it.
        Connection* c = &conns_.back();
        c->fd = std::move(fd);
        c->thread = std::thread([this, c] { Serve(c); });
    }
}

void CameraServer::CloseConnection(Connection* c) {
    std::lock_guard<std::mutex> g(connMu_);
    c->fd.reset();
    c->done = true;
}

// The connection whose own thread reports the unplug is skipped: Serve closes that one itself
// after sending its last answer.
void CameraServer::OnUnplug(uint32_t attachment) {
    std::lock_guard<std::mutex> g(connMu_);
    for (Connection& c : conns_)
        if (c.fd && c.attachment == attachment && &c != tCurrentConnection)
            ::shutdown(c.fd.get(), SHUT_RDWR);
}

void CameraServer::Serve(Connection* c) {
    tCurrentConnection = c;
    int fd;
    {
        std::lock_guard<std::mutex> g(connMu_);
        // The descriptor is copied under the lock; after that only this thread uses it until
        // CloseConnection resets it.
        fd = c->fd.get();
    }
    // A camera that is away is not there to greet: the connection just closes.
    uint32_t att = CurrentAttachment();
    if (att == 0) {
        CloseConnection(c);
        return;
    }
    {
        std::lock_guard<std::mutex> g(connMu_);
        c->attachment = att;
    }
    uint8_t hello[wire::kHelloSize];
    wire::EncodeHello({kCameraVendorId, kCameraProductId, att}, hello);
    if (!SendAll(fd, hello, sizeof hello)) {
        CloseConnection(c);
        return;
    }
    std::vector<uint8_t> buf;
    // Linux claims an unclaimed interface by itself on the first transfer, so
    // such a transfer works; it is still a fault of the host.
    bool claimed = false, warned = false;
    for (;;) {
        uint8_t req[wire::kRequestSize];
        if (!RecvAll(fd, req, sizeof req)) break;
        wire::Request r = wire::DecodeRequest(req);
        bool unplugged = false;
        if ((r.op == wire::kOpWrite || r.op == wire::kOpRead) && !claimed && !warned) {
            NoteHostError("bulk transfer before interface 2 was claimed");
            warned = true;
        }
        if (r.op == wire::kOpWrite) {
            // The payload is still read and discarded, so the next request header lines up in the
            // stream. For example, 10000 bytes go through the sink as 4096, 4096 and 1808.
            if (r.value > wire::kMaxTransfer) {
                // Too big for one transfer: take the bytes off the socket and refuse.
                uint8_t sink[4096];
                uint32_t left = r.value;
                bool ok = true;
                while (left > 0 && ok) {
                    uint32_t k = std::min<uint32_t>(left, sizeof sink);
                    ok = RecvAll(fd, sink, k);
                    left -= k;
                }
                if (!ok || !SendAnswer(fd, kUsbErrorInvalidParam, nullptr, 0)) break;
                continue;
            }
            if (buf.size() < r.value) buf.resize(r.value);
            if (!RecvAll(fd, buf.data(), r.value)) break;
            int res = BulkWrite(att, r.endpoint, buf.data(), r.value, r.timeoutMs, unplugged);
            if (unplugged) break;
            if (!SendAnswer(fd, res, nullptr, 0)) break;
        } else if (r.op == wire::kOpRead) {
            uint32_t max = std::min(r.value, wire::kMaxTransfer);
            if (buf.size() < max) buf.resize(max);
            int res = BulkRead(att, r.endpoint, buf.data(), max, r.timeoutMs, unplugged);
            // A read that failed because of the unplug gets no answer; one that still returned
            // data sends that data first and then closes.
            if (unplugged && res < 0) break;
            if (!SendAnswer(fd, res, buf.data(), res > 0 ? size_t(res) : 0)) break;
            if (unplugged) break;
        } else if (r.op == wire::kOpConfigure || r.op == wire::kOpClaim) {
            int res = r.op == wire::kOpConfigure ? SetConfiguration(att, r.value)
                                                 : ClaimInterface(att, r.value);
            if (r.op == wire::kOpClaim && res == 0) claimed = true;
            if (!SendAnswer(fd, res, nullptr, 0)) break;
        } else {
            break;  // not this protocol: nothing sensible can follow
        }
    }
    CloseConnection(c);
}

}  // namespace qirano::emu
