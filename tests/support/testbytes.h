#pragma once
// Reproducible random bytes.

#include <cstdint>
#include <random>
#include <vector>

namespace qirano::testing {

// Reproducible bytes for recordings and side data.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

}  // namespace qirano::testing
