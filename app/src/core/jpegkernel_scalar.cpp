// The portable kernel: one block at a time, every multiply and add rounded on
// its own in the order of the written formulas.
#include "core/jpegkernel.h"

namespace qirano::jpeg_detail {
namespace {

void DctScalar(const float* f, int32_t* out) {
    float s[64] = {};
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            const float a = f[x * 8 + y];
            for (int u = 0; u < 8; ++u) {
                const float p = a * kTables.cosine[x][u];
                for (int v = 0; v < 8; ++v) {
                    const float t = p * kTables.cosine[y][v];
                    s[u * 8 + v] += t;
                }
            }
        }
    }
    for (int k = 0; k < 64; ++k)
        out[k] = static_cast<int32_t>(kTables.scale[k] * s[k]);
}

}  // namespace

const Kernel kScalarKernel{1, LevelsScalar<1>, DctScalar, QuantizeScalar<1>};

}  // namespace qirano::jpeg_detail
