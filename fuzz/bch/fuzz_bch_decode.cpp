// Every code path of DecodeSector must give the plain decoder's result and
// buffer. The first input byte picks the form of the rest:
//   even: the rest is the codeword itself (short input padded with 0xFF);
//   odd:  the rest is sector data followed by 16-bit error positions; the
//         sector gets its parity and then the flips (at most 16).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "device/bch.h"
#include "device/reference/bch_reference.h"

using qirano::kCodewordBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool errors = data[0] & 1;
    ++data;
    --size;
    std::array<uint8_t, kCodewordBytes> cw;
    cw.fill(0xFF);
    if (!errors) {
        std::memcpy(cw.data(), data, size < kCodewordBytes ? size : kCodewordBytes);
    } else {
        const size_t n = size < qirano::kSectorDataBytes ? size : qirano::kSectorDataBytes;
        std::memcpy(cw.data() + qirano::kSectorParityBytes, data, n);
        qirano::ComputeSectorParity(data, n, cw.data());
        for (size_t i = n, flips = 0; i + 1 < size && flips < 16; i += 2, ++flips) {
            const unsigned bit = (data[i] | (data[i + 1] << 8)) % (8 * kCodewordBytes);
            cw[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
    std::array<uint8_t, kCodewordBytes> expected = cw;
    const int want = qirano::bch_reference::DecodeSector(expected.data());
    // The two stages are independent: every remainder path is paired with the
    // fastest root search and every root search with the table remainder, which
    // checks each path with half the decodes of all pairs.
    using qirano::BchRemainderPath;
    using qirano::BchRootPath;
    const BchRootPath fastest = qirano::BchPathAvailable(BchRootPath::kGfniAvx512)
                                    ? BchRootPath::kGfniAvx512
                                    : BchRootPath::kAvx2;
    const std::pair<BchRemainderPath, BchRootPath> pairs[] = {
        {BchRemainderPath::kTable, BchRootPath::kScalar},
        {BchRemainderPath::kTable, BchRootPath::kAvx2},
        {BchRemainderPath::kTable, BchRootPath::kGfniAvx512},
        {BchRemainderPath::kClmul, fastest},
        {BchRemainderPath::kVClmul, fastest},
    };
    for (const auto& [rem, root] : pairs) {
        if (!qirano::BchPathAvailable(rem) || !qirano::BchPathAvailable(root)) continue;
        std::array<uint8_t, kCodewordBytes> got = cw;
        if (qirano::DecodeSectorUsing(got.data(), rem, root) != want || got != expected) {
            std::abort();
        }
    }
    return 0;
}
