// The player engine against the scripted player library, loaded through the
// engine's own run-time loading path.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/orvaplayer.h"
#include "scripted_player.h"
#include "support/tempdir.h"
#include "udat_fixture.h"
#include "zvex/zvexadap.h"
#include "zvex/zvexq.h"
#include "zvex/zvexstate.h"
#include "zvex/zvexudat.h"

namespace qirano {

// Stages what the owner's operations cannot produce on their own: one state's
// operation while another is current, and entries of the transition queue.
class PlayerEngineProbe {
  public:
    // Returns the engine queue's own Push result: 0 when the entry is taken, 1 when four entries
    // already wait (see the queue test below).
    static int Push(PlayerEngine& e, const TransitionEntry& entry) { return e.queue_.Push(entry); }
    // Tests wait on this to know that the worker has removed every queued entry.
    static bool QueueEmpty(const PlayerEngine& e) { return e.queue_.Empty(); }
    // Calls Close on the state object whose StateId equals stateId, whichever state is current, so
    // a test can stage a Close that was dispatched to a state just before it was left. The lookup
    // result is dereferenced unchecked, so stateId must be 0, 1, 2, 3, 4 or 9.
    static int Close(PlayerEngine& e, int stateId) { return State(e, stateId)->Close(); }

  private:
    // Searches the six state objects in turn by their StateId and returns nullptr when none
    // matches.
    static PlayerState* State(PlayerEngine& e, int id) {
        for (PlayerState* s : {e.stat0.get(), e.stat1.get(), e.stat2.get(), e.stat3.get(),
                               e.stat4.get(), e.stat9.get()})
            if (s->StateId() == id) return s;
        return nullptr;
    }
};

namespace {

using namespace std::chrono_literals;

// Polls done about every millisecond and returns true as soon as it holds, or false once limit (5
// s by default) has passed without it.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One call the engine made to the owner; the defaulted == lets tests compare whole notifications.
struct Notification {
    int message;
    intptr_t wParam, lParam;
    bool operator==(const Notification&) const = default;
};

// Owner that keeps every notification in order under a mutex, since reports reach the engine from
// the player's side and from test threads while the test reads the list.
class RecordingOwner : public PlayerOwner {
  public:
    void Notify(int message, intptr_t wParam, intptr_t lParam) override {
        std::lock_guard lock(mutex_);
        list_.push_back({message, wParam, lParam});
    }
    // A fixed display of 3840 by 1080; the query test expects these values to come back from the
    // engine.
    void DisplaySize(int& widthSum, int& height) override {
        widthSum = 3840;
        height = 1080;
    }
    // Swaps the list out, so each call returns only what arrived since the previous Take; tests
    // also call it just to clear the list.
    std::vector<Notification> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(list_, {});
    }
    // Counts notifications with this message without clearing the list.
    int Count(int message) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& x : list_)
            n += x.message == message;
        return n;
    }

  private:
    std::mutex mutex_;
    std::vector<Notification> list_;
};

// The scripted library's control functions, from the same loaded library.
struct Script {
    // Result of dlopen in Open; it is never passed to dlclose here.
    void* handle = nullptr;
    void (*reset)() = nullptr;
    void (*failNextStart)() = nullptr;
    int (*lineCount)() = nullptr;
    int (*line)(int, char*, int) = nullptr;
    int (*takenCount)() = nullptr;
    int (*taken)(int, char*, int) = nullptr;
    int (*argc)() = nullptr;
    int (*arg)(int, char*, int) = nullptr;
    int (*running)() = nullptr;
    int (*post)(int, int*) = nullptr;
    int (*postEvent)(int) = nullptr;
    int (*postRects)(int, OrvaRect*) = nullptr;
    int (*postStream)(uint32_t) = nullptr;
    int (*postLength)(float) = nullptr;
    int (*postFrame)(uint32_t, float, uint32_t, uint32_t) = nullptr;
    void (*holdNextStart)() = nullptr;
    int (*startHeld)() = nullptr;
    void (*releaseStart)() = nullptr;
    void (*forceQuit)() = nullptr;
    void (*stick)(int) = nullptr;
    int (*stuck)() = nullptr;

    // Looks name up in the loaded library and casts it to the pointer's type. A failed ASSERT
    // returns only from Bind, so Open goes on and SetUp checks HasFatalFailure afterwards.
    template <typename F>
    void Bind(F& fn, const char* name) {
        fn = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(fn, nullptr) << name;
    }

    // dlopen of a path that is already loaded returns the same handle, so these functions see the
    // state of the player the engine runs. RTLD_NODELETE keeps that state alive across the
    // engine's own unloads, which tests that close and reload the library depend on.
    void Open() {
        handle = dlopen(SCRIPTED_PLAYER_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(handle, nullptr) << dlerror();
        Bind(reset, "scripted_reset");
        Bind(failNextStart, "scripted_fail_next_start");
        Bind(lineCount, "scripted_line_count");
        Bind(line, "scripted_line");
        Bind(takenCount, "scripted_taken_count");
        Bind(taken, "scripted_taken");
        Bind(argc, "scripted_argc");
        Bind(arg, "scripted_arg");
        Bind(running, "scripted_running");
        Bind(post, "scripted_post");
        Bind(postEvent, "scripted_post_event");
        Bind(postRects, "scripted_post_rects");
        Bind(postStream, "scripted_post_stream");
        Bind(postLength, "scripted_post_length");
        Bind(postFrame, "scripted_post_frame");
        Bind(holdNextStart, "scripted_hold_next_start");
        Bind(startHeld, "scripted_start_held");
        Bind(releaseStart, "scripted_release_start");
        Bind(forceQuit, "scripted_force_quit");
        Bind(stick, "scripted_stick");
        Bind(stuck, "scripted_stuck");
    }

    // Copies each recorded command line through a 1024-byte buffer and skips any index for which
    // line reports a negative result.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        char buf[1024];
        for (int i = 0, n = lineCount(); i < n; ++i)
            if (line(i, buf, sizeof buf) >= 0) out.emplace_back(buf);
        return out;
    }
    // Same collection for the list behind takenCount and taken; the start test below reads it to
    // see which load line the player took.
    std::vector<std::string> Taken() const {
        std::vector<std::string> out;
        char buf[1024];
        for (int i = 0, n = takenCount(); i < n; ++i)
            if (taken(i, buf, sizeof buf) >= 0) out.emplace_back(buf);
        return out;
    }
    // The argument vector of the last started player; later tests read the file name at index 5.
    std::vector<std::string> Args() const {
        std::vector<std::string> out;
        char buf[1024];
        for (int i = 0, n = argc(); i < n; ++i)
            if (arg(i, buf, sizeof buf) >= 0) out.emplace_back(buf);
        return out;
    }
};

// Each test gets a freshly reset script, a recording owner, a temporary directory and a new engine
// bound to that owner.
class EngineTest : public ::testing::Test {
  protected:
    // Returns before reset when a symbol failed to bind, so no null function pointer is called.
    // The library stays loaded between tests, so reset must come before the engine is made.
    void SetUp() override {
        script.Open();
        if (HasFatalFailure()) return;
        script.reset();
        engine = std::make_unique<PlayerEngine>(&owner);
    }
    // Ends the engine and its threads first, while the owner and the script they call into are
    // still alive.
    void TearDown() override { engine.reset(); }

    // Writes a recording with the given metadata layout under the temporary directory; a second
    // call with the same name replaces the file.
    std::string Recording(const UdatSpec& layout, const std::string& name = "evt_rec.mp4") {
        std::string path = (dir / name).string();
        WriteUdatRecording(path, layout);
        return path;
    }

    // Library loaded, first file started: the engine reaches stat4 and the
    // scripted player runs.
    void StartFirst(const std::string& name) {
        // The state check sits inside WaitFor because the player starts on its own thread.
        ASSERT_EQ(engine->OpenLibrary(SCRIPTED_PLAYER_PATH), kOpenLoaded);
        ASSERT_EQ(engine->Load(name.c_str(), ""), kLoadOk);
        ASSERT_TRUE(WaitFor([&] { return script.running() == 1 && engine->StateId() == 4; }));
    }

    // ... and the file reported open: stat1.
    void OpenFile(const std::string& name, uint32_t frames = 1800) {
        StartFirst(name);
        if (HasFatalFailure()) return;
        ASSERT_EQ(script.postStream(frames), 0);
        ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
        ASSERT_EQ(engine->StateId(), 1);
        script.reset();
        owner.Take();
    }

    // Member order matters: tmp is constructed before dir, which refers to its path, and engine is
    // declared last so it is destroyed before owner and script.
    Script script;
    RecordingOwner owner;
    qirano::testing::TempDir tmp;
    const std::filesystem::path& dir = tmp.path();
    std::unique_ptr<PlayerEngine> engine;
};

// Peek and Pop on an empty queue return 1; four pushes fit and the fifth returns 1. Peek with a
// null target on the full queue returns 2 and leaves the entries waiting.
TEST(TransitionQueueTest, KeepsOrderAndRefusesAFifthWaitingEntry) {
    TransitionQueue q;
    TransitionEntry e;
    EXPECT_EQ(q.Peek(&e), 1);
    EXPECT_EQ(q.Pop(), 1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(q.Push({i, i + 1, 16, 7}), 0);
    EXPECT_EQ(q.Push({9, 9, 9, 9}), 1);
    EXPECT_EQ(q.Peek(nullptr), 2);
    // Entries come out in push order; Peek leaves the front in place and Pop then removes the same
    // entry.
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(q.Peek(&e), 0);
        EXPECT_EQ(e.fromState, i);
        ASSERT_EQ(q.Pop(&e), 0);
        EXPECT_EQ(e.toState, i + 1);
    }
    EXPECT_TRUE(q.Empty());
    // The ring wraps around.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(q.Push({i, 0, 0, 0}), 0);
    // After four pushes and four pops the start position has moved on, so these three pushes wrap
    // past the end of the ring and the oldest one still comes out first.
    EXPECT_EQ(q.Pop(&e), 0);
    EXPECT_EQ(e.fromState, 0u);
}

// The value always has two decimals and is rounded (30.456 becomes 30.46); the suffix is appended
// verbatim, leading space included.
TEST(FormatLineTest, TwoDecimalsWhateverTheLocale) {
    char line[256];
    PlayerState::FormatLine(line, "seek", -1.0f, "");
    EXPECT_STREQ(line, "seek -1.00");
    PlayerState::FormatLine(line, "seek", 30.456f, " 2");
    EXPECT_STREQ(line, "seek 30.46 2");
    PlayerState::FormatLine(line, "speed_mult", 0.5f, "");
    EXPECT_STREQ(line, "speed_mult 0.50");
}

// A null or empty path gives kOpenNoPath, a missing file kOpenCannotLoad, and a second load of the
// same library kOpenAlreadyLoaded.
TEST_F(EngineTest, OpenLibraryResults) {
    EXPECT_EQ(engine->OpenLibrary(nullptr), kOpenNoPath);
    EXPECT_EQ(engine->OpenLibrary(""), kOpenNoPath);
    EXPECT_EQ(engine->OpenLibrary((dir / "missing.so").c_str()), kOpenCannotLoad);
    EXPECT_EQ(engine->OpenLibrary(SCRIPTED_PLAYER_PATH), kOpenLoaded);
    EXPECT_EQ(engine->OpenLibrary(SCRIPTED_PLAYER_PATH), kOpenAlreadyLoaded);

    // A separate engine, because this one already holds a library.
    PlayerEngine other(&owner);
    // This library lacks an export the engine needs: the open reports it, yet the library counts
    // as loaded and Load finds no player to start.
    EXPECT_EQ(other.OpenLibrary(NO_CMD_DIRECT_PATH), kOpenExportMissing);
    // Stays loaded but cannot start a player.
    EXPECT_EQ(other.OpenLibrary(NO_CMD_DIRECT_PATH), kOpenAlreadyLoaded);
    EXPECT_EQ(other.Load("/nonexistent/a.mp4", ""), kLoadNoPlayer);
}

// With no library loaded, Load still passes through state 9 and stays there, keeping 0 as the
// previous state.
TEST_F(EngineTest, LoadWithoutLibraryGoesThroughLoadingAndFails) {
    EXPECT_EQ(engine->StateId(), 0);
    EXPECT_EQ(engine->Load("/nonexistent/a.mp4", ""), kLoadNoPlayer);
    EXPECT_EQ(engine->StateId(), 9);
    EXPECT_EQ(engine->PreviousStateId(), 0);
}

// The player is started with a seven-entry argument vector: fixed options, the file at index 5,
// and the second name (empty here) at index 6.
TEST_F(EngineTest, FirstLoadStartsThePlayerWithTheArgumentVector) {
    std::string rec = Recording({});
    StartFirst(rec);
    EXPECT_EQ(script.Args(), (std::vector<std::string>{"mplayer", "-vo", "directx:noaccel",
                                                       "-autosync", "0", rec, ""}));
    EXPECT_EQ(engine->PreviousStateId(), 0);  // 22 then 0
    EXPECT_EQ(engine->NotifyMoved(), 0);      // surface reported
    // A second Start while the player runs changes nothing.
    EXPECT_EQ(engine->Start(rec.c_str(), ""), kLoadPlayerRunning);
}

// The open report moves stat4 to stat1, and the engine then asks for the length.
TEST_F(EngineTest, FileOpenMovesToPlayingAndAsksForTheLength) {
    std::string rec = Recording({});
    StartFirst(rec);
    script.reset();
    ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
    EXPECT_EQ(engine->StateId(), 1);
    EXPECT_EQ(script.Lines(), std::vector<std::string>{"get_time_length"});
    // 59.97 s is truncated to 59 whole seconds, not rounded to 60, while the readings keep the
    // exact float.
    ASSERT_EQ(script.postLength(59.97f), 0);
    EXPECT_EQ(engine->lengthWholeSeconds.load(), 59);
    EXPECT_FLOAT_EQ(engine->Readings().lengthSeconds, 59.97f);
}

// Each case is one operation in stat1 and the exact lines it must send. Play and Pause both send
// "pause", Stop sends "pt_step 1 1", a relative seek (mode 1) has no suffix and an absolute one
// gets " 2".
TEST_F(EngineTest, CommandLinesOfThePlayingState) {
    OpenFile(Recording({}));
    struct Case {
        std::function<int()> op;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        {[&] { return engine->Pause(); }, {"pause"}},
        {[&] { return engine->Play(); }, {"pause"}},
        {[&] { return engine->Stop(); }, {"pt_step 1 1"}},
        {[&] { return engine->FrameStep(); }, {"frame_step"}},
        {[&] { return engine->Seek(1.0f, 1); }, {"seek 1.00"}},
        {[&] { return engine->Seek(-1.0f, 1); }, {"seek -1.00"}},
        {[&] { return engine->Seek(30.0f, 0); }, {"seek 30.00 2"}},
        {[&] {
             // While pausedFlag is set a seek is followed by "pause"; the flag is cleared again so
             // that the later cases start unpaused.
             engine->pausedFlag.store(1);
             int r = engine->Seek(1.0f, 1);
             engine->pausedFlag.store(0);
             return r;
         },
         {"seek 1.00", "pause"}},
        {[&] { return engine->SetSpeed(1.5f, 0); }, {"speed_set 1.50 2"}},
        {[&] { return engine->SetSpeed(0.25f, 1); }, {"speed_incr 0.25"}},
        {[&] { return engine->ScaleSpeed(2.0f, 1); }, {"speed_mult 2.00"}},
        {[&] { return engine->ScaleSpeed(0.5f, 0); }, {"speed_set 0.50 2"}},
        {[&] { return engine->SetVolume(15.9f, 0); }, {"volume 15 2"}},
        {[&] { return engine->SetVolume(10.0f, 1); }, {"volume 25 2"}},
    };
    // Resetting before each case leaves only that case's lines to compare.
    for (size_t i = 0; i < cases.size(); ++i) {
        script.reset();
        EXPECT_EQ(cases[i].op(), 0) << "case " << i;
        EXPECT_EQ(script.Lines(), cases[i].lines) << "case " << i;
    }
    // The volume query answers 25, the last volume sent, so the engine keeps the value it
    // commanded.
    int volume = 0;
    ASSERT_EQ(script.post(ORVA_QUERY_VOLUME, &volume), 0);
    EXPECT_EQ(volume, 25);
}

// Load in stat1 moves to stat9 and sends both names in quotes, with each backslash turned into a
// slash.
TEST_F(EngineTest, LoadLineMakesBackslashesSlashes) {
    OpenFile(Recording({}));
    EXPECT_EQ(engine->Load("C:\\rec\\a.mp4", ""), kLoadOk);
    EXPECT_EQ(engine->StateId(), 9);
    EXPECT_EQ(script.Lines(), std::vector<std::string>{"zvex_loadfile \"C:/rec/a.mp4\" \"\""});
}

// Every refusal leaves the engine in stat1 and sends nothing.
TEST_F(EngineTest, NamesThePlayerCannotTakeAreRefusedWhole) {
    OpenFile(Recording({}));
    struct Case {
        std::string name1, name2;
        int result;
    };
    std::string longest(255 - 19, 'a');  // the whole line is 255 characters
    // Combined lengths count: 200 + 40 = 240 is refused although each name alone is shorter than
    // the 236-character limit.
    std::vector<Case> cases = {
        {std::string(256, 'a'), "", kLoadNameTooLong},
        {"", std::string(256, 'b'), kLoadNameTooLong},
        {longest + "x", "", kLoadNameTooLong},
        {std::string(200, 'a'), std::string(40, 'b'), kLoadNameTooLong},
        {"/tmp/a\"b.mp4", "", kLoadNameRefused},
        {"/tmp/a\nb.mp4", "", kLoadNameRefused},
    };
    // The length in the failure message tells the cases apart.
    for (const Case& c : cases) {
        EXPECT_EQ(engine->Load(c.name1.c_str(), c.name2.c_str()), c.result) << c.name1.size();
        EXPECT_EQ(engine->StateId(), 1);
        EXPECT_TRUE(script.Lines().empty());
    }
    // 236 characters plus the 19 of `zvex_loadfile "` (15) and `" ""` (4) make the 255-character
    // line that is still accepted.
    EXPECT_EQ(engine->Load(longest.c_str(), ""), kLoadOk);
    ASSERT_EQ(script.Lines().size(), 1u);
    EXPECT_EQ(script.Lines()[0].size(), 255u);
}

// Content that does not read as a recording, including a 4-byte file holding just "ftyp", is
// refused in stat1, which goes on playing and receives no line.
TEST_F(EngineTest, AFileThatIsNotARecordingIsRefusedAndPlaybackGoesOn) {
    OpenFile(Recording({}));
    std::string bad = (dir / "notes.mp4").string();
    std::ofstream(bad) << "this is not an MP4 file";
    std::string tiny = (dir / "tiny.mp4").string();
    std::ofstream(tiny) << "ftyp";
    EXPECT_EQ(engine->Load(bad.c_str(), ""), kLoadNotRecording);
    EXPECT_EQ(engine->Load(tiny.c_str(), ""), kLoadNotRecording);
    EXPECT_EQ(engine->StateId(), 1);
    EXPECT_TRUE(script.Lines().empty());
    // An empty file and a missing one are handed on: they just have no metadata.
    std::string empty = (dir / "empty.mp4").string();
    // An empty file is accepted and marked as having no metadata.
    std::ofstream(empty).flush();
    EXPECT_EQ(engine->Load(empty.c_str(), ""), kLoadOk);
    EXPECT_EQ(engine->Readings().noMetadata, 1);
    // A .mjpg name is never read, whatever it holds.
    std::string mjpg = (dir / "cam.mjpg").string();
    std::ofstream(mjpg) << "not an ftyp box at all";
    // Accepted for its .mjpg name, even though its content would be refused under an .mp4 name.
    EXPECT_EQ(engine->Load(mjpg.c_str(), ""), kLoadOk);
    EXPECT_EQ(engine->Readings().noMetadata, 1);
}

// Runs `call` on a thread and says whether it returned within a few seconds.
// A call stuck opening the FIFO at `fifo` is let go by writers that open it.
bool ReturnsWithoutAWriter(const std::string& fifo, const std::function<void()>& call) {
    // The WaitFor result is taken first; after that, the loop keeps opening the FIFO for writing
    // without blocking. That open succeeds only while a reader is waiting and releases that
    // reader, so a call stuck opening the FIFO ends and the join cannot hang.
    std::atomic<bool> done{false};
    std::thread t([&] {
        call();
        done.store(true);
    });
    const bool returned = WaitFor([&] { return done.load(); });
    while (!done.load()) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(1ms);
    }
    t.join();
    return returned;
}

// A FIFO or a device named as a recording is no recording, and looking at it
// never waits for a writer.
TEST_F(EngineTest, ASpecialFileIsNoRecordingAndIsNeverWaitedOn) {
    // The FIFO carries the .mp4 ending, so only its file type can get it refused.
    OpenFile(Recording({}));
    const std::string fifo = (dir / "evt_fifo.mp4").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        // Starting at -100 shows a call that never ran; both the load and the metadata read must
        // come back unaided.
        int result = -100;
        EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { result = engine->Load(path.c_str(), ""); }))
            << path;
        EXPECT_EQ(result, kLoadNotRecording) << path;
        EXPECT_EQ(engine->StateId(), 1) << path;
        RecordingMetadata meta;
        int read = -100;
        EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] {
            read = ReadRecordingMetadata(path.c_str(), meta);
        })) << path;
        // The metadata reader reports kMetadataSizeUnknown for a FIFO and for /dev/null.
        EXPECT_EQ(read, kMetadataSizeUnknown) << path;
    }
    EXPECT_TRUE(script.Lines().empty());
}

// In stat0 operations return -1, but PlaceVideo returns 0 even there.
TEST_F(EngineTest, OperationsOutsideTheirStateReturnMinusOne) {
    // stat0
    EXPECT_EQ(engine->Pause(), -1);
    EXPECT_EQ(engine->Seek(1, 1), -1);
    EXPECT_EQ(engine->Play(), -1);
    EXPECT_EQ(engine->SetVolume(10, 0), -1);
    EXPECT_EQ(engine->RefreshVideo(1), -1);
    EXPECT_EQ(engine->PlaceVideo(0, 18, 75, 640, 480), 0);
    // stat4
    StartFirst(Recording({}));
    // In stat4 Play returns 1 rather than -1, while Stop, FrameStep and SetSpeed return -1.
    EXPECT_EQ(engine->Play(), 1);
    EXPECT_EQ(engine->Stop(), -1);
    EXPECT_EQ(engine->FrameStep(), -1);
    EXPECT_EQ(engine->SetSpeed(1, 0), -1);
    // Placement is accepted in stat4 without sending a line; the rectangles are answered through
    // the queries below.
    EXPECT_EQ(engine->PlaceVideo(0, 18, 75, 320, 240), 0);
    EXPECT_EQ(engine->PlaceVideoAlt(1, 1, 2, 3, 4), 0);
    OrvaRect got[2] = {};
    ASSERT_EQ(script.postRects(ORVA_QUERY_VIDEO_RECTS, got), 0);
    EXPECT_EQ(got[0].x, 18);
    EXPECT_EQ(got[0].y, 75);
    EXPECT_EQ(got[0].width, 320);
    EXPECT_EQ(got[0].height, 240);
    // PlaceVideoAlt with index 1 fills only the second rectangle; the first keeps width 0.
    ASSERT_EQ(script.postRects(ORVA_QUERY_ALT_VIDEO_RECTS, got), 0);
    EXPECT_EQ(got[0].width, 0);
    EXPECT_EQ(got[1].x, 1);
    EXPECT_EQ(got[1].height, 4);
    EXPECT_TRUE(script.Lines().empty());
}

// Each query code must return the engine's current value; the flags are set directly just before
// the queries to show they are read live.
TEST_F(EngineTest, QueriesAnswerTheEngineValues) {
    StartFirst(Recording({}));
    struct Case {
        int code;
        int expected;
    };
    engine->containerMode.store(0);
    engine->pausedFlag.store(1);
    std::vector<Case> cases = {
        {ORVA_QUERY_ZERO_25, 0},
        {ORVA_QUERY_DISPLAY_WIDTH, 3840},
        {ORVA_QUERY_DISPLAY_HEIGHT, 1080},
        {ORVA_QUERY_ZERO_28, 0},
        {ORVA_QUERY_VOLUME, 100},
        {ORVA_QUERY_ZERO_31, 0},
        {ORVA_QUERY_ZERO_32, 0},
        {ORVA_QUERY_NO_METADATA, 0},
        {ORVA_QUERY_ONE, 1},
        {ORVA_QUERY_CONTAINER_MODE, 0},
        {ORVA_QUERY_PAUSED_FLAG, 1},
        {ORVA_QUERY_AUDIO_ENABLED, 1},
        {ORVA_QUERY_MAIN_WINDOW, 0},
        {35, -12345},  // no effect: left as it was
    };
    for (const Case& c : cases) {
        int answer = 0;
        ASSERT_EQ(script.post(c.code, &answer), 0);
        EXPECT_EQ(answer, c.expected) << "query " << c.code;
    }
}

// The recording's debg text sets audioInEnable to 0, and the audio query answers that instead of
// its default 1.
TEST_F(EngineTest, AudioEnabledComesFromTheRecording) {
    UdatSpec layout;
    layout.debg = "audioInEnable = 0\n";
    StartFirst(Recording(layout));
    int answer = -1;
    ASSERT_EQ(script.post(ORVA_QUERY_AUDIO_ENABLED, &answer), 0);
    EXPECT_EQ(answer, 0);
}

// Keys 10, 30 and 60 are frame indices: each frame expects the last key not above it, so frame 5
// has no fix, frame 29 still shows key 10 and frame 1799 shows key 60. Frame 1800 equals the frame
// count and finds neither a fix nor a sample.
TEST_F(EngineTest, PositionReportsCarryTheFixAndSampleOfTheFrame) {
    UdatSpec layout;
    layout.gpsKeys = {10, 30, 60};
    layout.samples = 600;
    OpenFile(Recording(layout), 1800);
    struct Case {
        uint32_t frame;
        int gpsKey;  // -1: no fix
        int sample;  // -1: no sample
    };
    std::vector<Case> cases = {
        {5, -1, 0}, {29, 10, 8}, {30, 30, 9}, {60, 60, 19}, {1799, 60, 598}, {1800, -1, -1},
    };
    for (const Case& c : cases) {
        // The frame's time is frame / 30, so 30 frames are one second.
        ASSERT_EQ(script.postFrame(c.frame, c.frame / 30.0f, 64, 48), 0);
        PlayerReadings r = engine->Readings();
        EXPECT_EQ(r.frameIndex, c.frame);
        EXPECT_EQ(r.noMetadata, 0);
        EXPECT_EQ(r.noGpsNow, 0);
        EXPECT_EQ(r.noSensorNow, 0);
        EXPECT_EQ(r.gpsFound, c.gpsKey >= 0) << c.frame;
        if (c.gpsKey >= 0) {
            float latitude;
            // The latitude is the float at byte 4 of the 28-byte GPS record.
            std::memcpy(&latitude, r.gpsCurrent.data() + 4, 4);
            EXPECT_FLOAT_EQ(latitude, UdatLatitudeForKey(c.gpsKey)) << c.frame;
        } else {
            EXPECT_EQ(r.gpsCurrent, (std::array<uint8_t, 28>{})) << c.frame;
        }
        EXPECT_EQ(r.sensorFound, c.sample >= 0) << c.frame;
        if (c.sample >= 0) {
            EXPECT_FLOAT_EQ(r.sensorCurrent.x, UdatSampleX(c.sample)) << c.frame;
        }
        // currentSecond is frame / 30 truncated, so frame 1799 gives 59.
        EXPECT_EQ(r.currentSecond, static_cast<int>(c.frame / 30.0f));
    }
    auto got = owner.Take();
    // Every frame report yields exactly two notifications, position changed then its follow-up,
    // both carrying (0, 0).
    ASSERT_EQ(got.size(), 2 * cases.size());
    for (size_t i = 0; i < got.size(); i += 2) {
        EXPECT_EQ(got[i], (Notification{UM_POSITION_CHANGED, 0, 0}));
        EXPECT_EQ(got[i + 1], (Notification{UM_POSITION_FOLLOWUP, 0, 0}));
    }
    EXPECT_EQ(engine->SensorSamples().size(), 600u);
    EXPECT_TRUE(engine->TrackHasGps());
    EXPECT_EQ(engine->FrameCount(), 1800u);
}

// After a recording with GPS, loading one without the metadata block must clear the old readings
// rather than keep showing them.
TEST_F(EngineTest, RecordingWithoutMetadataShowsNoReadingsOfThePreviousOne) {
    UdatSpec layout;
    layout.gpsKeys = {0};
    layout.samples = 600;
    OpenFile(Recording(layout), 1800);
    ASSERT_EQ(script.postFrame(100, 3.3f, 8, 8), 0);
    EXPECT_TRUE(engine->Readings().gpsFound);

    UdatSpec none;
    none.withUdat = false;
    std::string plain = Recording(none, "plain.mp4");
    ASSERT_EQ(engine->Load(plain.c_str(), ""), kLoadOk);
    ASSERT_EQ(script.postStream(300), 0);
    ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
    ASSERT_EQ(script.postFrame(100, 3.3f, 8, 8), 0);
    PlayerReadings r = engine->Readings();
    EXPECT_EQ(r.noMetadata, 1);
    EXPECT_FALSE(r.gpsFound);
    EXPECT_EQ(r.gpsCurrent, (std::array<uint8_t, 28>{}));
    EXPECT_FALSE(engine->TrackHasSensor());
    EXPECT_TRUE(engine->SensorSamples().empty());
}

// Without a GPS track noGpsNow is set, while the sensor readings still come through.
TEST_F(EngineTest, TrackWithoutGpsMarksNoGpsNow) {
    UdatSpec layout;
    layout.gpsKeys = {};
    layout.withGps = false;
    layout.samples = 100;
    OpenFile(Recording(layout), 300);
    ASSERT_EQ(script.postFrame(150, 5.0f, 8, 8), 0);
    PlayerReadings r = engine->Readings();
    EXPECT_EQ(r.noGpsNow, 1);
    EXPECT_EQ(r.noSensorNow, 0);
    EXPECT_TRUE(r.sensorFound);
}

// A frame report during stat9 zeroes the position and finds neither fix nor sample, yet still
// notifies a position change once.
TEST_F(EngineTest, PositionWhileLoadingIsCleared) {
    UdatSpec layout;
    layout.gpsKeys = {0};
    layout.samples = 600;
    std::string rec = Recording(layout);
    OpenFile(rec, 1800);
    ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
    ASSERT_EQ(engine->StateId(), 9);
    ASSERT_EQ(script.postFrame(300, 10.0f, 8, 8), 0);
    PlayerReadings r = engine->Readings();
    EXPECT_EQ(engine->currentSecond.load(), 0);
    EXPECT_EQ(r.positionSeconds, 0.0f);
    EXPECT_FALSE(r.gpsFound);
    EXPECT_FALSE(r.sensorFound);
    EXPECT_EQ(owner.Count(UM_POSITION_CHANGED), 1);
}

// The scripted frame fills every byte with the frame index, so a count of 7s shows the whole
// picture came from one frame.
TEST_F(EngineTest, PictureIsHandedOverWhole) {
    OpenFile(Recording({}));
    PlayerPicture pic;
    // No frame has arrived yet, so there is nothing to copy.
    EXPECT_FALSE(engine->CopyPicture(pic));
    ASSERT_EQ(script.postFrame(7, 0.2f, 640, 480), 0);
    ASSERT_TRUE(engine->CopyPicture(pic));
    EXPECT_EQ(pic.width, 640u);
    EXPECT_EQ(pic.height, 480u);
    EXPECT_EQ(pic.stride, 640u * 4);
    ASSERT_EQ(pic.pixels.size(), 640u * 480 * 4);
    EXPECT_EQ(std::count(pic.pixels.begin(), pic.pixels.end(), 7), 640 * 480 * 4);
    uint32_t w = 0, h = 0;
    uint64_t serial = 0;
    engine->PictureInfo(&w, &h, &serial);
    EXPECT_EQ(w * h * 4, 640u * 480 * 4);
    EXPECT_EQ(serial, pic.serial);
    // A copy succeeds only when the picture's serial is newer than the last one handed out.
    EXPECT_FALSE(engine->CopyPicture(pic));  // nothing newer
    ASSERT_EQ(script.postFrame(8, 0.25f, 640, 480), 0);
    ASSERT_TRUE(engine->CopyPicture(pic));
    EXPECT_EQ(pic.pixels.front(), 8);
    EXPECT_EQ(pic.pixels.back(), 8);
}

// The caller's stride is 64 bytes wider than a row of pixels; 0xAB marks bytes the copy must not
// touch.
TEST_F(EngineTest, OpaquePictureIsCopiedStraightIntoTheCallersRows) {
    OpenFile(Recording({}));
    const uint32_t w = 640, h = 480, stride = w * 4 + 64;  // rows wider than the picture
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 0xAB);
    uint64_t serial = 0;
    uint32_t pw = 1, ph = 1;
    uint64_t ps = 1;
    // Before any frame the size and serial read as 0, whatever the caller's variables held.
    engine->PictureInfo(&pw, &ph, &ps);
    EXPECT_EQ(pw, 0u);
    EXPECT_EQ(ps, 0u);
    EXPECT_FALSE(engine->CopyOpaquePicture(rows.data(), stride, w, h, &serial));

    ASSERT_EQ(script.postFrame(7, 0.2f, w, h), 0);
    engine->PictureInfo(&pw, &ph, &ps);
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
    // A size different from the current picture is refused, and the copy is not counted as taken.
    EXPECT_FALSE(engine->CopyOpaquePicture(rows.data(), stride, 320, 240, &serial));  // wrong size
    ASSERT_TRUE(engine->CopyOpaquePicture(rows.data(), stride, w, h, &serial));
    EXPECT_EQ(serial, ps);
    for (uint32_t y : {0u, h / 2, h - 1}) {
        const uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
        for (uint32_t x : {0u, w - 1}) {
            EXPECT_EQ(row[4 * x], 7);
            EXPECT_EQ(row[4 * x + 2], 7);
            // The copy writes an alpha of 0xFF even though the frame's bytes are all 7.
            EXPECT_EQ(row[4 * x + 3], 0xFF);  // opaque
        }
        EXPECT_EQ(row[4 * w], 0xAB);  // the padding past the picture is left alone
    }
    EXPECT_FALSE(engine->CopyOpaquePicture(rows.data(), stride, w, h, &serial));  // nothing newer

    // A width that is no multiple of four: every pixel, the last ones too.
    const uint32_t odd = 643;
    ASSERT_EQ(script.postFrame(9, 0.3f, odd, 2), 0);
    ASSERT_TRUE(engine->CopyOpaquePicture(rows.data(), stride, odd, 2, &serial));
    for (uint32_t y = 0; y < 2; ++y) {
        const uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
        for (uint32_t x = 0; x < odd; ++x) {
            ASSERT_EQ(row[4 * x], 9) << x;
            ASSERT_EQ(row[4 * x + 3], 0xFF) << x;
        }
        EXPECT_EQ(row[4 * odd], 0xAB);
    }
}

// Each case sets the three flags before the end report. stopping or clearingList suppresses the
// notification but still ends in stat3; closing 1 or -1 keeps stat1 and stays silent; closing 2
// behaves like 0.
TEST_F(EngineTest, EndOfFileNotifiesUnlessSuppressed) {
    struct Case {
        const char* name;
        int stopping, clearingList, closing;
        bool notified;
        int state;
    };
    std::vector<Case> cases = {
        {"plain", 0, 0, 0, true, 3},       {"stopping", 1, 0, 0, false, 3},
        {"clearing", 0, 1, 0, false, 3},   {"closing", 0, 0, 1, false, 1},
        {"closing<0", 0, 0, -1, false, 1}, {"closing 2", 0, 0, 2, true, 3},
    };
    std::string rec = Recording({});
    OpenFile(rec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that ended in stat3 leaves the next one to load and open the file again, back in
        // stat1.
        if (engine->StateId() != 1) {
            ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
            ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
        }
        ASSERT_EQ(engine->StateId(), 1);
        owner.Take();
        engine->stopping.store(c.stopping);
        engine->clearingList.store(c.clearingList);
        engine->closing.store(c.closing);
        ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
        EXPECT_EQ(engine->StateId(), c.state);
        EXPECT_EQ(owner.Count(UM_PLAYBACK_ENDED), c.notified ? 1 : 0);
        // Reaching stat3 clears both the stopping and the clearing flag.
        if (c.state == 3) {
            EXPECT_EQ(engine->stopping.load(), 0);
            EXPECT_EQ(engine->clearingList.load(), 0);
        }
        // Returns closing to 0 for the following case.
        engine->closing.store(0);
    }
    // The notification carries (0, 1).
    ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
    ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
    owner.Take();
    ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
    auto got = owner.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Notification{UM_PLAYBACK_ENDED, 0, 1}));
}

// The main window stops, waits its 10 ms and only then sets its flag; the
// player reports the end of the stopped file at once.
TEST_F(EngineTest, StopEndsQuietlyAndTheOwnersLateFlagSparesTheNextFile) {
    // The first pass opens the file; the second starts in the stat1 left by the first pass's final
    // load and open.
    for (bool clearing : {false, true}) {
        SCOPED_TRACE(clearing ? "clearing the list" : "stop button");
        std::string rec = Recording({}, clearing ? "evt_a.mp4" : "evt_b.mp4");
        if (engine->StateId() == 0) OpenFile(rec);
        ASSERT_EQ(engine->StateId(), 1);
        owner.Take();
        // The end report follows Stop before the flag is set, the order in which the main window's
        // calls arrive.
        engine->Stop();
        ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
        (clearing ? engine->clearingList : engine->stopping).store(1);
        EXPECT_EQ(engine->StateId(), 3);
        EXPECT_EQ(owner.Count(UM_PLAYBACK_ENDED), 0);
        // The next file plays to its end and says so.
        owner.Take();
        // The late flag must not silence this next file's own end.
        ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
        ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
        ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
        EXPECT_EQ(owner.Count(UM_PLAYBACK_ENDED), 1);
        ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
        ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
    }
}

// End reports in stat3 and stat9 change neither the state nor the owner's notifications.
TEST_F(EngineTest, EndOfFileOutsidePlayingChangesNothing) {
    std::string rec = Recording({});
    OpenFile(rec);
    ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
    ASSERT_EQ(engine->StateId(), 3);
    owner.Take();
    ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);  // in stat3
    EXPECT_EQ(engine->StateId(), 3);
    ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);  // stat9
    ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
    EXPECT_EQ(engine->StateId(), 9);
    EXPECT_EQ(owner.Count(UM_PLAYBACK_ENDED), 0);
}

TEST_F(EngineTest, EndedFileLoadsTheNextAndPlayRepeatsTheKeptNames) {
    std::string rec = Recording({});
    OpenFile(rec);
    ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
    ASSERT_EQ(engine->StateId(), 3);
    // Play in stat3 returns 1 until a Load has been made from stat3.
    EXPECT_EQ(engine->Play(), 1);  // stat3 has kept no names yet
    std::string next = Recording({}, "evt_next.mp4");
    script.reset();
    ASSERT_EQ(engine->Load(next.c_str(), ""), kLoadOk);
    // A Load from stat3 keeps 3 as the previous state, and the names it gave are kept.
    EXPECT_EQ(engine->PreviousStateId(), 3);
    ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
    ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
    ASSERT_EQ(engine->StateId(), 3);
    script.reset();
    // Play after the end resends the kept load line.
    EXPECT_EQ(engine->Play(), 0);
    EXPECT_EQ(script.Lines(), std::vector<std::string>{"zvex_loadfile \"" + next + "\" \"\""});
}

// With the player running but its first file never opened, Load sends the load line straight away.
TEST_F(EngineTest, PlayerWithoutAFirstFileTakesTheNextLoad) {
    std::string rec = Recording({});
    StartFirst(rec);  // the file never opened: stat4 with a running player
    script.reset();
    std::string next = Recording({}, "evt_next.mp4");
    EXPECT_EQ(engine->Load(next.c_str(), ""), kLoadOk);
    EXPECT_EQ(script.Lines(), std::vector<std::string>{"zvex_loadfile \"" + next + "\" \"\""});
}

// A second Load while the player is still starting (its thread not yet in the
// library, or its core between entering and being ready) is handed to it once
// it takes lines: the last recording asked for plays, and the readings are
// its own (here a parking recording with GPS and its sound off after one
// without GPS).
TEST_F(EngineTest, ALoadWhileThePlayerStartsIsHandedToIt) {
    // Sample recordings from the build; the second has GPS and its sound off, the first has no
    // GPS.
    const std::string first = QIRANO_SAMPLES_DIR "/man_20111014_120000.mp4";
    const std::string second = QIRANO_SAMPLES_DIR "/pak_20111014_100000.mp4";
    ASSERT_TRUE(std::filesystem::exists(first) && std::filesystem::exists(second))
        << "sample recordings are made by the build";
    // One pass holds the thread before it enters the library, the other holds the core after it
    // has started; the engine is replaced for each pass.
    for (bool entered : {false, true}) {
        SCOPED_TRACE(entered ? "core starting" : "thread not yet in the library");
        engine = std::make_unique<PlayerEngine>(&owner);
        script.reset();
        ASSERT_EQ(engine->OpenLibrary(SCRIPTED_PLAYER_PATH), kOpenLoaded);
        if (entered)
            script.stick(kStuckStarting);
        else
            script.holdNextStart();
        ASSERT_EQ(engine->Load(first.c_str(), ""), kLoadOk);
        // On a timeout both holds are released before failing, so no player thread is left
        // blocked.
        if (!WaitFor([&] { return entered ? script.stuck() == 1 : script.startHeld() == 1; })) {
            script.stick(0);
            script.releaseStart();
            FAIL() << "the player did not start";
        }
        // A thread held before the library leaves stat9; a core held while starting leaves stat0.
        EXPECT_EQ(engine->StateId(), entered ? 0 : 9);
        EXPECT_EQ(engine->Load(second.c_str(), ""), kLoadOk);
        script.stick(0);
        script.releaseStart();
        ASSERT_TRUE(WaitFor([&] { return script.running() == 1 && engine->StateId() == 4; }));
        // The player was started with the first name, but the line it took is for the second.
        EXPECT_EQ(script.Args().at(5), first);
        ASSERT_TRUE(WaitFor([&] { return !script.Taken().empty(); }));
        EXPECT_EQ(script.Taken(),
                  std::vector<std::string>{"zvex_loadfile \"" + second + "\" \"\""});
        // GPS and the audio answer come from the second recording.
        EXPECT_TRUE(engine->TrackHasGps());
        int audio = -1;
        ASSERT_EQ(script.post(ORVA_QUERY_AUDIO_ENABLED, &audio), 0);
        EXPECT_EQ(audio, 0);
        engine.reset();
    }
}

// The failed start brings the engine back to stat0 with no player running, and the same Load then
// succeeds and starts the player with the file at index 5.
TEST_F(EngineTest, APlayerThatCannotStartLeavesTheNextLoadFreeToRetry) {
    ASSERT_EQ(engine->OpenLibrary(SCRIPTED_PLAYER_PATH), kOpenLoaded);
    script.failNextStart();
    std::string rec = Recording({});
    ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
    ASSERT_TRUE(WaitFor([&] { return engine->StateId() == 0 && !engine->PlayerRunning(); }));
    ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
    ASSERT_TRUE(WaitFor([&] { return script.running() == 1 && engine->StateId() == 4; }));
    EXPECT_EQ(script.Args().at(5), rec);
}

// Close in stat1 returns 1 and finishes on the worker: state 0, library unloaded, player gone.
TEST_F(EngineTest, CloseWhilePlayingQuitsAndTheWorkerUnloads) {
    OpenFile(Recording({}));
    EXPECT_EQ(engine->Close(), 1);
    ASSERT_TRUE(WaitFor([&] { return engine->StateId() == 0 && !engine->LibraryLoaded(); }));
    EXPECT_EQ(script.running(), 0);
    // The library can be loaded again and the next Load starts a new player.
    EXPECT_EQ(engine->OpenLibrary(SCRIPTED_PLAYER_PATH), kOpenLoaded);
    std::string rec = Recording({}, "evt_again.mp4");
    EXPECT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
    ASSERT_TRUE(WaitFor([&] { return script.running() == 1 && engine->StateId() == 4; }));
}

// The player may report its stop before Close has queued the unload (it stops
// as soon as it sees the quit flag): the worker, woken by that report, finds
// nothing to do, and the entry queued after it must still be carried out.
TEST_F(EngineTest, CloseUnloadsWhenThePlayerReportsItsStopBeforeTheEntryIsQueued) {
    // The marker's toState is 2, matching the transition of the stop report.
    OpenFile(Recording({}));
    // A marker entry for the same transition: once the worker has removed it,
    // it has handled the stop report and waits again with an empty queue.
    ASSERT_EQ(PlayerEngineProbe::Push(*engine, {1, 2, 0, 0}), 0);
    // The stop report moves the engine to state 2 at once.
    ASSERT_EQ(script.postEvent(ORVA_REPORT_STOPPED), 0);
    ASSERT_EQ(engine->StateId(), 2);
    ASSERT_TRUE(WaitFor([&] { return PlayerEngineProbe::QueueEmpty(*engine); }));
    // The owner's Close, dispatched to the playing state just before the report.
    EXPECT_EQ(PlayerEngineProbe::Close(*engine, 1), 1);
    EXPECT_TRUE(WaitFor([&] { return engine->StateId() == 0 && !engine->LibraryLoaded(); }));
    EXPECT_EQ(script.running(), 0);
}

// Close in stat3 returns 0 and has finished when it returns: "quit" sent, player stopped, library
// unloaded.
TEST_F(EngineTest, CloseAfterTheEndQuitsWaitsAndUnloads) {
    OpenFile(Recording({}));
    ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
    ASSERT_EQ(engine->StateId(), 3);
    EXPECT_EQ(engine->Close(), 0);
    EXPECT_FALSE(engine->LibraryLoaded());
    EXPECT_EQ(script.running(), 0);
    EXPECT_EQ(script.Lines(), std::vector<std::string>{"quit"});
}

// Idle prints "####stat" and the state number for states 0, 4 and 3, and prints nothing in stat1
// and stat9.
TEST_F(EngineTest, IdleWritesTheTraceOfItsState) {
    struct Case {
        std::function<void()> enter;
        std::string trace;
    };
    std::string rec = Recording({});
    ::testing::internal::CaptureStdout();
    engine->Idle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "####stat0\n");
    StartFirst(rec);
    ::testing::internal::CaptureStdout();
    engine->Idle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "####stat4\n");
    ASSERT_EQ(script.postEvent(ORVA_REPORT_FILE_OPEN), 0);
    ::testing::internal::CaptureStdout();
    engine->Idle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), 0);
    ::testing::internal::CaptureStdout();
    engine->Idle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "####stat3\n");
    ASSERT_EQ(engine->Load(rec.c_str(), ""), kLoadOk);
    ::testing::internal::CaptureStdout();
    engine->Idle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// A report leading to the state already current does not overwrite the previous state.
TEST_F(EngineTest, AReportOfTheCurrentStateKeepsThePrevious) {
    StartFirst(Recording({}));
    ASSERT_EQ(engine->PreviousStateId(), 0);
    ASSERT_EQ(script.postEvent(ORVA_REPORT_READY), 0);  // stat4 again
    EXPECT_EQ(engine->StateId(), 4);
    EXPECT_EQ(engine->PreviousStateId(), 0);
}

// The frame report just before Shutdown puts a reading in place while the player runs.
TEST_F(EngineTest, ShutdownEndsEveryThreadAndSilencesTheEngine) {
    OpenFile(Recording({}));
    ASSERT_EQ(script.postFrame(1, 0.03f, 8, 8), 0);
    engine->Shutdown();
    EXPECT_EQ(script.running(), 0);
    EXPECT_EQ(engine->StateId(), 0);
    EXPECT_EQ(engine->closing.load(), 1);
    // After Shutdown a report returns -1 and a Load finds no player, while the second Shutdown
    // returns without trouble.
    EXPECT_EQ(script.postEvent(ORVA_REPORT_END_OF_FILE), -1);  // nobody left to report
    // No player starts again.
    EXPECT_EQ(engine->Load(Recording({}, "x.mp4").c_str(), ""), kLoadNoPlayer);
    engine->Shutdown();  // twice is harmless
}

// The player thread resets its quit state when it enters the library: a quit
// asked for before that must still end it.
TEST_F(EngineTest, ShutdownRightAfterStartEndsAPlayerNotYetInTheLibrary) {
    // The player thread is held before it enters the library, the window in which a quit could
    // otherwise be lost.
    ASSERT_EQ(engine->OpenLibrary(SCRIPTED_PLAYER_PATH), kOpenLoaded);
    script.holdNextStart();
    std::string rec = Recording({});
    if (engine->Load(rec.c_str(), "") != kLoadOk || !WaitFor([&] { return script.startHeld(); })) {
        script.releaseStart();
        FAIL() << "the player thread did not start";
    }
    std::atomic<bool> done{false};
    // Shutdown runs on its own thread because it waits for the held player.
    std::thread closer([&] {
        engine->Shutdown();
        done.store(true);
    });
    // "quit" must appear among the lines while the thread is still held.
    bool asked = WaitFor([&] {
        auto lines = script.Lines();
        return std::find(lines.begin(), lines.end(), "quit") != lines.end();
    });
    script.releaseStart();
    bool ended = WaitFor([&] { return done.load(); });
    // forceQuit is used only on timeout, so no player thread outlives the test.
    if (!ended) script.forceQuit();  // leave no thread behind
    closer.join();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(ended);
    EXPECT_EQ(script.running(), 0);
    EXPECT_FALSE(engine->PlayerRunning());
}

// Closing the window while the player is stuck in its core (it takes neither
// "quit" nor its quit flag, as with a hung sound output): the engine waits a
// bounded time, says so and goes on; should the player ever come back, its
// reports reach nothing of the closed engine.
TEST_F(EngineTest, ClosingGoesOnWithoutAPlayerStuckInItsCore) {
    // The 200 ms limit bounds the engine's wait for a player that never stops.
    engine = std::make_unique<PlayerEngine>(&owner, 200ms);
    OpenFile(Recording({}));
    script.stick(kStuckInCore);
    ASSERT_TRUE(WaitFor([&] { return script.stuck() == 1; }));
    ::testing::internal::CaptureStderr();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        engine->Shutdown();
        closed.store(true);
    });
    // Twenty seconds leaves plenty of room over the 200 ms wait; on timeout the player is freed so
    // that join returns.
    const bool ended = WaitFor([&] { return closed.load(); }, 20s);
    if (!ended) script.stick(0);  // leave no thread behind
    closer.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(engine->StateId(), 0);
    EXPECT_NE(said.find("the player did not stop"), std::string::npos) << said;
    // The stuck player is still running after the engine is gone; once released it ends without
    // the engine.
    engine.reset();  // with the player still inside the library
    EXPECT_EQ(script.running(), 1);
    script.stick(0);
    EXPECT_TRUE(WaitFor([&] { return script.running() == 0; }));
}

// The player reports its stop and then hangs on its way out: the worker's
// unload gives up after its wait and leaves the library loaded, and closing
// still ends.
TEST_F(EngineTest, UnloadAndClosingGoOnWhenThePlayerHangsAfterItsStop) {
    // Same 200 ms limit, here for a player that hangs after reporting its stop.
    engine = std::make_unique<PlayerEngine>(&owner, 200ms);
    OpenFile(Recording({}));
    script.stick(kStuckAfterStop);
    ::testing::internal::CaptureStderr();
    // Close returns 1, leaving the unload to the worker.
    EXPECT_EQ(engine->Close(), 1);
    ASSERT_TRUE(WaitFor([&] { return script.stuck() == 1; }));
    // The worker has taken the unload and waits for the player.
    ASSERT_TRUE(WaitFor([&] { return PlayerEngineProbe::QueueEmpty(*engine); }));
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        engine->Shutdown();
        closed.store(true);
    });
    // On timeout the player is released so that join returns.
    const bool ended = WaitFor([&] { return closed.load(); }, 20s);
    if (!ended) script.stick(0);
    closer.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    // Both messages are expected: the worker's unload gave up, and Shutdown went on without the
    // player.
    EXPECT_NE(said.find("its library stays loaded"), std::string::npos) << said;
    EXPECT_NE(said.find("closing without it"), std::string::npos) << said;
    engine.reset();
    script.stick(0);
    EXPECT_TRUE(WaitFor([&] { return script.running() == 0; }));
}

// The reporter stops at the first post that does not return 0, which happens once the engine is
// gone.
TEST_F(EngineTest, DestroyingWhilePlayingStopsThePlayer) {
    OpenFile(Recording({}));
    std::thread reporter([&] {
        for (uint32_t i = 0; i < 200; ++i)
            if (script.postFrame(i, i / 30.0f, 32, 24) != 0) break;
    });
    // The short sleep lets some frames reach the engine before it is destroyed mid-stream.
    std::this_thread::sleep_for(5ms);
    engine.reset();
    reporter.join();
    EXPECT_EQ(script.running(), 0);
}

// Readings and picture copies on a second thread race the frame reports. A picture mixing two
// frames would show unequal bytes.
TEST_F(EngineTest, ConcurrentReportsAndOwnerReadsAreConsistent) {
    UdatSpec layout;
    layout.gpsKeys = {0, 30, 60, 90};
    layout.samples = 100;
    OpenFile(Recording(layout), 300);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        PlayerPicture pic;
        while (!stop.load()) {
            PlayerReadings r = engine->Readings();
            (void)r;
            if (engine->CopyPicture(pic)) {
                // Every picture is one frame: all bytes equal.
                ASSERT_EQ(std::count(pic.pixels.begin(), pic.pixels.end(), pic.pixels[0]),
                          static_cast<long>(pic.pixels.size()));
            }
        }
    });
    for (uint32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(script.postFrame(i, i / 30.0f, 64, 48), 0);
        // The engine is paused at frames 0, 50, …, 250, six times in all, while frames keep
        // coming.
        if (i % 50 == 0) engine->Pause();
    }
    // The reader is stopped and joined before the test ends and the fixture destroys the engine.
    stop.store(true);
    reader.join();
}

}  // namespace
}  // namespace qirano
