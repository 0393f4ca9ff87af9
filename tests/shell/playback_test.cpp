// The window's playback logic on its own: the steps against a recording
// engine, the pointer on the list and the bars, the readouts.
#include "shell/playback.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/recordingengine.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

using qirano::EnginePort;
using qirano::PlaybackController;
using qirano::test::RecordingEngine;

namespace {

// Each test gets a controller whose engine factory builds a RecordingEngine logging every call
// into `log`. Its ended and position hooks call back into the controller, so EndOfFile and Report
// play the part of the player's messages. SetUp already runs CreateEngine and Initialise, so the
// creation calls are logged before a test starts.
class Playback : public ::testing::Test {
  protected:
    void SetUp() override {
        PlaybackController::Options o;
        o.boxes = &boxes;
        o.makeEngine = [this] {
            auto e = std::make_unique<RecordingEngine>(&log);
            e->ended = [this] { c->OnPlaybackEnded(1); };
            e->position = [this] { c->OnPositionChanged(); };
            engine = e.get();
            return e;
        };
        o.graphShown = [this] { return graphShown; };
        c = std::make_unique<PlaybackController>(std::move(o));
        c->CreateEngine();
        c->Initialise();
    }
    void TearDown() override { c.reset(); }

    // Writes `bytes` copies of 'x' under the temp directory; 0 makes an empty file.
    std::string Recording(const std::string& name, int bytes = 64) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(bytes), 'x');
        return path;
    }
    std::vector<std::string> Abc() {
        return {Recording("inf_20111014_090000.mp4"), Recording("evt_20111014_091000.mp4"),
                Recording("man_20111014_092000.mp4")};
    }
    // List rows are 21 pixels apart from y 140, so row 1 is at y 161.
    void DoubleClickRow(int row) { c->DoubleClick(800, 140 + 21 * row); }
    void Click(int x, int y) {
        c->Press(x, y);
        c->Release(x, y);
    }
    // rfind at position 0 matches only at the start, so this counts log lines beginning with
    // `prefix`.
    int CountOf(const std::string& prefix) const {
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }

    qirano::testing::TempDir tmp;
    // Members are built in declaration order, so `tmp` must stay above this reference to its path.
    const std::filesystem::path& dir = tmp.path();
    qirano::ScriptedMessageBoxes boxes;
    std::vector<std::string> log;
    RecordingEngine* engine = nullptr;
    bool graphShown = false;
    std::unique_ptr<PlaybackController> c;
};

TEST_F(Playback, CreationPlacesTheVideoAndLoadsTheLibrary) {
    ASSERT_NE(engine, nullptr);
    // Only placement and the library load are logged at creation; no speed or volume is sent until
    // a recording starts.
    std::vector<std::string> expected = {"PlaceVideo 0 18 75 640 480", "OpenLibrary"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(engine->containerMode, 0);
    EXPECT_FALSE(engine->paused);
    EXPECT_TRUE(c->playLook());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Playback, DoubleClickStartsTheEntryAtNormalSpeedAndFullVolume) {
    auto abc = Abc();
    c->AddDropped(abc);
    // Clearing the log and the dirty flags first leaves only what the start itself does.
    log.clear();
    c->TakeDirty();
    DoubleClickRow(1);
    EXPECT_TRUE(c->playing());
    EXPECT_EQ(c->list().currentIndex(), 1);
    EXPECT_EQ(c->list().playedIndex(), 1);
    EXPECT_EQ(c->currentPath(), abc[1]);
    // The volume goes out both before the load and after the speed reset.
    std::vector<std::string> expected = {"SetVolume 100 0", "Load " + abc[1], "SetSpeed 1.00 0",
                                         "SetVolume 100 0"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(c->playLook());
    EXPECT_EQ(c->pauseClicks(), 1);
    unsigned d = c->TakeDirty();
    EXPECT_TRUE(d & PlaybackController::kAreaVideo) << "the last picture goes at once";
    EXPECT_TRUE(d & PlaybackController::kAreaList);
    // TakeDirty clears what it returns, so a second call with no new work gives 0.
    EXPECT_EQ(c->TakeDirty(), 0u);
}

TEST_F(Playback, EmptyFileIsRefusedWithItsMessage) {
    // A zero-byte recording is refused before any Load reaches the engine.
    c->AddDropped({Recording("evt_20111014_093000.mp4", 0)});
    c->PlayPause();
    EXPECT_FALSE(c->playing());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "재생할 수 없는 파일입니다.\n영상 파일이 손상되었거나 지원되지 않는 형식인지 "
              "확인하시기 바랍니다.\n");
    EXPECT_EQ(CountOf("Load"), 0);
}

TEST_F(Playback, PipeNamedAsARecordingIsHandedOnWithoutWaiting) {
    std::string pipe = (dir / "evt_20111014_093000.mp4").string();
    // A blocking open of a FIFO for reading waits for a writer, so the test passes only if the
    // controller hands the path to Load without such an open.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    c->AddDropped({pipe});
    c->PlayPause();  // must not wait for a writer
    EXPECT_EQ(CountOf("Load"), 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Playback, FileThatIsNotMp4IsRefusedAndTheViewerGoesOn) {
    auto abc = Abc();
    c->AddDropped(abc);
    // The engine's load result alone drives this refusal; resetting it to 0 lets Next start the
    // following entry, showing the list survived.
    engine->loadResult = EnginePort::kLoadNotMp4;
    DoubleClickRow(0);
    EXPECT_FALSE(c->playing());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "정상적인 영상 파일이 아닙니다.\n파일 확인 후 프로그램 재 시작을 권장합니다.");
    EXPECT_EQ(boxes.shown[0].icon, qirano::MsgIcon::None);
    engine->loadResult = 0;
    c->Next();
    EXPECT_TRUE(c->playing());
    EXPECT_EQ(engine->loaded, abc[1]);
}

TEST_F(Playback, SeekTwiceLeavesPlaybackPausedAndPlayPauseResumes) {
    c->AddDropped(Abc());
    DoubleClickRow(0);
    engine->length = 125;
    engine->second = 60;
    log.clear();
    // The first seek is a relative one-second step that pauses the engine while the button keeps
    // its pause look. The second shows the play look, moves focus to play/pause and resets the
    // pause clicks, so the next PlayPause resumes with a single Pause toggle.
    c->Seek(true);
    EXPECT_EQ(log, std::vector<std::string>{"Seek 1.00 1"});
    EXPECT_EQ(c->seekClicks(), 1);
    EXPECT_FALSE(c->playLook());  // playback goes on
    EXPECT_FALSE(c->TakeFocusToPlayPause());
    EXPECT_EQ(engine->second, 61);
    // 61 of 125 seconds maps to bar x 287.
    EXPECT_EQ(c->progressX(), 287);
    EXPECT_TRUE(engine->paused);
    c->Seek(true);
    EXPECT_EQ(c->seekClicks(), 2);
    EXPECT_TRUE(c->playLook());
    EXPECT_TRUE(c->TakeFocusToPlayPause());
    EXPECT_EQ(c->pauseClicks(), 0);
    log.clear();
    c->PlayPause();  // resume
    EXPECT_EQ(log, std::vector<std::string>{"Pause"});
    EXPECT_FALSE(c->playLook());
    EXPECT_FALSE(c->paused());
    EXPECT_FALSE(engine->paused);
    EXPECT_EQ(c->pauseClicks(), 1);
    // Resuming clears the seek count, so the next Seek counts from one again.
    EXPECT_EQ(c->seekClicks(), 0);
    c->PlayPause();  // and pause again
    EXPECT_TRUE(c->playLook());
    EXPECT_TRUE(c->paused());
    EXPECT_EQ(c->pauseClicks(), 2);
    c->Seek(false);
    EXPECT_EQ(log.back(), "Seek -1.00 1");
    EXPECT_EQ(engine->second, 61);  // two seconds forward, one back
}

TEST_F(Playback, FrameStepPausesWithThePlayLook) {
    c->AddDropped(Abc());
    DoubleClickRow(0);
    log.clear();
    // Unlike the first Seek, a frame step shows the play look at once.
    c->FrameStep();
    EXPECT_EQ(log, std::vector<std::string>{"FrameStep"});
    EXPECT_TRUE(engine->paused);
    EXPECT_TRUE(c->playLook());
    EXPECT_EQ(c->pauseClicks(), 0);
    EXPECT_TRUE(c->TakeFocusToPlayPause());
}

TEST_F(Playback, ControlsOtherThanPlayDoNothingWhileIdle) {
    c->AddDropped(Abc());
    log.clear();
    // Seeks, frame steps and clicks on the speed and progress tracks send nothing until a
    // recording starts.
    c->Seek(true);
    c->Seek(false);
    c->FrameStep();
    Click(100, 620);  // speed track
    Click(300, 570);  // progress track
    EXPECT_TRUE(log.empty());
    // Stop while idle changes nothing but still sends normal speed.
    c->Stop();
    EXPECT_EQ(log, std::vector<std::string>{"SetSpeed 1.00 0"});
    EXPECT_FALSE(c->stoppedByUser());
}

TEST_F(Playback, StopAndClearHoldBackTheEndOfRecording) {
    auto abc = Abc();
    c->AddDropped(abc);
    DoubleClickRow(0);
    engine->second = 12;
    engine->length = 30;
    // Stop sets the engine's stopping flag and zeroes its second and length, so the end of file
    // that follows starts no next entry.
    c->Stop();
    EXPECT_FALSE(c->playing());
    EXPECT_TRUE(c->stoppedByUser());
    EXPECT_TRUE(engine->stopping);
    EXPECT_EQ(engine->second, 0);
    EXPECT_EQ(engine->length, 0);
    EXPECT_TRUE(c->playLook());
    EXPECT_EQ(c->pauseClicks(), 1);
    engine->EndOfFile();
    EXPECT_FALSE(c->playing());
    EXPECT_EQ(CountOf("Load"), 1);

    c->PlayPause();  // starts the selected entry again
    EXPECT_TRUE(c->playing());
    EXPECT_FALSE(c->playLook());
    log.clear();
    // Clearing mutes before stopping and marks the engine as clearing, so its late end of file
    // starts nothing; the log emptied above holds no Load.
    c->ClearList();
    std::vector<std::string> expected = {"SetVolume 0 0", "Stop"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(engine->clearing);
    EXPECT_TRUE(c->list().Empty());
    EXPECT_EQ(c->list().playedIndex(), -1);
    engine->EndOfFile();
    EXPECT_FALSE(c->playing());
    EXPECT_EQ(CountOf("Load"), 0);
}

TEST_F(Playback, EndOfRecordingStartsTheNextAndWraps) {
    auto abc = Abc();
    c->AddDropped(abc);
    // From the last of three entries the end of file wraps to the first, then goes on to the
    // second.
    DoubleClickRow(2);
    engine->EndOfFile();
    EXPECT_TRUE(c->playing());
    EXPECT_EQ(engine->loaded, abc[0]);
    EXPECT_EQ(c->list().currentIndex(), 0);
    engine->EndOfFile();
    EXPECT_EQ(engine->loaded, abc[1]);
}

TEST_F(Playback, NeighboursFollowTheEntryStartedNotTheSelection) {
    auto abc = Abc();
    c->AddDropped(abc);
    // With nothing played yet, Next starts the first entry.
    c->Next();  // nothing started yet: the first
    EXPECT_EQ(engine->loaded, abc[0]);
    DoubleClickRow(1);
    // Selecting row 0 after starting row 1 leaves the played entry at 1, so Next goes to 2, wraps
    // to 0, and Previous returns to 2.
    Click(800, 140);  // select A
    EXPECT_EQ(c->list().currentIndex(), 0);
    c->Next();
    EXPECT_EQ(engine->loaded, abc[2]);
    c->Next();
    EXPECT_EQ(engine->loaded, abc[0]);
    c->Previous();
    EXPECT_EQ(engine->loaded, abc[2]);
    EXPECT_EQ(c->seekClicks(), 0);
}

TEST_F(Playback, NextFollowsThePageOfTheEntryItStarts) {
    std::vector<std::string> many;
    for (int i = 0; i < 21; ++i)
        many.push_back(Recording("inf_20111014_0900" + std::to_string(10 + i) + ".mp4"));
    c->AddDropped(many);
    // Row 19 still lies on the first page, and index 20 on the second, so Next turns the list to
    // page 1.
    DoubleClickRow(19);
    c->Next();
    EXPECT_EQ(c->list().page(), 1);
    EXPECT_EQ(engine->loaded, many[20]);
}

TEST_F(Playback, PositionReportRefreshesTheReadoutsAndOnlyWhatChanged) {
    c->AddDropped(Abc());
    DoubleClickRow(0);
    engine->length = 125;
    engine->second = 61;
    qirano::EngineReadings r;
    r.gpsFound = true;
    r.noGpsNow = false;
    r.noMetadata = false;
    r.latitude = 37.5665;
    r.longitude = 126.978;
    r.latitudeHemisphere = 0;
    r.longitudeHemisphere = 1;
    r.heading = 359.9f;
    r.speed = 123.4f;
    engine->readings = r;
    engine->NewPicture(640, 480, 1, 2, 3);
    // Flags are cleared first so the expected set comes only from the report.
    c->TakeDirty();
    engine->Report();
    // 61 of 125 gives bar x 287, speed 123.4 gives digits 1 2 3, heading 359.9 gives sector 15,
    // coordinates show five decimals, and hemisphere values 0 and 1 read as N and W.
    EXPECT_EQ(c->progressX(), 287);
    EXPECT_EQ(c->speedDigits(), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(c->compassSector(), 15);
    EXPECT_EQ(c->latitudeText(), "37.56650");
    EXPECT_EQ(c->longitudeText(), "126.97800");
    EXPECT_EQ(c->latitudeHemisphere(), 'N');
    EXPECT_EQ(c->longitudeHemisphere(), 'W');
    ASSERT_EQ(c->picture().width, 640u);
    EXPECT_EQ(c->picture().pixels[2], 3);
    using P = PlaybackController;
    EXPECT_EQ(c->TakeDirty(),
              P::kAreaVideo | P::kAreaDigits | P::kAreaBar | P::kAreaTimeName | P::kAreaCompass);
    engine->Report();  // nothing new: nothing to draw
    EXPECT_EQ(c->TakeDirty(), 0u);

    // Out of range values fall back to images that exist.
    r.speed = 4321.0f;
    // -10 degrees wraps to 350, still sector 15, so only the digits change and only their area is
    // dirty.
    r.heading = -10.0f;
    engine->readings = r;
    engine->Report();
    EXPECT_EQ(c->speedDigits(), (std::array<int, 3>{9, 9, 9}));
    EXPECT_EQ(c->compassSector(), 15);
    EXPECT_EQ(c->TakeDirty(), P::kAreaDigits);

    // Without GPS now the digits stay as they were.
    r.noGpsNow = true;
    r.speed = 7.9f;
    engine->readings = r;
    engine->Report();
    EXPECT_EQ(c->speedDigits(), (std::array<int, 3>{9, 9, 9}));
}

TEST_F(Playback, ProgressBarSeeksWhereItIsReleased) {
    c->AddDropped(Abc());
    DoubleClickRow(0);
    engine->length = 60;
    log.clear();
    // Press on the thumb (at 0), drag to x 342 (progressX 295), release.
    EXPECT_TRUE(c->Press(40, 570));
    EXPECT_EQ(c->dragTarget(), PlaybackController::kProgressThumb);
    // x 342 less the track start 47 gives 295; on release, 295 of 590 on a 60-second recording is
    // second 30. The drag pauses before its absolute seek, while the plain track click below seeks
    // with no Pause.
    c->Drag(342, 570);
    EXPECT_EQ(c->progressX(), 295);
    c->Release(342, 570);
    std::vector<std::string> expected = {"Pause", "Seek 30.00 0"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(c->dragging());
    // A click on the track seeks at once, absolute.
    log.clear();
    Click(637, 570);
    EXPECT_EQ(c->progressX(), 590);
    EXPECT_EQ(log, std::vector<std::string>{"Seek 60.00 0"});
}

TEST_F(Playback, SpeedAndVolumeSlidersFollowTheirTables) {
    c->AddDropped(Abc());
    DoubleClickRow(0);
    log.clear();
    // x 100 gives speed position 21, step 2, factor 0.30.
    Click(100, 625);
    EXPECT_EQ(c->speedPos(), 21);
    EXPECT_EQ(c->speedStep(), 2);
    EXPECT_EQ(log, std::vector<std::string>{"SetSpeed 0.30 0"});
    // Drag the speed thumb far to the right: step 9 on release only.
    log.clear();
    c->Press(21 + 75, 620);
    EXPECT_EQ(c->dragTarget(), PlaybackController::kSpeedThumb);
    // Past the track end the position clamps to 142, and nothing is sent until release sends step
    // 9's factor 6.00.
    c->Drag(400, 620);
    EXPECT_EQ(c->speedPos(), 142);
    EXPECT_TRUE(log.empty());
    c->Release(400, 620);
    EXPECT_EQ(log, std::vector<std::string>{"SetSpeed 6.00 0"});
    // Volume track: position 0 mutes.
    log.clear();
    // x 530 lies left of the volume track, so it clamps to 0 and mutes; x 567 gives position 10,
    // engine level 30.
    Click(530, 625);
    EXPECT_EQ(c->volumePos(), 0);
    EXPECT_EQ(log, std::vector<std::string>{"SetVolume 0 0"});
    Click(567, 625);
    EXPECT_EQ(c->volumePos(), 10);
    EXPECT_EQ(log.back(), "SetVolume 30 0");
    // The next start resets the speed but keeps the volume.
    c->Next();
    // Position 71 is step 5, factor 1.0.
    EXPECT_EQ(c->speedPos(), 71);
    EXPECT_EQ(c->volumePos(), 10);
}

TEST_F(Playback, ListThumbDraggedFarAwayStaysOnExistingPages) {
    std::vector<std::string> many;
    // These paths are never written to disk, yet the list takes all 61, in four pages.
    for (int i = 0; i < 61; ++i)
        many.push_back("/rec/inf_2011_" + std::to_string(1000 + i) + ".mp4");
    c->AddDropped(many);
    ASSERT_EQ(c->list().pageCount(), 4);
    c->Press(990, 160);
    ASSERT_EQ(c->dragTarget(), PlaybackController::kListThumb);
    // Drags far below or above the bar clamp to the last and first page.
    c->Drag(990, 5000);
    EXPECT_EQ(c->list().page(), 3);
    c->Drag(990, -5000);
    EXPECT_EQ(c->list().page(), 0);
    c->TakeDirty();
    // 100 pixels down reaches page 1 and redraws the list; one pixel more stays on that page, so
    // only the scroll bar is dirty. On release the thumb top is set from the page, 152 plus 96 for
    // page 1.
    c->Drag(990, 160 + 100);
    EXPECT_EQ(c->list().page(), 1);
    EXPECT_EQ(c->TakeDirty(), PlaybackController::kAreaList);
    c->Drag(990, 160 + 101);  // same page: only the bar moves
    EXPECT_EQ(c->TakeDirty(), PlaybackController::kAreaScrollBar);
    c->Release(990, 260);
    EXPECT_EQ(c->list().Thumb().top, 152 + 96);
    // Arrows.
    Click(990, 545);
    // The lower arrow at y 545 turns one page on, the upper one at y 140 one page back.
    EXPECT_EQ(c->list().page(), 2);
    Click(990, 140);
    EXPECT_EQ(c->list().page(), 1);
}

TEST_F(Playback, MapAndGraphExplainWhyTheyDoNotOpen) {
    // While idle both checks refuse and explain; the graph check shows two messages, so these two
    // calls leave three texts.
    EXPECT_FALSE(c->MapAllowed());
    EXPECT_FALSE(c->GraphAllowed());
    std::vector<std::string> expected = {
        "'지도 보기' 기능은 파일 재생 중에만 수행 가능합니다.",
        "'가속도센서 그래프 보기' 기능은 파일 재생 중에만 수행 가능합니다.",
        "가속도 센서 값이 없는 파일이므로 해당 기능을 수행할 수 없습니다.\n"};
    EXPECT_EQ(boxes.Texts(), expected);
    boxes.shown.clear();
    c->AddDropped(Abc());
    DoubleClickRow(0);
    EXPECT_FALSE(c->MapAllowed());
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "유효한 GPS 정보가 없는 파일이므로 '지도 보기' 수행이 불가합니다. "});
    // With a fix, GPS at this moment and sensor values, both checks pass and no new message
    // appears.
    engine->readings.gpsFound = true;
    engine->readings.noGpsNow = false;
    engine->readings.noSensor = false;
    EXPECT_TRUE(c->MapAllowed());
    EXPECT_TRUE(c->GraphAllowed());
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(Playback, AStartWhileTheGraphIsShownHandsItTheNewRecording) {
    c->AddDropped(Abc());
    DoubleClickRow(0);
    // The refresh flag is set only by a start while the graph is shown, and taking it clears it.
    EXPECT_FALSE(c->TakeGraphRefresh());
    graphShown = true;
    c->Next();
    EXPECT_TRUE(c->TakeGraphRefresh());
    EXPECT_FALSE(c->TakeGraphRefresh());
}

TEST_F(Playback, MovingTheWindowTellsTheEngineOnlyWhilePlaying) {
    c->AddDropped(Abc());
    // Window moves are passed to the engine only after a recording starts.
    c->WindowMoved();
    EXPECT_EQ(CountOf("NotifyMoved"), 0);
    DoubleClickRow(0);
    c->WindowMoved();
    EXPECT_EQ(CountOf("NotifyMoved"), 1);
}

TEST_F(Playback, CloseStopsAndShutsTheEngineDownOnce) {
    c->AddDropped(Abc());
    DoubleClickRow(0);
    // Close stops playback before the engine's Shutdown, drops the engine and empties the list, so
    // Destroy and destruction find no engine to shut down again.
    c->Close();
    EXPECT_EQ(c->engine(), nullptr);
    EXPECT_TRUE(c->list().Empty());
    EXPECT_FALSE(c->playing());
    auto stop = std::find(log.begin(), log.end(), "Stop");
    auto shut = std::find(log.begin(), log.end(), "Shutdown");
    EXPECT_NE(stop, log.end());
    EXPECT_LT(stop, shut);
    EXPECT_EQ(CountOf("Shutdown"), 1);
    c->Destroy();  // the cleanup of window destruction finds nothing left to do
    c.reset();
    EXPECT_EQ(CountOf("Shutdown"), 1);
}

}  // namespace
