#include "jpegwriter.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "jpegtables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QIRANO_JPEG_X86 1
#endif

// Build note: this file is compiled with -ffp-contract=off. Every multiply
// and add below must round on its own, exactly as in the written formulas.

namespace qirano {
namespace {

using namespace qirano::jpeg;

// Signed cosine table, [x][u], and the scale of each coefficient,
// 0.25 * C(u) * C(v), evaluated in that order in single precision.
struct DctTables {
    alignas(64) float cosine[8][8];
    alignas(64) float scale[64];
    alignas(64) float cosineTwice[8][16];  // each row [y] twice, for two rows u at once
    DctTables() {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                cosine[x][u] = RoundedCosine(x, u);
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
                scale[u * 8 + v] = 0.25f * (u == 0 ? kDcScale : 1.0f) * (v == 0 ? kDcScale : 1.0f);
        for (int y = 0; y < 8; ++y)
            for (int i = 0; i < 16; ++i)
                cosineTwice[y][i] = cosine[y][i % 8];
    }
};
const DctTables kDct;

// Each kernel turns one block f[x * 8 + y] (x rows) into the truncated
// coefficients F[u * 8 + v]. Every F(u, v) is the single-precision sum over
// x (outer) and y (inner) of (f * cos[x][u]) * cos[y][v], then scaled: the
// kernels only differ in how many sums they carry at once.
using DctFn = void (*)(const float* f, int32_t* out);

void DctScalar(const float* f, int32_t* out) {
    float s[64] = {};
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            const float a = f[x * 8 + y];
            for (int u = 0; u < 8; ++u) {
                const float p = a * kDct.cosine[x][u];
                for (int v = 0; v < 8; ++v) {
                    const float t = p * kDct.cosine[y][v];
                    s[u * 8 + v] += t;
                }
            }
        }
    }
    for (int k = 0; k < 64; ++k)
        out[k] = static_cast<int32_t>(kDct.scale[k] * s[k]);
}

#ifdef QIRANO_JPEG_X86
// Four sums of one row u at a time in each register; four rows u per pass.
void DctSse2(const float* f, int32_t* out) {
    for (int u0 = 0; u0 < 8; u0 += 4) {
        __m128 acc[4][2];
        for (auto& a : acc)
            a[0] = a[1] = _mm_setzero_ps();
        for (int x = 0; x < 8; ++x) {
            const __m128 cx = _mm_load_ps(&kDct.cosine[x][u0]);
            for (int y = 0; y < 8; ++y) {
                const __m128 p = _mm_mul_ps(_mm_set1_ps(f[x * 8 + y]), cx);
                const __m128 cy0 = _mm_load_ps(&kDct.cosine[y][0]);
                const __m128 cy1 = _mm_load_ps(&kDct.cosine[y][4]);
                const __m128 p0 = _mm_shuffle_ps(p, p, 0x00);
                const __m128 p1 = _mm_shuffle_ps(p, p, 0x55);
                const __m128 p2 = _mm_shuffle_ps(p, p, 0xAA);
                const __m128 p3 = _mm_shuffle_ps(p, p, 0xFF);
                acc[0][0] = _mm_add_ps(acc[0][0], _mm_mul_ps(p0, cy0));
                acc[0][1] = _mm_add_ps(acc[0][1], _mm_mul_ps(p0, cy1));
                acc[1][0] = _mm_add_ps(acc[1][0], _mm_mul_ps(p1, cy0));
                acc[1][1] = _mm_add_ps(acc[1][1], _mm_mul_ps(p1, cy1));
                acc[2][0] = _mm_add_ps(acc[2][0], _mm_mul_ps(p2, cy0));
                acc[2][1] = _mm_add_ps(acc[2][1], _mm_mul_ps(p2, cy1));
                acc[3][0] = _mm_add_ps(acc[3][0], _mm_mul_ps(p3, cy0));
                acc[3][1] = _mm_add_ps(acc[3][1], _mm_mul_ps(p3, cy1));
            }
        }
        for (int i = 0; i < 4; ++i) {
            const int k = (u0 + i) * 8;
            for (int h = 0; h < 2; ++h) {
                const __m128 r = _mm_mul_ps(_mm_load_ps(&kDct.scale[k + 4 * h]), acc[i][h]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4 * h), _mm_cvttps_epi32(r));
            }
        }
    }
}

// One register of eight sums per row u.
__attribute__((target("avx2"))) void DctAvx2(const float* f, int32_t* out) {
    __m256 acc[8];
    for (auto& a : acc)
        a = _mm256_setzero_ps();
    alignas(32) float p[8];
    for (int x = 0; x < 8; ++x) {
        const __m256 cx = _mm256_load_ps(kDct.cosine[x]);
        for (int y = 0; y < 8; ++y) {
            _mm256_store_ps(p, _mm256_mul_ps(_mm256_set1_ps(f[x * 8 + y]), cx));
            const __m256 cy = _mm256_load_ps(kDct.cosine[y]);
            for (int u = 0; u < 8; ++u)
                acc[u] = _mm256_add_ps(acc[u], _mm256_mul_ps(_mm256_broadcast_ss(&p[u]), cy));
        }
    }
    for (int u = 0; u < 8; ++u) {
        const __m256 r = _mm256_mul_ps(_mm256_load_ps(&kDct.scale[u * 8]), acc[u]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + u * 8), _mm256_cvttps_epi32(r));
    }
}

// Two rows u per register of sixteen sums. (The masked forms only avoid a
// false uninitialised warning in GCC 12's unmasked intrinsics.)
__attribute__((target("avx512f"))) void DctAvx512(const float* f, int32_t* out) {
    __m512 acc[4];
    for (auto& a : acc)
        a = _mm512_setzero_ps();
    const __m512i pick[4] = {_mm512_set_epi32(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0),
                             _mm512_set_epi32(3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2),
                             _mm512_set_epi32(5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4),
                             _mm512_set_epi32(7, 7, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6)};
    for (int x = 0; x < 8; ++x) {
        const __m512 cx = _mm512_castps256_ps512(_mm256_load_ps(kDct.cosine[x]));
        for (int y = 0; y < 8; ++y) {
            const __m512 p = _mm512_mul_ps(_mm512_set1_ps(f[x * 8 + y]), cx);
            const __m512 cy = _mm512_load_ps(kDct.cosineTwice[y]);
            for (int i = 0; i < 4; ++i)
                acc[i] = _mm512_add_ps(
                    acc[i], _mm512_mul_ps(_mm512_maskz_permutexvar_ps(0xFFFF, pick[i], p), cy));
        }
    }
    for (int i = 0; i < 4; ++i) {
        const __m512 r = _mm512_mul_ps(_mm512_load_ps(&kDct.scale[i * 16]), acc[i]);
        _mm512_storeu_si512(out + i * 16,
                            _mm512_mask_cvttps_epi32(_mm512_setzero_si512(), 0xFFFF, r));
    }
}
#endif

DctFn PickKernel(DctKernel kernel) {
    if (kernel == DctKernel::Auto) {
        for (DctKernel k : {DctKernel::Avx512, DctKernel::Avx2, DctKernel::Sse2})
            if (DctKernelAvailable(k)) return PickKernel(k);
        return DctScalar;
    }
    if (!DctKernelAvailable(kernel)) return nullptr;
    switch (kernel) {
#ifdef QIRANO_JPEG_X86
        case DctKernel::Sse2:
            return DctSse2;
        case DctKernel::Avx2:
            return DctAvx2;
        case DctKernel::Avx512:
            return DctAvx512;
#endif
        default:
            return DctScalar;
    }
}

// Products of each colour factor with every byte value: the same single
// rounding as multiplying per pixel.
struct ColourTables {
    float yr[256], yg[256], yb[256];
    float cbr[256], cbg[256], cbb[256];
    float crr[256], crg[256], crb[256];
    ColourTables() {
        for (int i = 0; i < 256; ++i) {
            const float v = static_cast<float>(i);
            yr[i] = 0.299f * v;
            yg[i] = 0.587f * v;
            yb[i] = 0.114f * v;
            cbr[i] = -0.1687f * v;
            cbg[i] = 0.3313f * v;
            cbb[i] = 0.5f * v;
            crr[i] = 0.5f * v;
            crg[i] = 0.4187f * v;
            crb[i] = 0.0813f * v;
        }
    }
};
const ColourTables kColour;

inline float Level(float v) {
    // Clamp to 0..255, truncate, less 128.
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<float>(static_cast<int>(v) - 128);
}

struct Code {
    uint16_t code = 0;
    uint8_t length = 0;
};

struct HuffTable {
    Code codes[256];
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

struct Tables {
    uint8_t quant[2][64];        // zigzag order
    uint64_t reciprocal[2][64];  // floor(2^32 / q) + 1: exact for |n| < 2^16
    HuffTable dc[2], ac[2];
    Tables() {
        for (int k = 0; k < 64; ++k) {
            quant[0][k] = kLuminanceQuant[kZigzag[k]];
            quant[1][k] = kChrominanceQuant[kZigzag[k]];
        }
        for (const auto& o : kLuminanceOverrides)
            quant[0][o.zigzagIndex] = o.value;
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 64; ++k)
                reciprocal[t][k] = (uint64_t{1} << 32) / quant[t][k] + 1;
        dc[0].Build(kDcLuminanceBits, kDcValues);
        dc[1].Build(kDcChrominanceBits, kDcValues);
        ac[0].Build(kAcLuminanceBits, kAcLuminanceValues);
        ac[1].Build(kAcChrominanceBits, kAcChrominanceValues);
    }
};
const Tables kTables;

// Integer division truncating toward zero, by multiplication.
inline int32_t Divide(int32_t n, uint64_t reciprocal) {
    const uint32_t m = static_cast<uint32_t>(n < 0 ? -n : n);
    const int32_t q = static_cast<int32_t>((m * reciprocal) >> 32);
    return n < 0 ? -q : q;
}

inline int Category(int32_t v) {
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
    return m == 0 ? 0 : 32 - __builtin_clz(m);
}

class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    void Put(uint32_t bits, int length) {
        acc_ = (acc_ << length) | bits;
        count_ += length;
        if (count_ >= 32) Drain();
    }
    void Flush() {
        while (count_ >= 8)
            EmitTop();
        if (count_ > 0) {
            acc_ <<= 8 - count_;
            count_ = 8;
            EmitTop();
        }
    }

  private:
    void Drain() {
        while (count_ >= 8)
            EmitTop();
    }
    void EmitTop() {
        const uint8_t b = static_cast<uint8_t>(acc_ >> (count_ - 8));
        count_ -= 8;
        out_.push_back(b);
        if (b == 0xFF) out_.push_back(0x00);
    }
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

void EncodeBlock(BitWriter& bits, const int32_t* coef, int table, int& previousDc) {
    const uint8_t* zz = kZigzag;
    int32_t q[64];
    int last = 0;
    for (int k = 0; k < 64; ++k) {
        q[k] = Divide(coef[zz[k]], kTables.reciprocal[table][k]);
        if (q[k] != 0) last = k;
    }
    const HuffTable& dc = kTables.dc[table];
    const HuffTable& ac = kTables.ac[table];

    const int32_t diff = q[0] - previousDc;
    previousDc = q[0];
    int cat = Category(diff);
    bits.Put(dc.codes[cat].code, dc.codes[cat].length);
    if (cat != 0) bits.Put(static_cast<uint32_t>(diff < 0 ? diff + (1 << cat) - 1 : diff), cat);

    int run = 0;
    for (int k = 1; k <= last; ++k) {
        const int32_t v = q[k];
        if (v == 0) {
            ++run;
            continue;
        }
        while (run >= 16) {
            bits.Put(ac.codes[0xF0].code, ac.codes[0xF0].length);
            run -= 16;
        }
        cat = Category(v);
        const Code& c = ac.codes[run << 4 | cat];
        bits.Put(c.code, c.length);
        bits.Put(static_cast<uint32_t>(v < 0 ? v + (1 << cat) - 1 : v), cat);
        run = 0;
    }
    if (last < 63) bits.Put(ac.codes[0].code, ac.codes[0].length);
}

void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void WriteHeaders(std::vector<uint8_t>& out, int width, int height) {
    out.push_back(0xFF);
    out.push_back(0xD8);
    for (int t = 0; t < 2; ++t) {
        out.push_back(0xFF);
        out.push_back(0xDB);
        Put16(out, 2 + 1 + 64);
        out.push_back(static_cast<uint8_t>(t));
        out.insert(out.end(), kTables.quant[t], kTables.quant[t] + 64);
    }
    out.push_back(0xFF);
    out.push_back(0xC4);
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
    const uint8_t sof[] = {0xFF, 0xC0, 0, 17, 8};
    out.insert(out.end(), sof, sof + sizeof sof);
    Put16(out, height);
    Put16(out, width);
    const uint8_t components[] = {3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    out.insert(out.end(), components, components + sizeof components);
    const uint8_t sos[] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    out.insert(out.end(), sos, sos + sizeof sos);
}

}  // namespace

bool DctKernelAvailable(DctKernel kernel) {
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
    return "?";
}

int JpegWriter::SetImage(const BitmapHeader& header, const uint8_t* pixels, size_t byteCount) {
    if (header.bitCount != 24 || header.compression != 0) return -1;
    if (header.width <= 0 || header.height <= 0 || header.width > kMaxSide ||
        header.height > kMaxSide)
        return -1;
    const size_t need = static_cast<size_t>(header.width) * static_cast<size_t>(header.height) * 3;
    if (pixels == nullptr || byteCount < need) return -1;
    pixels_.assign(pixels, pixels + need);
    header_ = header;
    return 0;
}

int JpegWriter::Encode(std::vector<uint8_t>& out) const {
    out.clear();
    if (pixels_.empty()) return -1;
    const DctFn dct = PickKernel(kernel_);
    if (dct == nullptr) return -1;

    const int width = header_.width;
    const int height = header_.height;
    const int blocksX = (width + 7) / 8;
    const int blocksY = (height + 7) / 8;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    out.reserve(1024 + static_cast<size_t>(width) * height / 2);
    WriteHeaders(out, width, height);

    // One stripe of 8 rows at a time: three planes of levels, zero pixels
    // (level -128, 0, 0) where the picture is padded.
    const size_t stripeWidth = static_cast<size_t>(blocksX) * 8;
    std::vector<float> stripe(3 * 8 * stripeWidth);
    float* planes[3] = {stripe.data(), stripe.data() + 8 * stripeWidth,
                        stripe.data() + 16 * stripeWidth};
    const float padY = Level(0.0f), padC = Level(128.0f);

    BitWriter bits(out);
    int previousDc[3] = {0, 0, 0};
    alignas(64) float block[64];
    alignas(64) int32_t coef[64];
    for (int by = 0; by < blocksY; ++by) {
        for (int r = 0; r < 8; ++r) {
            const int row = by * 8 + r;  // top-down
            float* py = planes[0] + r * stripeWidth;
            float* pb = planes[1] + r * stripeWidth;
            float* pr = planes[2] + r * stripeWidth;
            size_t col = 0;
            if (row < height) {
                const uint8_t* src =
                    pixels_.data() + static_cast<size_t>(height - 1 - row) * rowBytes;
                for (; col < static_cast<size_t>(width); ++col, src += 3) {
                    const uint8_t b = src[0], g = src[1], rr = src[2];
                    py[col] = Level(kColour.yr[rr] + kColour.yg[g] + kColour.yb[b]);
                    pb[col] = Level(kColour.cbr[rr] - kColour.cbg[g] + kColour.cbb[b] + 128.0f);
                    pr[col] = Level(kColour.crr[rr] - kColour.crg[g] - kColour.crb[b] + 128.0f);
                }
            }
            for (; col < stripeWidth; ++col) {
                py[col] = padY;
                pb[col] = padC;
                pr[col] = padC;
            }
        }
        for (int bx = 0; bx < blocksX; ++bx) {
            for (int c = 0; c < 3; ++c) {
                const float* src = planes[c] + static_cast<size_t>(bx) * 8;
                for (int x = 0; x < 8; ++x)
                    std::memcpy(block + x * 8, src + x * stripeWidth, 8 * sizeof(float));
                dct(block, coef);
                EncodeBlock(bits, coef, c == 0 ? 0 : 1, previousDc[c]);
            }
        }
    }
    bits.Flush();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return 0;
}

bool JpegWriter::Write(const std::string& path) const {
    std::vector<uint8_t> data;
    if (Encode(data) != 0) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace qirano
