#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "messagebox.h"
#include "recordingengine.h"
#include "skinbutton.h"
#include "tav_pcmgrdlg.h"
#include "viewerevents.h"

using qirano::EnginePort;
using qirano::TAV_PCMgrDlg;
using qirano::test::RecordingEngine;

namespace {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        TAV_PCMgrDlg::Options o;
        o.boxes = &boxes;
        o.makeEngine = [this](QObject* owner) {
            auto e = std::make_unique<RecordingEngine>(owner, &log);
            engine = e.get();
            return e;
        };
        o.screenSaverActive = [this] { return screenSaver; };
        o.splash = false;
        w = std::make_unique<TAV_PCMgrDlg>(std::move(o));
        w->Initialise();
        w->show();
    }

    std::string Recording(const std::string& name, int bytes = 64) {
        std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        return path;
    }
    std::vector<std::string> Abc() {
        return {Recording("inf_20111014_090000.mp4"), Recording("evt_20111014_091000.mp4"),
                Recording("man_20111014_092000.mp4")};
    }
    void Click(int id) { w->Button(id)->click(); }
    // Double click on the row of the list.
    void DoubleClickRow(int row) {
        QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(800, 140 + 21 * row));
    }
    void Deliver() { QCoreApplication::sendPostedEvents(); }
    bool Logged(const std::string& s) const {
        return std::find(log.begin(), log.end(), s) != log.end();
    }
    int CountOf(const std::string& prefix) const {
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }

    QTemporaryDir dir;
    qirano::ScriptedMessageBoxes boxes;
    std::vector<std::string> log;
    RecordingEngine* engine = nullptr;
    bool screenSaver = false;
    std::unique_ptr<TAV_PCMgrDlg> w;
};

TEST_F(WindowTest, CreationPlacesTheVideoLoadsTheLibraryAndCentresTheWindow) {
    ASSERT_NE(engine, nullptr);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "PlaceVideo 0 18 75 640 480");
    EXPECT_EQ(log[1], "OpenLibrary");
    EXPECT_EQ(engine->containerMode, 0);
    EXPECT_EQ(w->size(), QSize(1020, 698));
    QRect desk = w->screen()->geometry();
    EXPECT_EQ(w->pos(),
              QPoint(desk.x() + (desk.width() - 1020) / 2, desk.y() + (desk.height() - 698) / 2));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Qirano PC Viewer"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(w->playLook());
}

TEST_F(WindowTest, DoubleClickStartsTheEntryAtNormalSpeedAndFullVolume) {
    auto abc = Abc();
    w->AddDroppedPaths(abc);
    log.clear();
    DoubleClickRow(1);
    EXPECT_TRUE(w->playing());
    EXPECT_EQ(w->playlist().currentIndex(), 1);
    EXPECT_EQ(w->playlist().playedIndex(), 1);
    EXPECT_EQ(w->currentPath(), abc[1]);
    std::vector<std::string> expected = {"SetVolume 100 0", "Load " + abc[1], "SetSpeed 1.00 0",
                                         "SetVolume 100 0"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(w->playLook());
    EXPECT_EQ(w->pauseClicks(), 1);
}

TEST_F(WindowTest, EmptyFileIsRefusedWithItsMessage) {
    w->AddDroppedPaths({Recording("evt_20111014_093000.mp4", 0)});
    Click(TAV_PCMgrDlg::kPause);
    EXPECT_FALSE(w->playing());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "재생할 수 없는 파일입니다.\n영상 파일이 손상되었거나 지원되지 않는 형식인지 "
              "확인하시기 바랍니다.\n");
    EXPECT_EQ(CountOf("Load"), 0);
}

TEST_F(WindowTest, FileThatIsNotMp4IsRefusedAndTheViewerGoesOn) {
    auto abc = Abc();
    w->AddDroppedPaths(abc);
    engine->loadResult = EnginePort::kLoadNotMp4;
    DoubleClickRow(0);
    EXPECT_FALSE(w->playing());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "정상적인 영상 파일이 아닙니다.\n파일 확인 후 프로그램 재 시작을 권장합니다.");
    EXPECT_EQ(boxes.shown[0].icon, qirano::MsgIcon::None);
    EXPECT_TRUE(w->isVisible());
    engine->loadResult = 0;
    Click(TAV_PCMgrDlg::kNextFile);
    EXPECT_TRUE(w->playing());
    EXPECT_EQ(engine->loaded, abc[1]);
}

TEST_F(WindowTest, SeekTwiceLeavesPlaybackPausedAndPlayPauseResumes) {
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    engine->length = 125;
    engine->second = 60;
    log.clear();
    Click(TAV_PCMgrDlg::kForwardSeek);
    EXPECT_EQ(log, std::vector<std::string>{"Seek 1.00 1"});
    EXPECT_EQ(w->seekClicks(), 1);
    EXPECT_FALSE(w->playLook());  // playback goes on
    EXPECT_EQ(engine->second, 61);
    EXPECT_EQ(w->progressX(), 287);
    EXPECT_TRUE(engine->paused);
    Click(TAV_PCMgrDlg::kForwardSeek);
    EXPECT_EQ(w->seekClicks(), 2);
    EXPECT_TRUE(w->playLook());
    EXPECT_EQ(w->pauseClicks(), 0);
    log.clear();
    Click(TAV_PCMgrDlg::kPause);  // resume
    EXPECT_EQ(log, std::vector<std::string>{"Pause"});
    EXPECT_FALSE(w->playLook());
    EXPECT_FALSE(w->paused());
    EXPECT_FALSE(engine->paused);
    EXPECT_EQ(w->pauseClicks(), 1);
    EXPECT_EQ(w->seekClicks(), 0);
    Click(TAV_PCMgrDlg::kPause);  // and pause again
    EXPECT_TRUE(w->playLook());
    EXPECT_TRUE(w->paused());
    EXPECT_EQ(w->pauseClicks(), 2);
    Click(TAV_PCMgrDlg::kBackSeek);
    EXPECT_EQ(log.back(), "Seek -1.00 1");
    EXPECT_EQ(engine->second, 61);  // two seconds forward, one back
}

TEST_F(WindowTest, FrameStepPausesWithThePlayLook) {
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    log.clear();
    Click(TAV_PCMgrDlg::kFrameStep);
    EXPECT_EQ(log, std::vector<std::string>{"FrameStep"});
    EXPECT_TRUE(engine->paused);
    EXPECT_TRUE(w->playLook());
    EXPECT_EQ(w->pauseClicks(), 0);
}

TEST_F(WindowTest, ControlsOtherThanPlayDoNothingWhileIdle) {
    w->AddDroppedPaths(Abc());
    log.clear();
    for (int id : {TAV_PCMgrDlg::kForwardSeek, TAV_PCMgrDlg::kBackSeek, TAV_PCMgrDlg::kFrameStep})
        Click(id);
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(100, 620));  // speed track
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(300, 570));  // progress track
    EXPECT_TRUE(log.empty());
    // Stop while idle changes nothing but still sends normal speed.
    Click(TAV_PCMgrDlg::kStop);
    EXPECT_EQ(log, std::vector<std::string>{"SetSpeed 1.00 0"});
    EXPECT_FALSE(w->stoppedByUser());
}

TEST_F(WindowTest, StopAndClearHoldBackTheEndOfRecording) {
    auto abc = Abc();
    w->AddDroppedPaths(abc);
    DoubleClickRow(0);
    engine->second = 12;
    engine->length = 30;
    Click(TAV_PCMgrDlg::kStop);
    EXPECT_FALSE(w->playing());
    EXPECT_TRUE(w->stoppedByUser());
    EXPECT_TRUE(engine->stopping);
    EXPECT_EQ(engine->second, 0);
    EXPECT_EQ(engine->length, 0);
    EXPECT_TRUE(w->playLook());
    EXPECT_EQ(w->pauseClicks(), 1);
    engine->EndOfFile();
    Deliver();
    EXPECT_FALSE(w->playing());
    EXPECT_EQ(CountOf("Load"), 1);

    Click(TAV_PCMgrDlg::kPause);  // starts the selected entry again
    EXPECT_TRUE(w->playing());
    EXPECT_FALSE(w->playLook());
    log.clear();
    Click(TAV_PCMgrDlg::kClearList);
    std::vector<std::string> expected = {"SetVolume 0 0", "Stop"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(engine->clearing);
    EXPECT_TRUE(w->playlist().Empty());
    EXPECT_EQ(w->playlist().playedIndex(), -1);
    engine->EndOfFile();
    Deliver();
    EXPECT_FALSE(w->playing());
    EXPECT_EQ(CountOf("Load"), 0);
}

TEST_F(WindowTest, EndOfRecordingStartsTheNextAndWraps) {
    auto abc = Abc();
    w->AddDroppedPaths(abc);
    DoubleClickRow(2);
    engine->EndOfFile();
    Deliver();
    EXPECT_TRUE(w->playing());
    EXPECT_EQ(engine->loaded, abc[0]);
    EXPECT_EQ(w->playlist().currentIndex(), 0);
    engine->EndOfFile();
    Deliver();
    EXPECT_EQ(engine->loaded, abc[1]);
}

TEST_F(WindowTest, NeighboursFollowTheEntryStartedNotTheSelection) {
    auto abc = Abc();
    w->AddDroppedPaths(abc);
    Click(TAV_PCMgrDlg::kNextFile);  // nothing started yet: the first
    EXPECT_EQ(engine->loaded, abc[0]);
    DoubleClickRow(1);
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(800, 140));  // select A
    EXPECT_EQ(w->playlist().currentIndex(), 0);
    Click(TAV_PCMgrDlg::kNextFile);
    EXPECT_EQ(engine->loaded, abc[2]);
    Click(TAV_PCMgrDlg::kNextFile);
    EXPECT_EQ(engine->loaded, abc[0]);
    Click(TAV_PCMgrDlg::kPrevFile);
    EXPECT_EQ(engine->loaded, abc[2]);
    EXPECT_EQ(w->seekClicks(), 0);
}

TEST_F(WindowTest, NextFollowsThePageOfTheEntryItStarts) {
    std::vector<std::string> many;
    for (int i = 0; i < 21; ++i)
        many.push_back(Recording("inf_20111014_0900" + std::to_string(10 + i) + ".mp4"));
    w->AddDroppedPaths(many);
    DoubleClickRow(19);
    Click(TAV_PCMgrDlg::kNextFile);
    EXPECT_EQ(w->playlist().page(), 1);
    EXPECT_EQ(engine->loaded, many[20]);
}

TEST_F(WindowTest, PositionReportRefreshesTheReadouts) {
    w->AddDroppedPaths(Abc());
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
    engine->Report();
    Deliver();
    EXPECT_EQ(w->progressX(), 287);
    EXPECT_EQ(w->speedDigits(), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(w->compassSector(), 15);
    EXPECT_EQ(w->latitudeText(), "37.56650");
    EXPECT_EQ(w->longitudeText(), "126.97800");
    EXPECT_EQ(w->latitudeHemisphere(), 'N');
    EXPECT_EQ(w->longitudeHemisphere(), 'W');

    // Out of range values fall back to images that exist.
    r.speed = 4321.0f;
    r.heading = -10.0f;
    engine->readings = r;
    engine->Report();
    Deliver();
    EXPECT_EQ(w->speedDigits(), (std::array<int, 3>{9, 9, 9}));
    EXPECT_EQ(w->compassSector(), 15);
    QImage shot = w->Compose();  // draws them without a missing image
    EXPECT_FALSE(shot.isNull());

    // Without GPS now the digits stay as they were.
    r.noGpsNow = true;
    r.speed = 7.9f;
    engine->readings = r;
    engine->Report();
    Deliver();
    EXPECT_EQ(w->speedDigits(), (std::array<int, 3>{9, 9, 9}));
}

TEST_F(WindowTest, ProgressBarSeeksWhereItIsReleased) {
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    engine->length = 60;
    log.clear();
    // Press on the thumb (at 0), drag to x 342 (progressX 295), release.
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(40, 570));
    EXPECT_EQ(w->dragTarget(), TAV_PCMgrDlg::kProgressThumb);
    QTest::mouseMove(w.get(), QPoint(342, 570));
    EXPECT_EQ(w->progressX(), 295);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(342, 570));
    std::vector<std::string> expected = {"Pause", "Seek 30.00 0"};
    EXPECT_EQ(log, expected);
    // A click on the track seeks at once, absolute.
    log.clear();
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(637, 570));
    EXPECT_EQ(w->progressX(), 590);
    EXPECT_EQ(log, std::vector<std::string>{"Seek 60.00 0"});
}

TEST_F(WindowTest, SpeedAndVolumeSlidersFollowTheirTables) {
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    log.clear();
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(100, 625));
    EXPECT_EQ(w->speedPos(), 21);
    EXPECT_EQ(w->speedStep(), 2);
    EXPECT_EQ(log, std::vector<std::string>{"SetSpeed 0.30 0"});
    // Drag the speed thumb far to the right: step 9 on release only.
    log.clear();
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(21 + 75, 620));
    EXPECT_EQ(w->dragTarget(), TAV_PCMgrDlg::kSpeedThumb);
    QTest::mouseMove(w.get(), QPoint(400, 620));
    EXPECT_EQ(w->speedPos(), 142);
    EXPECT_TRUE(log.empty());
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(400, 620));
    EXPECT_EQ(log, std::vector<std::string>{"SetSpeed 6.00 0"});
    // Volume track: position 0 mutes.
    log.clear();
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(530, 625));
    EXPECT_EQ(w->volumePos(), 0);
    EXPECT_EQ(log, std::vector<std::string>{"SetVolume 0 0"});
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(567, 625));
    EXPECT_EQ(w->volumePos(), 10);
    EXPECT_EQ(log.back(), "SetVolume 30 0");
    // The next start resets the speed but keeps the volume.
    Click(TAV_PCMgrDlg::kNextFile);
    EXPECT_EQ(w->speedPos(), 71);
    EXPECT_EQ(w->volumePos(), 10);
}

TEST_F(WindowTest, ListThumbDraggedFarAwayStaysOnExistingPages) {
    std::vector<std::string> many;
    for (int i = 0; i < 61; ++i)
        many.push_back("/rec/inf_2011_" + std::to_string(1000 + i) + ".mp4");
    w->AddDroppedPaths(many);
    ASSERT_EQ(w->playlist().pageCount(), 4);
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(990, 160));
    ASSERT_EQ(w->dragTarget(), TAV_PCMgrDlg::kListThumb);
    QTest::mouseMove(w.get(), QPoint(990, 5000));
    EXPECT_EQ(w->playlist().page(), 3);
    QTest::mouseMove(w.get(), QPoint(990, -5000));
    EXPECT_EQ(w->playlist().page(), 0);
    QTest::mouseMove(w.get(), QPoint(990, 160 + 100));
    EXPECT_EQ(w->playlist().page(), 1);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(990, 260));
    EXPECT_EQ(w->playlist().Thumb().top, 152 + 96);
    // Arrows.
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(990, 545));
    EXPECT_EQ(w->playlist().page(), 2);
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(990, 140));
    EXPECT_EQ(w->playlist().page(), 1);
}

TEST_F(WindowTest, FilesAddedMessageTakesOnlyTheTwoDialogs) {
    using qirano::FilesAddedMessage;
    FilesAddedMessage fromDownload(qirano::kFromDownloadDialog, {"/a/x.mp4", "/a/y.mp4"});
    QCoreApplication::sendEvent(w.get(), &fromDownload);
    EXPECT_EQ(fromDownload.result, 1);
    FilesAddedMessage other(3, {"/a/z.mp4"});
    QCoreApplication::sendEvent(w.get(), &other);
    FilesAddedMessage again(qirano::kFromOpenDialog, {"/a/x.mp4"});
    QCoreApplication::sendEvent(w.get(), &again);
    EXPECT_EQ(w->playlist().Count(), 2);
    EXPECT_FALSE(w->playing());
}

TEST_F(WindowTest, MapAndGraphButtonsExplainWhyTheyDoNotOpen) {
    Click(TAV_PCMgrDlg::kMap);
    Click(TAV_PCMgrDlg::kZoom);
    std::vector<std::string> expected = {
        "'지도 보기' 기능은 파일 재생 중에만 수행 가능합니다.",
        "'가속도센서 그래프 보기' 기능은 파일 재생 중에만 수행 가능합니다.",
        "가속도 센서 값이 없는 파일이므로 해당 기능을 수행할 수 없습니다.\n"};
    EXPECT_EQ(boxes.Texts(), expected);
    boxes.shown.clear();
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    Click(TAV_PCMgrDlg::kMap);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "유효한 GPS 정보가 없는 파일이므로 '지도 보기' 수행이 불가합니다. "});
}

TEST_F(WindowTest, KeysNeverCloseTheWindowAndStopPlaybackUnderTheScreenSaver) {
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QTest::keyClick(w.get(), Qt::Key_Return);
    QTest::keyClick(w.get(), Qt::Key_A);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->playing());
    screenSaver = true;
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_TRUE(w->playing());
    QTest::keyClick(w.get(), Qt::Key_A);
    EXPECT_FALSE(w->playing());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(WindowTest, TopStripDragsTheWindow) {
    for (int y : {34, 35}) {
        QPoint start = w->pos();
        QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(200, y));
        QTest::mouseMove(w.get(), QPoint(230, y + 20));
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(230, y + 20));
        if (y == 34)
            EXPECT_EQ(w->pos(), start + QPoint(30, 20));
        else
            EXPECT_EQ(w->pos(), start);
    }
}

TEST_F(WindowTest, MovingWhilePlayingTellsTheEngine) {
    w->AddDroppedPaths(Abc());
    w->move(w->pos() + QPoint(5, 5));
    EXPECT_EQ(CountOf("NotifyMoved"), 0);
    DoubleClickRow(0);
    w->move(w->pos() + QPoint(5, 5));
    EXPECT_EQ(CountOf("NotifyMoved"), 1);
}

TEST_F(WindowTest, CloseButtonStopsAndShutsTheEngineDownOnce) {
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    Click(TAV_PCMgrDlg::kClose);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->engine(), nullptr);
    EXPECT_TRUE(w->playlist().Empty());
    auto stop = std::find(log.begin(), log.end(), "Stop");
    auto shut = std::find(log.begin(), log.end(), "Shutdown");
    EXPECT_NE(stop, log.end());
    EXPECT_LT(stop, shut);
    EXPECT_EQ(CountOf("Shutdown"), 1);
    w.reset();  // the destructor's cleanup finds nothing left to do
    EXPECT_EQ(CountOf("Shutdown"), 1);
}

TEST_F(WindowTest, HoverGivesTheButtonItsFocusedLookAndACaption) {
    QTest::mouseMove(w.get(), QPoint(300, 30));
    EXPECT_EQ(w->hoverControl(), TAV_PCMgrDlg::kNandHw);
    EXPECT_TRUE(w->Button(TAV_PCMgrDlg::kNandHw)->focusLook());
    QTest::mouseMove(w.get(), QPoint(300, 300));
    EXPECT_EQ(w->hoverControl(), 0);
    EXPECT_FALSE(w->Button(TAV_PCMgrDlg::kNandHw)->focusLook());
}

TEST(WindowSplash, RunsSixteenFramesThenCentresTheFullWindow) {
    qirano::ScriptedMessageBoxes boxes;
    TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    TAV_PCMgrDlg w(std::move(o));
    w.Initialise();
    w.show();
    EXPECT_EQ(w.size(), QSize(440, 300));
    EXPECT_FALSE(w.splashDone());
    QElapsedTimer t;
    t.start();
    QSignalSpy ready(&w, &TAV_PCMgrDlg::ready);
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_TRUE(w.splashDone());
    EXPECT_EQ(w.size(), QSize(1020, 698));
}

}  // namespace
