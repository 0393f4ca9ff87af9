#include "common/filehandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace qirano {
namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileHandle, ClosesOnceWhateverPathTheOwnerTakes) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        FileDescriptor a(fd);
        FileDescriptor b(std::move(a));
        EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the emptied owner is the point
        EXPECT_EQ(b.get(), fd);
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));

    // reset closes what was held; release gives it away unclosed.
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    FileDescriptor h(first);
    h.reset(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_EQ(h.release(), second);
    EXPECT_FALSE(h);
    EXPECT_TRUE(IsOpen(second));
    ::close(second);
}

TEST(FileHandle, CloseReportsAWriteThatNeverReachedTheFile) {
    // The stream buffers the bytes; the device refuses them only at the close.
    StdioFile full(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(full);
    ASSERT_EQ(std::fwrite("abc", 1, 3, full.get()), 3u);
    EXPECT_EQ(full.Close(), -1);
    EXPECT_FALSE(full);

    StdioFile sink(std::fopen("/dev/null", "wb"));
    ASSERT_TRUE(sink);
    ASSERT_EQ(std::fwrite("abc", 1, 3, sink.get()), 3u);
    EXPECT_EQ(sink.Close(), 0);
    EXPECT_EQ(sink.Close(), -1);  // nothing left to close
}

}  // namespace
}  // namespace qirano
