#include "core/jpegwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/filehandle.h"
#include "core/jpegtables.h"

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 headers set "undefined" vectors from themselves, which
// -Wuninitialized reports at the header's lines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define QIRANO_JPEG_X86 1
#endif

// Build note: this file is compiled with -ffp-contract=off. Every multiply
// and add below must round on its own, exactly as in the written formulas.
//
// The encoder works on groups of L horizontally adjacent 8 x 8 blocks of one
// stripe of eight rows. Within a group, sample (x, y) of block b (x the row)
// sits at [(x * 8 + y) * L + b], so that a vector kernel carries the same
// sum of L blocks in its L lanes and performs, lane by lane, exactly the
// operations the scalar formulas prescribe, in the same order.

namespace qirano {
namespace {

using namespace qirano::jpeg;

constexpr int kMaxLanes = 16;

// Signed cosine table, [x][u], and the scale of each coefficient,
// 0.25 * C(u) * C(v), evaluated in that order in single precision.
struct DctTables {
    alignas(64) float cosine[8][8];
    alignas(64) float scale[64];
    DctTables() {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                cosine[x][u] = RoundedCosine(x, u);
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
                scale[u * 8 + v] = 0.25f * (u == 0 ? kDcScale : 1.0f) * (v == 0 ? kDcScale : 1.0f);
    }
};
const DctTables kDct;

// ---- colour conversion ----------------------------------------------------

// The pixel rows of one stripe, top-down; null for rows below the picture.
struct Stripe {
    const uint8_t* rows[8];
    int width;
};

// Y, Cb, Cr of one pixel, each clamped to 0..255, truncated and less 128.
inline float Level(float v) {
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<float>(static_cast<int>(v) - 128);
}

inline void PixelLevels(const uint8_t* px, float& y, float& cb, float& cr) {
    const float b = px[0], g = px[1], r = px[2];
    y = Level(0.299f * r + 0.587f * g + 0.114f * b);
    cb = Level(-0.1687f * r - 0.3313f * g + 0.5f * b + 128.0f);
    cr = Level(0.5f * r - 0.4187f * g - 0.0813f * b + 128.0f);
}

// Fills the three level planes of one group; pixels outside the picture are
// the zero bytes of the padding.
template <int L>
void LevelsScalar(const Stripe& s, int firstColumn, float* py, float* pcb, float* pcr) {
    static const uint8_t kZero[3] = {0, 0, 0};
    for (int x = 0; x < 8; ++x) {
        for (int b = 0; b < L; ++b) {
            for (int y = 0; y < 8; ++y) {
                const int col = firstColumn + b * 8 + y;
                const uint8_t* px =
                    s.rows[x] != nullptr && col < s.width ? s.rows[x] + col * 3 : kZero;
                const int i = (x * 8 + y) * L + b;
                PixelLevels(px, py[i], pcb[i], pcr[i]);
            }
        }
    }
}

// ---- DCT kernels ------------------------------------------------------------
// Each F(u, v) is the single-precision sum over x (outer) and y (inner) of
// (f * cos[x][u]) * cos[y][v], then scaled and truncated toward zero.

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
// Four blocks per register; the eight sums of one row u at a time.
void DctSse2(const float* f, int32_t* out) {
    for (int u = 0; u < 8; ++u) {
        __m128 acc[8];
        for (auto& a : acc)
            a = _mm_setzero_ps();
        for (int x = 0; x < 8; ++x) {
            const __m128 cxu = _mm_set1_ps(kDct.cosine[x][u]);
            for (int y = 0; y < 8; ++y) {
                const __m128 p = _mm_mul_ps(_mm_load_ps(f + (x * 8 + y) * 4), cxu);
#pragma GCC unroll 8
                for (int v = 0; v < 8; ++v)
                    acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(p, _mm_set1_ps(kDct.cosine[y][v])));
            }
        }
        for (int v = 0; v < 8; ++v) {
            const int k = u * 8 + v;
            const __m128 r = _mm_mul_ps(_mm_set1_ps(kDct.scale[k]), acc[v]);
            _mm_store_si128(reinterpret_cast<__m128i*>(out + k * 4), _mm_cvttps_epi32(r));
        }
    }
}

// Eight blocks per register; the eight sums of one row u at a time.
__attribute__((target("avx2"))) void DctAvx2(const float* f, int32_t* out) {
    for (int u = 0; u < 8; ++u) {
        __m256 acc[8];
        for (auto& a : acc)
            a = _mm256_setzero_ps();
        for (int x = 0; x < 8; ++x) {
            const __m256 cxu = _mm256_set1_ps(kDct.cosine[x][u]);
            for (int y = 0; y < 8; ++y) {
                const __m256 p = _mm256_mul_ps(_mm256_load_ps(f + (x * 8 + y) * 8), cxu);
#pragma GCC unroll 8
                for (int v = 0; v < 8; ++v)
                    acc[v] =
                        _mm256_add_ps(acc[v], _mm256_mul_ps(p, _mm256_set1_ps(kDct.cosine[y][v])));
            }
        }
        for (int v = 0; v < 8; ++v) {
            const int k = u * 8 + v;
            const __m256 r = _mm256_mul_ps(_mm256_set1_ps(kDct.scale[k]), acc[v]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(out + k * 8), _mm256_cvttps_epi32(r));
        }
    }
}

__attribute__((target("avx2"))) inline __m256 LevelAvx2(__m256 v) {
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvttps_epi32(v), _mm256_set1_epi32(128)));
}

// Pixels of eight blocks at once: one gather per sample position picks the
// blue, green and red bytes of eight pixels eight columns apart.
__attribute__((target("avx2"))) void LevelsAvx2(const Stripe& s, int firstColumn, float* py,
                                                float* pcb, float* pcr) {
    const __m256i lane = _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256 c128 = _mm256_set1_ps(128.0f);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            const __m256i col = _mm256_add_epi32(lane, _mm256_set1_epi32(firstColumn + y));
            __m256i px = _mm256_setzero_si256();
            if (s.rows[x] != nullptr) {
                const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(s.width), col);
                const __m256i offset = _mm256_add_epi32(col, _mm256_add_epi32(col, col));
                px = _mm256_mask_i32gather_epi32(px, reinterpret_cast<const int*>(s.rows[x]),
                                                 offset, inside, 1);
            }
            const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(px, byteMask));
            const __m256 g =
                _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), byteMask));
            const __m256 r =
                _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 16), byteMask));
            __m256 yv = _mm256_mul_ps(_mm256_set1_ps(0.299f), r);
            yv = _mm256_add_ps(yv, _mm256_mul_ps(_mm256_set1_ps(0.587f), g));
            yv = _mm256_add_ps(yv, _mm256_mul_ps(_mm256_set1_ps(0.114f), b));
            __m256 cb = _mm256_mul_ps(_mm256_set1_ps(-0.1687f), r);
            cb = _mm256_sub_ps(cb, _mm256_mul_ps(_mm256_set1_ps(0.3313f), g));
            cb = _mm256_add_ps(cb, _mm256_mul_ps(_mm256_set1_ps(0.5f), b));
            cb = _mm256_add_ps(cb, c128);
            __m256 cr = _mm256_mul_ps(_mm256_set1_ps(0.5f), r);
            cr = _mm256_sub_ps(cr, _mm256_mul_ps(_mm256_set1_ps(0.4187f), g));
            cr = _mm256_sub_ps(cr, _mm256_mul_ps(_mm256_set1_ps(0.0813f), b));
            cr = _mm256_add_ps(cr, c128);
            const int i = (x * 8 + y) * 8;
            _mm256_store_ps(py + i, LevelAvx2(yv));
            _mm256_store_ps(pcb + i, LevelAvx2(cb));
            _mm256_store_ps(pcr + i, LevelAvx2(cr));
        }
    }
}

// Sixteen blocks per register; the sixteen sums of two rows u at a time.
__attribute__((target("avx512f"))) void DctAvx512(const float* f, int32_t* out) {
    for (int u = 0; u < 8; u += 2) {
        __m512 acc0[8], acc1[8];
        for (int v = 0; v < 8; ++v)
            acc0[v] = acc1[v] = _mm512_setzero_ps();
        for (int x = 0; x < 8; ++x) {
            const __m512 c0 = _mm512_set1_ps(kDct.cosine[x][u]);
            const __m512 c1 = _mm512_set1_ps(kDct.cosine[x][u + 1]);
            for (int y = 0; y < 8; ++y) {
                const __m512 a = _mm512_load_ps(f + (x * 8 + y) * 16);
                const __m512 p0 = _mm512_mul_ps(a, c0);
                const __m512 p1 = _mm512_mul_ps(a, c1);
#pragma GCC unroll 8
                for (int v = 0; v < 8; ++v) {
                    const __m512 cyv = _mm512_set1_ps(kDct.cosine[y][v]);
                    acc0[v] = _mm512_add_ps(acc0[v], _mm512_mul_ps(p0, cyv));
                    acc1[v] = _mm512_add_ps(acc1[v], _mm512_mul_ps(p1, cyv));
                }
            }
        }
        for (int v = 0; v < 8; ++v) {
            for (int h = 0; h < 2; ++h) {
                const int k = (u + h) * 8 + v;
                const __m512 r =
                    _mm512_mul_ps(_mm512_set1_ps(kDct.scale[k]), h ? acc1[v] : acc0[v]);
                _mm512_store_si512(out + k * 16, _mm512_cvttps_epi32(r));
            }
        }
    }
}

__attribute__((target("avx512f"))) inline __m512 LevelAvx512(__m512 v) {
    v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
    const __m512i t = _mm512_cvttps_epi32(v);
    return _mm512_cvtepi32_ps(_mm512_sub_epi32(t, _mm512_set1_epi32(128)));
}

__attribute__((target("avx512f"))) void LevelsAvx512(const Stripe& s, int firstColumn, float* py,
                                                     float* pcb, float* pcr) {
    const __m512i lane =
        _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120);
    const __m512i byteMask = _mm512_set1_epi32(0xFF);
    const __m512 c128 = _mm512_set1_ps(128.0f);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            const __m512i col = _mm512_add_epi32(lane, _mm512_set1_epi32(firstColumn + y));
            __m512i px = _mm512_setzero_si512();
            if (s.rows[x] != nullptr) {
                const __mmask16 inside = _mm512_cmplt_epi32_mask(col, _mm512_set1_epi32(s.width));
                const __m512i offset = _mm512_add_epi32(col, _mm512_add_epi32(col, col));
                px = _mm512_mask_i32gather_epi32(px, inside, offset, s.rows[x], 1);
            }
            const __m512 b = _mm512_cvtepi32_ps(_mm512_and_si512(px, byteMask));
            const __m512 g =
                _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(px, 8), byteMask));
            const __m512 r =
                _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(px, 16), byteMask));
            __m512 yv = _mm512_mul_ps(_mm512_set1_ps(0.299f), r);
            yv = _mm512_add_ps(yv, _mm512_mul_ps(_mm512_set1_ps(0.587f), g));
            yv = _mm512_add_ps(yv, _mm512_mul_ps(_mm512_set1_ps(0.114f), b));
            __m512 cb = _mm512_mul_ps(_mm512_set1_ps(-0.1687f), r);
            cb = _mm512_sub_ps(cb, _mm512_mul_ps(_mm512_set1_ps(0.3313f), g));
            cb = _mm512_add_ps(cb, _mm512_mul_ps(_mm512_set1_ps(0.5f), b));
            cb = _mm512_add_ps(cb, c128);
            __m512 cr = _mm512_mul_ps(_mm512_set1_ps(0.5f), r);
            cr = _mm512_sub_ps(cr, _mm512_mul_ps(_mm512_set1_ps(0.4187f), g));
            cr = _mm512_sub_ps(cr, _mm512_mul_ps(_mm512_set1_ps(0.0813f), b));
            cr = _mm512_add_ps(cr, c128);
            const int i = (x * 8 + y) * 16;
            _mm512_store_ps(py + i, LevelAvx512(yv));
            _mm512_store_ps(pcb + i, LevelAvx512(cb));
            _mm512_store_ps(pcr + i, LevelAvx512(cr));
        }
    }
}
#endif

// ---- quantisation and entropy coding ---------------------------------------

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
    const uint64_t m = static_cast<uint64_t>(n < 0 ? -static_cast<int64_t>(n) : n);
    const int32_t q = static_cast<int32_t>((m * reciprocal) >> 32);
    return n < 0 ? -q : q;
}

inline int Category(int32_t v) {
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
    return m == 0 ? 0 : 32 - __builtin_clz(m);
}

// Quantises one component of a group: coefficients in natural order, lane
// layout, to quantised values in zigzag order, and marks per block which
// zigzag positions are not zero.
template <int L>
void QuantizeScalar(const int32_t* coef, int table, int32_t* qz, uint64_t* nonzero) {
    const uint64_t* recip = kTables.reciprocal[table];
    for (int b = 0; b < L; ++b)
        nonzero[b] = 0;
    for (int k = 0; k < 64; ++k) {
        for (int b = 0; b < L; ++b) {
            const int32_t q = Divide(coef[kZigzag[k] * L + b], recip[k]);
            qz[k * L + b] = q;
            nonzero[b] |= static_cast<uint64_t>(q != 0) << k;
        }
    }
}

#ifdef QIRANO_JPEG_X86
// A coefficient is at most 0.25 * 128 * (8 * 0.7071)^2 < 1024.1 in magnitude,
// so |n| * (floor(2^18 / q) + 1) >> 18 is exact and fits 32 bits; a group
// outside that range (none can be) falls back to the 64-bit division.
constexpr int32_t kVectorQuantLimit = 1024;

struct VectorReciprocals {
    alignas(64) int32_t m[2][64];
    VectorReciprocals() {
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 64; ++k)
                m[t][k] = (1 << 18) / kTables.quant[t][k] + 1;
    }
};
const VectorReciprocals kVectorReciprocals;

inline void MarkNonzero(uint32_t laneMask, int k, uint64_t* nonzero) {
    while (laneMask != 0) {
        const int b = __builtin_ctz(laneMask);
        laneMask &= laneMask - 1;
        nonzero[b] |= uint64_t{1} << k;
    }
}

__attribute__((target("avx2"))) void QuantizeAvx2(const int32_t* coef, int table, int32_t* qz,
                                                  uint64_t* nonzero) {
    __m256i over = _mm256_setzero_si256();
    for (int k = 0; k < 64; ++k) {
        const __m256i n =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(coef + kZigzag[k] * 8));
        const __m256i a = _mm256_abs_epi32(n);
        over = _mm256_or_si256(over, _mm256_cmpgt_epi32(a, _mm256_set1_epi32(kVectorQuantLimit)));
        const __m256i qa = _mm256_srli_epi32(
            _mm256_mullo_epi32(a, _mm256_set1_epi32(kVectorReciprocals.m[table][k])), 18);
        _mm256_store_si256(reinterpret_cast<__m256i*>(qz + k * 8), _mm256_sign_epi32(qa, n));
    }
    if (!_mm256_testz_si256(over, over)) return QuantizeScalar<8>(coef, table, qz, nonzero);
    for (int b = 0; b < 8; ++b)
        nonzero[b] = 0;
    for (int k = 0; k < 64; ++k) {
        const __m256i q = _mm256_load_si256(reinterpret_cast<const __m256i*>(qz + k * 8));
        const __m256i zero = _mm256_cmpeq_epi32(q, _mm256_setzero_si256());
        MarkNonzero(~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(zero))) & 0xFF, k,
                    nonzero);
    }
}

__attribute__((target("avx512f"))) void QuantizeAvx512(const int32_t* coef, int table, int32_t* qz,
                                                       uint64_t* nonzero) {
    __mmask16 over = 0;
    __mmask16 set[64];
    for (int k = 0; k < 64; ++k) {
        const __m512i n = _mm512_load_si512(coef + kZigzag[k] * 16);
        const __m512i a = _mm512_abs_epi32(n);
        over |= _mm512_cmpgt_epi32_mask(a, _mm512_set1_epi32(kVectorQuantLimit));
        const __m512i qa = _mm512_srli_epi32(
            _mm512_mullo_epi32(a, _mm512_set1_epi32(kVectorReciprocals.m[table][k])), 18);
        const __mmask16 negative = _mm512_cmplt_epi32_mask(n, _mm512_setzero_si512());
        const __m512i q = _mm512_mask_sub_epi32(qa, negative, _mm512_setzero_si512(), qa);
        _mm512_store_si512(qz + k * 16, q);
        set[k] = _mm512_test_epi32_mask(q, q);
    }
    if (over != 0) return QuantizeScalar<16>(coef, table, qz, nonzero);
    for (int b = 0; b < 16; ++b)
        nonzero[b] = 0;
    for (int k = 0; k < 64; ++k)
        MarkNonzero(set[k], k, nonzero);
}
#endif

struct Kernel {
    int lanes;
    void (*levels)(const Stripe&, int, float*, float*, float*);
    void (*dct)(const float*, int32_t*);
    void (*quantize)(const int32_t*, int, int32_t*, uint64_t*);
};

// Lane-wise DCT for the scalar kernel, which has a single lane.
const Kernel kScalarKernel{1, LevelsScalar<1>, DctScalar, QuantizeScalar<1>};

bool Available(DctKernel kernel) {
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
        for (DctKernel k : {DctKernel::Avx512, DctKernel::Avx2, DctKernel::Sse2})
            if (Available(k)) return PickKernel(k);
        return &kScalarKernel;
    }
    if (!Available(kernel)) return nullptr;
#ifdef QIRANO_JPEG_X86
    static const Kernel sse2{4, LevelsScalar<4>, DctSse2, QuantizeScalar<4>};
    static const Kernel avx2{8, LevelsAvx2, DctAvx2, QuantizeAvx2};
    static const Kernel avx512{16, LevelsAvx512, DctAvx512, QuantizeAvx512};
    switch (kernel) {
        case DctKernel::Sse2:
            return &sse2;
        case DctKernel::Avx2:
            return &avx2;
        case DctKernel::Avx512:
            return &avx512;
        default:
            break;
    }
#endif
    return &kScalarKernel;
}

// Category bits of a value: negative values as value - 1 in `category` bits.
inline uint32_t Magnitude(int32_t v, int category) {
    return static_cast<uint32_t>(v < 0 ? v + (1 << category) - 1 : v) & ((1u << category) - 1u);
}

// Bits packed most significant first into a growing buffer; every 0xFF byte
// is followed by 0x00.
class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out), pos_(out.size()) {}

    // Room for one more block: at most 64 codes of 16 + 11 bits, doubled by
    // stuffing, fits in 512 bytes.
    void Reserve() {
        if (pos_ + 512 > out_.size()) out_.resize(out_.size() * 2 + 4096);
    }

    // length <= 32
    void Put(uint32_t bits, int length) {
        acc_ = (acc_ << length) | bits;
        count_ += length;
        if (count_ >= 32) {
            count_ -= 32;
            const uint32_t word = static_cast<uint32_t>(acc_ >> count_);
            // No 0xFF byte in the word: four plain bytes.
            const uint32_t inv = ~word;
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
    const HuffTable& dc = kTables.dc[table];
    const HuffTable& ac = kTables.ac[table];
    bits.Reserve();

    const int32_t dcValue = qz[lane];
    const int32_t diff = dcValue - previousDc;
    previousDc = dcValue;
    int cat = Category(diff);
    bits.Put(static_cast<uint32_t>(dc.codes[cat].code) << cat | Magnitude(diff, cat),
             dc.codes[cat].length + cat);

    nonzero &= ~uint64_t{1};
    int previous = 0;
    while (nonzero != 0) {
        const int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - previous - 1;
        previous = k;
        while (run >= 16) {
            bits.Put(ac.codes[0xF0].code, ac.codes[0xF0].length);
            run -= 16;
        }
        const int32_t v = qz[k * lanes + lane];
        cat = Category(v);
        const Code& c = ac.codes[run << 4 | cat];
        bits.Put(static_cast<uint32_t>(c.code) << cat | Magnitude(v, cat), c.length + cat);
    }
    if (previous < 63) bits.Put(ac.codes[0].code, ac.codes[0].length);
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
    return "?";
}

int JpegWriter::SetImage(const BitmapHeader& header, const uint8_t* pixels, size_t byteCount) {
    if (header.bitCount != 24 || header.compression != 0) return -1;
    if (header.width <= 0 || header.height <= 0 || header.width > kMaxSide ||
        header.height > kMaxSide)
        return -1;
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
    if (pixels_.empty()) return -1;
    const Kernel* kernel = PickKernel(kernel_);
    if (kernel == nullptr) return -1;

    const int width = header_.width;
    const int height = header_.height;
    const int lanes = kernel->lanes;
    const int blocksX = (width + 7) / 8;
    const int blocksY = (height + 7) / 8;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    out.reserve(4096 + static_cast<size_t>(width) * height / 4);
    WriteHeaders(out, width, height);

    alignas(64) float levels[3][64 * kMaxLanes];
    alignas(64) int32_t coef[3][64 * kMaxLanes];
    alignas(64) int32_t quantized[3][64 * kMaxLanes];
    uint64_t nonzero[3][kMaxLanes];
    BitWriter bits(out);
    int previousDc[3] = {0, 0, 0};
    for (int by = 0; by < blocksY; ++by) {
        Stripe stripe{{}, width};
        for (int x = 0; x < 8; ++x) {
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
            const int used = std::min(lanes, blocksX - bx0);
            for (int b = 0; b < used; ++b)
                for (int c = 0; c < 3; ++c)
                    EncodeBlock(bits, quantized[c], nonzero[c][b], lanes, b, c == 0 ? 0 : 1,
                                previousDc[c]);
        }
    }
    bits.Finish();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return 0;
}

bool JpegWriter::Write(const std::string& path) const {
    std::vector<uint8_t> data;
    if (Encode(data) != 0) return false;
    StdioFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    return file.Close() == 0 && written;
}

}  // namespace qirano
