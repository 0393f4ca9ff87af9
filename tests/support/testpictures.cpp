/*
 * Fills Picture buffers with three bytes per pixel: a smooth pattern computed from each pixel's
 * position, seeded pseudo-random bytes, or one colour repeated.
 */
#include "support/testpictures.h"

#include <cmath>

namespace qirano::testing {

Picture SmoothPicture(int width, int height) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Coordinates are scaled to [0, 1), and d is the distance from the point (0.6, 0.4).
            const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            const double d = std::hypot(fx - 0.6, fy - 0.4);
            // At counts rows from the top, so y = 0 is written to the last stored row.
            uint8_t* px = p.At(x, y);
            // Blue ripples with distance between 27.5 and 227.5, green rises from 40 at the top
            // toward 220, and red rises from 30 at the left toward 230, so no value overflows a
            // byte.
            px[0] = static_cast<uint8_t>(127.5 + 100.0 * std::cos(d * 9.0));
            px[1] = static_cast<uint8_t>(40.0 + 180.0 * fy);
            px[2] = static_cast<uint8_t>(30.0 + 200.0 * fx);
        }
    }
    return p;
}

Picture NoisePicture(int width, int height, uint32_t seed) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    uint32_t s = seed;
    for (auto& b : p.bgr) {
        // This is a 32-bit linear congruential step; only the top byte is kept because the low
        // bits of such a generator repeat quickly. The same seed gives the same bytes.
        s = s * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(s >> 24);
    }
    return p;
}

Picture UniformPicture(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (size_t i = 0; i < p.bgr.size(); i += 3) {
        p.bgr[i] = b;
        p.bgr[i + 1] = g;
        p.bgr[i + 2] = r;
    }
    return p;
}

}  // namespace qirano::testing
