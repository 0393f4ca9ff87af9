// Encoding one 640 x 480 capture: the viewer's encoder with each DCT kernel,
// the step-by-step encoder it must match byte for byte, and libjpeg-turbo at
// quality 75 with 4:4:4 sampling (what `cjpeg -quality 75 -sample 1x1` does)
// on the same pixels, in the same run.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>

#include "core/jpegwriter.h"
#include "core/literal/jpegliteral.h"
#include "support/testpictures.h"

namespace {

// Built on first use and shared, so every encoder here gets the same pixels.
const qirano::testing::Picture& Frame() {
    static const qirano::testing::Picture p = qirano::testing::SmoothPicture(640, 480);
    return p;
}

// Setup and the reference encoding stay outside the loop, so only Encode is timed; out is reused,
// and the last iteration's output must equal the step-by-step encoder's byte for byte.
void BM_JpegWriter(benchmark::State& state, qirano::DctKernel kernel) {
    if (!qirano::DctKernelAvailable(kernel)) {
        state.SkipWithError("kernel not supported by this processor");
        return;
    }
    const auto& p = Frame();
    qirano::JpegWriter w;
    w.SetKernel(kernel);
    // 24 bits per pixel, BGR, the layout the libjpeg-turbo run also reads.
    w.SetImage(qirano::BitmapHeader{p.width, p.height, 24, 0}, p.bgr.data(), p.bgr.size());
    const auto expected =
        qirano::literal::EncodeJpegLiteral(p.width, p.height, p.bgr.data(), p.bgr.size());
    std::vector<uint8_t> out;
    for (auto _ : state) {
        w.Encode(out);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != expected) state.SkipWithError("output differs from the step-by-step encoder");
    state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_JpegWriterWithSetImage(benchmark::State& state) {
    // What one capture costs: copying the pixels in as well.
    const auto& p = Frame();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // A new writer each iteration, so the pixel copy is timed along with the encoding.
        qirano::JpegWriter w;
        w.SetImage(qirano::BitmapHeader{p.width, p.height, 24, 0}, p.bgr.data(), p.bgr.size());
        w.Encode(out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_StepByStepEncoder(benchmark::State& state) {
    const auto& p = Frame();
    for (auto _ : state) {
        auto out =
            qirano::literal::EncodeJpegLiteral(p.width, p.height, p.bgr.data(), p.bgr.size());
        benchmark::DoNotOptimize(out.data());
    }
}

// flags is added to the fixed flags, choosing the DCT variant.
void BM_LibjpegTurbo(benchmark::State& state, int flags) {
    const auto& p = Frame();
    tjhandle h = tjInitCompress();
    // The worst-case size for 4:4:4; with TJFLAG_NOREALLOC the buffer allocated once is reused and
    // never grown.
    unsigned long size = tjBufSize(p.width, p.height, TJSAMP_444);
    unsigned char* buf = tjAlloc(static_cast<int>(size));
    for (auto _ : state) {
        unsigned long n = size;
        // Pitch 0 means tightly packed rows, width x 3 bytes; TJFLAG_BOTTOMUP reads the rows
        // bottom to top.
        if (tjCompress2(h, p.bgr.data(), p.width, 0, p.height, TJPF_BGR, &buf, &n, TJSAMP_444, 75,
                        TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC | flags) != 0) {
            state.SkipWithError(tjGetErrorStr2(h));
            break;
        }
        benchmark::DoNotOptimize(buf);
        // The compressed size of the last frame, for comparison with the writer's bytes counter.
        state.counters["bytes"] = static_cast<double>(n);
    }
    tjFree(buf);
    tjDestroy(h);
}

}  // namespace

// Auto leaves the choice of kernel to the writer.
BENCHMARK_CAPTURE(BM_JpegWriter, auto, qirano::DctKernel::Auto) -> Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegWriter, avx512, qirano::DctKernel::Avx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegWriter, avx2, qirano::DctKernel::Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegWriter, sse2, qirano::DctKernel::Sse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegWriter, scalar, qirano::DctKernel::Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWriterWithSetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepByStepEncoder)->Unit(benchmark::kMillisecond);
// Default (integer, "islow") DCT as cjpeg uses it, and its float DCT.
BENCHMARK_CAPTURE(BM_LibjpegTurbo, islow, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegTurbo, fastdct, TJFLAG_FASTDCT)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
