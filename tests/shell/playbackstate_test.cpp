// Playback state across recordings: whatever the previous recording was
// left in (paused, stopped, seeked, frame-stepped), a new start plays, reads
// zero, and the next control acts on a playing recording.
#include <gtest/gtest.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>

#include "shell/playback.h"
#include "support/recordingengine.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

using qirano::PlaybackController;
using qirano::test::RecordingEngine;

namespace {

// The state the first recording is left in before the next one starts.
enum class Prior { Pause, Stop, Seek, FrameStep, Nothing };
// The way the next recording is started.
enum class Start { DoubleClick, Next, Previous, EndOfRecording };
// The control applied to the newly started recording, whose outcome is compared with the table in
// the test.
enum class Then { ProgressClick, ForwardSeek, FrameStep, PlayPause };

// Indexes the array by the enumerator's value, so the strings must keep the enum's declaration
// order. The text only labels the SCOPED_TRACE of a failing combination.
const char* Name(Prior p) {
    const char* n[] = {"pause", "stop", "seek", "frame step", "nothing"};
    return n[static_cast<int>(p)];
}
const char* Name(Start s) {
    const char* n[] = {"double click", "next", "previous", "end of recording"};
    return n[static_cast<int>(s)];
}
const char* Name(Then t) {
    const char* n[] = {"progress click", "F_Seek", "frame step", "play/pause"};
    return n[static_cast<int>(t)];
}

// Writes three recordings of kinds inf, evt and man into a temporary folder. Each holds 64 bytes
// of 'x' and is never a real MP4, since playback goes through RecordingEngine.
class PlaybackState : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name :
             {"inf_20111014_090000.mp4", "evt_20111014_091000.mp4", "man_20111014_092000.mp4"}) {
            files.push_back(dir.File(name));
            std::ofstream(files.back(), std::ios::binary) << std::string(64, 'x');
        }
    }

    // The engine factory records the newest engine in `engine` each time it runs, and its ended
    // and position callbacks reach back through `c`. So `c` must hold this controller before the
    // engine fires any of them. The list is filled only after CreateEngine and Initialise.
    std::unique_ptr<PlaybackController> Make() {
        PlaybackController::Options o;
        o.boxes = &boxes;
        o.makeEngine = [this] {
            auto e = std::make_unique<RecordingEngine>(&log);
            e->ended = [this] { c->OnPlaybackEnded(1); };
            e->position = [this] { c->OnPositionChanged(); };
            engine = e.get();
            return e;
        };
        auto made = std::make_unique<PlaybackController>(std::move(o));
        made->CreateEngine();
        made->Initialise();
        made->AddDropped(files);
        return made;
    }
    // A report of a fix on the way: readouts that a new start must clear.
    void ReportAFix() {
        // Position 29 of a 30-second recording with a fix and speed 87. The speed shows as the
        // three digits {0, 8, 7}, which the assert checks.
        engine->length = 30;
        engine->second = 29;
        engine->readings.gpsFound = true;
        engine->readings.noGpsNow = false;
        engine->readings.noMetadata = false;
        engine->readings.latitude = 37.5;
        engine->readings.longitude = 127.0;
        engine->readings.heading = 90;
        engine->readings.speed = 87;
        engine->Report();
        ASSERT_EQ(c->speedDigits(), (std::array<int, 3>{0, 8, 7}));
        ASSERT_FALSE(c->latitudeText().empty());
        // The next recording has no GPS at all.
        engine->readings = qirano::EngineReadings{};
    }

    qirano::testing::TempDir dir;
    std::vector<std::string> files;
    qirano::ScriptedMessageBoxes boxes;
    std::vector<std::string> log;
    RecordingEngine* engine = nullptr;
    std::unique_ptr<PlaybackController> c;
};

// Loops over 5 priors, 4 starts and 4 follow-up controls. The stop-then-end pair is skipped, which
// leaves 76 runs, each on a freshly made controller.
TEST_F(PlaybackState, EveryStartLeavesThePreviousRecordingsStateBehind) {
    struct Expected {
        Then then;
        std::vector<std::string> calls;
        bool playerPaused;
        bool playLook;
    };
    // On a recording that has just started, whatever came before.
    const Expected expected[] = {
        {Then::ProgressClick, {"Seek 30.00 0"}, false, false},
        {Then::ForwardSeek, {"Seek 1.00 1"}, false, false},
        {Then::FrameStep, {"FrameStep"}, true, true},
        {Then::PlayPause, {"Pause"}, true, true},
    };
    for (Prior prior : {Prior::Pause, Prior::Stop, Prior::Seek, Prior::FrameStep, Prior::Nothing})
        for (Start start :
             {Start::DoubleClick, Start::Next, Start::Previous, Start::EndOfRecording})
            for (const Expected& e : expected) {
                // A stopped recording's end is held back: nothing starts by it.
                if (prior == Prior::Stop && start == Start::EndOfRecording) continue;
                SCOPED_TRACE(std::string(Name(prior)) + ", then " + Name(start) + ", then " +
                             Name(e.then));
                // Clearing the log before Make keeps calls left over from the previous run out of
                // this one.
                log.clear();
                c = Make();
                // y 140 falls in row 0, the first file.
                c->DoubleClick(800, 140);  // the first recording plays
                ASSERT_TRUE(c->playing());
                ReportAFix();
                switch (prior) {
                    case Prior::Pause:
                        c->PlayPause();
                        break;
                    case Prior::Stop:
                        c->Stop();
                        break;
                    case Prior::Seek:
                        c->Seek(true);
                        break;
                    case Prior::FrameStep:
                        c->FrameStep();
                        break;
                    case Prior::Nothing:
                        break;
                }
                switch (start) {
                    case Start::DoubleClick:
                        // One row height lower, 161 falls in row 1, the second file.
                        c->DoubleClick(800, 140 + 21);
                        break;
                    case Start::Next:
                        c->Next();
                        break;
                    case Start::Previous:
                        c->Previous();
                        break;
                    case Start::EndOfRecording:
                        engine->EndOfFile();
                        break;
                }
                ASSERT_TRUE(c->playing());
                // Previous from played entry 0 wraps to the last file, index 2. The other three
                // starts land on index 1.
                EXPECT_EQ(engine->loaded, files[start == Start::Previous ? 2 : 1]);
                EXPECT_FALSE(engine->playerPaused);
                EXPECT_FALSE(c->playLook());
                EXPECT_FALSE(c->paused());
                // Nothing of the previous recording is read out.
                EXPECT_EQ(c->second(), 0);
                EXPECT_EQ(c->total(), 0);
                EXPECT_EQ(c->progressX(), 0);
                EXPECT_EQ(c->speedDigits(), (std::array<int, 3>{0, 0, 0}));
                EXPECT_EQ(c->latitudeText(), "");
                EXPECT_EQ(c->longitudeText(), "");
                EXPECT_EQ(c->heading(), 0.0f);

                // A length of 60 makes the press on the progress track land on second 30.
                engine->length = 60;
                // Only the engine calls made by the follow-up control are compared.
                log.clear();
                switch (e.then) {
                    case Then::ProgressClick:
                        // Press and release together make one click on the track, which the
                        // expected table turns into a seek to 30.
                        c->Press(342, 570);  // the track at progressX 295: second 30
                        c->Release(342, 570);
                        break;
                    case Then::ForwardSeek:
                        c->Seek(true);
                        break;
                    case Then::FrameStep:
                        c->FrameStep();
                        break;
                    case Then::PlayPause:
                        c->PlayPause();
                        break;
                }
                EXPECT_EQ(log, e.calls);
                EXPECT_EQ(engine->playerPaused, e.playerPaused);
                EXPECT_EQ(c->playLook(), e.playLook);
            }
    c.reset();
}

// Runs once with Stop and once with ClearList. Both must zero the readouts from the reported fix
// and give the play look.
TEST_F(PlaybackState, StopAndClearingTheListZeroTheReadouts) {
    for (bool clear : {false, true}) {
        c = Make();
        c->DoubleClick(800, 140);
        ReportAFix();
        if (clear)
            c->ClearList();
        else
            c->Stop();
        EXPECT_EQ(c->speedDigits(), (std::array<int, 3>{0, 0, 0})) << clear;
        EXPECT_EQ(c->latitudeText(), "") << clear;
        EXPECT_EQ(c->longitudeText(), "") << clear;
        EXPECT_EQ(c->heading(), 0.0f) << clear;
        EXPECT_EQ(c->progressX(), 0) << clear;
        EXPECT_TRUE(c->playLook()) << clear;
    }
    c.reset();
}

// kLoadNotMp4 makes the next load fail. The controller must end up not playing, show the play look
// and show exactly one message box.
TEST_F(PlaybackState, AStartThatFailsShowsThePlayLook) {
    c = Make();
    c->DoubleClick(800, 140);
    engine->loadResult = qirano::EnginePort::kLoadNotMp4;
    c->Next();  // gives the pause look first
    EXPECT_FALSE(c->playing());
    EXPECT_TRUE(c->playLook());
    EXPECT_EQ(boxes.shown.size(), 1u);
    c.reset();
}

TEST_F(PlaybackState, DoubleClickOffTheRowsIsAPressAndLeavesTheLook) {
    // The 3 fixture files plus 21 more give 24 entries. Adding `many` again refuses the
    // duplicates, so there are two pages of 20 and 4 rows.
    std::vector<std::string> many = files;
    for (int i = 0; i < 21; ++i)
        many.push_back("/rec/inf_20111014_1000" + std::to_string(10 + i) + ".mp4");
    c = Make();
    c->AddDropped(many);
    ASSERT_EQ(c->list().pageCount(), 2);
    c->DoubleClick(800, 140);
    c->PlayPause();  // paused, with the play look
    ASSERT_TRUE(c->playLook());
    // Kept so later checks can prove that no click reached play/pause.
    const int clicks = c->pauseClicks();
    log.clear();
    // A quick double click on the down arrow pages like two presses.
    c->Press(990, 545);
    c->Release(990, 545);
    // DoubleClick returns false when no row is hit. The look, the pause count and an empty log
    // show that nothing reached the player.
    EXPECT_FALSE(c->DoubleClick(990, 545));
    EXPECT_TRUE(c->playLook());
    EXPECT_EQ(c->pauseClicks(), clicks);
    EXPECT_TRUE(log.empty());
    // Below the last row of the last page nothing is hit either.
    EXPECT_TRUE(c->Press(990, 545));
    c->Release(990, 545);
    ASSERT_EQ(c->list().page(), 1);
    // 135 + 21 * 5 + 3 = 243 lies in row slot 5, past the 4 rows of page 1.
    EXPECT_FALSE(c->DoubleClick(800, 135 + 21 * 5 + 3));
    EXPECT_TRUE(c->playLook());
    EXPECT_EQ(c->pauseClicks(), clicks);
    // A row still starts its recording.
    EXPECT_TRUE(c->DoubleClick(800, 140));
    // Row 0 of page 1 is list entry 20, which is many[20].
    EXPECT_EQ(engine->loaded, many[20]);
    c.reset();
}

}  // namespace
