// Downloads a 16 MiB and a 256 MiB recording from qirano-camera-emu over its
// socket with qirano-cli, one flipped bit in one sector of every 100, and
// reports the throughput against the 40 MB/s of USB 2.0 and the peak memory of
// the downloading process.
//
// Then the download dialog's batch, end to end through its logic
// (`camera download --all`): N recordings of M MiB against one recording of
// N x M MiB in the same run, with the rate, the cost per file and the peak
// memory of each.
//
// Usage: bench_device_download [--runs N] [--sizes MiB,MiB,...] [--dir DIR]
//                              [--batch-files N] [--batch-mib M]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/benchargs.h"

// Declared here because every child gets the full process environment: Spawn copies it entry by
// entry and the emulator's spawn passes it as it is.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Result of one spawned child; status stays -1 when the pipe or the spawn fails or the child does
// not exit normally, so main counts such a run as a failed download.
struct Run {
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system time of the downloader
    // Peak resident size of the child from wait4's ru_maxrss, which Linux reports in KiB.
    long maxRssKiB = 0;
    // Everything the child wrote to stdout; main searches it for recording ids and for "saved "
    // lines.
    std::string out;
};

// Runs argv with extra environment, collecting stdout, wall time and peak RSS.
Run Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Run run;
    int pipefd[2];
    // On pipe failure the default Run comes back, with status -1 and no output.
    if (pipe(pipefd) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end.
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    // The downloader's own messages would only break the table.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child gets no copy of the read end.
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The inherited environment goes first, then the extra entries, then the null terminator
    // posix_spawn needs.
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The clock starts before the spawn, so wall time includes the child's start-up.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    // posix_spawn does no PATH search, so argv[0] must be a path to the binary.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read() returns 0 once the child, the last writer,
    // exits.
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return run;
    }
    char buf[4096];
    ssize_t n;
    // Stdout is drained fully before waiting, so a child that fills the pipe cannot stall against
    // a parent blocked in wait4.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        run.out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and returns its resource usage in the same call.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal also gets -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxRssKiB = usage.ru_maxrss;
    // Seconds and microseconds are summed separately; a microsecond sum above one million still
    // comes out right after the division.
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

// Writes bytes of xorshift output; the seed restarts for each file, so all files share their
// leading bytes. Failure to open leaves no file and is not reported.
void WriteRecording(const fs::path& path, uint64_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::vector<uint64_t> block(1 << 17);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    // Each pass makes 2^17 words of 8 bytes, 1 MiB.
    for (uint64_t done = 0; done < bytes; done += block.size() * 8) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        // The last block is cut to what is left: 1.5 MiB gives one whole block, then 512 KiB.
        std::fwrite(block.data(), 1, std::min<uint64_t>(block.size() * 8, bytes - done), f);
    }
    std::fclose(f);
}

// Makes a fresh connection each call; main polls it to learn when the emulator is listening.
bool Connectable(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The id of `name` in the lines of `camera list event`.
long FindId(const std::string& list, const std::string& name) {
    // The key keeps its closing quote, so a name cannot match a longer one that begins the same
    // way. The id is the first "id": after the name, and -1 comes back when either is missing. For
    // "id":42 the parse starts five characters past the match, right after the colon.
    const std::string key = "\"name\":\"" + name + "\"";
    const size_t at = list.find(key);
    if (at == std::string::npos) return -1;
    const size_t id = list.find("\"id\":", at);
    return id == std::string::npos ? -1 : std::strtol(list.c_str() + id + 5, nullptr, 10);
}

}  // namespace

// Defaults: 3 runs, recordings of 16 and 256 MiB, and a batch of 200 files of 1 MiB, in a
// temporary directory named after the process id.
int main(int argc, char** argv) {
    int runs = 3;
    std::vector<uint64_t> sizesMiB = {16, 256};
    int batchFiles = 200;
    uint64_t batchMiB = 1;
    fs::path dir =
        fs::temp_directory_path() / ("qirano-bench-download-" + std::to_string(getpid()));
    // Options are read in pairs; an unknown option is skipped along with its value, and a last
    // option with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--runs") {
            runs = static_cast<int>(qirano::bench::WholeNumber(argv[i + 1], "--runs"));
        } else if (opt == "--dir") {
            dir = argv[i + 1];
        } else if (opt == "--batch-files") {
            batchFiles = static_cast<int>(qirano::bench::WholeNumber(argv[i + 1], "--batch-files"));
        } else if (opt == "--batch-mib") {
            // A value of 0, or one that is not a number, becomes 1.
            batchMiB = std::max<uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
        } else if (opt == "--sizes") {
            // A comma-separated list: "16,64" gives {16, 64}.
            sizesMiB.clear();
            for (char* p = argv[i + 1]; *p;) {
                sizesMiB.push_back(std::strtoull(p, &p, 10));
                if (*p == ',') ++p;
            }
        }
    }
    fs::create_directories(dir / "storage" / "event");
    // mib << 20 turns MiB into bytes, so 16 gives 16777216.
    for (uint64_t mib : sizesMiB)
        WriteRecording(dir / "storage" / "event" / ("evt_" + std::to_string(mib) + "mib.mp4"),
                       mib << 20);
    // The batch in the continuous area, the same bytes as one recording in the
    // manual area.
    fs::create_directories(dir / "storage" / "continuous");
    fs::create_directories(dir / "storage" / "manual");
    for (int i = 0; i < batchFiles; ++i) {
        char name[64];
        // Names run from inf_20111014_000000.mp4 upward by index.
        std::snprintf(name, sizeof name, "inf_20111014_%06d.mp4", i);
        WriteRecording(dir / "storage" / "continuous" / name, batchMiB << 20);
    }
    // The same total as the batch: 200 x 1 MiB gives one file of 200 MiB.
    WriteRecording(dir / "storage" / "manual" / "man_20111014_093000.mp4",
                   uint64_t(batchFiles) * (batchMiB << 20));
    // The socket is inside dir, so the final remove_all deletes it too.
    const std::string sock = (dir / "cam.sock").string();

    pid_t emu;
    std::vector<std::string> emuArgs = {QIRANO_CAMERA_EMU,
                                        "--storage",
                                        (dir / "storage").string(),
                                        "--socket",
                                        sock,
                                        "--flip-every",
                                        "100",
                                        "--flip-bits",
                                        "1"};
    std::vector<char*> eargv;
    eargv.reserve(emuArgs.size() + 1);
    for (auto& a : emuArgs)
        eargv.push_back(a.data());
    eargv.push_back(nullptr);
    // The emulator inherits the environment and this process's stdout and stderr unchanged.
    if (posix_spawn(&emu, eargv[0], nullptr, nullptr, eargv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", QIRANO_CAMERA_EMU);
        return 1;
    }
    // Waits up to 200 x 20 ms, 4 s, for the socket; if it never answers the run goes on and the
    // downloads count as failures.
    for (int i = 0; i < 200 && !Connectable(sock); ++i)
        usleep(20000);
    const std::vector<std::string> env = {"QIRANO_CAMERA=unix:" + sock};
    // The listing is taken once; every size below looks up its id in it.
    const Run list = Spawn({QIRANO_CLI, "camera", "list", "event"}, env);

    std::printf("download over the socket, 1 flipped bit in 1 sector of 100, best of %d runs\n",
                runs);
    // Wall time includes the emulated camera's work (reading, parity, socket)
    // on the same cores; CPU time is the downloader's own cost.
    std::printf("%8s %9s %10s %9s %9s %12s %10s %13s\n", "MiB", "wall s", "wall MB/s", "x 40MB/s",
                "cpu s", "cpu MB/s", "x 40MB/s", "peak RSS KiB");
    int failures = 0;
    for (uint64_t mib : sizesMiB) {
        const std::string name = "evt_" + std::to_string(mib) + "mib.mp4";
        // -1 when the listing lacks the file.
        const long id = FindId(list.out, name);
        // best is the run with the lowest wall time, and its CPU time comes from that same run;
        // rss is the maximum over all runs.
        Run best;
        best.seconds = 1e30;
        long rss = 0;
        for (int r = 0; r < runs; ++r) {
            const fs::path out = dir / ("got-" + name);
            const Run run = Spawn(
                {QIRANO_CLI, "camera", "get", "event", std::to_string(id), "-o", out.string()},
                env);
            // A run fails on a nonzero status or on any size other than the exact byte count.
            if (run.status != 0 || fs::file_size(out) != (mib << 20)) ++failures;
            fs::remove(out);
            if (run.seconds < best.seconds) best = run;
            rss = std::max(rss, run.maxRssKiB);
        }
        // Decimal megabytes: 16 MiB is 16.777 MB.
        const double mb = double(mib << 20) / 1e6;
        // A floor of one microsecond keeps the CPU rate finite.
        const double cpu = std::max(best.cpuSeconds, 1e-6);
        std::printf("%8llu %9.3f %10.1f %9.2f %9.3f %12.1f %10.2f %13ld\n",
                    static_cast<unsigned long long>(mib), best.seconds, mb / best.seconds,
                    mb / best.seconds / 40.0, cpu, mb / cpu, mb / cpu / 40.0, rss);
        // Flushed so each row appears while the larger sizes are still running.
        std::fflush(stdout);
    }
    // The batch through the dialog's logic against the single recording.
    std::printf(
        "\nbatch of %d x %llu MiB through the download logic against one %llu MiB "
        "recording, best of %d runs\n",
        batchFiles, static_cast<unsigned long long>(batchMiB),
        static_cast<unsigned long long>(batchFiles) * batchMiB, runs);
    // Wall time includes the emulated camera, which computes a recording's
    // parity before sending it; the downloader's CPU time is its own cost.
    std::printf("%-8s %7s %9s %10s %9s %10s %15s %13s\n", "what", "files", "wall s", "wall MB/s",
                "cpu s", "cpu MB/s", "cpu ms per file", "peak RSS KiB");
    // Both rows move the same number of bytes, so their rates compare directly.
    const double bytes = double(uint64_t(batchFiles) * (batchMiB << 20));
    Run single, batch;
    for (const char* area : {"manual", "continuous"}) {
        const bool isBatch = std::string(area) == "continuous";
        // Downloading the manual area must save one file; the continuous area must save all
        // batchFiles.
        const uint64_t expect = uint64_t(isBatch ? batchFiles : 1);
        // Here wall and CPU minimums are taken independently and may come from different runs;
        // peak memory is the maximum.
        Run best;
        best.seconds = 1e30;
        best.cpuSeconds = 1e30;
        for (int r = 0; r < runs; ++r) {
            // A fresh output directory for each run, removed afterwards.
            const fs::path out = dir / ("batch-out-" + std::to_string(r));
            fs::create_directories(out);
            const Run run =
                Spawn({QIRANO_CLI, "camera", "download", area, "--all", "-o", out.string()}, env);
            // Counts "saved " in stdout; the check expects exactly one per downloaded file.
            uint64_t saved = 0;
            for (size_t at = run.out.find("saved "); at != std::string::npos;
                 at = run.out.find("saved ", at + 1))
                ++saved;
            // A wrong count fails the run even when the exit status is 0.
            if (run.status != 0 || saved != expect) ++failures;
            fs::remove_all(out);
            best.seconds = std::min(best.seconds, run.seconds);
            best.cpuSeconds = std::min(best.cpuSeconds, run.cpuSeconds);
            best.maxRssKiB = std::max(best.maxRssKiB, run.maxRssKiB);
        }
        (isBatch ? batch : single) = best;
        // CPU ms per file is the best CPU time over the file count: 0.4 s over 200 files gives 2
        // ms.
        std::printf("%-8s %7llu %9.3f %10.1f %9.3f %10.1f %15.3f %13ld\n",
                    isBatch ? "batch" : "single", static_cast<unsigned long long>(expect),
                    best.seconds, bytes / 1e6 / best.seconds, best.cpuSeconds,
                    bytes / 1e6 / best.cpuSeconds, best.cpuSeconds * 1000.0 / double(expect),
                    best.maxRssKiB);
        std::fflush(stdout);
    }
    // Since the bytes match, a time ratio is a rate ratio: single 2.0 s against batch 2.5 s gives
    // 80 %. The per-file differences divide the gap by batchFiles.
    std::printf(
        "batch: %.1f %% of the single recording's wall rate, %.1f %% of its CPU rate; "
        "%+.3f ms of CPU and %+.3f ms of wall time per file; peak memory %+ld KiB\n",
        100.0 * single.seconds / batch.seconds, 100.0 * single.cpuSeconds / batch.cpuSeconds,
        (batch.cpuSeconds - single.cpuSeconds) * 1000.0 / batchFiles,
        (batch.seconds - single.seconds) * 1000.0 / batchFiles, batch.maxRssKiB - single.maxRssKiB);

    // The emulator is stopped and reaped before its directory goes away.
    kill(emu, SIGTERM);
    waitpid(emu, nullptr, 0);
    fs::remove_all(dir);
    if (failures) std::fprintf(stderr, "%d downloads failed\n", failures);
    // A nonzero exit when any download or batch run failed.
    return failures ? 1 : 0;
}
