#pragma once
// Builders for firmware images and packages used by the dialog tests.

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tempdir.h"

namespace qirano::testing {

// An image of size bytes whose last 200 bytes hold the trailer text among
// zeros and whose 8-bit sum is sumTo (0 for a good image).
inline std::vector<std::uint8_t> MakeImage(std::size_t size, const std::string& trailer,
                                           std::uint8_t sumTo = 0) {
    std::vector<std::uint8_t> img(size);
    for (std::size_t i = 0; i < size; ++i)
        img[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xff);
    const std::size_t window = size < 200 ? size : 200;
    const std::size_t start = size - window;
    for (std::size_t i = start; i < size; ++i)
        img[i] = 0;
    // Zeros between the letters are dropped when the trailer is read.
    for (std::size_t k = 0; k < trailer.size() && start + 10 + 2 * k < size; ++k)
        img[start + 10 + 2 * k] = static_cast<std::uint8_t>(trailer[k]);
    std::uint8_t sum = 0;
    for (std::uint8_t b : img)
        sum = static_cast<std::uint8_t>(sum + b);
    img[0] = static_cast<std::uint8_t>(img[0] + sumTo - sum);
    return img;
}

inline std::string Trailer(const std::string& version, const std::string& date = "Oct 14 2011") {
    return "ORVALENTIS VER " + version + " " + date;
}

inline void PutLe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A package: BOOT section, then (when firm is not empty) a FIRM section.
inline std::vector<std::uint8_t> MakePackage(const std::vector<std::uint8_t>& boot,
                                             const std::vector<std::uint8_t>& firm) {
    std::vector<std::uint8_t> p;
    PutLe32(p, static_cast<std::uint32_t>(boot.size() + 8));
    p.insert(p.end(), {'B', 'O', 'O', 'T'});
    p.insert(p.end(), boot.begin(), boot.end());
    if (!firm.empty()) {
        PutLe32(p, static_cast<std::uint32_t>(firm.size() + 8));
        p.insert(p.end(), {'F', 'I', 'R', 'M'});
        p.insert(p.end(), firm.begin(), firm.end());
    }
    return p;
}

}  // namespace qirano::testing
