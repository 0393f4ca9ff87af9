// Playback cost, whole-process: CPU seconds (user + system) for playing one
// recording at normal speed through the engine and liborvaplayer
// (`qirano-cli play`, which also copies every frame to the owner) against
// `mpv --vo=null --ao=null` on the same file, in the same run.
//
//   bench_playback [--repeat N] [FILE]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/benchargs.h"

extern char** environ;

namespace {

struct Cost {
    double cpu = 0;   // user + system seconds
    double wall = 0;  // seconds
    bool ok = false;
};

double Seconds(const timeval& t) {
    return t.tv_sec + t.tv_usec / 1e6;
}

Cost Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Cost cost;
    pid_t pid;
    auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return cost;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    std::string file = BENCH_SAMPLE_30S;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = static_cast<int>(qirano::bench::WholeNumber(argv[++i], "--repeat"));
        else
            file = argv[i];
    }
    // The same silent output for both players.
    setenv("ORVAPLAYER_AO", "null", 1);
    std::printf("file: %s\n", file.c_str());
    std::printf("%-28s %10s %10s\n", "run", "cpu s", "wall s");
    double ours = 0, theirs = 0;
    for (int r = 0; r < repeat; ++r) {
        Cost mpv = Run({"mpv", "--no-config", "--vo=null", "--ao=null", "--really-quiet", file});
        Cost lib = Run({QIRANO_CLI_PATH, "play", file});
        if (!mpv.ok || !lib.ok) {
            std::fprintf(stderr, "bench_playback: a run failed (mpv %d, qirano-cli %d)\n", mpv.ok,
                         lib.ok);
            return 1;
        }
        std::printf("%-28s %10.3f %10.3f\n", "mpv --vo=null --ao=null", mpv.cpu, mpv.wall);
        std::printf("%-28s %10.3f %10.3f\n", "engine + liborvaplayer", lib.cpu, lib.wall);
        ours += lib.cpu;
        theirs += mpv.cpu;
    }
    std::printf("ratio (engine + library / mpv): %.2f\n", theirs > 0 ? ours / theirs : 0.0);
    return 0;
}
