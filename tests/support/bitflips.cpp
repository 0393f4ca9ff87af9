/*
 * Makes and measures bit errors in a sector's 525-byte codeword, which holds 13 parity bytes and
 * then 512 data bytes, so data bits start at position 104. DataBits draws distinct data positions
 * from a seed, ApplyBits flips them in a raw sector buffer, and UncorrectableBits searches seeds
 * until DecodeSector returns -1. FlipRandomBits and DecodeWithSide instead work on plain data and
 * on a side record of 16 bytes per sector.
 */
#include "support/bitflips.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "device/bch.h"

namespace qirano::testing {

// Lists every data position 104 through 104 + 8 * sectorBytes - 1, shuffles them with a seeded
// mt19937 and keeps the first `count`. The positions are distinct and the same for the same seed;
// `count` must not exceed the list's size.
CodewordBits DataBits(int count, std::uint32_t seed, std::uint32_t sectorBytes) {
    std::mt19937 rng(seed);
    CodewordBits all(sectorBytes * 8);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint16_t>(104 + i);
    std::shuffle(all.begin(), all.end(), rng);
    return CodewordBits(all.begin(), all.begin() + count);
}

// Positions below 104 are parity and are skipped. For b = 113, data bit 9 is flipped: byte 1 of
// the sector, bit 1.
void ApplyBits(std::vector<std::uint8_t>& data, std::uint32_t sector, const CodewordBits& bits) {
    for (std::uint16_t b : bits)
        if (b >= 104) data[sector * 512 + (b - 104) / 8] ^= std::uint8_t(1u << ((b - 104) % 8));
}

CodewordBits UncorrectableBits(const std::vector<std::uint8_t>& data, std::uint32_t sector,
                               std::uint32_t seed) {
    // Each try builds the codeword afresh from unflipped data. It computes parity from the data,
    // then flips the 24 positions directly in the codeword, where b / 8 addresses parity and data
    // alike.
    for (;; ++seed) {
        const CodewordBits bits = DataBits(24, seed);
        std::uint8_t cw[kCodewordBytes];
        ComputeSectorParity(data.data() + sector * 512, 512, cw);
        std::memcpy(cw + 13, data.data() + sector * 512, 512);
        for (std::uint16_t b : bits)
            cw[b / 8] ^= std::uint8_t(1u << (b % 8));
        if (DecodeSector(cw) == -1) return bits;
    }
}

// Positions here count from the sector's first data byte, not in the codeword. A sector past the
// end is left alone, a short last sector limits the choice to its bytes, and `count` beyond that
// many bits flips them all.
void FlipRandomBits(std::vector<std::uint8_t>& data, std::size_t sector, int count,
                    std::uint32_t seed) {
    std::mt19937 rng(seed);
    if (sector * 512 >= data.size()) return;
    const std::size_t len = std::min<std::size_t>(512, data.size() - sector * 512);
    std::vector<std::size_t> bits(len * 8);
    std::iota(bits.begin(), bits.end(), 0);
    std::shuffle(bits.begin(), bits.end(), rng);
    for (int i = 0; i < count && std::size_t(i) < bits.size(); ++i)
        data[sector * 512 + bits[i] / 8] ^= std::uint8_t(1u << (bits[i] % 8));
}

int DecodeWithSide(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& side,
                   std::size_t sector, std::vector<std::uint8_t>* corrected) {
    std::uint8_t cw[kCodewordBytes];
    // 0xFF stands for parity when the side record is too short, and for padding of a short last
    // sector.
    std::memset(cw, 0xFF, sizeof cw);
    if (side.size() >= sector * 16 + 13) std::memcpy(cw, side.data() + sector * 16, 13);
    const std::size_t n = std::min<std::size_t>(512, data.size() - sector * 512);
    std::memcpy(cw + 13, data.data() + sector * 512, n);
    const int result = DecodeSector(cw);
    // Only the sector's own n bytes are returned, without the padding.
    if (corrected) corrected->assign(cw + 13, cw + 13 + n);
    return result;
}

}  // namespace qirano::testing
