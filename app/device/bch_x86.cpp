// x86-64 paths of the BCH decoder, compiled with per-function target
// attributes and chosen at run time by the processor's feature bits.
#include "device/bch_internal.h"

#if QIRANO_BCH_X86

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

namespace qirano::bch_detail {
namespace {

struct Features {
    bool clmul = false;
    bool vclmul = false;
    bool avx2 = false;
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
    const uint64_t xcr0 = ReadXcr0();
    __cpuid_count(7, 0, a, b, c, d);
    // The OS must save the SSE and AVX register state, and for AVX-512 all of it.
    if ((xcr0 & 0x6) != 0x6) return f;
    f.avx2 = (b >> 5) & 1;
    if ((xcr0 & 0xE6) != 0xE6) return f;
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

__attribute__((target("pclmul"))) inline __m128i Clmul(uint64_t a, uint64_t b) {
    return _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)),
                                _mm_cvtsi64_si128(static_cast<long long>(b)), 0x00);
}

inline uint64_t Low(__m128i v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v));
}
inline uint64_t High(__m128i v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

// Barrett reduction of a value of up to 167 bits: with H its bits 104 and up,
// floor(H x^104 / g) = floor(H floor(x^167 / g) / x^63) exactly, since H has
// fewer than 63 + 1 bits.
__attribute__((target("pclmul"))) Remainder ReduceClmul(const Tables& t, uint64_t a0, uint64_t a1,
                                                        uint64_t a2) {
    constexpr uint64_t kMask40 = (uint64_t{1} << 40) - 1;
    const uint64_t h = (a1 >> 40) | (a2 << 24);
    const __m128i p = Clmul(h, t.barrett);
    const uint64_t q = (Low(p) >> 63) | (High(p) << 1);
    const __m128i r0 = Clmul(q, t.genLo);
    const __m128i r1 = Clmul(q, t.genHi);
    return {a0 ^ Low(r0), (a1 ^ High(r0) ^ Low(r1)) & kMask40};
}

// Combines the two accumulators (products with the low and the high parts of
// the word constants) into one value of up to 167 bits and reduces it.
__attribute__((target("pclmul"))) Remainder Finish(const Tables& t, __m128i acc0, __m128i acc1) {
    return ReduceClmul(t, Low(acc0), High(acc0) ^ Low(acc1), High(acc1));
}

}  // namespace

bool CpuHasClmul() {
    return Cpu().clmul;
}
bool CpuHasVClmul() {
    return Cpu().vclmul;
}
bool CpuHasAvx2() {
    return Cpu().avx2;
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

// Words 0 and 1 need no product (x^0 and x^64 are already reduced), which
// leaves words 2..65: exactly eight blocks of eight.
__attribute__((target("pclmul,sse4.1,avx2,avx512f,avx512bw,vpclmulqdq"))) Remainder RemainderVClmul(
    const Tables& t, const uint8_t* codeword) {
    __m512i acc0 = _mm512_setzero_si512();
    __m512i acc1 = _mm512_setzero_si512();
    // Fully unrolled, the loads of later blocks start early.
#pragma GCC unroll 8
    for (int i = 2; i < kWords; i += 8) {
        // The last block would end 3 bytes past the codeword; masked lanes are not read.
        const __m512i w = i < kWords - 8
                              ? _mm512_loadu_si512(codeword + 8 * i)
                              : _mm512_maskz_loadu_epi8(~__mmask64{0} >> 3, codeword + 8 * i);
        const __m512i lo = _mm512_load_si512(&t.wideLo[i - 2]);
        const __m512i hi = _mm512_load_si512(&t.wideHi[i - 2]);
        acc0 = _mm512_ternarylogic_epi64(acc0, _mm512_clmulepi64_epi128(w, lo, 0x00),
                                         _mm512_clmulepi64_epi128(w, lo, 0x11), 0x96);
        acc1 = _mm512_ternarylogic_epi64(acc1, _mm512_clmulepi64_epi128(w, hi, 0x00),
                                         _mm512_clmulepi64_epi128(w, hi, 0x11), 0x96);
    }
    // Fold the four 128-bit lanes of each accumulator into lane 0. (The
    // zero-masking forms keep GCC 12 from warning about its own intrinsics.)
    acc0 = _mm512_xor_si512(acc0, _mm512_maskz_shuffle_i64x2(0xFF, acc0, acc0, 0x4E));
    acc1 = _mm512_xor_si512(acc1, _mm512_maskz_shuffle_i64x2(0xFF, acc1, acc1, 0x4E));
    acc0 = _mm512_xor_si512(acc0, _mm512_maskz_shuffle_i64x2(0xFF, acc0, acc0, 0xB1));
    acc1 = _mm512_xor_si512(acc1, _mm512_maskz_shuffle_i64x2(0xFF, acc1, acc1, 0xB1));
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codeword));
    return Finish(t, _mm_xor_si128(_mm512_maskz_extracti32x4_epi32(0xF, acc0, 0), head),
                  _mm512_maskz_extracti32x4_epi32(0xF, acc1, 0));
}

namespace {

// Matrix blocks of multiplication by c, linear in c's bits.
inline void LambdaMatrix(const Tables& t, unsigned c, uint64_t m[4]) {
    m[0] = m[1] = m[2] = m[3] = 0;
    for (int e = 0; e < 13; ++e) {
        const uint64_t mask = uint64_t{0} - ((c >> e) & 1);
        for (int b = 0; b < 4; ++b)
            m[b] ^= t.unitMatrix[e][b] & mask;
    }
}

// One 8x8 bit matrix in every 64-bit lane, held in a register. clang's
// assembler before LLVM 20 writes the one-byte displacement of
// VGF2P8AFFINEQB's broadcast memory operand unscaled, while the processor
// scales it by the element size (8): folded into the instruction, a matrix
// at 8(%rsp) would be read from 64(%rsp). The empty asm keeps clang from
// folding the broadcast; it still hoists it out of loops.
__attribute__((target("avx2,avx512f,avx512bw,gfni"), always_inline)) inline __m512i
MatrixInRegister(uint64_t m) {
    __m512i v = _mm512_set1_epi64(static_cast<long long>(m));
#if defined(__clang__)
    __asm__("" : "+v"(v));
#endif
    return v;
}

__attribute__((target("avx2,avx512f,avx512bw,gfni"))) inline void GfMulBy(__m512i& lo, __m512i& hi,
                                                                          const uint64_t* m) {
    const __m512i nlo =
        _mm512_xor_si512(_mm512_gf2p8affine_epi64_epi8(lo, MatrixInRegister(m[0]), 0),
                         _mm512_gf2p8affine_epi64_epi8(hi, MatrixInRegister(m[1]), 0));
    hi = _mm512_xor_si512(_mm512_gf2p8affine_epi64_epi8(lo, MatrixInRegister(m[2]), 0),
                          _mm512_gf2p8affine_epi64_epi8(hi, MatrixInRegister(m[3]), 0));
    lo = nlo;
}

// Chien search over 64 positions per step. Term k of the locator lives in the
// planes lo<k>/hi<k> as lambda_k alpha^(-k n) for the 64 positions n of the
// block; a step multiplies it by alpha^(-64 k). Written out per term so that
// every plane stays in a register.
template <int L>
__attribute__((target("avx2,avx512f,avx512bw,gfni"))) int ChienGfni(const Tables& t,
                                                                    const uint16_t* lambda,
                                                                    int* pos) {
    uint64_t m[kT + 1][4];
    for (int k = 1; k <= L; ++k)
        LambdaMatrix(t, lambda[k], m[k]);
    const __m512i zero = _mm512_setzero_si512();
    __m512i lo1 = zero, hi1 = zero, lo2 = zero, hi2 = zero, lo3 = zero, hi3 = zero, lo4 = zero,
            hi4 = zero, lo5 = zero, hi5 = zero, lo6 = zero, hi6 = zero, lo7 = zero, hi7 = zero,
            lo8 = zero, hi8 = zero;
#define QIRANO_TERM_INIT(k)                    \
    if constexpr (L >= (k)) {                  \
        lo##k = _mm512_load_si512(t.powLo[k]); \
        hi##k = _mm512_load_si512(t.powHi[k]); \
        GfMulBy(lo##k, hi##k, m[k]);           \
    }
    QIRANO_TERM_INIT(1)
    QIRANO_TERM_INIT(2)
    QIRANO_TERM_INIT(3)
    QIRANO_TERM_INIT(4)
    QIRANO_TERM_INIT(5)
    QIRANO_TERM_INIT(6)
    QIRANO_TERM_INIT(7)
    QIRANO_TERM_INIT(8)
#undef QIRANO_TERM_INIT
    const __m512i one = _mm512_set1_epi8(1);
    int found = 0;
    for (int base = 0; base < kBits; base += 64) {
        __m512i accLo = _mm512_ternarylogic_epi64(lo1, lo2, lo3, 0x96);
        __m512i accHi = _mm512_ternarylogic_epi64(hi1, hi2, hi3, 0x96);
        if constexpr (L > 3) {
            accLo = _mm512_ternarylogic_epi64(accLo, lo4, lo5, 0x96);
            accHi = _mm512_ternarylogic_epi64(accHi, hi4, hi5, 0x96);
            accLo = _mm512_ternarylogic_epi64(accLo, lo6, lo7, 0x96);
            accHi = _mm512_ternarylogic_epi64(accHi, hi6, hi7, 0x96);
            accLo = _mm512_xor_si512(accLo, lo8);
            accHi = _mm512_xor_si512(accHi, hi8);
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
#define QIRANO_TERM_STEP(k) \
    if constexpr (L >= (k)) GfMulBy(lo##k, hi##k, t.stepMatrix[k]);
        QIRANO_TERM_STEP(1)
        QIRANO_TERM_STEP(2)
        QIRANO_TERM_STEP(3)
        QIRANO_TERM_STEP(4)
        QIRANO_TERM_STEP(5)
        QIRANO_TERM_STEP(6)
        QIRANO_TERM_STEP(7)
        QIRANO_TERM_STEP(8)
#undef QIRANO_TERM_STEP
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

__attribute__((target("avx2"))) inline __m256i NibbleTable(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// Chien search over 32 positions per step, one term at a time: term k of every
// block is added into a per-block sum kept in memory, then stepped by
// alpha^(-32 k) with nibble tables (VPSHUFB). Positions n = 32 b + lane.
__attribute__((target("avx2"))) int SearchRootsAvx2(const Tables& t, const uint16_t* lambda,
                                                    int degree, int* pos) {
    constexpr int kBlocks = (kBits + 31) / 32;
    alignas(32) uint8_t sumLo[kBlocks][32] = {};
    alignas(32) uint8_t sumHi[kBlocks][32] = {};
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i bit12 = _mm256_set1_epi8(0x10);
    for (int k = 1; k <= degree; ++k) {
        if (lambda[k] == 0) continue;
        alignas(32) uint8_t initLo[32];
        alignas(32) uint8_t initHi[32];
        const int logLambda = t.log[lambda[k]];
        for (int lane = 0; lane < 32; ++lane) {
            const unsigned v = t.exp[logLambda + (kOrder - (k * lane) % kOrder) % kOrder];
            initLo[lane] = static_cast<uint8_t>(v & 0xFF);
            initHi[lane] = static_cast<uint8_t>(v >> 8);
        }
        __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(initLo));
        __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(initHi));
        const auto& steps = t.nibbleStep[k];
        const __m256i t0lo = NibbleTable(steps[0][0]), t0hi = NibbleTable(steps[0][1]);
        const __m256i t1lo = NibbleTable(steps[1][0]), t1hi = NibbleTable(steps[1][1]);
        const __m256i t2lo = NibbleTable(steps[2][0]), t2hi = NibbleTable(steps[2][1]);
        const __m256i topLo = _mm256_set1_epi8(static_cast<char>(t.topBitStep[k][0]));
        const __m256i topHi = _mm256_set1_epi8(static_cast<char>(t.topBitStep[k][1]));
        for (int b = 0; b < kBlocks; ++b) {
            __m256i* sl = reinterpret_cast<__m256i*>(sumLo[b]);
            __m256i* sh = reinterpret_cast<__m256i*>(sumHi[b]);
            _mm256_store_si256(sl, _mm256_xor_si256(_mm256_load_si256(sl), lo));
            _mm256_store_si256(sh, _mm256_xor_si256(_mm256_load_si256(sh), hi));
            const __m256i n0 = _mm256_and_si256(lo, nibble);
            const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(lo, 4), nibble);
            const __m256i n2 = _mm256_and_si256(hi, nibble);
            const __m256i top = _mm256_cmpeq_epi8(_mm256_and_si256(hi, bit12), bit12);
            lo = _mm256_xor_si256(
                _mm256_xor_si256(_mm256_shuffle_epi8(t0lo, n0), _mm256_shuffle_epi8(t1lo, n1)),
                _mm256_xor_si256(_mm256_shuffle_epi8(t2lo, n2), _mm256_and_si256(top, topLo)));
            hi = _mm256_xor_si256(
                _mm256_xor_si256(_mm256_shuffle_epi8(t0hi, n0), _mm256_shuffle_epi8(t1hi, n1)),
                _mm256_xor_si256(_mm256_shuffle_epi8(t2hi, n2), _mm256_and_si256(top, topHi)));
        }
    }
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i zero = _mm256_setzero_si256();
    int found = 0;
    for (int b = 0; b < kBlocks; ++b) {
        const __m256i l = _mm256_load_si256(reinterpret_cast<const __m256i*>(sumLo[b]));
        const __m256i h = _mm256_load_si256(reinterpret_cast<const __m256i*>(sumHi[b]));
        uint32_t hit = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(l, one), _mm256_cmpeq_epi8(h, zero))));
        if (kBits - 32 * b < 32) hit &= (uint32_t{1} << (kBits - 32 * b)) - 1;
        while (hit) {
            if (found < kT) pos[found] = 32 * b + __builtin_ctz(hit);
            ++found;
            hit &= hit - 1;
        }
    }
    return found;
}

}  // namespace qirano::bch_detail

#endif
