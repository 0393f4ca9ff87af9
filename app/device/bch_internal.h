// Shared between the portable and the processor-specific halves of the BCH
// decoder. Not part of the device module's interface.
#pragma once

#include <cstdint>

// The x86-64 paths; QIRANO_BCH_PORTABLE builds only the portable ones.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QIRANO_BCH_PORTABLE)
#define QIRANO_BCH_X86 1
#else
#define QIRANO_BCH_X86 0
#endif

namespace qirano::bch_detail {

inline constexpr int kOrder = 8191;
inline constexpr int kBits = 4200;
inline constexpr int kT = 8;
inline constexpr int kWords = 66;        // 64-bit words covering a codeword
inline constexpr int kWordsPadded = 72;  // constants past the codeword are zero

// Remainder of a codeword modulo the generator: bits 0..63 in lo, 64..103 in hi.
struct Remainder {
    uint64_t lo;
    uint64_t hi;
};

struct Tables {
    uint16_t exp[2 * kOrder];
    int16_t log[kOrder + 1];
    // x^(64 i) mod g, split into the low 64 and the high 40 bits.
    alignas(64) uint64_t wordLo[kWordsPadded];
    alignas(64) uint64_t wordHi[kWordsPadded];
    // The same for words 2..65, aligned for 512-bit loads.
    alignas(64) uint64_t wideLo[kWords - 2];
    alignas(64) uint64_t wideHi[kWords - 2];
    // b * x^(128 + 8 k) mod g, for the slicing remainder.
    uint64_t slice[8][256][2];
    // The generator (bits 0..63, 64..104) and floor(x^167 / g), for Barrett reduction.
    uint64_t genLo;
    uint64_t genHi;
    uint64_t barrett;
    // b * x^104 mod g, for the last reduction steps.
    uint64_t top[256][2];
    // Odd syndromes S1, S3, ..., S15 of one nibble of the remainder.
    uint16_t syn[26][16][8];
    // y with y^2 + y = c, or 0 when there is none (0 is never a useful root).
    uint16_t quad[kOrder + 1];
    // Affine-matrix form (four 8x8 bit blocks) of multiplication by alpha^e.
    uint64_t unitMatrix[13][4];
    // Multiplication by alpha^(-64 k), k = 1 .. 8: one Chien step of 64 positions.
    uint64_t stepMatrix[kT + 1][4];
    // Multiplication by alpha^(-32 k) by nibbles: [k][nibble 0..2][low, high byte][value],
    // and the product of bit 12 as [k][low, high byte].
    alignas(16) uint8_t nibbleStep[kT + 1][3][2][16];
    uint8_t topBitStep[kT + 1][2];
    // alpha^(-k lane) for lanes 0..63, low and high byte planes.
    alignas(64) uint8_t powLo[kT + 1][64];
    alignas(64) uint8_t powHi[kT + 1][64];
};

const Tables& GetTables();

// Reduces a value of up to 192 bits (w[0] lowest) modulo the generator.
Remainder Reduce192(const Tables& t, uint64_t w0, uint64_t w1, uint64_t w2);

bool CpuHasClmul();
bool CpuHasVClmul();
bool CpuHasAvx2();
bool CpuHasGfniAvx512();

Remainder RemainderClmul(const Tables& t, const uint8_t* codeword);
Remainder RemainderVClmul(const Tables& t, const uint8_t* codeword);

// Roots of 1 + sum lambda[k] x^k (k = 1 .. degree) at x = alpha^-n, n < 4200.
// Stores up to eight positions in pos and returns how many roots there are.
int SearchRootsGfniAvx512(const Tables& t, const uint16_t* lambda, int degree, int* pos);
int SearchRootsAvx2(const Tables& t, const uint16_t* lambda, int degree, int* pos);
// Closed forms for degrees 1 and 2, else a plain search.
int SearchRootsScalar(const Tables& t, const uint16_t* lambda, int degree, int* pos);

}  // namespace qirano::bch_detail
