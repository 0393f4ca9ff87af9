// Shared between the JPEG writer and its kernels, one file per instruction
// set. Not part of the module's interface.
#pragma once

#include <cstdint>

#include "core/jpegtables.h"

#if defined(__x86_64__) || defined(__i386__)
#define QIRANO_JPEG_X86 1
#endif

namespace qirano::jpeg_detail {

inline constexpr int kMaxLanes = 16;

// The pixel rows of one stripe, top-down; null for rows below the picture.
struct Stripe {
    const uint8_t* rows[8];
    int width;
};

// The numbers every kernel works with, fixed at compile time so that no
// kernel file depends on another's start-up.
struct KernelTables {
    // Signed cosine table, [x][u], and the scale of each coefficient,
    // 0.25 * C(u) * C(v), evaluated in that order in single precision.
    alignas(64) float cosine[8][8];
    alignas(64) float scale[64];
    uint8_t quant[2][64];        // zigzag order
    uint64_t reciprocal[2][64];  // floor(2^32 / q) + 1: exact for |n| < 2^16
    // floor(2^18 / q) + 1, for the vector kernels (see kVectorQuantLimit).
    alignas(64) int32_t vectorReciprocal[2][64];
};

constexpr KernelTables MakeKernelTables() {
    using namespace qirano::jpeg;
    KernelTables t{};
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u)
            t.cosine[x][u] = RoundedCosine(x, u);
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
            t.scale[u * 8 + v] = 0.25f * (u == 0 ? kDcScale : 1.0f) * (v == 0 ? kDcScale : 1.0f);
    for (int k = 0; k < 64; ++k) {
        t.quant[0][k] = kLuminanceQuant[kZigzag[k]];
        t.quant[1][k] = kChrominanceQuant[kZigzag[k]];
    }
    for (const auto& o : kLuminanceOverrides)
        t.quant[0][o.zigzagIndex] = o.value;
    for (int q = 0; q < 2; ++q) {
        for (int k = 0; k < 64; ++k) {
            t.reciprocal[q][k] = (uint64_t{1} << 32) / t.quant[q][k] + 1;
            t.vectorReciprocal[q][k] = (1 << 18) / t.quant[q][k] + 1;
        }
    }
    return t;
}

inline constexpr KernelTables kTables = MakeKernelTables();

// A coefficient is at most 0.25 * 128 * (8 * 0.7071)^2 < 1024.1 in magnitude,
// so |n| * (floor(2^18 / q) + 1) >> 18 is exact and fits 32 bits; a group
// outside that range (none can be) falls back to the 64-bit division.
inline constexpr int32_t kVectorQuantLimit = 1024;

// One instruction set's three steps over a group of `lanes` blocks. Sample
// (x, y) of block b (x the row) sits at [(x * 8 + y) * lanes + b].
struct Kernel {
    int lanes;
    // Fills the three level planes of one group; pixels outside the picture
    // are the zero bytes of the padding.
    void (*levels)(const Stripe&, int firstColumn, float* py, float* pcb, float* pcr);
    // Each F(u, v) is the single-precision sum over x (outer) and y (inner)
    // of (f * cos[x][u]) * cos[y][v], then scaled and truncated toward zero.
    void (*dct)(const float* f, int32_t* out);
    // Coefficients in natural order to quantised values in zigzag order, and
    // per block the mask of zigzag positions that are not zero.
    void (*quantize)(const int32_t* coef, int table, int32_t* qz, uint64_t* nonzero);
};

extern const Kernel kScalarKernel;
#ifdef QIRANO_JPEG_X86
extern const Kernel kSse2Kernel;
extern const Kernel kAvx2Kernel;
extern const Kernel kAvx512Kernel;
#endif

// The portable steps, which the vector kernels use too. Internal linkage on
// purpose: each kernel file compiles its own copy with its own instruction
// set, so the linker can never hand the scalar path an AVX-512 copy.
namespace {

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

// Integer division truncating toward zero, by multiplication.
inline int32_t Divide(int32_t n, uint64_t reciprocal) {
    const uint64_t m = static_cast<uint64_t>(n < 0 ? -static_cast<int64_t>(n) : n);
    const int32_t q = static_cast<int32_t>((m * reciprocal) >> 32);
    return n < 0 ? -q : q;
}

template <int L>
void QuantizeScalar(const int32_t* coef, int table, int32_t* qz, uint64_t* nonzero) {
    const uint64_t* recip = kTables.reciprocal[table];
    for (int b = 0; b < L; ++b)
        nonzero[b] = 0;
    for (int k = 0; k < 64; ++k) {
        for (int b = 0; b < L; ++b) {
            const int32_t q = Divide(coef[jpeg::kZigzag[k] * L + b], recip[k]);
            qz[k * L + b] = q;
            nonzero[b] |= static_cast<uint64_t>(q != 0) << k;
        }
    }
}

inline void MarkNonzero(uint32_t laneMask, int k, uint64_t* nonzero) {
    while (laneMask != 0) {
        const int b = __builtin_ctz(laneMask);
        laneMask &= laneMask - 1;
        nonzero[b] |= uint64_t{1} << k;
    }
}

}  // namespace

}  // namespace qirano::jpeg_detail
