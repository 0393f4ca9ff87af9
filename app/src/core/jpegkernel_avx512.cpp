// The AVX-512 kernel: sixteen blocks per register. Built with -mavx512f.
#include "core/jpegkernel.h"

#ifdef QIRANO_JPEG_X86

// GCC 12's AVX-512 headers set "undefined" vectors from themselves, which
// -Wuninitialized reports at the header's lines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace qirano::jpeg_detail {
namespace {

// The sixteen sums of two rows u at a time.
void DctAvx512(const float* f, int32_t* out) {
    // Rows u and u + 1 are summed together, so each loaded sample feeds sixteen accumulators and
    // the 64 samples are read four times instead of eight. For each (u, v) the additions still run
    // in x-then-y order, as in DctScalar.
    for (int u = 0; u < 8; u += 2) {
        __m512 acc0[8], acc1[8];
        for (int v = 0; v < 8; ++v)
            acc0[v] = acc1[v] = _mm512_setzero_ps();
        for (int x = 0; x < 8; ++x) {
            const __m512 c0 = _mm512_set1_ps(kTables.cosine[x][u]);
            const __m512 c1 = _mm512_set1_ps(kTables.cosine[x][u + 1]);
            for (int y = 0; y < 8; ++y) {
                // Sample (x, y) of all sixteen blocks sits at (x * 8 + y) * 16.
                const __m512 a = _mm512_load_ps(f + (x * 8 + y) * 16);
                const __m512 p0 = _mm512_mul_ps(a, c0);
                const __m512 p1 = _mm512_mul_ps(a, c1);
#pragma GCC unroll 8
                for (int v = 0; v < 8; ++v) {
                    const __m512 cyv = _mm512_set1_ps(kTables.cosine[y][v]);
                    // Both rows share cosine[y][v], but each product is rounded on its own, as in
                    // the scalar p * cosine[y][v].
                    acc0[v] = _mm512_add_ps(acc0[v], _mm512_mul_ps(p0, cyv));
                    acc1[v] = _mm512_add_ps(acc1[v], _mm512_mul_ps(p1, cyv));
                }
            }
        }
        for (int v = 0; v < 8; ++v) {
            for (int h = 0; h < 2; ++h) {
                const int k = (u + h) * 8 + v;
                const __m512 r =
                    _mm512_mul_ps(_mm512_set1_ps(kTables.scale[k]), h ? acc1[v] : acc0[v]);
                // h picks the accumulator of row u + h, so coefficient k of block b is stored at
                // out[k * 16 + b], truncated toward zero.
                _mm512_store_si512(out + k * 16, _mm512_cvttps_epi32(r));
            }
        }
    }
}

// Same clamp, truncation and shift by 128 as the AVX2 and scalar levels.
inline __m512 LevelAvx512(__m512 v) {
    v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
    const __m512i t = _mm512_cvttps_epi32(v);
    return _mm512_cvtepi32_ps(_mm512_sub_epi32(t, _mm512_set1_epi32(128)));
}

void LevelsAvx512(const Stripe& s, int firstColumn, float* py, float* pcb, float* pcr) {
    // Lane b reads column firstColumn + b * 8 + y, which covers sixteen blocks, or 128 columns,
    // per group.
    const __m512i lane =
        _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120);
    const __m512i byteMask = _mm512_set1_epi32(0xFF);
    const __m512 c128 = _mm512_set1_ps(128.0f);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            const __m512i col = _mm512_add_epi32(lane, _mm512_set1_epi32(firstColumn + y));
            __m512i px = _mm512_setzero_si512();
            if (s.rows[x] != nullptr) {
                // The mask has a bit set only for columns left of s.width; masked-off lanes keep
                // the zero of px. Rows below the picture skip the gather entirely and stay black.
                const __mmask16 inside = _mm512_cmplt_epi32_mask(col, _mm512_set1_epi32(s.width));
                const __m512i offset = _mm512_add_epi32(col, _mm512_add_epi32(col, col));
                // Four bytes at three times the column, the last one belonging to the next pixel
                // or to SetImage's spare byte; only the low three bytes are used.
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

void QuantizeAvx512(const int32_t* coef, int table, int32_t* qz, uint64_t* nonzero) {
    __mmask16 over = 0;
    __mmask16 set[64];
    for (int k = 0; k < 64; ++k) {
        // Position k of the output is read from coefficient kZigzag[k] of each block.
        const __m512i n = _mm512_load_si512(coef + jpeg::kZigzag[k] * 16);
        const __m512i a = _mm512_abs_epi32(n);
        over |= _mm512_cmpgt_epi32_mask(a, _mm512_set1_epi32(kVectorQuantLimit));
        const __m512i qa = _mm512_srli_epi32(
            _mm512_mullo_epi32(a, _mm512_set1_epi32(kTables.vectorReciprocal[table][k])), 18);
        const __mmask16 negative = _mm512_cmplt_epi32_mask(n, _mm512_setzero_si512());
        // The magnitude is negated only in the lanes where n is negative, which restores the sign;
        // zero stays zero.
        const __m512i q = _mm512_mask_sub_epi32(qa, negative, _mm512_setzero_si512(), qa);
        _mm512_store_si512(qz + k * 16, q);
        // Bit b is set where block b's quantised value at k is non-zero. The masks are kept for
        // the marking loop after the limit check.
        set[k] = _mm512_test_epi32_mask(q, q);
    }
    // Any lane above kVectorQuantLimit hands the whole group to QuantizeScalar<16>, and the
    // collected masks are then not used.
    if (over != 0) return QuantizeScalar<16>(coef, table, qz, nonzero);
    // The sixteen masks start at zero before the per-position marks.
    for (int b = 0; b < 16; ++b)
        nonzero[b] = 0;
    for (int k = 0; k < 64; ++k)
        MarkNonzero(set[k], k, nonzero);
}

}  // namespace

// Sixteen blocks per group, the widest PickKernel offers.
const Kernel kAvx512Kernel{16, LevelsAvx512, DctAvx512, QuantizeAvx512};

}  // namespace qirano::jpeg_detail

#endif
