// Time from process start to the ready window, the splash taken out: runs
// qirano-viewer (offscreen, against the emulated camera, with a list of
// recordings) and reads what it reports when its window is ready.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/server.h"
#include "support/benchargs.h"

namespace {

struct Run {
    double wallMs = 0, readyMs = 0, splashMs = 0;
};

// The viewer's standard error goes into a pipe, and the parent reads it whole after the child
// ends.
bool RunOnce(const std::string& camera, Run& out) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard error becomes the pipe's write end, and the unused read end is
        // closed.
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QIRANO_READY_EXIT", "1", 1);
        setenv("QIRANO_CAMERA", camera.c_str(), 1);
        std::string dir = std::string(QIRANO_SAMPLES_DIR);
        std::vector<std::string> files = {dir + "/inf_20111014_090000.mp4",
                                          dir + "/evt_20111014_093000.mp4",
                                          dir + "/man_20111014_094500.mp4"};
        execl(QIRANO_VIEWER, "qirano-viewer", files[0].c_str(), files[1].c_str(), files[2].c_str(),
              static_cast<char*>(nullptr));
        // If exec fails, no "ready" text arrives, and RunOnce returns false.
        _exit(127);
    }
    // The parent closes its write end so that read sees end-of-file once the child's copy is gone.
    close(pipefd[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Wall time runs from just before fork to the child's exit.
    out.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    long long ready = -1, splash = -1;
    // "ready N ms splash N ms"
    const auto at = text.find("ready ");
    if (at == std::string::npos) return false;
    // For example, "ready 412 ms splash 96 ms" gives ready 412 and splash 96. The 6 skips "ready "
    // and the 11 skips " ms splash ".
    const char* p = text.c_str() + at + 6;
    char* end = nullptr;
    ready = std::strtoll(p, &end, 10);
    if (end == p || std::strncmp(end, " ms splash ", 11) != 0) return false;
    p = end + 11;
    splash = std::strtoll(p, &end, 10);
    if (end == p) return false;
    out.readyMs = static_cast<double>(ready);
    out.splashMs = static_cast<double>(splash);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Seven runs unless a whole number of at least 1 is given.
    const int runs = argc > 1 ? static_cast<int>(qirano::bench::WholeNumber(argv[1], "runs")) : 7;
    char tmpl[] = "/tmp/qirano-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    // The camera emulator and every viewer child inherit this fresh runtime directory.
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    qirano::emu::CameraServer camera;
    // A nonzero start result ends the benchmark with status 1.
    if (camera.Start() != 0) return 1;
    std::vector<double> toReady;
    for (int i = 0; i < runs; ++i) {
        Run r;
        if (!RunOnce(camera.Address(), r)) {
            std::fprintf(stderr, "run %d: the viewer did not report ready\n", i);
            return 1;
        }
        // Process start to ready, less the splash's 16 frames.
        double noSplash = r.wallMs - r.splashMs;
        toReady.push_back(noSplash);
        std::printf("run %d: start to ready %.1f ms (process wall %.1f ms, splash %.0f ms)\n", i,
                    noSplash, r.wallMs, r.splashMs);
    }
    // The median is index size/2, so with 7 runs it is the fourth smallest.
    std::sort(toReady.begin(), toReady.end());
    std::printf(
        "start to ready window, splash excluded: median %.1f ms, min %.1f ms, max %.1f ms\n",
        toReady[toReady.size() / 2], toReady.front(), toReady.back());
    return 0;
}
