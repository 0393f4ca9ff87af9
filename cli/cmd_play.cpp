// qirano-cli play FILE: plays a recording through the player engine without a
// window and prints each second of position and each GPS fix as it passes.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "cli.h"
#include "common/filehandle.h"
#include "zvex/zvexadap.h"
#include "zvex/zvexudat.h"

namespace qirano::cli {
namespace {

// Collects the engine's notifications for the command's own thread.
class QueueOwner : public PlayerOwner {
  public:
    // Only the message code is queued; the two pointer-sized arguments are dropped. The lock is
    // released before notify_one, so the woken waiter does not block at once on the mutex.
    void Notify(int message, intptr_t, intptr_t) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(message);
        }
        cv_.notify_one();
    }
    // The next notification, or 0 when none came within `limit`.
    int Next(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The predicate form copes with spurious wakeups and with messages queued before the wait
        // began. It returns false only when the limit passes with the queue still empty, so 0 is
        // the value Play reads as silence.
        if (!cv_.wait_for(lock, limit, [this] { return !queue_.empty(); })) return 0;
        int m = queue_.front();
        queue_.pop_front();
        return m;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<int> queue_;
};

// Formats whole seconds as minutes:seconds without folding minutes into hours, so 3725 gives
// "62:05". Negative input prints as "00:00".
std::string Clock(int seconds) {
    char buf[32];
    if (seconds < 0) seconds = 0;
    std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
    return buf;
}

int Play(const std::string& path, double idleSeconds) {
    // Opening is only a readability check made before the engine is set up; the handle is a
    // temporary that ends with this statement.
    if (!StdioFile(std::fopen(path.c_str(), "rb"))) return Fail(path + ": cannot open the file");
    QueueOwner owner;
    PlayerEngine engine(&owner);
    engine.PlaceVideo(0, 18, 75, 640, 480);
    engine.Idle();
    std::string library = DefaultPlayerLibraryPath();
    int opened = engine.OpenLibrary(library.c_str());
    engine.Idle();
    engine.Idle();
    if (opened != kOpenLoaded)
        return Fail("cannot load the player library " + library + " (result " +
                    std::to_string(opened) + ")");
    // Both flags are stored before Load, so the load sees them.
    engine.containerMode.store(0);
    engine.pausedFlag.store(0);

    // Each known refusal code gets its own message. Any other code except kLoadOk is reported with
    // its number.
    int loaded = engine.Load(path.c_str(), "");
    engine.Idle();
    if (loaded == kLoadNotRecording)
        return Fail(path + ": not a recording (it does not start with an ftyp box)");
    if (loaded == kLoadNameTooLong)
        return Fail(path + ": the name is longer than the player takes (255 bytes)");
    if (loaded == kLoadNameRefused)
        return Fail(path + ": the name holds a character the player cannot take");
    if (loaded != kLoadOk)
        return Fail(path + ": the player did not start (result " + std::to_string(loaded) + ")");

    // Starting at -1 makes the first position report print, even at second 0.
    int lastSecond = -1;
    bool hadFix = false;
    // The raw fix is kept so that only fixes whose bytes changed are printed. hadFix stops a first
    // fix that equals the zero-filled array from being hidden.
    std::array<uint8_t, 28> lastFix{};
    // 10.0 seconds gives 10000 ms and 0.5 gives 500; anything under a millisecond is truncated.
    auto limit = std::chrono::milliseconds(static_cast<int>(idleSeconds * 1000));
    for (;;) {
        int message = owner.Next(limit);
        // A 0 means Next waited the whole limit without a message. The engine is shut down on this
        // exit as on the normal one, and the seconds are printed truncated, so 0.5 shows as "0 s".
        if (message == 0) {
            engine.Shutdown();
            return Fail(path + ": the player reported nothing for " +
                        std::to_string(static_cast<int>(idleSeconds)) + " s");
        }
        if (message == UM_PLAYBACK_ENDED) {
            std::printf("end %s\n", path.c_str());
            std::fflush(stdout);
            break;
        }
        // Every message other than these two is skipped, and only position changes read the
        // engine's readings.
        if (message != UM_POSITION_CHANGED) continue;
        PlayerReadings r = engine.Readings();
        // Several position notifications within the same whole second print a single line.
        if (r.currentSecond != lastSecond) {
            lastSecond = r.currentSecond;
            std::printf("position %s / %s frame %u\n", Clock(r.currentSecond).c_str(),
                        Clock(engine.lengthWholeSeconds.load()).c_str(), r.frameIndex);
        }
        // A fix prints when one is found, it is not flagged absent, and it is either the first or
        // differs from the last one printed.
        if (r.gpsFound && !r.noGpsNow && (!hadFix || r.gpsCurrent != lastFix)) {
            hadFix = true;
            lastFix = r.gpsCurrent;
            GpsFields f = DecodeGpsData(r.gpsCurrent.data());
            // Only the value 1 selects S or W; every other value prints N or E.
            char ns = f.latitudeHemisphere == 1 ? 'S' : 'N';
            char ew = f.longitudeHemisphere == 1 ? 'W' : 'E';
            // The clamp keeps %03d at three digits. NaN or infinity print as 000.
            int speed =
                std::isfinite(f.speed) ? static_cast<int>(std::clamp(f.speed, 0.0f, 999.0f)) : 0;
            std::printf("gps frame %u %3.5f%c %3.5f%c heading %.1f speed %03d\n", r.frameIndex,
                        f.latitude, ns, f.longitude, ew, f.heading, speed);
        }
        // Flushing after every message makes the lines appear as they happen when output is piped.
        std::fflush(stdout);
    }
    engine.Shutdown();
    return 0;
}

// The registrar runs later, from Run, and the callback runs later still, during parse. The
// shared_ptrs keep the option storage alive after this lambda returns, and exitCode refers to
// Run's local variable, which outlives parse.
Registration reg([](CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand("play",
                                   "Play a recording headless and print its positions "
                                   "and GPS fixes as they pass");
    auto path = std::make_shared<std::string>();
    auto idle = std::make_shared<double>(10.0);
    cmd->add_option("FILE", *path, "the recording")->required();
    cmd->add_option("--idle-timeout", *idle, "give up after this many seconds without a report")
        ->check(CLI::Range(0.5, 3600.0));
    cmd->callback([path, idle, &exitCode] { exitCode = Play(*path, *idle); });
});

}  // namespace
}  // namespace qirano::cli
