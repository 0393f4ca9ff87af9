// x86-64 paths of the BCH decoder, compiled with per-function target
// attributes and chosen at run time by the processor's feature bits.
#include "bch_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

namespace qirano::bch_detail {
namespace {

struct Features {
    bool clmul = false;
    bool vclmul = false;
    bool gfniAvx512 = false;
};

uint64_t ReadXcr0() {
    uint32_t lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}

Features Detect() {
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    f.clmul = (c >> 1) & 1;
    const bool osxsave = (c >> 27) & 1;
    if (!osxsave || __get_cpuid_max(0, nullptr) < 7) return f;
    // The OS must save the SSE, AVX and all AVX-512 register state.
    if ((ReadXcr0() & 0xE6) != 0xE6) return f;
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx512f = (b >> 16) & 1;
    const bool avx512bw = (b >> 30) & 1;
    const bool gfni = (c >> 8) & 1;
    const bool vpclmulqdq = (c >> 10) & 1;
    f.vclmul = f.clmul && avx512f && avx512bw && vpclmulqdq;
    f.gfniAvx512 = avx512f && avx512bw && gfni;
    return f;
}

const Features& Cpu() {
    static const Features f = Detect();
    return f;
}

// Combines the two accumulators (products with the low and the high parts of
// the word constants) into one value of up to 167 bits and reduces it.
Remainder Finish(const Tables& t, __m128i acc0, __m128i acc1) {
    const uint64_t a0 = static_cast<uint64_t>(_mm_cvtsi128_si64(acc0));
    const uint64_t a1 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc0, acc0))) ^
                        static_cast<uint64_t>(_mm_cvtsi128_si64(acc1));
    const uint64_t a2 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc1, acc1)));
    return Reduce192(t, a0, a1, a2);
}

}  // namespace

bool CpuHasClmul() {
    return Cpu().clmul;
}
bool CpuHasVClmul() {
    return Cpu().vclmul;
}
bool CpuHasGfniAvx512() {
    return Cpu().gfniAvx512;
}

// r(x) = sum w_i(x) x^(64 i) is congruent to sum w_i(x) (x^(64 i) mod g): every
// word is multiplied by its own constant, with no carried state between words.
__attribute__((target("pclmul,sse4.1"))) Remainder RemainderClmul(const Tables& t,
                                                                  const uint8_t* codeword) {
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    alignas(16) uint8_t tail[16] = {};
    std::memcpy(tail, codeword + 512, 13);
    for (int i = 0; i < kWords; i += 2) {
        const __m128i w = i < 64
                              ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(codeword + 8 * i))
                              : _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(&t.wordLo[i]));
        const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(&t.wordHi[i]));
        acc0 = _mm_xor_si128(acc0, _mm_clmulepi64_si128(w, lo, 0x00));
        acc0 = _mm_xor_si128(acc0, _mm_clmulepi64_si128(w, lo, 0x11));
        acc1 = _mm_xor_si128(acc1, _mm_clmulepi64_si128(w, hi, 0x00));
        acc1 = _mm_xor_si128(acc1, _mm_clmulepi64_si128(w, hi, 0x11));
    }
    return Finish(t, acc0, acc1);
}

__attribute__((target("pclmul,sse4.1,avx2,avx512f,avx512bw,vpclmulqdq"))) Remainder RemainderVClmul(
    const Tables& t, const uint8_t* codeword) {
    __m512i acc0 = _mm512_setzero_si512();
    __m512i acc1 = _mm512_setzero_si512();
    for (int i = 0; i < kWordsPadded; i += 8) {
        // The last block covers bytes 512..524 only; masked lanes are not read.
        const __m512i w = i < 64
                              ? _mm512_loadu_si512(codeword + 8 * i)
                              : _mm512_maskz_loadu_epi8((__mmask64{1} << 13) - 1, codeword + 512);
        const __m512i lo = _mm512_load_si512(&t.wordLo[i]);
        const __m512i hi = _mm512_load_si512(&t.wordHi[i]);
        acc0 = _mm512_ternarylogic_epi64(acc0, _mm512_clmulepi64_epi128(w, lo, 0x00),
                                         _mm512_clmulepi64_epi128(w, lo, 0x11), 0x96);
        acc1 = _mm512_ternarylogic_epi64(acc1, _mm512_clmulepi64_epi128(w, hi, 0x00),
                                         _mm512_clmulepi64_epi128(w, hi, 0x11), 0x96);
    }
    alignas(64) uint64_t a[8];
    alignas(64) uint64_t b[8];
    _mm512_store_si512(a, acc0);
    _mm512_store_si512(b, acc1);
    const uint64_t a0 = a[0] ^ a[2] ^ a[4] ^ a[6];
    const uint64_t a1 = a[1] ^ a[3] ^ a[5] ^ a[7];
    const uint64_t b0 = b[0] ^ b[2] ^ b[4] ^ b[6];
    const uint64_t b1 = b[1] ^ b[3] ^ b[5] ^ b[7];
    return Reduce192(t, a0, a1 ^ b0, b1);
}

namespace {

// Multiplies 64 field elements, held as low and high byte planes, by the
// element whose matrix blocks are m.
__attribute__((target("avx2,avx512f,avx512bw,gfni"))) inline void GfMul(__m512i& lo, __m512i& hi,
                                                                        const __m512i* m) {
    const __m512i nlo = _mm512_xor_si512(_mm512_gf2p8affine_epi64_epi8(lo, m[0], 0),
                                         _mm512_gf2p8affine_epi64_epi8(hi, m[1], 0));
    hi = _mm512_xor_si512(_mm512_gf2p8affine_epi64_epi8(lo, m[2], 0),
                          _mm512_gf2p8affine_epi64_epi8(hi, m[3], 0));
    lo = nlo;
}

template <int L>
__attribute__((target("avx2,avx512f,avx512bw,gfni"))) int ChienGfni(const Tables& t,
                                                                    const uint16_t* lambda,
                                                                    int* pos) {
    __m512i lo[L], hi[L];
    __m512i step[L][4];
    for (int k = 0; k < L; ++k) {
        // Matrix of multiplication by lambda_k, linear in lambda_k's bits.
        uint64_t m[4] = {0, 0, 0, 0};
        for (int e = 0; e < 13; ++e) {
            const uint64_t mask = uint64_t{0} - ((lambda[k + 1] >> e) & 1);
            for (int b = 0; b < 4; ++b)
                m[b] ^= t.unitMatrix[e][b] & mask;
        }
        __m512i mv[4];
        for (int b = 0; b < 4; ++b) {
            mv[b] = _mm512_set1_epi64(static_cast<long long>(m[b]));
            step[k][b] = _mm512_set1_epi64(static_cast<long long>(t.stepMatrix[k + 1][b]));
        }
        lo[k] = _mm512_load_si512(t.powLo[k + 1]);
        hi[k] = _mm512_load_si512(t.powHi[k + 1]);
        GfMul(lo[k], hi[k], mv);
    }
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i zero = _mm512_setzero_si512();
    int found = 0;
    for (int base = 0; base < kBits; base += 64) {
        __m512i accLo = lo[0], accHi = hi[0];
        for (int k = 1; k < L; ++k) {
            accLo = _mm512_xor_si512(accLo, lo[k]);
            accHi = _mm512_xor_si512(accHi, hi[k]);
        }
        uint64_t hit = _mm512_cmpeq_epi8_mask(accLo, one) & _mm512_cmpeq_epi8_mask(accHi, zero);
        if (hit) {
            if (kBits - base < 64) hit &= (uint64_t{1} << (kBits - base)) - 1;
            while (hit) {
                if (found < kT) pos[found] = base + __builtin_ctzll(hit);
                ++found;
                hit &= hit - 1;
            }
        }
        for (int k = 0; k < L; ++k)
            GfMul(lo[k], hi[k], step[k]);
    }
    return found;
}

}  // namespace

int SearchRootsGfniAvx512(const Tables& t, const uint16_t* lambda, int degree, int* pos) {
    switch (degree) {
        case 1:
            return ChienGfni<1>(t, lambda, pos);
        case 2:
            return ChienGfni<2>(t, lambda, pos);
        case 3:
            return ChienGfni<3>(t, lambda, pos);
        case 4:
            return ChienGfni<4>(t, lambda, pos);
        case 5:
            return ChienGfni<5>(t, lambda, pos);
        case 6:
            return ChienGfni<6>(t, lambda, pos);
        case 7:
            return ChienGfni<7>(t, lambda, pos);
        case 8:
            return ChienGfni<8>(t, lambda, pos);
        default:
            return 0;
    }
}

}  // namespace qirano::bch_detail

#endif
