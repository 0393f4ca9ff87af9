/*
 * Reads a recording's metadata by loading the whole file into one malloc'd buffer and walking the
 * top-level boxes in memory until one is tagged udat. On a match it copies everything from that
 * box to the end of the file into meta.raw and records the box offset. It takes audioEnabled from
 * ScanDebg, which looks for a DEBG record after the box and parses its audioInEnable value. meta
 * is reset first, so any failure code leaves default fields.
 */
#include "udatref/udatref.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/filehandle.h"

namespace qirano::reference {

namespace {

// Widened to 64 bits so the caller can shift it by 32 for large box sizes.
std::uint64_t Be32(const std::uint8_t* p) {
    return (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) |
           p[3];
}

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

int ScanDebg(const std::uint8_t* data, std::uint64_t size, std::uint64_t boxStart) {
    // Tests only offsets 4 bytes apart from the udat box start, reading the tag at p+4; the loop
    // bound keeps those eight bytes inside the buffer.
    for (std::uint64_t p = boxStart; size - p >= 8; p += 4) {
        if (std::memcmp(data + p + 4, "DEBG", 4) != 0) continue;
        // The DEBG copy: from p to the end, with a terminating NUL.
        std::uint64_t copyLength = size - p;
        std::unique_ptr<std::uint8_t, FreeDeleter> copy(
            static_cast<std::uint8_t*>(std::malloc(copyLength + 1)));
        if (!copy) return 1;
        std::memcpy(copy.get(), data + p, copyLength);
        copy.get()[copyLength] = 0;
        // Starts at the tag; the search stops at the first zero byte.
        const char* text = reinterpret_cast<const char*>(copy.get() + 4);
        const char* key = std::strstr(text, "audioInEnable");
        if (key == nullptr) return 1;
        char digits[3] = {0, 0, 0};
        std::size_t tail = std::strlen(key);
        // 16 is the length of "audioInEnable = ", so digits takes the two characters after it:
        // "audioInEnable = 1\n" gives "1\n" and value 1. The tail check keeps the reads inside the
        // copy.
        for (std::size_t i = 0; i < 2 && 16 + i < tail; ++i)
            digits[i] = key[16 + i];
        const char* c = digits;
        while (*c == ' ' || (*c >= '\t' && *c <= '\r'))
            ++c;
        int value = 0;
        while (*c >= '0' && *c <= '9')
            value = value * 10 + (*c++ - '0');
        // The first DEBG found decides; with no DEBG or no key the result is 1.
        return value;
    }
    return 1;
}

}  // namespace

int ReadRecordingMetadataWholeFile(const char* path, RecordingMetadata& meta, FtypCheck ftyp) {
    meta = RecordingMetadata{};
    if (path == nullptr || path[0] == '\0') return kMetadataNoPath;
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return kMetadataOpenFailed;
    const int fd = file.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return kMetadataSizeUnknown;
    // A directory is reported as an open failure, other non-regular files as unknown size.
    if (S_ISDIR(st.st_mode)) return kMetadataOpenFailed;
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return kMetadataSizeUnknown;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);

    std::unique_ptr<std::uint8_t, FreeDeleter> buffer(
        static_cast<std::uint8_t*>(std::malloc(fileSize + 1)));
    if (!buffer) return kMetadataOutOfMemory;
    // One read of the whole file; the kernel hands out at most about 2 GB per
    // call, so larger files take a few.
    std::uint64_t size = 0;
    while (size < fileSize) {
        ssize_t got = ::read(fd, buffer.get() + size, fileSize - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return kMetadataReadFailed;
        }
        // A file that shrank while being read is used up to what arrived.
        if (got == 0) break;
        size += static_cast<std::uint64_t>(got);
    }
    if (size == 0) return kMetadataEmpty;
    const std::uint8_t* data = buffer.get();

    // The first box must be ftyp.
    if (ftyp == FtypCheck::kRequired && (size < 8 || std::memcmp(data + 4, "ftyp", 4) != 0))
        return kMetadataNotMp4;

    std::uint64_t pos = 0;
    while (size - pos >= 8) {
        std::uint64_t boxSize = Be32(data + pos);
        // A size of 1 means a 64-bit size follows in bytes 8–15.
        bool large = boxSize == 1;
        if (large) {
            if (size - pos < 16) break;
            boxSize = (Be32(data + pos + 8) << 32) | Be32(data + pos + 12);
        }
        // The tag is checked before the size, so a udat box with an unusable size is still found.
        if (std::memcmp(data + pos + 4, "udat", 4) == 0) {
            meta.raw.assign(data + pos, data + size);
            meta.boxOffset = pos;
            meta.audioEnabled = ScanDebg(data, size, pos);
            return kMetadataOk;
        }
        // Size 0, a large box shorter than its own header, or one overrunning the file ends the
        // walk.
        if (boxSize == 0 || (large && boxSize < 16) || boxSize > size - pos) break;
        pos += boxSize;
    }
    return kMetadataNoUdat;
}

}  // namespace qirano::reference
