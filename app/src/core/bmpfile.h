#pragma once
// Reading an uncompressed 24-bit bitmap file into the JPEG encoder's pixels.

#include <cstdint>
#include <string>
#include <vector>

#include "core/jpegwriter.h"

namespace qirano {

enum class BmpResult { Ok, Unreadable, NotBmp, NotSupported, Truncated };

struct BmpImage {
    BitmapHeader header;          // width, height (positive), 24-bit, uncompressed
    std::vector<uint8_t> pixels;  // width * height * 3, rows bottom-up, no padding
};

// Only 24-bit uncompressed files (BITMAPINFOHEADER or later) are accepted;
// rows may be stored bottom-up or top-down. Every size is checked against
// the file before it is used.
BmpResult ParseBmp24(const uint8_t* data, size_t size, BmpImage& image);
BmpResult ReadBmp24(const std::string& path, BmpImage& image);
const char* BmpResultText(BmpResult r);

}  // namespace qirano
