// Loading a recording's metadata: the seeking reader against the whole-file
// reference on a large sparse recording whose udat box follows the movie box.
// Reports read calls and bytes read per load (from /proc/self/io) and the time
// ratio of the two readers.
//
// QIRANO_BENCH_UDAT_BYTES sets the recording size (default 2 GiB).

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mkrec/recording.h"
#include "udatref/udatref.h"
#include "zvex/zvexudat.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Big-endian, most significant byte first: 0x12345678 becomes 12 34 56 78, the byte order of box
// headers.
void PutBe32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}
// High half first, so the 64-bit value stays big-endian as a whole.
void PutBe64(Bytes& b, std::uint64_t v) {
    PutBe32(b, static_cast<std::uint32_t>(v >> 32));
    PutBe32(b, static_cast<std::uint32_t>(v));
}
// Writes only the 8-byte header (size, then the four-character type); the caller appends the body.
void PutBox(Bytes& b, const char* type, std::uint32_t size) {
    PutBe32(b, size);
    b.insert(b.end(), type, type + 4);
}

// ftyp, free, a sparse mdat filling the file, moov, then a minute of udat.
class SparseRecording {
  public:
    // Only the head (ftyp, free, mdat header) and the tail (moov, udat) are written, so the space
    // between stays a hole. The file reaches totalBytes in length without that much being written.
    // The pid in the name keeps parallel runs apart.
    explicit SparseRecording(std::uint64_t totalBytes) {
        path_ = (fs::temp_directory_path() / ("bench_udat_" + std::to_string(::getpid()) + ".mp4"))
                    .string();
        qirano::mkrec::DriveOptions o;
        o.seconds = 60;
        const Bytes udat = qirano::mkrec::BuildUdatBox(o);
        Bytes head;
        PutBox(head, "ftyp", 24);
        head.insert(head.end(),
                    {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'});
        PutBox(head, "free", 8);
        Bytes tail;
        const std::uint32_t moovSize = 64 * 1024;
        PutBox(tail, "moov", moovSize);
        // The resize zero-fills moov to moovSize bytes counting its own 8-byte header.
        tail.resize(moovSize, 0);
        tail.insert(tail.end(), udat.begin(), udat.end());
        // head is 32 bytes here (24 ftyp plus 8 free), so 32 + mdatSize + tail.size() equals
        // totalBytes.
        const std::uint64_t mdatSize = totalBytes - head.size() - tail.size();
        // A size of 1 means a 64-bit size follows, which lets mdat span more than 4 GiB.
        PutBox(head, "mdat", 1);
        PutBe64(head, mdatSize);
        // The mdat header begins at head.size() - 16 and the box spans mdatSize, so the tail ends
        // exactly at totalBytes, which equals totalBytes - tail.size() here.
        tailAt_ = head.size() - 16 + mdatSize;
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Both writes must be complete for ok_. The tail's pwrite at a far offset extends the
        // file, leaving the hole.
        ok_ = fd >= 0 &&
              ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tailAt_)) ==
                  static_cast<ssize_t>(tail.size());
        if (fd >= 0) ::close(fd);
    }
    // Runs when the function-local static is destroyed at exit, removing the multi-GiB file.
    ~SparseRecording() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    bool ok() const { return ok_; }

  private:
    std::string path_;
    std::uint64_t tailAt_ = 0;
    bool ok_ = false;
};

struct IoCounters {
    long long reads = 0, bytes = 0;
};

// syscr counts read calls and rchar counts bytes passed through reads, cache hits included. A key
// that is absent leaves its field zero.
IoCounters ReadIo() {
    IoCounters c;
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
        if (key == "syscr:") c.reads = value;
        if (key == "rchar:") c.bytes = value;
    }
    return c;
}

std::uint64_t RecordingBytes() {
    const char* env = std::getenv("QIRANO_BENCH_UDAT_BYTES");
    // 2ull << 30 is 2 GiB.
    return env ? std::strtoull(env, nullptr, 10) : (2ull << 30);
}

SparseRecording& Recording() {
    // Built once, on first use, and shared by both benchmarks.
    static SparseRecording r(RecordingBytes());
    return r;
}

template <typename Reader>
void Load(benchmark::State& state, Reader read) {
    SparseRecording& rec = Recording();
    if (!rec.ok()) {
        state.SkipWithError("cannot write the sparse recording");
        return;
    }
    // What reading /proc/self/io itself costs, taken off every measurement.
    IoCounters a = ReadIo(), b = ReadIo();
    const IoCounters probe{b.reads - a.reads, b.bytes - a.bytes};
    // Summed over all iterations, then divided by the iteration count into per-load counters.
    long long reads = 0, bytes = 0;
    for (auto _ : state) {
        // The counter reads are kept out of the timed region.
        state.PauseTiming();
        IoCounters before = ReadIo();
        state.ResumeTiming();
        qirano::RecordingMetadata meta;
        qirano::UdatTrack track;
        int result = read(rec.path().c_str(), meta);
        int parsed = track.Parse(meta.raw);
        benchmark::DoNotOptimize(track.sensorSamples.data());
        state.PauseTiming();
        IoCounters after = ReadIo();
        reads += after.reads - before.reads - probe.reads;
        bytes += after.bytes - before.bytes - probe.bytes;
        // The udat box was built for 60 seconds, so a complete load must parse into 60 GPS
        // entries.
        if (result != 0 || parsed != 0 || track.gpsEntries.size() != 60)
            state.SkipWithError("metadata not found");
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["reads_per_load"] = static_cast<double>(reads) / n;
    state.counters["bytes_per_load"] = static_cast<double>(bytes) / n;
    state.counters["file_bytes"] = static_cast<double>(RecordingBytes());
}

void BM_SeekingReader(benchmark::State& state) {
    Load(state, [](const char* path, qirano::RecordingMetadata& meta) {
        return qirano::ReadRecordingMetadata(path, meta);
    });
}
BENCHMARK(BM_SeekingReader)->Unit(benchmark::kMicrosecond);

void BM_WholeFileReader(benchmark::State& state) {
    Load(state, [](const char* path, qirano::RecordingMetadata& meta) {
        return qirano::reference::ReadRecordingMetadataWholeFile(path, meta);
    });
}
// Only two iterations, because each load reads the whole multi-GiB file.
BENCHMARK(BM_WholeFileReader)->Unit(benchmark::kMillisecond)->Iterations(2);

// Prints the runs as usual and the time ratio of the two readers at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Keeps the mean real time per iteration for every run that iterated without error, keyed
        // by its full name.
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred)
                seconds_[r.benchmark_name()] = r.real_accumulated_time / r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // For example, 2 s whole-file and 200 us seeking prints "10000x (2000 ms / 200 us)".
        // Nothing is printed if either run is missing or failed.
        double seek = Seconds("BM_SeekingReader"), whole = Seconds("BM_WholeFileReader");
        if (seek > 0 && whole > 0)
            GetOutputStream() << "whole-file / seeking load time: "
                              << static_cast<long long>(whole / seek) << "x (" << whole * 1e3
                              << " ms / " << seek * 1e6 << " us)\n";
    }

  private:
    // Names carry suffixes such as "/iterations:3".
    double Seconds(const std::string& prefix) const {
        // The first name in map order that starts with the prefix wins, and 0 means none matched.
        for (const auto& [name, seconds] : seconds_)
            if (name.rfind(prefix, 0) == 0) return seconds;
        return 0;
    }
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // True when Initialize left arguments it did not recognise.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
