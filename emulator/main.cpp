// qirano-camera-emu: the emulated camera as a program, for the demo and for
// trying the viewer without a camera. It serves the recordings of a folder
// on a Unix socket until it is interrupted.

#include "emulator/server.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Parses the options, sets the camera up, serves until SIGINT or SIGTERM, then stops it. Returns 0
// after a signal, 1 when the storage or the socket fails, and 2 for a malformed --fault.
int Run(int argc, char** argv) {
    using namespace qirano::emu;
    CameraConfig config;
    std::string storage, socketPath;
    std::vector<std::string> faults;
    // flipEvery 0 means no flip pattern is set; flipBits only matters once flipEvery is nonzero.
    uint32_t flipEvery = 0, flipBits = 1;
    bool recording = false;
    int64_t clockSkew = 0;
    bool verbose = false;

    CLI::App app{"Emulated Qirano camera on a Unix socket (QIRANO_CAMERA=unix:PATH)"};
    app.set_version_flag("--version", QIRANO_VERSION);
    app.add_option("--storage", storage,
                   "folder of recordings: subfolders continuous/event/manual, or files "
                   "named inf_/pak_/evt_/moe_/imp_/man_")
        ->required();
    app.add_option("--socket", socketPath, "socket path to listen on")->required();
    app.add_option("--version-text", config.versionText, "the camera's version answer");
    app.add_option("--memory-mb", config.memorySizeMB, "storage size in MB (1998, 4046)");
    app.add_option("--reset-ms", config.resetMs, "how long a firmware update keeps it away");
    app.add_option("--side-records", config.sideRecordsPerChunk,
                   "parity records in one side-data reply");
    app.add_option("--test-clip", config.testClipPath,
                   "file served as the 0x120 test recording (default: the shortest continuous "
                   "recording file of the storage)");
    app.add_flag("--recording", recording, "start in the recording state");
    app.add_option("--clock-skew", clockSkew,
                   "seconds the clock runs ahead (negative: behind) of every time set");
    app.add_flag("-v,--verbose", verbose,
                 "print every command received, and at the end the host's protocol errors");
    app.add_option("--flip-every", flipEvery, "flip bits in one sector of every N");
    app.add_option("--flip-bits", flipBits,
                   "bits flipped in such a sector (over 8: uncorrectable)");
    app.add_option("--fault", faults,
                   "inject a fault: KIND[,cmd=C][,part=header|payload|tag|chunk|write]"
                   "[,index=I|any][,value=V][,times=T][,skip=S]; KIND is drop, short, late "
                   "(value < 0: later than any timeout), code, status, length, unplug, "
                   "short-write, write-error, side-records or extra");
    // On a parse error, --help or --version this returns from Run with CLI11's exit code before
    // anything else is set up.
    CLI11_PARSE(app, argc, argv);

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Threads inherit this mask, so threads started later do not take these signals and sigwait
    // below receives them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    CameraServer camera(config);
    // A negative count means the folder could not be read; zero recordings is still served.
    int loaded = camera.LoadStorage(storage);
    if (loaded < 0) {
        std::fprintf(stderr, "qirano-camera-emu: cannot read storage folder %s\n", storage.c_str());
        return 1;
    }
    // Faults are added before Start, so even the first command the host sends can hit them; a
    // malformed one ends the program before the socket is opened.
    for (const std::string& text : faults) {
        Fault f;
        std::string error;
        if (!ParseFault(text, f, error)) {
            std::fprintf(stderr, "qirano-camera-emu: --fault %s: %s\n", text.c_str(),
                         error.c_str());
            return 2;
        }
        camera.AddFault(f);
    }
    if (flipEvery) camera.SetFlipPattern(flipEvery, flipBits);
    if (recording) camera.SetRecordState(kStateRecording);
    camera.SetClockSkew(clockSkew);
    if (verbose)
        camera.SetCommandListener([](const ReceivedCommand& c) {
            std::fprintf(stderr, "command 0x%X param1 0x%X param2 %u\n", c.code, c.param1,
                         c.param2);
        });
    // Nonzero means the socket could not be opened for listening.
    if (camera.Start(socketPath) != 0) {
        std::fprintf(stderr, "qirano-camera-emu: cannot listen on %s\n", socketPath.c_str());
        return 1;
    }
    // The flush makes this line visible at once to a parent reading stdout through a pipe, where
    // it would otherwise stay in the buffer.
    std::printf("qirano-camera-emu: %d recordings, listening on %s\n", loaded, socketPath.c_str());
    std::fflush(stdout);
    int sig = 0;
    // The signal number is not used; either signal ends the run the same way.
    sigwait(&set, &sig);
    camera.Stop();
    if (verbose)
        for (const std::string& e : camera.ProtocolErrors())
            std::fprintf(stderr, "protocol error: %s\n", e.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qirano-camera-emu: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "qirano-camera-emu: unexpected failure\n");
    }
    return 1;
}
