#pragma once
// One owner for an open file: a POSIX descriptor (files, sockets, pipes) or a
// stdio stream. The destructor closes whatever is still open; Close() is for
// the callers to whom the close result matters, because a write can still
// fail there.

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace qirano {

template <typename Traits>
class BasicFileHandle {
  public:
    using Handle = typename Traits::Handle;

    BasicFileHandle() = default;
    explicit BasicFileHandle(Handle h) noexcept : h_(h) {}
    ~BasicFileHandle() { reset(); }

    BasicFileHandle(BasicFileHandle&& other) noexcept : h_(other.release()) {}
    BasicFileHandle& operator=(BasicFileHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    BasicFileHandle(const BasicFileHandle&) = delete;
    BasicFileHandle& operator=(const BasicFileHandle&) = delete;

    Handle get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::kNone; }

    // Gives the handle up without closing it.
    Handle release() noexcept { return std::exchange(h_, Traits::kNone); }

    // Closes what is held (ignoring the result) and takes h.
    void reset(Handle h = Traits::kNone) noexcept {
        const Handle old = std::exchange(h_, h);
        if (old != Traits::kNone) Traits::Close(old);
    }

    // Closes now: 0 when the close succeeded, -1 when it failed or nothing
    // was open. The handle is given up either way.
    int Close() noexcept {
        if (h_ == Traits::kNone) return -1;
        return Traits::Close(release()) == 0 ? 0 : -1;
    }

  private:
    Handle h_ = Traits::kNone;
};

struct DescriptorTraits {
    using Handle = int;
    static constexpr int kNone = -1;
    // No retry on EINTR: Linux has released the descriptor by then.
    static int Close(int fd) noexcept { return ::close(fd); }
};

struct StdioTraits {
    using Handle = std::FILE*;
    static constexpr std::FILE* kNone = nullptr;
    static int Close(std::FILE* f) noexcept { return std::fclose(f); }
};

using FileDescriptor = BasicFileHandle<DescriptorTraits>;
using StdioFile = BasicFileHandle<StdioTraits>;

}  // namespace qirano
