#pragma once
// Bit errors of worn flash for the transfer tests. Bit positions count in the
// 525-byte codeword: 0-103 are parity, 104 on the sector's data.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qirano::testing {

using CodewordBits = std::vector<std::uint16_t>;

// `count` distinct data-bit positions of a sector of `sectorBytes`, from a seed.
CodewordBits DataBits(int count, std::uint32_t seed, std::uint32_t sectorBytes = 512);

// Flips the data bits among `bits` in sector `sector` of `data` (512-byte sectors).
void ApplyBits(std::vector<std::uint8_t>& data, std::uint32_t sector, const CodewordBits& bits);

// 24 data bits that the decoder cannot correct in sector `sector` of `data`,
// trying seeds from `seed` on.
CodewordBits UncorrectableBits(const std::vector<std::uint8_t>& data, std::uint32_t sector,
                               std::uint32_t seed);

// Flips `count` distinct random bits of the data of sector `sector` in `data`.
void FlipRandomBits(std::vector<std::uint8_t>& data, std::size_t sector, int count,
                    std::uint32_t seed);

// Decodes sector `sector` of `data` against its side record (13 parity bytes
// at the start of every 16; parity of 0xFF when the record is missing, and a
// short last sector padded with 0xFF). Returns the decoder's result; when
// `corrected` is given it receives the sector's bytes after correction.
int DecodeWithSide(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& side,
                   std::size_t sector, std::vector<std::uint8_t>* corrected = nullptr);

}  // namespace qirano::testing
