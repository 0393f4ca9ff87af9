// BCH code of the camera's NAND sectors: GF(2^13), p(x) = x^13 + x^4 + x^3 + x + 1,
// t = 8 bit errors per 512-byte sector, 13 parity bytes. A codeword is the 13
// parity bytes followed by the 512 data bytes; bit p is bit p % 8 of byte p / 8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qirano {

inline constexpr size_t kSectorDataBytes = 512;
inline constexpr size_t kSectorParityBytes = 13;
inline constexpr size_t kCodewordBytes = kSectorParityBytes + kSectorDataBytes;  // 525

// Corrects a 525-byte codeword in place. Returns 0 when it has no error (buffer
// untouched), 1 when 1 to 8 flipped bits were found and flipped back, -1 when it
// cannot be corrected (buffer untouched). Patterns of more than 8 errors give
// whatever the decoder's locator yields, exactly as the plain algorithm would.
// Thread-safe; uses the fastest code paths this processor supports.
int DecodeSector(uint8_t* codeword);

// Camera side: the 13 parity bytes of a sector whose first n (<= 512) bytes are
// data, the rest padded with 0xFF. With them, every syndrome of the codeword is
// zero.
void ComputeSectorParity(const uint8_t* data, size_t n, uint8_t parity[13]);

// Code paths, for tests and benchmarks that pin one. DecodeSector picks the
// best available of each kind at run time.
enum class BchRemainderPath {
    kTable,   // slicing tables, any processor
    kClmul,   // PCLMULQDQ
    kVClmul,  // VPCLMULQDQ on 512-bit vectors (AVX-512)
};
enum class BchRootPath {
    kScalar,      // closed forms for one or two errors, table-driven search otherwise
    kAvx2,        // closed forms, then Chien search over 32 positions per step with VPSHUFB
    kGfniAvx512,  // closed forms, then Chien search over 64 positions per step with GF2P8AFFINEQB
};

bool BchPathAvailable(BchRemainderPath path);
bool BchPathAvailable(BchRootPath path);

// DecodeSector with the given paths; a path the processor lacks falls back to
// the portable one.
int DecodeSectorUsing(uint8_t* codeword, BchRemainderPath rem, BchRootPath roots);

}  // namespace qirano
