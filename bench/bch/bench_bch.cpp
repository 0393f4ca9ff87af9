// DecodeSector throughput against the single-core memory read bandwidth and
// the plain decoder, measured side by side in one run. Times are CPU times of
// the one benchmark thread, so other load on the machine does not count.
//
//   build/bin/bench_bch                  (buffer of 1024 MiB)
//   QIRANO_BENCH_MIB=256 build/bin/bench_bch
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "device/bch.h"
#include "device/reference/bch_reference.h"
#include "support/benchargs.h"

namespace {

using qirano::kCodewordBytes;

// The buffer size is given in MiB and shifted into bytes, with 1024 MiB when the variable is
// unset; for example QIRANO_BENCH_MIB=256 gives 256 << 20 = 268435456 bytes.
size_t BufferBytes() {
    const char* env = std::getenv("QIRANO_BENCH_MIB");
    const long mib = env ? qirano::bench::WholeNumber(env, "QIRANO_BENCH_MIB") : 1024;
    return static_cast<size_t>(mib) << 20;
}

// A large buffer of valid codewords, back to back, so reads come from memory.
struct Sectors {
    std::unique_ptr<uint8_t[]> bytes;
    size_t count = 0;
    // The byte count of the whole codewords only: count is rounded down at construction, so any
    // remainder of the requested size under one codeword is never allocated.
    size_t size() const { return count * kCodewordBytes; }
};

const Sectors& ErrorFreeSectors() {
    // Built once on first use and shared by every benchmark; seed 1 makes the data the same on
    // each run.
    static const Sectors s = [] {
        Sectors out;
        out.count = BufferBytes() / kCodewordBytes;
        out.bytes.reset(new uint8_t[out.size()]);
        std::mt19937_64 rng(1);
        for (size_t i = 0; i < out.count; ++i) {
            uint8_t* cw = out.bytes.get() + i * kCodewordBytes;
            // Each step writes 8 random bytes, so the loop relies on kSectorDataBytes being a
            // multiple of 8; the data goes after the first kSectorParityBytes bytes of the
            // codeword, which hold the parity.
            for (size_t j = 0; j < qirano::kSectorDataBytes; j += 8) {
                const uint64_t r = rng();
                std::memcpy(cw + qirano::kSectorParityBytes + j, &r, 8);
            }
            // Writing matching parity into the front bytes makes every codeword valid, which is
            // what the zero-sum check in DecodeAll expects.
            qirano::ComputeSectorParity(cw + qirano::kSectorParityBytes, qirano::kSectorDataBytes,
                                        cw);
        }
        return out;
    }();
    return s;
}

#if defined(__x86_64__)
// The target attribute compiles this one function with AVX-512; BM_MemoryRead calls it only after
// the runtime CPU check.
__attribute__((target("avx512f"))) uint64_t ReadAllAvx512(const uint8_t* p, size_t n) {
    __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
    size_t i = 0;
    // Four independent accumulators over 256 bytes per step keep several loads in flight instead
    // of one serial XOR chain.
    for (; i + 256 <= n; i += 256) {
        a = _mm512_xor_si512(a, _mm512_loadu_si512(p + i));
        b = _mm512_xor_si512(b, _mm512_loadu_si512(p + i + 64));
        c = _mm512_xor_si512(c, _mm512_loadu_si512(p + i + 128));
        d = _mm512_xor_si512(d, _mm512_loadu_si512(p + i + 192));
    }
    a = _mm512_xor_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(c, d));
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, a);
    uint64_t x = 0;
    for (uint64_t v : lanes)
        x ^= v;
    // Bytes left after the last full 256-byte block are folded in one at a time; the value only
    // exists to keep the reads from being optimized away.
    for (; i < n; ++i)
        x ^= p[i];
    return x;
}
#endif

// memcpy allows unaligned reads; like the AVX-512 pass, four accumulators take 32 bytes per step.
uint64_t ReadAllPortable(const uint8_t* p, size_t n) {
    uint64_t a = 0, b = 0, c = 0, d = 0;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, 32);
        a ^= w[0];
        b ^= w[1];
        c ^= w[2];
        d ^= w[3];
    }
    uint64_t x = a ^ b ^ c ^ d;
    for (; i < n; ++i)
        x ^= p[i];
    return x;
}

// The single-core read bandwidth: the fastest plain pass over the same buffer.
void BM_MemoryRead(benchmark::State& state) {
    const Sectors& s = ErrorFreeSectors();
#if defined(__x86_64__)
    const bool wide = __builtin_cpu_supports("avx512f");
#else
    const bool wide = false;
#endif
    for (auto _ : state) {
#if defined(__x86_64__)
        uint64_t x = wide ? ReadAllAvx512(s.bytes.get(), s.size())
                          : ReadAllPortable(s.bytes.get(), s.size());
#else
        uint64_t x = ReadAllPortable(s.bytes.get(), s.size());
#endif
        benchmark::DoNotOptimize(x);
    }
    // This produces the bytes_per_second counter that RatioReporter uses as the bandwidth all
    // decode rates are compared with.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_MemoryRead)->Unit(benchmark::kMillisecond);

enum class Decoder { kDefault, kPinned, kPlain };

// Arg: remainder path (0 table, 1 clmul, 2 vclmul) for the pinned decoder.
void DecodeAll(benchmark::State& state, Decoder decoder, size_t limit) {
    const Sectors& s = ErrorFreeSectors();
    // Only the pinned decoder uses this path; the other benchmarks register Arg(0) and ignore it.
    const auto rem = static_cast<qirano::BchRemainderPath>(state.range(0));
    if (decoder == Decoder::kPinned && !qirano::BchPathAvailable(rem)) {
        state.SkipWithError("processor lacks this path");
        return;
    }
    // A limit of size_t(-1) means the whole buffer; a smaller limit such as kInCache keeps the
    // sectors in cache.
    const size_t count = std::min(limit, s.count);
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 0; i < count; ++i) {
            uint8_t* cw = s.bytes.get() + i * kCodewordBytes;
            switch (decoder) {
                case Decoder::kDefault:
                    sum += qirano::DecodeSector(cw);
                    break;
                case Decoder::kPinned:
                    sum += qirano::DecodeSectorUsing(cw, rem, qirano::BchRootPath::kScalar);
                    break;
                case Decoder::kPlain:
                    sum += qirano::bch_reference::DecodeSector(cw);
                    break;
            }
        }
        // A nonzero sum means some error-free codeword did not decode to 0; SkipWithError marks
        // the run as failed, and RatioReporter then leaves it out.
        if (sum != 0) state.SkipWithError("an error-free sector did not decode as such");
        benchmark::DoNotOptimize(sum);
    }
    // Bytes include the parity, since whole codewords are counted.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * kCodewordBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

// DecodeSector as the application calls it, on the whole buffer.
void BM_DecodeSector(benchmark::State& state) {
    DecodeAll(state, Decoder::kDefault, static_cast<size_t>(-1));
}
BENCHMARK(BM_DecodeSector)->Arg(0)->Unit(benchmark::kMillisecond);

// Error-free sectors through one remainder path.
void BM_DecodeErrorFree(benchmark::State& state) {
    DecodeAll(state, Decoder::kPinned, static_cast<size_t>(-1));
}
BENCHMARK(BM_DecodeErrorFree)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same on the first 2000 sectors (1 MiB), which stay in the core's cache:
// the decoder's own speed, without waiting for memory.
constexpr size_t kInCache = 2000;
void BM_DecodeSectorInCache(benchmark::State& state) {
    DecodeAll(state, Decoder::kDefault, kInCache);
}
BENCHMARK(BM_DecodeSectorInCache)->Arg(0)->Unit(benchmark::kMicrosecond);
void BM_DecodeErrorFreeInCache(benchmark::State& state) {
    DecodeAll(state, Decoder::kPinned, kInCache);
}
BENCHMARK(BM_DecodeErrorFreeInCache)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The plain decoder on the same cached sectors (it is far slower).
void BM_DecodeErrorFreePlain(benchmark::State& state) {
    DecodeAll(state, Decoder::kPlain, kInCache);
}
BENCHMARK(BM_DecodeErrorFreePlain)->Arg(0)->Unit(benchmark::kMillisecond);

// Sectors with eight flipped bits each; the flips are put back after every
// decode so each pass sees the same errors.
struct Damaged {
    std::vector<uint8_t> bytes;
    std::vector<int> flips;  // 8 per sector
    static constexpr size_t kCount = 4096;
};

const Damaged& EightErrorSectors() {
    static const Damaged d = [] {
        Damaged out;
        const Sectors& s = ErrorFreeSectors();
        // The damaged set is a copy of the first kCount codewords of the shared error-free buffer.
        out.bytes.assign(s.bytes.get(), s.bytes.get() + Damaged::kCount * kCodewordBytes);
        std::mt19937_64 rng(2);
        for (size_t i = 0; i < Damaged::kCount; ++i) {
            int chosen[8];
            for (int k = 0; k < 8; ++k) {
                bool again;
                do {
                    // Bit positions cover the whole codeword, parity included; a repeat is drawn
                    // again because flipping the same bit twice would cancel and leave fewer than
                    // eight errors.
                    chosen[k] = static_cast<int>(rng() % (8 * kCodewordBytes));
                    again = false;
                    for (int j = 0; j < k; ++j)
                        again |= chosen[j] == chosen[k];
                } while (again);
                out.flips.push_back(chosen[k]);
                // The bit index is split into a byte and a bit within it; for example bit 19 flips
                // byte 2 with mask 1 << 3 = 0x08.
                out.bytes[i * kCodewordBytes + chosen[k] / 8] ^=
                    static_cast<uint8_t>(1u << (chosen[k] % 8));
            }
        }
        return out;
    }();
    return d;
}

void DecodeEight(benchmark::State& state, bool plain) {
    // A local copy lets the loop decode in place and restore the errors without touching the
    // shared static data.
    std::vector<uint8_t> bytes = EightErrorSectors().bytes;
    const std::vector<int>& flips = EightErrorSectors().flips;
    const auto rem = static_cast<qirano::BchRemainderPath>(state.range(0));
    const auto roots = static_cast<qirano::BchRootPath>(state.range(1));
    if (!plain && (!qirano::BchPathAvailable(rem) || !qirano::BchPathAvailable(roots))) {
        state.SkipWithError("processor lacks this path");
        return;
    }
    // The plain decoder gets only 256 sectors per pass because it is slow.
    const size_t count = plain ? 256 : Damaged::kCount;
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 0; i < count; ++i) {
            uint8_t* cw = bytes.data() + i * kCodewordBytes;
            sum += plain ? qirano::bch_reference::DecodeSector(cw)
                         : qirano::DecodeSectorUsing(cw, rem, roots);
            // XORing the same eight bits again puts the errors back after the in-place correction,
            // so every pass decodes identical damage.
            for (int k = 0; k < 8; ++k) {
                const int bit = flips[i * 8 + k];
                cw[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            }
        }
        // The check expects the decodes of one pass to add up to exactly count, which is one per
        // sector.
        if (sum != static_cast<int>(count)) state.SkipWithError("a sector was not corrected");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    // kIsRate divides by the elapsed seconds and kInvert turns the rate over, which gives seconds
    // per million sectors, that is microseconds per sector; for example 4096 sectors in 8.192 ms
    // give 2 us.
    state.counters["us_per_sector"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count) / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: remainder path (0 table, 1 clmul, 2 vclmul), root path (0 scalar, 1 avx2,
// 2 gfni+avx512).
void BM_DecodeEightErrors(benchmark::State& state) {
    DecodeEight(state, false);
}
// Only these six remainder and root path pairs are measured.
BENCHMARK(BM_DecodeEightErrors)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({2, 2});

void BM_DecodeEightErrorsPlain(benchmark::State& state) {
    DecodeEight(state, true);
}
BENCHMARK(BM_DecodeEightErrorsPlain)->Args({0, 0});

// Prints the ratios the targets are stated in, after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keeps one figure per benchmark: the median when repetitions are asked
    // for, else the single run.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            // Only single runs and the median aggregate are kept; other aggregates such as mean or
            // stddev are skipped.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = r.run_name.str();
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) Keep(bytesPerSecond_, name, it->second.value, median);
            auto us = r.counters.find("us_per_sector");
            if (us != r.counters.end()) Keep(usPerSector_, name, us->second.value, median);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Names are matched by prefix because run names carry argument suffixes such as /0; 0
        // comes back when the run is missing or failed.
        const double bw = Find(bytesPerSecond_, "BM_MemoryRead");
        const double plain = Find(bytesPerSecond_, "BM_DecodeErrorFreePlain");
        std::printf("\nsingle-core read bandwidth: %.2f GB/s\n", bw / 1e9);
        for (const auto& [name, rate] : bytesPerSecond_) {
            // rfind(prefix, 0) == 0 tests for a prefix; the BM_DecodeSector prefix also matches
            // BM_DecodeSectorInCache.
            if (name.rfind("BM_DecodeErrorFree/", 0) != 0 &&
                name.rfind("BM_DecodeErrorFreeInCache/", 0) != 0 &&
                name.rfind("BM_DecodeSector", 0) != 0) {
                continue;
            }
            // When the bandwidth or plain figure is 0, the ratio prints as 0 rather than dividing
            // by zero.
            std::printf("%-34s %7.2f GB/s  %5.1f %% of read bandwidth  %6.0f x plain\n",
                        name.c_str(), rate / 1e9, bw > 0 ? 100.0 * rate / bw : 0.0,
                        plain > 0 ? rate / plain : 0.0);
        }
        for (const auto& [name, us] : usPerSector_) {
            std::printf("%-34s %7.3f us per sector with 8 errors\n", name.c_str(), us);
        }
    }

  private:
    // A median always overwrites the stored value and marks the name, so a later single run cannot
    // replace it; without repetitions, the last single run for a name is kept.
    void Keep(std::map<std::string, double>& m, const std::string& name, double v, bool median) {
        if (median) medians_.insert(name);
        if (median || !medians_.count(name)) m[name] = v;
    }
    // The map is ordered by name, so the first name that starts with the prefix wins.
    static double Find(const std::map<std::string, double>& m, const std::string& prefix) {
        for (const auto& [name, v] : m) {
            if (name.rfind(prefix, 0) == 0) return v;
        }
        return 0;
    }
    std::map<std::string, double> bytesPerSecond_;
    std::map<std::string, double> usPerSector_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments the library does not recognize end the program with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
