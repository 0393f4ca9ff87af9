#pragma once
// The viewer's own baseline JPEG encoder. Its output is fixed to the byte:
// the tables, the colour conversion, the direct DCT with its rounded cosine
// table and single-precision sums, the truncations and the bit packing are
// part of the file format the viewer produces. Any faster path must give the
// same bytes for every picture.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qirano {

// The fields of a device-independent bitmap header that the encoder uses.
struct BitmapHeader {
    int32_t width = 0;
    int32_t height = 0;  // rows are bottom-up, as in a bitmap file
    uint16_t bitCount = 24;
    uint32_t compression = 0;  // 0: uncompressed
};

// Which DCT implementation encodes the blocks. All give identical output;
// Auto picks the fastest one the processor supports.
enum class DctKernel { Auto, Scalar, Sse2, Avx2, Avx512 };

bool DctKernelAvailable(DctKernel kernel);
const char* DctKernelName(DctKernel kernel);

class JpegWriter {
  public:
    // Largest side the encoder accepts: the frame header holds 16-bit sizes.
    static constexpr int32_t kMaxSide = 65535;

    // Copies a 24-bit uncompressed picture: width * height * 3 bytes, rows
    // bottom-up without padding, pixels blue-green-red. Returns 0, or -1 when
    // the header is not such a picture or fewer bytes are given.
    int SetImage(const BitmapHeader& header, const uint8_t* pixels, size_t byteCount);

    // Encodes the picture into `out` (replacing its contents). 0 or -1.
    int Encode(std::vector<uint8_t>& out) const;

    // Creates or truncates `path` and writes the encoded picture; true when
    // the whole file was written.
    bool Write(const std::string& path) const;

    void SetKernel(DctKernel kernel) { kernel_ = kernel; }

  private:
    BitmapHeader header_;
    std::vector<uint8_t> pixels_;
    DctKernel kernel_ = DctKernel::Auto;
};

}  // namespace qirano
