// The AVX2 kernel: eight blocks per register. Built with -mavx2.
#include "core/jpegkernel.h"

#ifdef QIRANO_JPEG_X86

#include <immintrin.h>

namespace qirano::jpeg_detail {
namespace {

// The eight sums of one row u at a time.
void DctAvx2(const float* f, int32_t* out) {
    // Each pass over u reads all 64 samples of the eight blocks again and keeps the eight sums of
    // row u, one register per v and one block per lane. For a fixed (u, v) the products are added
    // in x-then-y order, the order in which DctScalar adds into s[u * 8 + v], so each lane matches
    // the scalar sum.
    for (int u = 0; u < 8; ++u) {
        __m256 acc[8];
        for (auto& a : acc)
            a = _mm256_setzero_ps();
        for (int x = 0; x < 8; ++x) {
            const __m256 cxu = _mm256_set1_ps(kTables.cosine[x][u]);
            for (int y = 0; y < 8; ++y) {
                // Sample (x, y) of the eight blocks is one aligned register at (x * 8 + y) * 8; it
                // is multiplied by cosine[x][u] first, as the scalar a * cosine[x][u].
                const __m256 p = _mm256_mul_ps(_mm256_load_ps(f + (x * 8 + y) * 8), cxu);
#pragma GCC unroll 8
                for (int v = 0; v < 8; ++v)
                    acc[v] = _mm256_add_ps(acc[v],
                                           _mm256_mul_ps(p, _mm256_set1_ps(kTables.cosine[y][v])));
            }
        }
        for (int v = 0; v < 8; ++v) {
            const int k = u * 8 + v;
            const __m256 r = _mm256_mul_ps(_mm256_set1_ps(kTables.scale[k]), acc[v]);
            // Truncation toward zero, as static_cast<int32_t> does; coefficient k of block b lands
            // at out[k * 8 + b].
            _mm256_store_si256(reinterpret_cast<__m256i*>(out + k * 8), _mm256_cvttps_epi32(r));
        }
    }
}

// Clamps to 0..255, truncates and subtracts 128: 200.7 becomes 72, and -3 becomes -128.
inline __m256 LevelAvx2(__m256 v) {
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvttps_epi32(v), _mm256_set1_epi32(128)));
}

// Pixels of eight blocks at once: one gather per sample position picks the
// blue, green and red bytes of eight pixels eight columns apart.
void LevelsAvx2(const Stripe& s, int firstColumn, float* py, float* pcb, float* pcr) {
    // Lane b reads column firstColumn + b * 8 + y, which is column y of block b: with firstColumn
    // 16 and y 3, lane 2 reads column 35 at byte offset 105.
    const __m256i lane = _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256 c128 = _mm256_set1_ps(128.0f);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            const __m256i col = _mm256_add_epi32(lane, _mm256_set1_epi32(firstColumn + y));
            __m256i px = _mm256_setzero_si256();
            // Rows below the picture and lanes at or past s.width keep px zero and are encoded as
            // black pixels.
            if (s.rows[x] != nullptr) {
                const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(s.width), col);
                const __m256i offset = _mm256_add_epi32(col, _mm256_add_epi32(col, col));
                // Each lane reads four bytes at three times its column: blue, green, red and one
                // byte of the next pixel, which the masks discard. At the last pixel that fourth
                // byte is the spare byte SetImage appends.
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
            // Cb and Cr get 128 added here, and LevelAvx2 subtracts it again after clamping.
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

void QuantizeAvx2(const int32_t* coef, int table, int32_t* qz, uint64_t* nonzero) {
    __m256i over = _mm256_setzero_si256();
    for (int k = 0; k < 64; ++k) {
        const __m256i n =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(coef + jpeg::kZigzag[k] * 8));
        const __m256i a = _mm256_abs_epi32(n);
        over = _mm256_or_si256(over, _mm256_cmpgt_epi32(a, _mm256_set1_epi32(kVectorQuantLimit)));
        // The magnitude times the table's reciprocal, shifted right by 18; _mm256_sign_epi32 then
        // restores the sign of n.
        const __m256i qa = _mm256_srli_epi32(
            _mm256_mullo_epi32(a, _mm256_set1_epi32(kTables.vectorReciprocal[table][k])), 18);
        _mm256_store_si256(reinterpret_cast<__m256i*>(qz + k * 8), _mm256_sign_epi32(qa, n));
    }
    // A single lane above kVectorQuantLimit sends the whole group, with the same outputs, to
    // QuantizeScalar<8>.
    if (!_mm256_testz_si256(over, over)) return QuantizeScalar<8>(coef, table, qz, nonzero);
    for (int b = 0; b < 8; ++b)
        nonzero[b] = 0;
    for (int k = 0; k < 64; ++k) {
        const __m256i q = _mm256_load_si256(reinterpret_cast<const __m256i*>(qz + k * 8));
        const __m256i zero = _mm256_cmpeq_epi32(q, _mm256_setzero_si256());
        // The inverted movemask has bit b set where block b's value at position k is non-zero.
        MarkNonzero(~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(zero))) & 0xFF, k,
                    nonzero);
    }
}

}  // namespace

// Eight blocks per group; Encode calls levels once, then dct and quantize once per component.
const Kernel kAvx2Kernel{8, LevelsAvx2, DctAvx2, QuantizeAvx2};

}  // namespace qirano::jpeg_detail

#endif
