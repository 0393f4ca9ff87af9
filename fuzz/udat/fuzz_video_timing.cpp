// Fuzzes the video timing read from the movie box. The input is parsed as a
// movie box's payload, read from a file where it is that box, and read from a
// file that is the input itself; the first two must agree.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zvex/zvexudat.h"

namespace {

int File() {
    static int fd = ::memfd_create("fuzz_video_timing", MFD_CLOEXEC);
    return fd;
}

// Replaces the file's bytes; false when it cannot.
bool Fill(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* data,
          std::size_t size) {
    const int fd = File();
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return false;
    if (headSize > 0 && ::pwrite(fd, head, headSize, 0) != static_cast<ssize_t>(headSize))
        return false;
    return size == 0 ||
           ::pwrite(fd, data, size, static_cast<off_t>(headSize)) == static_cast<ssize_t>(size);
}

void Check(const qirano::VideoTiming& t) {
    if (t.frames == 0) {
        if (t.duration != 0 || t.timescale != 0) std::abort();
        return;
    }
    if (t.duration == 0 || t.timescale == 0 || !std::isfinite(t.FrameRate())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > qirano::kMaxMovieBox - 8) return 0;
    const qirano::VideoTiming parsed = qirano::ParseMovieBox({data, size});
    Check(parsed);

    const std::string path = "/proc/self/fd/" + std::to_string(File());
    const std::uint32_t boxSize = static_cast<std::uint32_t>(size + 8);
    const std::uint8_t moov[8] = {std::uint8_t(boxSize >> 24),
                                  std::uint8_t(boxSize >> 16),
                                  std::uint8_t(boxSize >> 8),
                                  std::uint8_t(boxSize),
                                  'm',
                                  'o',
                                  'o',
                                  'v'};
    if (Fill(moov, sizeof moov, data, size)) {
        const qirano::VideoTiming read = qirano::ReadVideoTiming(path.c_str());
        if (read.frames != parsed.frames || read.duration != parsed.duration ||
            read.timescale != parsed.timescale)
            std::abort();
    }
    if (Fill(nullptr, 0, data, size)) Check(qirano::ReadVideoTiming(path.c_str()));
    return 0;
}
