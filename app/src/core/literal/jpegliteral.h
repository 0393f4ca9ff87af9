#pragma once
// The capture encoder written step by step, one coefficient sum at a time,
// with nothing precomputed or reordered. It is not part of the viewer: tests
// use it as the oracle for the fast encoder and the benchmark as its baseline.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qirano::literal {

// Encodes width x height pixels (24-bit blue-green-red, rows bottom-up,
// unpadded). Returns the whole file, or nothing for an unusable picture.
std::vector<uint8_t> EncodeJpegLiteral(int width, int height, const uint8_t* pixels,
                                       size_t byteCount);

}  // namespace qirano::literal
