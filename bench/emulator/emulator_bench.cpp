// How fast the emulated camera serves a recording (side data, then tagged
// chunks) over its socket to a bare host that only reads, with one flipped
// bit in one sector of 100, and how much memory that takes for a 16 MiB and
// a 256 MiB recording. The parity encoder alone is the reference.

#include "device/bch.h"
#include "emulator/server.h"
#include "support/rawclient.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace qirano;
using namespace qirano::emu;

// Resident and peak resident memory of this process, in KiB.
long StatusKiB(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

std::string MakeRecordingFile(size_t mib) {
    char path[] = "/tmp/qirano-emu-bench-XXXXXX";
    int fd = mkstemp(path);
    std::vector<uint8_t> block = testing::PatternBytes(1 << 20, 17);
    for (size_t i = 0; i < mib; ++i) {
        block[0] = uint8_t(i);
        if (write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
    }
    close(fd);
    return path;
}

void BM_ServeRecording(benchmark::State& state) {
    const size_t mib = size_t(state.range(0));
    std::string path = MakeRecordingFile(mib);
    CameraServer cam;
    if (cam.Start() != 0) {
        state.SkipWithError("cannot start the camera");
        return;
    }
    uint32_t id = cam.AddRecordingFile(Area::Continuous, path, "inf_bench.mp4");
    cam.SetFlipPattern(100, 1);
    testing::RawClient c(cam.SocketPath());
    std::vector<uint8_t> buf;
    long rssBefore = StatusKiB("VmRSS:");
    uint64_t bytes = 0;
    for (auto _ : state) {
        testing::RawClient::Reply r;
        c.Command(0x12, 0, 4);
        c.SendU32(id);
        for (;;) {
            if (!c.ReadHeader(r) || r.length == 0) break;
            bytes += uint64_t(c.Read(buf, 32768));
        }
        c.Command(0x11, 0, 4);
        c.SendU32(id);
        c.ReadHeader(r);
        uint64_t done = 0;
        while (done < r.length) {
            if (c.Read(buf, 4) != 4) break;
            int n = c.Read(buf, 65536);
            if (n <= 0) break;
            done += uint64_t(n);
        }
        bytes += done;
        if (done != r.length) state.SkipWithError("short recording");
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["rss_growth_KiB"] = double(StatusKiB("VmRSS:") - rssBefore);
    state.counters["peak_rss_KiB"] = double(StatusKiB("VmHWM:"));
    unlink(path.c_str());
}
BENCHMARK(BM_ServeRecording)
    ->Arg(16)
    ->Arg(256)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ComputeSectorParity(benchmark::State& state) {
    std::vector<uint8_t> data = testing::PatternBytes(512, 3);
    uint8_t parity[13];
    for (auto _ : state) {
        ComputeSectorParity(data.data(), 512, parity);
        benchmark::DoNotOptimize(parity);
        data[0]++;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_ComputeSectorParity);

}  // namespace

BENCHMARK_MAIN();
