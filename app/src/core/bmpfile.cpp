/*
 * Turns the bytes of an uncompressed 24-bit BMP into a BmpImage whose rows are bottom-up and
 * unpadded, checking each header field and each size against the buffer before any pixel is
 * copied. ReadBmp24 loads the whole file into memory, refusing files over 4 GiB, and hands the
 * bytes to ParseBmp24. BmpResultText gives the message shown for each result.
 */
#include "core/bmpfile.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qirano {
namespace {

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
// Larger pictures than the encoder takes are refused before any allocation.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 32;

}  // namespace

BmpResult ParseBmp24(const uint8_t* data, size_t size, BmpImage& image) {
    // Only 18 bytes are needed to read the pixel offset at 10 and the info-header size at 14, so
    // the full 54-byte length check can come after them.
    if (size < kFileHeader + 4 || data[0] != 'B' || data[1] != 'M') return BmpResult::NotBmp;
    const uint32_t pixelOffset = Le32(data + 10);
    const uint32_t infoSize = Le32(data + 14);
    // A header under 40 bytes is reported as unsupported even when the file is also short, because
    // the truncation check follows.
    if (infoSize < kInfoHeader) return BmpResult::NotSupported;  // OS/2 core headers
    if (size < kFileHeader + kInfoHeader) return BmpResult::Truncated;
    const int32_t width = static_cast<int32_t>(Le32(data + 18));
    const int32_t rawHeight = static_cast<int32_t>(Le32(data + 22));
    const uint16_t bitCount = Le16(data + 28);
    const uint32_t compression = Le32(data + 30);
    if (bitCount != 24 || compression != 0) return BmpResult::NotSupported;
    // Bounding the negative height by kMaxSide also rejects INT32_MIN, so the negation below
    // cannot overflow.
    if (width <= 0 || width > JpegWriter::kMaxSide || rawHeight == 0 ||
        rawHeight < -JpegWriter::kMaxSide || rawHeight > JpegWriter::kMaxSide)
        return BmpResult::NotSupported;
    const bool topDown = rawHeight < 0;
    const uint32_t height = static_cast<uint32_t>(topDown ? -rawHeight : rawHeight);
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 3;
    // Rows are padded to a multiple of 4 bytes: width 5 gives rowBytes 15 and stride 16.
    const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
    // The last row needs only its pixels, not its padding.
    const uint64_t need = stride * (height - 1) + rowBytes;
    // Testing pixelOffset against size first keeps size - pixelOffset from wrapping around.
    if (pixelOffset > size || need > size - pixelOffset) return BmpResult::Truncated;

    image.header = BitmapHeader{width, static_cast<int32_t>(height), 24, 0};
    image.pixels.resize(rowBytes * height);
    for (uint32_t r = 0; r < height; ++r) {
        // Output row r (bottom-up) is file row r for a bottom-up file.
        const uint32_t fileRow = topDown ? height - 1 - r : r;
        std::memcpy(image.pixels.data() + r * rowBytes, data + pixelOffset + fileRow * stride,
                    rowBytes);
    }
    return BmpResult::Ok;
}

BmpResult ReadBmp24(const std::string& path, BmpImage& image) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return BmpResult::Unreadable;
    const std::streamoff end = in.tellg();
    // tellg at the end (the file was opened with ate) gives the file size; -1 means it failed.
    if (end < 0 || static_cast<uint64_t>(end) > kMaxFileBytes) return BmpResult::Unreadable;
    std::vector<uint8_t> data(static_cast<size_t>(end));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), end)) return BmpResult::Unreadable;
    return ParseBmp24(data.data(), data.size(), image);
}

const char* BmpResultText(BmpResult r) {
    switch (r) {
        case BmpResult::Ok:
            return "ok";
        case BmpResult::Unreadable:
            return "cannot read the file";
        case BmpResult::NotBmp:
            return "not a BMP file";
        case BmpResult::NotSupported:
            return "only uncompressed 24-bit BMP pictures are supported";
        case BmpResult::Truncated:
            return "the BMP file is shorter than its header says";
    }
    return "?";
}

}  // namespace qirano
