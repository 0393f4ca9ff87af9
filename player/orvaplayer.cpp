// liborvaplayer: the player library over libmpv. Tarnel runs one player on the
// caller's thread; a render thread draws every frame into memory with libmpv's
// software renderer; all reports except the rectangle query come from the
// Tarnel thread, which also runs every command line.

#include "player/orvaplayer.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// These sizes are used when the engine's rectangle query leaves a width or height at zero.
constexpr uint16_t kDefaultWidth = 640;
constexpr uint16_t kDefaultHeight = 480;
// Upper bound for each side of a drawn surface and for the stream size that is reported.
constexpr uint32_t kMaxSide = 8192;

// A 64-byte aligned picture buffer (libmpv's fast path wants that alignment).
struct Surface {
    // The deleter calls free, because the buffer comes from aligned_alloc.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data;
    uint32_t width = 0, height = 0, stride = 0;

    // The buffer is kept when the size is unchanged. The stride is rounded up to a multiple of 64:
    // w = 641 gives 2564, then 2624. A zero size still allocates 64 bytes. On failure the old
    // buffer and sizes stay as they were.
    bool Resize(uint32_t w, uint32_t h) {
        if (data && w == width && h == height) return true;
        uint32_t s = (w * 4 + 63) / 64 * 64;
        size_t bytes = static_cast<size_t>(s) * h;
        auto* p = static_cast<uint8_t*>(std::aligned_alloc(64, bytes ? bytes : 64));
        if (!p) return false;
        std::memset(p, 0, bytes);
        data.reset(p);
        width = w;
        height = h;
        stride = s;
        return true;
    }
};

// Process-wide state shared by the exported functions, the Tarnel thread, the render thread and
// libmpv's wakeup callback.
struct Library {
    std::atomic<void*> instance{nullptr};
    std::atomic<OrvaReportFn> callback{nullptr};
    std::atomic<bool> running{false};
    // Its address is handed to the engine. The engine sets it to 1 to stop the loop in Run.
    int quitFlag = 0;  // written by the engine through report 21, atomically

    std::mutex mutex;  // lines, wake, the running player's flags
    std::condition_variable wake;
    bool woken = false;
    // Tarnel sets this while a player exists; cmd_direct drops lines when it is false.
    bool accepting = false;  // a player runs and takes lines
    std::deque<std::string> lines;
};

Library g;

// Callback and instance are loaded on every call, so setW and setInst take effect at once. With no
// callback the report is dropped.
void Report(int code, void* argument) {
    OrvaReportFn fn = g.callback.load();
    if (fn) fn(g.instance.load(), argument, code);
}

// The engine writes its answer into value. If there is no callback, or the engine leaves value
// alone, the fallback comes back.
int QueryInt(int code, int fallback) {
    int value = fallback;
    Report(code, &value);
    return value;
}

// The flag is set under the lock so the predicate wait in Run cannot miss it; the notify follows
// after the lock is released.
void Wake() {
    {
        std::lock_guard lock(g.mutex);
        g.woken = true;
    }
    g.wake.notify_one();
}

bool QuitRequested() {
    return __atomic_load_n(&g.quitFlag, __ATOMIC_SEQ_CST) == 1;
}

// Reads the two double-quoted names of "zvex_loadfile". Names cannot hold a
// double quote; the engine refuses such names.
bool ParseQuoted(std::string_view rest, std::string& first, std::string& second) {
    // Takes the text between the next two quotes and drops everything through the closing one. For
    // ` "a.mp4" "b"`, first is a.mp4 and second is b. It fails if fewer than four quotes remain.
    auto take = [&rest](std::string& out) {
        size_t open = rest.find('"');
        if (open == std::string_view::npos) return false;
        size_t close = rest.find('"', open + 1);
        if (close == std::string_view::npos) return false;
        out.assign(rest.substr(open + 1, close - open - 1));
        rest.remove_prefix(close + 1);
        return true;
    };
    return take(first) && take(second);
}

// Splits on spaces and tabs; runs of separators yield no empty words. For "seek  5\t2" the words
// are seek, 5 and 2.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The whole word must be a number: "5x" fails, and so does a leading '+', which from_chars does
// not accept.
bool ParseNumber(std::string_view text, double& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Shortest text that reads back as the same double; "0" if conversion fails.
std::string NumberText(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Owns the libmpv handle, its software render context and the render thread. Tarnel calls Create,
// then Run, then Destroy. The destructor calls Destroy again, which then finds nothing left to
// free.
class Player {
  public:
    ~Player() { Destroy(); }

    // A false return can leave a handle or context behind, and Destroy frees it.
    bool Create() {
        // libmpv refuses to start unless numbers are read and written with a
        // point. Desktop locales (ko_KR, de_DE) change that, and every host
        // that loads us may have called setlocale(LC_ALL, ""): Qt does.
        std::setlocale(LC_NUMERIC, "C");
        mpv_ = mpv_create();
        if (!mpv_) return false;
        const char* ao = std::getenv("ORVAPLAYER_AO");
        // An empty ORVAPLAYER_AO counts as unset and gets the default output list.
        SetOption("ao", ao && *ao ? ao : "pipewire,pulse,alsa,null");
        SetOption("vo", "libmpv");
        SetOption("idle", "yes");
        SetOption("keep-open", "no");
        SetOption("terminal", "no");
        SetOption("config", "no");
        SetOption("load-scripts", "no");
        SetOption("ytdl", "no");
        SetOption("osc", "no");
        SetOption("osd-level", "0");
        SetOption("input-default-bindings", "no");
        SetOption("input-vo-keyboard", "no");
        SetOption("hwdec", "no");
        SetOption("audio-display", "no");
        SetOption("sub-auto", "no");
        SetOption("hr-seek", "yes");
        // Frames are drawn at the source size: the unscaled swscale path turns
        // YUV into BGRX at a fraction of the cost of zimg's exact conversion.
        SetOption("sws-allow-zimg", "no");
        SetOption("sws-fast", "yes");
        // Every option above is set before initialization.
        if (mpv_initialize(mpv_) < 0) return false;

        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&render_, mpv_, params) < 0) {
            render_ = nullptr;
            return false;
        }
        // Both callbacks are installed before the render thread starts, so no update can be
        // missed.
        mpv_render_context_set_update_callback(render_, &Player::OnRenderUpdate, this);
        mpv_set_wakeup_callback(mpv_, &Player::OnWakeup, nullptr);
        // The thread starts last, once render_ is valid.
        renderThread_ = std::thread([this] { RenderLoop(); });
        return true;
    }

    // The engine receives the window token's address and READY before any file loads. Each pass
    // then waits, checks the quit flag, runs queued lines, drains libmpv events and reports the
    // newest frame.
    void Run(const char* firstName) {
        Report(ORVA_REPORT_VIDEO_WINDOW, &surfaceToken_);
        Report(ORVA_REPORT_READY, nullptr);
        if (firstName && *firstName) LoadFile(firstName);
        while (!quit_) {
            {
                std::unique_lock lock(g.mutex);
                // The 100 ms bound means the quit flag is read at least that often, even with no
                // wakeups.
                g.wake.wait_for(lock, std::chrono::milliseconds(100), [] { return g.woken; });
                // Cleared whether the wait was woken or timed out.
                g.woken = false;
            }
            if (QuitRequested()) break;
            RunLines();
            if (quit_) break;
            DrainEvents();
            ReportFrame();
        }
        Report(ORVA_REPORT_STOPPED, nullptr);
    }

    // The render thread is stopped before the context it renders with is freed, and the render
    // context is freed before the handle it was created from.
    void Destroy() {
        if (renderThread_.joinable()) {
            {
                std::lock_guard lock(renderMutex_);
                renderStop_ = true;
            }
            renderCv_.notify_one();
            renderThread_.join();
        }
        if (render_) {
            mpv_render_context_free(render_);
            render_ = nullptr;
        }
        if (mpv_) {
            mpv_terminate_destroy(mpv_);
            mpv_ = nullptr;
        }
    }

  private:
    void SetOption(const char* name, const char* value) {
        mpv_set_option_string(mpv_, name, value);
    }

    // libmpv calls this from its own threads; it only wakes the Tarnel loop.
    static void OnWakeup(void*) { Wake(); }

    // Called by libmpv when a redraw may be needed; it only flags the render thread.
    static void OnRenderUpdate(void* self) {
        auto* p = static_cast<Player*>(self);
        {
            std::lock_guard lock(p->renderMutex_);
            p->renderPending_ = true;
        }
        p->renderCv_.notify_one();
    }

    // Draws each new frame into the back surface at the engine's rectangle
    // size, then swaps it to the front for the Tarnel thread to report.
    void RenderLoop() {
        // The back surface belongs to this thread; swapping with front_ makes the two buffers
        // alternate.
        Surface back;
        for (;;) {
            {
                std::unique_lock lock(renderMutex_);
                renderCv_.wait(lock, [this] { return renderPending_ || renderStop_; });
                // Stop wins over a pending update.
                if (renderStop_) return;
                renderPending_ = false;
            }
            uint64_t flags = mpv_render_context_update(render_);
            // Updates that bring no new frame are not drawn.
            if (!(flags & MPV_RENDER_UPDATE_FRAME)) continue;
            OrvaRect rects[2] = {};
            // Unlike every other report, this query runs on the render thread. Only the first
            // rectangle is used, and the zeroed array yields 640x480 if the engine fills nothing.
            Report(ORVA_QUERY_VIDEO_RECTS, rects);
            uint32_t w = rects[0].width ? rects[0].width : kDefaultWidth;
            uint32_t h = rects[0].height ? rects[0].height : kDefaultHeight;
            w = std::min(w, kMaxSide);
            h = std::min(h, kMaxSide);
            // On allocation failure this frame is skipped, and the next update tries again.
            if (!back.Resize(w, h)) continue;
            int size[2] = {static_cast<int>(w), static_cast<int>(h)};
            // A size_t copy, since the stride parameter is read through a size_t pointer.
            size_t stride = back.stride;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                         {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                                         {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                         {MPV_RENDER_PARAM_SW_POINTER, back.data.get()},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            if (mpv_render_context_render(render_, params) < 0) continue;
            {
                std::lock_guard lock(frontMutex_);
                // Swapping under frontMutex_ and bumping the serial tells ReportFrame that a new
                // frame is ready.
                std::swap(front_, back);
                ++frameSerial_;
            }
            Wake();
        }
    }

    // Lines are popped one at a time, and each runs after the lock is released, so cmd_direct can
    // keep queuing meanwhile. After quit, the remaining lines stay queued until Tarnel clears
    // them.
    void RunLines() {
        for (;;) {
            std::string line;
            {
                std::lock_guard lock(g.mutex);
                if (g.lines.empty()) return;
                line = std::move(g.lines.front());
                g.lines.pop_front();
            }
            Execute(line);
            if (quit_) return;
        }
    }

    // mpv_command needs a null-terminated array.
    void Command(std::initializer_list<const char*> args) {
        std::vector<const char*> argv(args);
        argv.push_back(nullptr);
        mpv_command(mpv_, argv.data());
    }

    // Lines that start with zvex_loadfile load only the first quoted name; 13 is that word's
    // length. Other lines are split into words with up to two optional numbers. An unknown
    // command, or one whose number is missing, does nothing.
    void Execute(const std::string& line) {
        std::string_view view(line);
        if (view.rfind("zvex_loadfile", 0) == 0) {
            std::string first, second;
            if (ParseQuoted(view.substr(13), first, second) && !first.empty())
                LoadFile(first.c_str());
            return;
        }
        auto words = Words(view);
        if (words.empty()) return;
        std::string_view cmd = words[0];
        double a = 0, b = 0;
        bool hasA = words.size() > 1 && ParseNumber(words[1], a);
        bool hasB = words.size() > 2 && ParseNumber(words[2], b);
        if (cmd == "quit") {
            quit_ = true;
        } else if (cmd == "pause") {
            Command({"cycle", "pause"});
        } else if (cmd == "frame_step") {
            Command({"frame-step"});
        } else if (cmd == "pt_step") {
            // Only one entry is ever queued: stepping past it ends the file.
            Command({"stop"});
        } else if (cmd == "seek" && hasA) {
            // As in MPlayer, a seek resumes playback; the engine pauses again
            // afterwards when it wants to stay paused.
            mpv_set_property_string(mpv_, "pause", "no");
            // The second number picks the mode: 1 is percent, 2 is absolute seconds, anything else
            // is relative. "seek 10 2" goes to 10 s.
            const char* how = "relative+exact";
            if (hasB && b == 1)
                how = "absolute-percent+exact";
            else if (hasB && b == 2)
                how = "absolute+exact";
            std::string value = NumberText(a);
            Command({"seek", value.c_str(), how});
        } else if ((cmd == "speed_incr" || cmd == "speed_mult" || cmd == "speed_set") && hasA) {
            // If the speed cannot be read, 1 is assumed. From 1.5, speed_mult 2 gives 3; results
            // are kept within 0.01 to 100.
            double speed = 1;
            mpv_get_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed);
            if (cmd == "speed_incr")
                speed += a;
            else if (cmd == "speed_mult")
                speed *= a;
            else
                speed = a;
            speed = std::clamp(speed, 0.01, 100.0);
            mpv_set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed);
        } else if (cmd == "volume" && hasA) {
            double volume = a;
            // A nonzero second number sets the volume outright; otherwise the first is added to
            // the current volume, taken as 100 when it cannot be read. From 80, "volume -10" gives
            // 70; "volume 150 1" is clamped to 100.
            if (!(hasB && b != 0)) {
                double now = 100;
                mpv_get_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &now);
                volume = now + a;
            }
            volume = std::clamp(volume, 0.0, 100.0);
            mpv_set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &volume);
        } else if (cmd == "get_time_length") {
            double length = 0;
            mpv_get_property(mpv_, "duration", MPV_FORMAT_DOUBLE, &length);
            // A duration that cannot be read is reported as 0 seconds.
            float seconds = static_cast<float>(length);
            Report(ORVA_REPORT_LENGTH, &seconds);
        }
    }

    void LoadFile(const char* name) {
        // The engine's answers apply to each file: its volume and whether the
        // camera recorded sound.
        double volume = std::clamp(QueryInt(ORVA_QUERY_VOLUME, 100), 0, 100);
        mpv_set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &volume);
        mpv_set_property_string(mpv_, "aid", QueryInt(ORVA_QUERY_AUDIO_ENABLED, 1) ? "auto" : "no");
        mpv_set_property_string(mpv_, "pause", "no");
        // Set until START_FILE arrives, so DrainEvents can tell a replaced file from one that
        // ended.
        loadPending_ = true;
        // Only local files: a relative name such as "http://host/x" or
        // "av://lavfi:..." must not reach a network or filter protocol.
        std::string path = name[0] == '/' ? std::string(name) : "./" + std::string(name);
        Command({"loadfile", path.c_str(), "replace"});
    }

    void DrainEvents() {
        for (;;) {
            // A zero timeout never blocks; the loop ends at the first empty event.
            mpv_event* ev = mpv_wait_event(mpv_, 0);
            if (ev->event_id == MPV_EVENT_NONE) return;
            switch (ev->event_id) {
                case MPV_EVENT_START_FILE:
                    loadPending_ = false;
                    break;
                case MPV_EVENT_FILE_LOADED:
                    FileOpened();
                    break;
                case MPV_EVENT_END_FILE: {
                    auto* end = static_cast<mpv_event_end_file*>(ev->data);
                    // A file replaced by the next load ends without a report:
                    // the engine is already loading that next file.
                    bool replaced = end && end->reason == MPV_END_FILE_REASON_STOP && loadPending_;
                    fileOpen_ = false;
                    if (!replaced) Report(ORVA_REPORT_END_OF_FILE, nullptr);
                    break;
                }
                case MPV_EVENT_SHUTDOWN:
                    quit_ = true;
                    return;
                default:
                    break;
            }
        }
    }

    // Counts and sizes outside their ranges are reported as 0. The serial is marked as reported,
    // so a frame drawn before this point is not sent for the new file. STREAM comes before
    // FILE_OPEN.
    void FileOpened() {
        OrvaStream stream{};
        int64_t count = 0, width = 0, height = 0;
        double fps = 0;
        mpv_get_property(mpv_, "estimated-frame-count", MPV_FORMAT_INT64, &count);
        mpv_get_property(mpv_, "container-fps", MPV_FORMAT_DOUBLE, &fps);
        mpv_get_property(mpv_, "width", MPV_FORMAT_INT64, &width);
        mpv_get_property(mpv_, "height", MPV_FORMAT_INT64, &height);
        stream.frameCount = count > 0 && count <= UINT32_MAX ? static_cast<uint32_t>(count) : 0;
        stream.framesPerSecond = static_cast<float>(fps);
        stream.width = width > 0 && width <= kMaxSide ? static_cast<uint32_t>(width) : 0;
        stream.height = height > 0 && height <= kMaxSide ? static_cast<uint32_t>(height) : 0;
        fileOpen_ = true;
        reportedSerial_ = frameSerialSeen();
        Report(ORVA_REPORT_STREAM, &stream);
        Report(ORVA_REPORT_FILE_OPEN, nullptr);
    }

    uint64_t frameSerialSeen() {
        std::lock_guard lock(frontMutex_);
        return frameSerial_;
    }

    // Reports the newest rendered frame once, with the position it shows.
    void ReportFrame() {
        // No frame is reported between an end of file and the next open.
        if (!fileOpen_) return;
        {
            std::lock_guard lock(frontMutex_);
            if (frameSerial_ == reportedSerial_) return;
        }
        double pos = 0;
        int64_t index = 0;
        // When there is no time position, the frame is marked seen without a report.
        if (mpv_get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &pos) < 0) {
            // A frame without a position is the blank one after the file ended.
            std::lock_guard lock(frontMutex_);
            reportedSerial_ = frameSerial_;
            return;
        }
        mpv_get_property(mpv_, "estimated-frame-number", MPV_FORMAT_INT64, &index);
        // Negative or oversized frame numbers are sent as 0.
        uint32_t frame = index > 0 && index <= UINT32_MAX ? static_cast<uint32_t>(index) : 0;
        // The report's argument carries the frame number itself, not an address.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        Report(ORVA_REPORT_FRAME_INDEX, reinterpret_cast<void*>(static_cast<uintptr_t>(frame)));
        // The lock stays held through the POSITION report, so the render thread cannot swap front_
        // while the engine reads the picture.
        std::lock_guard lock(frontMutex_);
        reportedSerial_ = frameSerial_;
        OrvaPosition record{};
        // Negative positions are reported as 0.
        record.positionSeconds = static_cast<float>(pos < 0 ? 0 : pos);
        record.pictureData = front_.data.get();
        record.width = front_.width;
        record.height = front_.height;
        record.stride = front_.stride;
        // Whole buffer size including row padding: 640x480 gives 2560 * 480 = 1228800 bytes.
        record.pictureSize = front_.stride * front_.height;
        Report(ORVA_REPORT_POSITION, &record);
    }

    mpv_handle* mpv_ = nullptr;
    mpv_render_context* render_ = nullptr;
    int surfaceToken_ = 0;  // its address stands for the video window
    bool quit_ = false;
    // True from LoadFile until libmpv starts the new file.
    bool loadPending_ = false;
    bool fileOpen_ = false;

    std::thread renderThread_;
    std::mutex renderMutex_;
    std::condition_variable renderCv_;
    bool renderPending_ = false;
    bool renderStop_ = false;

    std::mutex frontMutex_;  // front_ and frameSerial_
    Surface front_;
    uint64_t frameSerial_ = 0;
    // The last serial reported, or skipped, on the Tarnel thread; it is compared with
    // frameSerial_.
    uint64_t reportedSerial_ = 0;
};

}  // namespace

extern "C" {

// Every report passes this value as its first argument.
ORVA_EXPORT void setInst(void* instance) {
    g.instance.store(instance);
}

// A null callback silences every report and query; queries then return their fallbacks.
ORVA_EXPORT void setW(OrvaReportFn callback) {
    g.callback.store(callback);
}

// The line is copied into the queue. Lines sent before Tarnel starts or after it stops accepting
// are dropped.
ORVA_EXPORT void cmd_direct(const char* line) {
    if (!line) return;
    {
        std::lock_guard lock(g.mutex);
        if (!g.accepting) return;  // no player runs: nothing would ever read the line
        g.lines.emplace_back(line);
        g.woken = true;
    }
    g.wake.notify_one();
}

// argv[5] is the first file when at least six arguments are given. The quit flag and queue are
// reset before any report. INITIAL and the quit flag's address go out before the player is
// created.
ORVA_EXPORT int Tarnel(int argc, char** argv) {
    // A second call while one runs returns -1 and leaves the running player untouched.
    if (g.running.exchange(true)) return -1;  // one player per library
    const char* firstName = argc >= 6 && argv ? argv[5] : nullptr;
    __atomic_store_n(&g.quitFlag, 0, __ATOMIC_SEQ_CST);
    {
        std::lock_guard lock(g.mutex);
        g.lines.clear();
        g.woken = false;
        g.accepting = true;
    }
    Report(ORVA_REPORT_INITIAL, nullptr);
    Report(ORVA_REPORT_QUIT_FLAG, &g.quitFlag);
    int result = 0;
    {
        Player player;
        if (player.Create()) {
            player.Run(firstName);
        } else {
            // Back to the initial state, so the next Load tries again.
            std::fprintf(stderr,
                         "liborvaplayer: the player core did not start (libmpv needs the "
                         "numeric locale \"C\")\n");
            // INITIAL is sent again after a failed start, and the call returns 1.
            Report(ORVA_REPORT_INITIAL, nullptr);
            result = 1;
        }
        {
            std::lock_guard lock(g.mutex);
            // Acceptance stops before teardown, so lines sent during Destroy are dropped rather
            // than left for the next run.
            g.accepting = false;
            g.lines.clear();
        }
        // Destroy runs here, before the destructor, which then finds nothing left to free.
        player.Destroy();
    }
    // Cleared last, so another Tarnel call can start only after teardown has finished.
    g.running.store(false);
    return result;
}

}  // extern "C"
