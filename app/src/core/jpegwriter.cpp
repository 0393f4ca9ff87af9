/*
 * Encodes a 24-bit, bottom-up, blue-green-red picture as a baseline JPEG with three
 * full-resolution components. SetImage copies the pixels, and Encode writes the headers and then
 * walks the picture in stripes of eight rows, top to bottom. Within a stripe it takes groups of
 * kernel->lanes blocks and runs levels, then dct and quantize for each of Y, Cb and Cr.
 * EncodeBlock then emits the group's blocks one at a time, as Y, Cb, Cr for each block, with a
 * separate DC predictor per component. All codes pass through one BitWriter into the same vector
 * after the headers, and Finish must run before the end marker is appended.
 */
#include "core/jpegwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/filehandle.h"
#include "core/jpegkernel.h"
#include "core/jpegtables.h"

// The encoder works on groups of L horizontally adjacent 8 x 8 blocks of one
// stripe of eight rows. Within a group, sample (x, y) of block b (x the row)
// sits at [(x * 8 + y) * L + b], so that a vector kernel carries the same
// sum of L blocks in its L lanes and performs, lane by lane, exactly the
// operations the scalar formulas prescribe, in the same order. The kernels
// live one file per instruction set, each built with -ffp-contract=off: every
// multiply and add must round on its own, exactly as in the written formulas.

namespace qirano {
namespace {

using namespace qirano::jpeg;
using jpeg_detail::Kernel;
using jpeg_detail::kMaxLanes;
using jpeg_detail::Stripe;

// ---- entropy coding ---------------------------------------------------------

struct Code {
    uint16_t code = 0;
    uint8_t length = 0;
};

struct HuffTable {
    Code codes[256];
    // Assigns canonical codes: within each length the codes count up, and the counter is doubled
    // before the next length. If lengths 1 and 2 have no codes and length 3 has two, those two get
    // 000 and 001. Symbols not listed keep length 0.
    void Build(const uint8_t bits[16], const uint8_t* values) {
        uint32_t code = 0;
        int k = 0;
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < bits[len - 1]; ++i, ++k, ++code) {
                codes[values[k]].code = static_cast<uint16_t>(code);
                codes[values[k]].length = static_cast<uint8_t>(len);
            }
            code <<= 1;
        }
    }
};

struct HuffTables {
    // Index 0 holds the luminance tables and index 1 the chrominance tables, matching the table
    // argument of EncodeBlock.
    HuffTable dc[2], ac[2];
    HuffTables() {
        dc[0].Build(kDcLuminanceBits, kDcValues);
        dc[1].Build(kDcChrominanceBits, kDcValues);
        ac[0].Build(kAcLuminanceBits, kAcLuminanceValues);
        ac[1].Build(kAcChrominanceBits, kAcChrominanceValues);
    }
};
const HuffTables kHuffman;

inline int Category(int32_t v) {
    // The bit count of |v|: -5 and 5 give 3, and 0 gives 0.
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
    return m == 0 ? 0 : 32 - __builtin_clz(m);
}

bool Available(DctKernel kernel) {
    // Auto and Scalar are always available. The x86 kernels depend on a check of the running
    // processor, and on other builds every other kernel reports false.
    switch (kernel) {
        case DctKernel::Auto:
        case DctKernel::Scalar:
            return true;
#ifdef QIRANO_JPEG_X86
        case DctKernel::Sse2:
            return __builtin_cpu_supports("sse2");
        case DctKernel::Avx2:
            return __builtin_cpu_supports("avx2");
        case DctKernel::Avx512:
            return __builtin_cpu_supports("avx512f");
#else
        default:
            return false;
#endif
    }
    return false;
}

const Kernel* PickKernel(DctKernel kernel) {
    if (kernel == DctKernel::Auto) {
        // The widest available instruction set wins, with the scalar kernel as the last resort.
        for (DctKernel k : {DctKernel::Avx512, DctKernel::Avx2, DctKernel::Sse2})
            if (Available(k)) return PickKernel(k);
        return &jpeg_detail::kScalarKernel;
    }
    // A kernel that was asked for by name but is not available gives nullptr, which makes Encode
    // fail.
    if (!Available(kernel)) return nullptr;
#ifdef QIRANO_JPEG_X86
    switch (kernel) {
        case DctKernel::Sse2:
            return &jpeg_detail::kSse2Kernel;
        case DctKernel::Avx2:
            return &jpeg_detail::kAvx2Kernel;
        case DctKernel::Avx512:
            return &jpeg_detail::kAvx512Kernel;
        default:
            break;
    }
#endif
    return &jpeg_detail::kScalarKernel;
}

// Category bits of a value: negative values as value - 1 in `category` bits.
inline uint32_t Magnitude(int32_t v, int category) {
    // With category 3, -5 becomes 2 (binary 010) and 5 stays 101; category 0 gives no bits.
    return static_cast<uint32_t>(v < 0 ? v + (1 << category) - 1 : v) & ((1u << category) - 1u);
}

// Bits packed most significant first into a growing buffer; every 0xFF byte
// is followed by 0x00.
class BitWriter {
  public:
    // The vector may be longer than the bytes written; pos_ starts after the headers already in
    // it, and Finish trims the vector to pos_.
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out), pos_(out.size()) {}

    // Room for one more block: at most 64 codes of 16 + 11 bits, doubled by
    // stuffing, fits in 512 bytes.
    void Reserve() {
        // Since pos_ never exceeds the size, twice the size plus 4096 always leaves the 512 bytes.
        if (pos_ + 512 > out_.size()) out_.resize(out_.size() * 2 + 4096);
    }

    // length <= 32
    void Put(uint32_t bits, int length) {
        // count_ is below 32 before each call, so at most 63 pending bits sit in the 64-bit
        // accumulator. Bits above count_ are left in place and cut off by the shift and the 32-bit
        // cast.
        acc_ = (acc_ << length) | bits;
        count_ += length;
        if (count_ >= 32) {
            count_ -= 32;
            const uint32_t word = static_cast<uint32_t>(acc_ >> count_);
            // No 0xFF byte in the word: four plain bytes.
            const uint32_t inv = ~word;
            // ~word has a zero byte exactly where word has 0xFF. For 0x12FF3400 the test is
            // non-zero, and the bytes go through Byte for stuffing.
            if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
                uint8_t* p = out_.data() + pos_;
                p[0] = static_cast<uint8_t>(word >> 24);
                p[1] = static_cast<uint8_t>(word >> 16);
                p[2] = static_cast<uint8_t>(word >> 8);
                p[3] = static_cast<uint8_t>(word);
                pos_ += 4;
            } else {
                for (int shift = 24; shift >= 0; shift -= 8)
                    Byte(static_cast<uint8_t>(word >> shift));
            }
        }
    }

    // Fills the last byte with 0 bits and trims the buffer.
    void Finish() {
        // Room for the at most four pending bytes, doubled by stuffing, before they are written at
        // pos_.
        out_.resize(pos_ + 16);
        while (count_ >= 8) {
            count_ -= 8;
            Byte(static_cast<uint8_t>(acc_ >> count_));
        }
        if (count_ > 0) Byte(static_cast<uint8_t>(acc_ << (8 - count_)));
        count_ = 0;
        out_.resize(pos_);
    }

  private:
    void Byte(uint8_t b) {
        out_[pos_++] = b;
        // The stuffed 0x00 keeps a data 0xFF from reading as a marker.
        if (b == 0xFF) out_[pos_++] = 0x00;
    }
    std::vector<uint8_t>& out_;
    size_t pos_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

// Writes the codes of block `lane` of a group from its quantised values
// (zigzag order, lane layout) and its mask of non-zero positions.
void EncodeBlock(BitWriter& bits, const int32_t* qz, uint64_t nonzero, int lanes, int lane,
                 int table, int& previousDc) {
    const HuffTable& dc = kHuffman.dc[table];
    const HuffTable& ac = kHuffman.ac[table];
    bits.Reserve();

    // The DC value is zigzag position 0 of the lane. It is coded as the difference from the
    // previous block of the same component, which starts at 0.
    const int32_t dcValue = qz[lane];
    const int32_t diff = dcValue - previousDc;
    previousDc = dcValue;
    int cat = Category(diff);
    // The code is followed by cat magnitude bits in one Put of at most 16 + 11 bits.
    bits.Put(static_cast<uint32_t>(dc.codes[cat].code) << cat | Magnitude(diff, cat),
             dc.codes[cat].length + cat);

    // Bit 0 is the DC, which is already written; the remaining set bits are visited in ascending
    // order.
    nonzero &= ~uint64_t{1};
    int previous = 0;
    while (nonzero != 0) {
        const int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - previous - 1;
        previous = k;
        // Non-zero values at 1 and 20 give runs of 0 and 18. The run of 18 is written as one 0xF0
        // code for sixteen zeros and then symbol 2 << 4 | cat.
        while (run >= 16) {
            bits.Put(ac.codes[0xF0].code, ac.codes[0xF0].length);
            run -= 16;
        }
        const int32_t v = qz[k * lanes + lane];
        cat = Category(v);
        const Code& c = ac.codes[run << 4 | cat];
        bits.Put(static_cast<uint32_t>(c.code) << cat | Magnitude(v, cat), c.length + cat);
    }
    // The end-of-block code is written unless position 63 was the last one coded; a block without
    // AC values gets just this code.
    if (previous < 63) bits.Put(ac.codes[0].code, ac.codes[0].length);
}

void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void WriteHeaders(std::vector<uint8_t>& out, int width, int height) {
    // Start-of-image, then two quantisation tables of 64 bytes each, with ids 0 and 1.
    out.push_back(0xFF);
    out.push_back(0xD8);
    for (int t = 0; t < 2; ++t) {
        out.push_back(0xFF);
        out.push_back(0xDB);
        Put16(out, 2 + 1 + 64);
        out.push_back(static_cast<uint8_t>(t));
        out.insert(out.end(), jpeg_detail::kTables.quant[t], jpeg_detail::kTables.quant[t] + 64);
    }
    out.push_back(0xFF);
    out.push_back(0xC4);
    // One segment for four Huffman tables: 2 + 4 * 17 + 2 * 174 = 418 bytes.
    Put16(out, 2 + 4 * (1 + 16) + 2 * (12 + 162));
    const struct {
        uint8_t classAndId;
        const uint8_t* bits;
        const uint8_t* values;
        int count;
    } dht[4] = {{0x00, kDcLuminanceBits, kDcValues, 12},
                {0x10, kAcLuminanceBits, kAcLuminanceValues, 162},
                {0x01, kDcChrominanceBits, kDcValues, 12},
                {0x11, kAcChrominanceBits, kAcChrominanceValues, 162}};
    for (const auto& t : dht) {
        out.push_back(t.classAndId);
        out.insert(out.end(), t.bits, t.bits + 16);
        out.insert(out.end(), t.values, t.values + t.count);
    }
    // A baseline frame of 8-bit samples, then height and width as 16-bit values, which is why
    // kMaxSide is 65535.
    const uint8_t sof[] = {0xFF, 0xC0, 0, 17, 8};
    out.insert(out.end(), sof, sof + sizeof sof);
    Put16(out, height);
    Put16(out, width);
    // Three components, each sampled 1 x 1: component 1 uses quantisation table 0, and components
    // 2 and 3 use table 1.
    const uint8_t components[] = {3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    out.insert(out.end(), components, components + sizeof components);
    // The scan lists the three components in the order Encode emits their blocks: Y with Huffman
    // tables 0/0, and Cb and Cr with 1/1, over positions 0 to 63.
    const uint8_t sos[] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    out.insert(out.end(), sos, sos + sizeof sos);
}

}  // namespace

bool DctKernelAvailable(DctKernel kernel) {
    return Available(kernel);
}

const char* DctKernelName(DctKernel kernel) {
    switch (kernel) {
        case DctKernel::Auto:
            return "auto";
        case DctKernel::Scalar:
            return "scalar";
        case DctKernel::Sse2:
            return "sse2";
        case DctKernel::Avx2:
            return "avx2";
        case DctKernel::Avx512:
            return "avx512";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

int JpegWriter::SetImage(const BitmapHeader& header, const uint8_t* pixels, size_t byteCount) {
    // A rejected picture leaves any earlier picture in place.
    if (header.bitCount != 24 || header.compression != 0) return -1;
    if (header.width <= 0 || header.height <= 0 || header.width > kMaxSide ||
        header.height > kMaxSide)
        return -1;
    // The product is computed in size_t: 65535 * 65535 * 3 would overflow a 32-bit int.
    const size_t need = static_cast<size_t>(header.width) * static_cast<size_t>(header.height) * 3;
    if (pixels == nullptr || byteCount < need) return -1;
    // One spare zero byte: the vector kernels read each pixel as four bytes.
    pixels_.resize(need + 1);
    std::memcpy(pixels_.data(), pixels, need);
    pixels_[need] = 0;
    header_ = header;
    return 0;
}

int JpegWriter::Encode(std::vector<uint8_t>& out) const {
    out.clear();
    // Empty only when no picture has been set, because a successful SetImage leaves at least four
    // bytes.
    if (pixels_.empty()) return -1;
    const Kernel* kernel = PickKernel(kernel_);
    if (kernel == nullptr) return -1;

    const int width = header_.width;
    const int height = header_.height;
    const int lanes = kernel->lanes;
    const int blocksX = (width + 7) / 8;
    const int blocksY = (height + 7) / 8;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // A size guess only; BitWriter grows the vector as needed.
    out.reserve(4096 + static_cast<size_t>(width) * height / 4);
    WriteHeaders(out, width, height);

    // The buffers are sized for the widest kernel and aligned for its 64-byte loads and stores.
    alignas(64) float levels[3][64 * kMaxLanes];
    alignas(64) int32_t coef[3][64 * kMaxLanes];
    alignas(64) int32_t quantized[3][64 * kMaxLanes];
    uint64_t nonzero[3][kMaxLanes];
    BitWriter bits(out);
    int previousDc[3] = {0, 0, 0};
    for (int by = 0; by < blocksY; ++by) {
        Stripe stripe{{}, width};
        for (int x = 0; x < 8; ++x) {
            // Row 0 is the top of the picture, and because the bitmap is stored bottom-up it sits
            // at the end of the buffer. With height 10, stripe 1 gives rows 8 and 9 and leaves six
            // rows null.
            const int row = by * 8 + x;  // top-down
            stripe.rows[x] = row < height
                                 ? pixels_.data() + static_cast<size_t>(height - 1 - row) * rowBytes
                                 : nullptr;
        }
        for (int bx0 = 0; bx0 < blocksX; bx0 += lanes) {
            kernel->levels(stripe, bx0 * 8, levels[0], levels[1], levels[2]);
            for (int c = 0; c < 3; ++c) {
                kernel->dct(levels[c], coef[c]);
                kernel->quantize(coef[c], c == 0 ? 0 : 1, quantized[c], nonzero[c]);
            }
            // In the last group, lanes at or past blocksX are computed but not encoded.
            const int used = std::min(lanes, blocksX - bx0);
            for (int b = 0; b < used; ++b)
                for (int c = 0; c < 3; ++c)
                    EncodeBlock(bits, quantized[c], nonzero[c][b], lanes, b, c == 0 ? 0 : 1,
                                previousDc[c]);
        }
    }
    // The pending bits are flushed before the end-of-image marker is appended after them.
    bits.Finish();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return 0;
}

bool JpegWriter::Write(const std::string& path) const {
    std::vector<uint8_t> data;
    // An encoding failure returns before the file is opened, so nothing is created or truncated.
    if (Encode(data) != 0) return false;
    StdioFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    // Success requires both the full write and a successful close.
    return file.Close() == 0 && written;
}

}  // namespace qirano
