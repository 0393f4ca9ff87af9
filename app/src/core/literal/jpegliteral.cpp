/*
 * Encodes a bottom-up blue-green-red picture as a baseline JPEG file with no chroma subsampling.
 * The picture is flipped to top-down rows, padded to whole 8x8 blocks, converted to level-shifted
 * Y, Cb and Cr planes, and each block goes through a direct DCT, zigzag quantisation and Huffman
 * coding. The headers are written first into the same vector that BitSink then appends the
 * entropy-coded data to. The tables come from jpegtables.h, and the canonical codes built from
 * them must match the counts and values written to the DHT segment.
 */
#include "core/literal/jpegliteral.h"

#include "core/jpegtables.h"

namespace qirano::literal {
namespace {

using namespace qirano::jpeg;

struct HuffCode {
    uint16_t code = 0;
    uint8_t length = 0;
};

// Canonical codes from the counts per length, keyed by symbol.
void BuildCodes(const uint8_t bits[16], const uint8_t* values, HuffCode out[256]) {
    uint16_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < bits[len - 1]; ++i) {
            out[values[k]].code = code;
            out[values[k]].length = static_cast<uint8_t>(len);
            ++code;
            ++k;
        }
        code = static_cast<uint16_t>(code << 1);
    }
}

// Packs codes most significant bit first into the vector it references, so the vector must outlive
// the sink.
class BitSink {
  public:
    explicit BitSink(std::vector<uint8_t>& out) : out_(out) {}
    void Put(uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>((byte_ << 1) | ((value >> i) & 1u));
            if (++count_ == 8) Emit();
        }
    }
    // Pads the last byte with zero bits. Does nothing when the byte is already complete.
    void Flush() {
        while (count_ != 0) {
            byte_ = static_cast<uint8_t>(byte_ << 1);
            if (++count_ == 8) Emit();
        }
    }

  private:
    void Emit() {
        out_.push_back(byte_);
        // Byte stuffing: a 0x00 after each 0xFF data byte keeps the scan from looking like a
        // marker.
        if (byte_ == 0xFF) out_.push_back(0x00);
        byte_ = 0;
        count_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint8_t byte_ = 0;
    int count_ = 0;
};

void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Number of significant bits of |v|. For example, 5 (binary 101) gives 3, and 0 gives 0.
int Category(int v) {
    if (v < 0) v = -v;
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

uint32_t MagnitudeBits(int v, int category) {
    // Negative values are sent as v + 2^cat - 1. For example, -3 with category 2 becomes 0 (bits
    // 00), while +3 is sent as 11.
    if (v < 0) v += (1 << category) - 1;
    return static_cast<uint32_t>(v);
}

float Clamp255(float v) {
    if (v < 0.0f) return 0.0f;
    if (v > 255.0f) return 255.0f;
    return v;
}

}  // namespace

std::vector<uint8_t> EncodeJpegLiteral(int width, int height, const uint8_t* pixels,
                                       size_t byteCount) {
    std::vector<uint8_t> out;
    // Empty output means failure: bad sizes, no pixels, or (below) too few bytes. The 65535 limit
    // matches the 16-bit size fields in SOF0.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || pixels == nullptr)
        return out;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (byteCount < rowBytes * static_cast<size_t>(height)) return out;

    // Rows top-down, padded with zero bytes to multiples of 8.
    const int pw = (width + 7) / 8 * 8;
    const int ph = (height + 7) / 8 * 8;
    std::vector<uint8_t> image(static_cast<size_t>(pw) * ph * 3, 0);
    for (int r = 0; r < height; ++r) {
        // Reads source row height-1-r, so the top row of the file is the last row in memory.
        const uint8_t* src = pixels + static_cast<size_t>(height - 1 - r) * rowBytes;
        for (size_t i = 0; i < rowBytes; ++i)
            image[static_cast<size_t>(r) * pw * 3 + i] = src[i];
    }

    // Colour planes, each sample less 128.
    std::vector<int> planes[3];
    for (auto& p : planes)
        p.assign(static_cast<size_t>(pw) * ph, 0);
    for (size_t i = 0; i < static_cast<size_t>(pw) * ph; ++i) {
        // Pixels are stored blue, green, red, so the red channel is the third byte.
        const float b = image[i * 3];
        const float g = image[i * 3 + 1];
        const float r = image[i * 3 + 2];
        const float y = 0.299f * r + 0.587f * g + 0.114f * b;
        const float cb = -0.1687f * r - 0.3313f * g + 0.5f * b + 128.0f;
        const float cr = 0.5f * r - 0.4187f * g - 0.0813f * b + 128.0f;
        // Each value is clamped, truncated towards zero, then shifted from 0..255 into -128..127.
        planes[0][i] = static_cast<int>(Clamp255(y)) - 128;
        planes[1][i] = static_cast<int>(Clamp255(cb)) - 128;
        planes[2][i] = static_cast<int>(Clamp255(cr)) - 128;
    }

    // Quantisation tables in zigzag order.
    uint8_t quant[2][64];
    for (int k = 0; k < 64; ++k) {
        // Both tables are stored in zigzag order, which is the order the DQT segment sends and the
        // order zz[] is divided in.
        quant[0][k] = kLuminanceQuant[kZigzag[k]];
        quant[1][k] = kChrominanceQuant[kZigzag[k]];
    }
    for (const auto& o : kLuminanceOverrides)
        quant[0][o.zigzagIndex] = o.value;

    // SOI, DQT x2, DHT, SOF0, SOS.
    out = {0xFF, 0xD8};
    for (int t = 0; t < 2; ++t) {
        out.push_back(0xFF);
        out.push_back(0xDB);
        // 67 = 2 length bytes + 1 precision/id byte + 64 entries. Writing t as that byte means
        // 8-bit precision with table id t.
        Put16(out, 67);
        out.push_back(static_cast<uint8_t>(t));
        for (int k = 0; k < 64; ++k)
            out.push_back(quant[t][k]);
    }
    struct Table {
        int cls, id;
        const uint8_t* bits;
        const uint8_t* values;
        int count;
    };
    const Table tables[4] = {{0, 0, kDcLuminanceBits, kDcValues, 12},
                             {1, 0, kAcLuminanceBits, kAcLuminanceValues, 162},
                             {0, 1, kDcChrominanceBits, kDcValues, 12},
                             {1, 1, kAcChrominanceBits, kAcChrominanceValues, 162}};
    out.push_back(0xFF);
    out.push_back(0xC4);
    // 2 length bytes, then per table 1 class/id byte and 16 counts, plus the value counts: 2 + 68
    // + 348 = 418.
    Put16(out, 2 + 4 * 17 + 12 + 162 + 12 + 162);
    for (const auto& t : tables) {
        out.push_back(static_cast<uint8_t>(t.cls << 4 | t.id));
        for (int i = 0; i < 16; ++i)
            out.push_back(t.bits[i]);
        for (int i = 0; i < t.count; ++i)
            out.push_back(t.values[i]);
    }
    out.push_back(0xFF);
    out.push_back(0xC0);
    // 17 = 8 + 3 components x 3 bytes. Sampling 0x11 means 1x1 for every component. Luma uses
    // quantisation table 0 and chroma uses table 1.
    Put16(out, 17);
    out.push_back(8);
    Put16(out, height);
    Put16(out, width);
    out.push_back(3);
    for (int c = 1; c <= 3; ++c) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0x11);
        out.push_back(c == 1 ? 0 : 1);
    }
    out.push_back(0xFF);
    out.push_back(0xDA);
    Put16(out, 12);
    out.push_back(3);
    for (int c = 1; c <= 3; ++c) {
        out.push_back(static_cast<uint8_t>(c));
        // Luma uses DC and AC table 0, and chroma uses table 1 for both.
        out.push_back(c == 1 ? 0x00 : 0x11);
    }
    // Spectral selection 0..63 and successive approximation 0, as a baseline scan needs.
    out.push_back(0);
    out.push_back(63);
    out.push_back(0);

    HuffCode dc[2][256], ac[2][256];
    BuildCodes(kDcLuminanceBits, kDcValues, dc[0]);
    BuildCodes(kDcChrominanceBits, kDcValues, dc[1]);
    BuildCodes(kAcLuminanceBits, kAcLuminanceValues, ac[0]);
    BuildCodes(kAcChrominanceBits, kAcChrominanceValues, ac[1]);

    BitSink bits(out);
    int previousDc[3] = {0, 0, 0};
    // Each MCU is one 8x8 block of Y, then Cb, then Cr, in that order; the decoder relies on this
    // with 1x1 sampling.
    for (int by = 0; by < ph; by += 8) {
        for (int bx = 0; bx < pw; bx += 8) {
            for (int c = 0; c < 3; ++c) {
                const int t = c == 0 ? 0 : 1;
                float f[8][8];
                for (int x = 0; x < 8; ++x)
                    for (int y = 0; y < 8; ++y)
                        f[x][y] = static_cast<float>(
                            planes[c][static_cast<size_t>(by + x) * pw + bx + y]);

                // The direct DCT: x are rows, y columns.
                int coef[64];
                for (int u = 0; u < 8; ++u) {
                    for (int v = 0; v < 8; ++v) {
                        float sum = 0.0f;
                        for (int x = 0; x < 8; ++x)
                            for (int y = 0; y < 8; ++y)
                                sum += f[x][y] * RoundedCosine(x, u) * RoundedCosine(y, v);
                        const float cu = u == 0 ? kDcScale : 1.0f;
                        const float cv = v == 0 ? kDcScale : 1.0f;
                        // The cast truncates towards zero rather than rounding.
                        coef[u * 8 + v] = static_cast<int>(0.25f * cu * cv * sum);
                    }
                }
                int zz[64];
                for (int k = 0; k < 64; ++k)
                    zz[k] = coef[kZigzag[k]] / quant[t][k];

                // The DC value is coded as the difference from the previous block of the same
                // component. The predictor starts at 0 and is never reset, since the file has no
                // restart intervals.
                const int diff = zz[0] - previousDc[c];
                previousDc[c] = zz[0];
                int cat = Category(diff);
                bits.Put(dc[t][cat].code, dc[t][cat].length);
                if (cat != 0) bits.Put(MagnitudeBits(diff, cat), cat);

                int last = 63;
                // Finds the last nonzero AC coefficient. If every AC coefficient is zero, last
                // stays 0 and only the end-of-block code follows.
                while (last > 0 && zz[last] == 0)
                    --last;
                int run = 0;
                for (int k = 1; k <= last; ++k) {
                    if (zz[k] == 0) {
                        ++run;
                        continue;
                    }
                    // Each run of 16 zeros before a nonzero value is sent as symbol 0xF0.
                    while (run >= 16) {
                        bits.Put(ac[t][0xF0].code, ac[t][0xF0].length);
                        run -= 16;
                    }
                    cat = Category(zz[k]);
                    const int symbol = run << 4 | cat;
                    bits.Put(ac[t][symbol].code, ac[t][symbol].length);
                    bits.Put(MagnitudeBits(zz[k], cat), cat);
                    run = 0;
                }
                // An end-of-block code is sent only when trailing zeros remain. A nonzero
                // coefficient at position 63 ends the block without one.
                if (last < 63) bits.Put(ac[t][0x00].code, ac[t][0x00].length);
            }
        }
    }
    bits.Flush();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

}  // namespace qirano::literal
