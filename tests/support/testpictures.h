#pragma once
// Synthetic pictures for the encoder tests: 24-bit, blue-green-red, rows
// bottom-up, unpadded.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qirano::testing {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;
    uint8_t* At(int column, int rowFromTop) {
        return &bgr[(static_cast<size_t>(height - 1 - rowFromTop) * width + column) * 3];
    }
};

// Smooth gradients and soft shapes: what a camera frame looks like to the
// quantiser.
Picture SmoothPicture(int width, int height);
// Independent random bytes: the largest coefficients and the longest codes.
Picture NoisePicture(int width, int height, uint32_t seed);
// One colour everywhere.
Picture UniformPicture(int width, int height, uint8_t b, uint8_t g, uint8_t r);

}  // namespace qirano::testing
