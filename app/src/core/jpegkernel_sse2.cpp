// The SSE2 kernel: four blocks per register. Built with -msse2.
#include "core/jpegkernel.h"

#ifdef QIRANO_JPEG_X86

#include <immintrin.h>

namespace qirano::jpeg_detail {
namespace {

// The eight sums of one row u at a time.
void DctSse2(const float* f, int32_t* out) {
    for (int u = 0; u < 8; ++u) {
        __m128 acc[8];
        for (auto& a : acc)
            a = _mm_setzero_ps();
        for (int x = 0; x < 8; ++x) {
            const __m128 cxu = _mm_set1_ps(kTables.cosine[x][u]);
            for (int y = 0; y < 8; ++y) {
                const __m128 p = _mm_mul_ps(_mm_load_ps(f + (x * 8 + y) * 4), cxu);
#pragma GCC unroll 8
                for (int v = 0; v < 8; ++v)
                    acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(p, _mm_set1_ps(kTables.cosine[y][v])));
            }
        }
        for (int v = 0; v < 8; ++v) {
            const int k = u * 8 + v;
            const __m128 r = _mm_mul_ps(_mm_set1_ps(kTables.scale[k]), acc[v]);
            _mm_store_si128(reinterpret_cast<__m128i*>(out + k * 4), _mm_cvttps_epi32(r));
        }
    }
}

}  // namespace

const Kernel kSse2Kernel{4, LevelsScalar<4>, DctSse2, QuantizeScalar<4>};

}  // namespace qirano::jpeg_detail

#endif
