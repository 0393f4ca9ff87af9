// A player library that plays nothing: it records what the engine sends and
// makes the reports a test asks for, from its own player thread, the way the
// real library does.

#include "scripted_player.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "player/orvaplayer.h"

#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;
    std::vector<std::string> taken;  // lines that reached a player inside the library
    std::vector<std::string> args;
    std::deque<std::function<void()>> posts;
    uint64_t postedCount = 0;
    uint64_t doneCount = 0;
    bool running = false;
    bool quitLine = false;
    std::atomic<void*> instance{nullptr};
    std::atomic<OrvaReportFn> callback{nullptr};
    int quitFlag = 0;
    int surface = 0;
    std::atomic<bool> failNextStart{false};
    bool holdNextStart = false;  // the next Tarnel waits at its entry
    bool held = false;
    int stickAt = 0;  // where the player stops answering (ScriptedStick)
    bool stuck = false;
};

State s;

// Holds the player thread while the test wants it stuck at `where`.
void StayStuck(std::unique_lock<std::mutex>& lock, int where) {
    if (s.stickAt != where) return;
    s.stuck = true;
    s.cv.notify_all();
    s.cv.wait(lock, [where] { return s.stickAt != where; });
    s.stuck = false;
}

void Report(int code, void* argument) {
    if (OrvaReportFn fn = s.callback.load()) fn(s.instance.load(), argument, code);
}

int Copy(const std::string& from, char* out, int capacity) {
    if (!out || capacity <= 0) return -1;
    std::strncpy(out, from.c_str(), static_cast<size_t>(capacity) - 1);
    out[capacity - 1] = '\0';
    return static_cast<int>(from.size());
}

int Post(std::function<void()> job) {
    std::unique_lock lock(s.mutex);
    if (!s.running) return -1;
    s.posts.push_back(std::move(job));
    uint64_t ticket = ++s.postedCount;
    s.cv.notify_all();
    s.cv.wait(lock, [ticket] { return s.doneCount >= ticket || !s.running; });
    return s.doneCount >= ticket ? 0 : -1;
}

}  // namespace

SCRIPTED_EXPORT void setInst(void* instance) {
    s.instance.store(instance);
}
SCRIPTED_EXPORT void setW(OrvaReportFn callback) {
    s.callback.store(callback);
}

SCRIPTED_EXPORT void cmd_direct(const char* line) {
    std::lock_guard lock(s.mutex);
    s.lines.emplace_back(line ? line : "");
    // As the real library, only a player that has entered takes lines.
    if (s.running) s.taken.emplace_back(line ? line : "");
    if (line && std::strcmp(line, "quit") == 0) s.quitLine = true;
    s.cv.notify_all();
}

SCRIPTED_EXPORT int Tarnel(int argc, char** argv) {
    if (s.failNextStart.exchange(false)) {
        // As the real library does when its core cannot start.
        Report(ORVA_REPORT_INITIAL, nullptr);
        return 1;
    }
    {
        // A thread that has been started but has not yet reached the player.
        std::unique_lock lock(s.mutex);
        if (s.holdNextStart) {
            s.held = true;
            s.cv.notify_all();
            s.cv.wait(lock, [] { return !s.holdNextStart; });
            s.held = false;
        }
    }
    {
        std::lock_guard lock(s.mutex);
        s.args.clear();
        for (int i = 0; i < argc; ++i)
            s.args.emplace_back(argv[i] ? argv[i] : "(null)");
        s.running = true;
        s.quitLine = false;
    }
    __atomic_store_n(&s.quitFlag, 0, __ATOMIC_SEQ_CST);
    Report(ORVA_REPORT_INITIAL, nullptr);
    Report(ORVA_REPORT_QUIT_FLAG, &s.quitFlag);
    {
        // The core's start-up, between entering and being ready.
        std::unique_lock lock(s.mutex);
        StayStuck(lock, kStuckStarting);
    }
    Report(ORVA_REPORT_VIDEO_WINDOW, &s.surface);
    Report(ORVA_REPORT_READY, nullptr);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(s.mutex);
            StayStuck(lock, kStuckInCore);
            s.cv.wait_for(lock, std::chrono::milliseconds(2),
                          [] { return !s.posts.empty() || s.quitLine || s.stickAt != 0; });
            StayStuck(lock, kStuckInCore);
            if (s.quitLine || __atomic_load_n(&s.quitFlag, __ATOMIC_SEQ_CST) == 1) break;
            if (s.posts.empty()) continue;
            job = std::move(s.posts.front());
            s.posts.pop_front();
        }
        job();
        std::lock_guard lock(s.mutex);
        ++s.doneCount;
        s.cv.notify_all();
    }
    Report(ORVA_REPORT_STOPPED, nullptr);
    std::unique_lock lock(s.mutex);
    StayStuck(lock, kStuckAfterStop);
    s.running = false;
    s.doneCount = s.postedCount;  // jobs left behind are dropped
    s.posts.clear();
    s.cv.notify_all();
    return 0;
}

// The next Tarnel fails at once, the way a player whose core cannot start does.
SCRIPTED_EXPORT void scripted_fail_next_start() {
    s.failNextStart.store(true);
}

SCRIPTED_EXPORT void scripted_hold_next_start() {
    std::lock_guard lock(s.mutex);
    s.holdNextStart = true;
}

SCRIPTED_EXPORT int scripted_start_held() {
    std::lock_guard lock(s.mutex);
    return s.held ? 1 : 0;
}

SCRIPTED_EXPORT void scripted_release_start() {
    std::lock_guard lock(s.mutex);
    s.holdNextStart = false;
    s.cv.notify_all();
}

// Ends the running player as a "quit" line would; for a test that must not
// leave a thread behind when the engine failed to end it.
SCRIPTED_EXPORT void scripted_force_quit() {
    std::lock_guard lock(s.mutex);
    s.quitLine = true;
    s.cv.notify_all();
}

SCRIPTED_EXPORT void scripted_stick(int where) {
    std::lock_guard lock(s.mutex);
    s.stickAt = where;
    s.cv.notify_all();
}

SCRIPTED_EXPORT int scripted_stuck() {
    std::lock_guard lock(s.mutex);
    return s.stuck ? 1 : 0;
}

SCRIPTED_EXPORT void scripted_reset() {
    std::lock_guard lock(s.mutex);
    s.lines.clear();
    s.taken.clear();
    s.args.clear();
}

SCRIPTED_EXPORT int scripted_line_count() {
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.lines.size());
}

SCRIPTED_EXPORT int scripted_line(int index, char* out, int capacity) {
    std::lock_guard lock(s.mutex);
    if (index < 0 || index >= static_cast<int>(s.lines.size())) return -1;
    return Copy(s.lines[index], out, capacity);
}

SCRIPTED_EXPORT int scripted_taken_count() {
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.taken.size());
}

SCRIPTED_EXPORT int scripted_taken(int index, char* out, int capacity) {
    std::lock_guard lock(s.mutex);
    if (index < 0 || index >= static_cast<int>(s.taken.size())) return -1;
    return Copy(s.taken[index], out, capacity);
}

SCRIPTED_EXPORT int scripted_argc() {
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.args.size());
}

SCRIPTED_EXPORT int scripted_arg(int index, char* out, int capacity) {
    std::lock_guard lock(s.mutex);
    if (index < 0 || index >= static_cast<int>(s.args.size())) return -1;
    return Copy(s.args[index], out, capacity);
}

SCRIPTED_EXPORT int scripted_running() {
    std::lock_guard lock(s.mutex);
    return s.running ? 1 : 0;
}

SCRIPTED_EXPORT int scripted_post(int code, int* answer) {
    return Post([code, answer] {
        int value = -12345;
        Report(code, &value);
        if (answer) *answer = value;
    });
}

// Rectangle queries: the engine fills two OrvaRect entries.
SCRIPTED_EXPORT int scripted_post_rects(int code, OrvaRect* out) {
    return Post([code, out] {
        OrvaRect rects[2] = {};
        Report(code, rects);
        std::memcpy(out, rects, sizeof rects);
    });
}

SCRIPTED_EXPORT int scripted_post_event(int code) {
    return Post([code] { Report(code, nullptr); });
}

SCRIPTED_EXPORT int scripted_post_stream(uint32_t frameCount) {
    return Post([frameCount] {
        OrvaStream stream{frameCount, 30.0f, 640, 480};
        Report(ORVA_REPORT_STREAM, &stream);
    });
}

SCRIPTED_EXPORT int scripted_post_length(float seconds) {
    return Post([seconds] { Report(ORVA_REPORT_LENGTH, const_cast<float*>(&seconds)); });
}

// A frame whose pixel bytes all equal the frame index (low byte).
SCRIPTED_EXPORT int scripted_post_frame(uint32_t frameIndex, float seconds, uint32_t width,
                                        uint32_t height) {
    return Post([=] {
        Report(ORVA_REPORT_FRAME_INDEX, reinterpret_cast<void*>(uintptr_t{frameIndex}));
        uint32_t stride = width * 4 + 16;  // padded rows, as a real renderer may give
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height,
                                    static_cast<uint8_t>(frameIndex));
        OrvaPosition record{};
        record.positionSeconds = seconds;
        record.pictureData = pixels.data();
        record.width = width;
        record.height = height;
        record.stride = stride;
        record.pictureSize = stride * height;
        Report(ORVA_REPORT_POSITION, &record);
    });
}
