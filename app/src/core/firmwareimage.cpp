/*
 * Reads firmware files and checks their byte layouts, bounding every offset by the buffer.
 * ReadWholeFile loads a file only after its size passes a limit. SplitPackage uses it to load a
 * package and writes the bootloader and firmware sections to bl.tmp and fw.tmp. Each section
 * starts with an 8-byte header whose first four bytes are its little-endian length, header
 * included. ImageTrailerText and ParseVersionText pull the version from an image's tail, ByteSum
 * gives the checksum, and RemoveTempFiles deletes both temporary files, ignoring errors.
 */
#include "core/firmwareimage.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace qirano {

namespace {

std::uint32_t ReadLe32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian: bytes 10 00 00 00 give 16; the caller must ensure at + 4 <= b.size().
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

bool TagAt(const std::vector<std::uint8_t>& b, std::size_t at, std::string_view tag) {
    // Bounds are checked first, so a tag that would run off the end reads as absent.
    return at + tag.size() <= b.size() &&
           std::equal(tag.begin(), tag.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t x) { return static_cast<std::uint8_t>(c) == x; });
}

// Writes bytes [from, from + n) of b to file; false when any step, the close
// included, fails.
bool WriteSection(const std::filesystem::path& file, const std::vector<std::uint8_t>& b,
                  std::size_t from, std::size_t n) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(b.data() + from), static_cast<std::streamsize>(n));
    out.close();
    // close() flushes, so testing fail() afterwards also catches errors in the final write-out.
    return !out.fail();
}

}  // namespace

std::optional<VersionFields> ParseVersionText(std::string_view text) {
    const std::size_t i = text.find("VER ");
    // Needs five characters after the four of "VER ": a match at 0 requires a size of at least 9.
    if (i == std::string_view::npos || text.size() < i + 9) return std::nullopt;
    VersionFields f;
    f.version = std::string(text.substr(i + 4, 5));
    // Read like a C library atof on the 5 characters: leading blanks, then a number.
    std::string_view v = f.version;
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    // from_chars stops at the first non-number character, so "1.88a" reads 1.88, and it can never
    // read past the 5 copied characters.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f.number);
    if (ec != std::errc() || end == v.data()) return std::nullopt;
    // The date starts at +10, one character after the version; with fewer than 11 left, substr
    // returns the shorter rest and complete stays false.
    if (text.size() > i + 10) f.date = std::string(text.substr(i + 10, 11));
    f.complete = f.date.size() == 11;
    return f;
}

std::uint8_t ByteSum(std::span<const std::uint8_t> data) {
    // The sum wraps modulo 256: 200 + 100 gives 44.
    std::uint8_t sum = 0;
    for (std::uint8_t b : data)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

std::optional<std::string> ImageTrailerText(std::span<const std::uint8_t> image) {
    const std::size_t window = std::min(image.size(), kTrailerWindow);
    std::string text;
    text.reserve(window);
    for (std::uint8_t b : image.subspan(image.size() - window))
        if (b != 0) text.push_back(static_cast<char>(b));
    // Everything before the first occurrence of the magic's first character is dropped; if the
    // magic does not follow right there, the trailer is rejected even when it appears later.
    const std::size_t start = text.find(kImageMagic.front());
    if (start == std::string::npos) return std::nullopt;
    text.erase(0, start);
    if (text.compare(0, kImageMagic.size(), kImageMagic) != 0) return std::nullopt;
    return text;
}

ReadResult ReadWholeFile(const std::filesystem::path& path, std::size_t limit,
                         std::vector<std::uint8_t>& out) {
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return ReadResult::CannotOpen;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 when the position cannot be read.
    if (size < 0) return ReadResult::ReadFailed;
    // The size comes from seeking, so the limit is checked before memory is allocated or any byte
    // read.
    if (static_cast<std::uint64_t>(size) > limit) return ReadResult::TooLarge;
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<std::size_t>(size));
    // A zero-length file returns Ok with an empty buffer; a short read clears out so callers never
    // see partial data.
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
        out.clear();
        return ReadResult::ReadFailed;
    }
    return ReadResult::Ok;
}

int SplitPackage(const std::filesystem::path& path, const std::filesystem::path& dir) {
    const auto bl = dir / kBootloaderTempName;
    const auto fw = dir / kFirmwareTempName;
    {
        std::ofstream a(bl, std::ios::binary | std::ios::trunc);
        std::ofstream b(fw, std::ios::binary | std::ios::trunc);
        // Both files are truncated and closed here first, so stale output from an earlier run
        // never survives, even when the file proves not to be a package.
        if (!a || !b) return -1;
    }
    std::vector<std::uint8_t> buf;
    // A package holds at most a bootloader and a firmware image with their
    // headers; anything larger is no package (and too large as an image).
    if (ReadWholeFile(path, 2 * kMaxImageSize + 16, buf) != ReadResult::Ok) return 0;
    const std::size_t size = buf.size();
    if (!TagAt(buf, 4, "BOOT")) return 0;
    buf.push_back(0);  // sections may end one byte past the file, on this zero

    const std::size_t l1 = ReadLe32(buf, 0);
    // For a 100-byte file l1 may reach 101, its last data byte being the padding zero; 8 or less
    // would leave no data.
    if (l1 <= 8 || l1 > size + 1) return -1;
    if (!WriteSection(bl, buf, 8, l1 - 8)) return -1;
    // For example l1 = 96 in a 100-byte file leaves no room for a second header.
    if (l1 + 8 > size)  // the package ends after its BOOT section
        return 1;
    // Safe: the check above gives l1 + 8 <= size, so four bytes exist at l1.
    const std::size_t l2 = ReadLe32(buf, l1);
    if (l2 > size + 1) return -1;
    // A second section without the FIRM tag is ignored and only the bootloader is kept.
    if (!TagAt(buf, l1 + 4, "FIRM")) return 1;
    if (l2 <= 8 || l1 + l2 > size + 1) return -1;
    return WriteSection(fw, buf, l1 + 8, l2 - 8) ? 1 : -1;
}

void RemoveTempFiles(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::remove(dir / kBootloaderTempName, ec);
    std::filesystem::remove(dir / kFirmwareTempName, ec);
}

}  // namespace qirano
