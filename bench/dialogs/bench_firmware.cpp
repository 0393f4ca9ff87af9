// How long a 1 MiB firmware update keeps the window thread between two
// progress updates (the window repaints at each), and the cost of checking
// the image before anything is sent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "core/firmwareupdate.h"
#include "device/devicelink.h"
#include "device/transport.h"
#include "emulator/server.h"
#include "support/scriptedmessageboxes.h"
#include "support/testimages.h"

namespace qirano {
namespace {

using Clock = std::chrono::steady_clock;

// Version text for the camera and the image trailer; only the version differs, 1.88 on the camera
// and 1.90 in the image.
std::string CameraText(const std::string& v) {
    return "ORVALENTIS QX-100 VER " + v + "  Oct 14 2011";
}

// Times the checks made before sending: the byte sum and the trailer text of an image of
// kMaxImageSize bytes, reported as throughput.
void BM_CheckImage1MiB(benchmark::State& state) {
    const auto image = testing::MakeImage(kMaxImageSize, CameraText("1.90"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ByteSum(image));
        benchmark::DoNotOptimize(ImageTrailerText(image));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_CheckImage1MiB);

// Each iteration builds a new emulated camera, link and update with the timer paused, so only
// Run() is timed.
void BM_FirmwareUpdate1MiB(benchmark::State& state) {
    testing::TempDir files, work;
    const auto image = testing::MakeImage(kMaxImageSize, CameraText("1.90"));
    double worstGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emu::CameraConfig config;
        config.versionText = CameraText("1.88");
        config.resetMs = 0;
        emu::CameraServer camera(config);
        if (camera.Start() != 0) {
            state.SkipWithError("emulated camera did not start");
            return;
        }
        DeviceLink link(MakeSocketTransport(camera.SocketPath()));
        ScriptedMessageBoxes boxes;
        // The scripted boxes answer Yes once.
        boxes.answers = {MsgAnswer::Yes};
        testing::WriteFile(files.path() / "fw.bin", image);
        FirmwareUpdate update(link, boxes, work.path());
        update.Select(files.path() / "fw.bin");
        // The first gap runs from here to the first progress call; worstGapMs keeps the largest
        // gap over every iteration.
        auto last = Clock::now();
        update.SetProgress([&](int, int, const std::string&) {
            const auto now = Clock::now();
            worstGapMs =
                std::max(worstGapMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        state.ResumeTiming();
        // Success needs both the Close outcome and the updated flag.
        if (update.Run() != FirmwareUpdate::Outcome::Close || !update.updated)
            state.SkipWithError("update failed");
        // Stopping the camera stays outside the timing.
        state.PauseTiming();
        camera.Stop();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(image.size()));
    state.counters["worst_gap_ms"] = worstGapMs;
}
// Five iterations, since each one is a full update against a new camera.
BENCHMARK(BM_FirmwareUpdate1MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qirano

BENCHMARK_MAIN();
