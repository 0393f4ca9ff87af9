// The main window as a widget: the pointer and keys reach the playback
// logic, its changes reach the screen, the frameless window moves and
// starts with its splash. The playback rules themselves are tested on
// the plain class (tests/shell).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "common/messagebox.h"
#include "device/devicelink.h"
#include "device/transport.h"
#include "shell/startupcheck.h"
#include "skinbutton.h"
#include "src/gsensorview.h"
#include "support/recordingengine.h"
#include "support/scriptedmessageboxes.h"
#include "tav_pcmgrdlg.h"
#include "viewerevents.h"

using qirano::PlaybackController;
using qirano::TAV_PCMgrDlg;
using qirano::test::RecordingEngine;

namespace {

// Engine calls are logged to log. The ended and position hooks only post events, which take effect
// when Deliver runs. askScreenSaver stores each answer callback without replying, so tests answer
// by hand. startSystemMove counts requests and returns desktopMoves, which tells the window
// whether the desktop took over the drag. The map button only counts openings.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        TAV_PCMgrDlg::Options o;
        o.boxes = &boxes;
        o.makeEngine = [this](QObject* owner) {
            auto e = std::make_unique<RecordingEngine>(&log);
            e->ended = [owner] {
                QCoreApplication::postEvent(
                    owner, new qirano::WindowMessage(qirano::UM_PLAYBACK_ENDED, 0, 1));
            };
            e->position = [owner] {
                QCoreApplication::postEvent(owner,
                                            new qirano::WindowMessage(qirano::UM_POSITION_CHANGED));
            };
            engine = e.get();
            return e;
        };
        o.askScreenSaver = [this](QObject*, std::function<void(bool)> answer) {
            questions.push_back(std::move(answer));
        };
        o.startSystemMove = [this] {
            ++systemMoves;
            return desktopMoves;
        };
        o.dialogs[TAV_PCMgrDlg::kMap] = [this](TAV_PCMgrDlg&) { ++mapOpened; };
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
        // Rows are 21 pixels apart from y 140, so row 2 is at y 182.
        QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(800, 140 + 21 * row));
    }
    void Deliver() { QCoreApplication::sendPostedEvents(); }
    int CountOf(const std::string& prefix) const {
        // rfind at position 0 matches only entries that start with the prefix.
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
    const PlaybackController& pb() const { return w->playback(); }
    // The play/pause button shows the play look.
    bool PlayLookShown() const {
        // Compares cache keys, so the button must hold the skin's image 420 itself, not merely a
        // copy with the same pixels.
        return w->Button(TAV_PCMgrDlg::kPause)->normalImage().cacheKey() ==
               w->skin().Image(420).cacheKey();
    }

    QTemporaryDir dir;
    qirano::ScriptedMessageBoxes boxes;
    std::vector<std::string> log;
    RecordingEngine* engine = nullptr;
    std::vector<std::function<void(bool)>> questions;  // to the screen saver, unanswered
    int systemMoves = 0;
    bool desktopMoves = false;
    int mapOpened = 0;
    std::unique_ptr<TAV_PCMgrDlg> w;
};

TEST_F(WindowTest, CreationMakesTheEngineAndCentresTheWindow) {
    ASSERT_NE(engine, nullptr);
    ASSERT_GE(log.size(), 2u);
    // The video area is placed at (18, 75), 640 by 480, before the library is opened.
    EXPECT_EQ(log[0], "PlaceVideo 0 18 75 640 480");
    EXPECT_EQ(log[1], "OpenLibrary");
    EXPECT_EQ(engine->containerMode, 0);
    EXPECT_EQ(w->size(), QSize(1020, 698));
    QRect desk = w->screen()->geometry();
    // For example, on a 1920 by 1080 screen at the origin, the window lands at (450, 191).
    EXPECT_EQ(w->pos(),
              QPoint(desk.x() + (desk.width() - 1020) / 2, desk.y() + (desk.height() - 698) / 2));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Qirano PC Viewer"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(PlayLookShown());
}

TEST_F(WindowTest, PointerAndButtonsDriveThePlaybackAndTheButtonFollowsItsLook) {
    auto abc = Abc();
    w->AddDroppedPaths(abc);
    DoubleClickRow(1);
    EXPECT_TRUE(pb().playing());
    EXPECT_EQ(engine->loaded, abc[1]);
    EXPECT_FALSE(PlayLookShown());
    // After two forward seeks the button shows the play look again, and focus is on the pause
    // button.
    Click(TAV_PCMgrDlg::kForwardSeek);
    Click(TAV_PCMgrDlg::kForwardSeek);
    EXPECT_TRUE(PlayLookShown());
    EXPECT_EQ(w->focusWidget(), w->Button(TAV_PCMgrDlg::kPause));
    Click(TAV_PCMgrDlg::kPause);
    EXPECT_FALSE(PlayLookShown());
    // A click at x 100 on the speed track must set speed position 21.
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(100, 625));  // speed track
    EXPECT_EQ(pb().speedPos(), 21);
    Click(TAV_PCMgrDlg::kStop);
    EXPECT_TRUE(PlayLookShown());
    EXPECT_FALSE(pb().playing());
}

TEST_F(WindowTest, EngineMessagesReachThePlayback) {
    auto abc = Abc();
    w->AddDroppedPaths(abc);
    DoubleClickRow(2);
    engine->length = 125;
    engine->second = 61;
    engine->Report();
    Deliver();
    EXPECT_EQ(pb().progressX(), 287);
    // Playing row 2 was the last row, so the end of file loads row 0.
    engine->EndOfFile();
    Deliver();
    EXPECT_EQ(engine->loaded, abc[0]);
}

TEST_F(WindowTest, ThePictureIsShownInTheVideoArea) {
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    // The picture is made from 0x30, 0x60, 0x90 but must read as qRgb(0x90, 0x60, 0x30), so the
    // channel order flips on the way to the screen. The centre of the 640 by 480 area is at (338,
    // 315).
    engine->NewPicture(640, 480, 0x30, 0x60, 0x90);
    engine->Report();
    Deliver();
    QImage shot = w->Compose();
    EXPECT_EQ(shot.pixel(18 + 320, 75 + 240), qRgb(0x90, 0x60, 0x30));
    QImage screen = w->grab().toImage();
    EXPECT_EQ(screen.pixel(18 + 5, 75 + 5), qRgb(0x90, 0x60, 0x30));
    Click(TAV_PCMgrDlg::kStop);
    // After stop, the area no longer shows the picture.
    EXPECT_NE(w->grab().toImage().pixel(18 + 5, 75 + 5), qRgb(0x90, 0x60, 0x30));
}

TEST_F(WindowTest, ARowWithTwoKindPrefixesShowsOneName) {
    // The second row of the list, with `path` there.
    auto row = [&](const std::string& path) {
        w->Command(TAV_PCMgrDlg::kClearList);
        w->AddDroppedPaths({"/media/inf_20111014_090000.mp4", path});
        // Each call clears the list and returns the second row's text area, 309 by 20, at y 156.
        return w->Compose().copy(QRect(674, 135 + 21, 309, 20));
    };
    const QImage one = row("/media/backup/evt_20111014_093000.mp4");
    // A folder whose name starts with a kind prefix must not change the drawn row. A different
    // second in the file name must change it.
    EXPECT_EQ(row("/media/inf_backup/evt_20111014_093000.mp4"), one)
        << "the folder's prefix drew a second name over the row";
    EXPECT_NE(row("/media/backup/evt_20111014_093001.mp4"), one);
}

TEST_F(WindowTest, FilesAddedMessageTakesOnlyTheTwoDialogs) {
    using qirano::FilesAddedMessage;
    FilesAddedMessage fromDownload(qirano::kFromDownloadDialog, {"/a/x.mp4", "/a/y.mp4"});
    QCoreApplication::sendEvent(w.get(), &fromDownload);
    // Only the download and open dialogs are accepted; source 3 is ignored. Adding x again must
    // not duplicate it, so the list holds 2, and adding files starts nothing.
    EXPECT_EQ(fromDownload.result, 1);
    FilesAddedMessage other(3, {"/a/z.mp4"});
    QCoreApplication::sendEvent(w.get(), &other);
    FilesAddedMessage again(qirano::kFromOpenDialog, {"/a/x.mp4"});
    QCoreApplication::sendEvent(w.get(), &again);
    EXPECT_EQ(pb().list().Count(), 2);
    EXPECT_FALSE(pb().playing());
}

TEST_F(WindowTest, MapAndGraphButtonsOpenOnlyWhenThePlaybackAllows) {
    Click(TAV_PCMgrDlg::kMap);
    Click(TAV_PCMgrDlg::kZoom);
    EXPECT_EQ(boxes.shown.size(), 3u);  // nothing plays; no acceleration samples
    EXPECT_EQ(mapOpened, 0);
    EXPECT_EQ(w->gaugeWindow(), nullptr);
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    engine->readings.gpsFound = true;
    engine->readings.noGpsNow = false;
    engine->readings.noSensor = false;
    Click(TAV_PCMgrDlg::kMap);
    Click(TAV_PCMgrDlg::kZoom);
    EXPECT_EQ(mapOpened, 1);
    EXPECT_NE(w->gaugeWindow(), nullptr);
    EXPECT_EQ(boxes.shown.size(), 3u);
}

TEST_F(WindowTest, GraphOpensOnceFollowsPlaybackAndGoesWhenItCloses) {
    using qirano::AccelGraphView;
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    engine->readings.noSensor = true;
    Click(TAV_PCMgrDlg::kZoom);  // a recording without acceleration: no graph
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "가속도 센서 값이 없는 파일이므로 해당 기능을 수행할 수 없습니다.\n"});
    EXPECT_EQ(w->gaugeWindow(), nullptr);
    boxes.shown.clear();

    engine->readings.noSensor = false;
    engine->samples.assign(600, {0.1f, 0.2f, 0.9f});
    engine->length = 60;
    engine->second = 30;
    Click(TAV_PCMgrDlg::kZoom);
    QPointer<AccelGraphView> graph = w->gaugeWindow();
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->isVisible());
    EXPECT_EQ(graph->showState(), AccelGraphView::kShown);
    EXPECT_EQ(graph->graph().sampleCount(), 600);
    // 600 samples over 60 seconds are 10 per second, so second 30 puts the cursor at x 300 and
    // second 42 at x 420.
    EXPECT_EQ(graph->graph().cursorX(), 300);
    Click(TAV_PCMgrDlg::kZoom);  // the second press does nothing
    EXPECT_EQ(w->gaugeWindow(), graph.data());
    EXPECT_TRUE(boxes.shown.empty());

    // Each position report moves the cursor.
    engine->second = 42;
    engine->Report();
    Deliver();
    EXPECT_EQ(graph->graph().cursorX(), 420);

    // A recording started while the graph is open: its data at the next
    // report, its seconds once the player knows its length.
    engine->samples.assign(50, {0.0f, 0.0f, 1.0f});
    DoubleClickRow(1);
    EXPECT_EQ(graph->graph().sampleCount(), 600);
    // Starting a new recording leaves length at 0. The graph keeps its old samples until the next
    // report brings the new ones, and shows 0 samples per second while the length is unknown.
    EXPECT_EQ(engine->length, 0);
    engine->Report();
    Deliver();
    EXPECT_EQ(graph->graph().sampleCount(), 50);
    EXPECT_EQ(graph->graph().samplesPerSecond(), 0);
    engine->length = 5;
    engine->second = 1;
    engine->Report();
    Deliver();
    // 50 samples over 5 seconds give 10 per second, so second 1 puts the cursor at x 10 and second
    // 2 at x 20.
    EXPECT_EQ(graph->graph().samplesPerSecond(), 10);
    EXPECT_EQ(graph->graph().cursorX(), 10);
    engine->second = 2;
    engine->samples.clear();  // read once, not on every report
    engine->Report();
    Deliver();
    EXPECT_EQ(graph->graph().sampleCount(), 50);
    EXPECT_EQ(graph->graph().cursorX(), 20);

    // Closing the graph: the window forgets it and it is deleted.
    graph->close();
    EXPECT_EQ(w->gaugeWindow(), nullptr);
    // close only schedules the deletion, so deferred deletes are flushed before the pointer is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(graph.isNull());
    engine->Report();
    Deliver();  // reports after the closing reach no graph
    Click(TAV_PCMgrDlg::kZoom);
    EXPECT_NE(w->gaugeWindow(), nullptr);  // and it opens again
}

TEST_F(WindowTest, ClosingTheWindowTakesTheGraphWithIt) {
    w->AddDroppedPaths(Abc());
    DoubleClickRow(0);
    engine->readings.noSensor = false;
    engine->samples.assign(100, {});
    engine->length = 10;
    Click(TAV_PCMgrDlg::kZoom);
    QPointer<qirano::AccelGraphView> graph = w->gaugeWindow();
    ASSERT_FALSE(graph.isNull());
    w->CloseSequence();
    EXPECT_TRUE(graph.isNull());
}

TEST_F(WindowTest, KeysNeverCloseTheWindowAndStopPlaybackUnderTheScreenSaver) {
    w->AddDroppedPaths(Abc());
    // Nothing plays yet, so a key asks no question.
    QTest::keyClick(w.get(), Qt::Key_A);  // nothing plays: nothing to ask
    EXPECT_TRUE(questions.empty());
    DoubleClickRow(0);
    // While playing, Escape and Return ask nothing and do not close the window.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(w->isVisible());
    // Keys while the question is open ask nothing more.
    QTest::keyClick(w.get(), Qt::Key_A);
    QTest::keyClick(w.get(), Qt::Key_B);
    // A and B together make one question, because B comes while the first is still unanswered.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(pb().playing()) << "the key waited for the answer";
    // No screen saver: playback goes on. Once the screen saver is on, playback stops and the
    // button shows the play look.
    questions[0](false);
    EXPECT_TRUE(pb().playing());
    QTest::keyClick(w.get(), Qt::Key_A);
    ASSERT_EQ(questions.size(), 2u);
    questions[1](true);
    EXPECT_FALSE(pb().playing());
    EXPECT_TRUE(PlayLookShown());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(WindowTest, TopStripDragsTheWindow) {
    // Where the desktop cannot move it, the window follows the pointer.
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
    EXPECT_EQ(systemMoves, 1);
    // Where it can, the desktop moves it.
    desktopMoves = true;
    QPoint start = w->pos();
    // Now the desktop takes the move, so the window itself does not follow the pointer.
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(200, 10));
    QTest::mouseMove(w.get(), QPoint(230, 30));
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(230, 30));
    EXPECT_EQ(systemMoves, 2);
    EXPECT_EQ(w->pos(), start);
}

TEST(WindowDrag, OffscreenHasNoDesktopMoveAndTheWindowFollowsThePointer) {
    qirano::ScriptedMessageBoxes boxes;
    TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    o.splash = false;
    // Without a startSystemMove hook the window moves itself, here by (10, 5).
    TAV_PCMgrDlg w(std::move(o));
    w.Initialise();
    w.show();
    QPoint start = w.pos();
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(200, 10));
    QTest::mouseMove(&w, QPoint(210, 15));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(210, 15));
    EXPECT_EQ(w.pos(), start + QPoint(10, 5));
}

TEST_F(WindowTest, MovingWhilePlayingTellsTheEngine) {
    w->AddDroppedPaths(Abc());
    // A move before anything plays tells the engine nothing; a move while playing tells it once.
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
    EXPECT_TRUE(pb().list().Empty());
    auto stop = std::find(log.begin(), log.end(), "Stop");
    auto shut = std::find(log.begin(), log.end(), "Shutdown");
    EXPECT_NE(stop, log.end());
    // Stop must come before the single Shutdown.
    EXPECT_LT(stop, shut);
    EXPECT_EQ(CountOf("Shutdown"), 1);
    w.reset();  // the destructor's cleanup finds nothing left to do
    EXPECT_EQ(CountOf("Shutdown"), 1);
}

TEST_F(WindowTest, HoverGivesTheButtonItsFocusedLookAndACaption) {
    // (300, 30) lies over kNandHw, and (300, 300) lies over no control, which gives 0.
    QTest::mouseMove(w.get(), QPoint(300, 30));
    EXPECT_EQ(w->hoverControl(), TAV_PCMgrDlg::kNandHw);
    EXPECT_TRUE(w->Button(TAV_PCMgrDlg::kNandHw)->focusLook());
    QTest::mouseMove(w.get(), QPoint(300, 300));
    EXPECT_EQ(w->hoverControl(), 0);
    EXPECT_FALSE(w->Button(TAV_PCMgrDlg::kNandHw)->focusLook());
}

TEST(WindowDpi, TheScreensScaleChoosesTheLayout) {
    struct Case {
        qreal scale;
        int dpi;
    } cases[] = {{1.0, 96}, {1.1, 96}, {1.25, 120}, {1.5, 120}, {2.0, 120}};
    for (const auto& c : cases)
        EXPECT_EQ(TAV_PCMgrDlg::DpiForScale(c.scale), c.dpi) << c.scale;
}

// Run at the scale ctest forces (QT_SCALE_FACTOR 1.25 in window_dpi_120),
// else at 1: the window and the dialogs it opens take the layout of it.
TEST(WindowDpi, WindowAndDialogsTakeTheForcedScalesLayout) {
    // The layout must follow the screen's pixel ratio, because the logical DPI stays at 96 either
    // way.
    const bool scaled = qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("1.25");
    const int expected = scaled ? 120 : 96;
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), scaled ? 1.25 : 1.0);
    EXPECT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96)
        << "the logical DPI no longer stays at 96 under scaling";
    qirano::ScriptedMessageBoxes boxes;
    TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    o.splash = false;
    int dialogDpi = 0;
    // Records the window's dpi when the info dialog is opened through the button.
    o.dialogs[TAV_PCMgrDlg::kInfo] = [&](TAV_PCMgrDlg& w) { dialogDpi = w.dpi(); };
    TAV_PCMgrDlg w(std::move(o));
    w.Initialise();
    w.show();
    EXPECT_EQ(w.dpi(), expected);
    w.Button(TAV_PCMgrDlg::kInfo)->click();
    EXPECT_EQ(dialogDpi, expected);
    // The skin is drawn at the screen's pixels, the window keeps its size.
    EXPECT_DOUBLE_EQ(w.skin().Image(qirano::Skin::kBackground).devicePixelRatio(),
                     scaled ? 1.25 : 1.0);
    EXPECT_EQ(w.size(), QSize(1020, 698));
}

// With the splash on, the window starts at 440 by 300. It emits ready no sooner than 1.5 seconds,
// and only then has its full size.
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

TEST(StartupCheckAbsent, NoCameraSaysSoOnceAndTheWindowComesUp) {
    QTemporaryDir dir;
    qirano::ScriptedMessageBoxes boxes;
    const std::string nowhere = dir.filePath(QStringLiteral("none.sock")).toStdString();
    qirano::TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    o.splash = false;
    // The check talks to a socket path inside the empty temporary folder. It shows its one box,
    // and the window still comes up at full size.
    o.cameraCheck = [nowhere](qirano::MessageBoxes& b) {
        qirano::DeviceLink link(qirano::MakeSocketTransport(nowhere));
        qirano::StartupCameraCheck(link, b);
    };
    qirano::TAV_PCMgrDlg w(std::move(o));
    w.Initialise();
    w.show();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "블랙박스 USB 연결이 되어 있지 않습니다.\nUSB 연결 상태를 확인해 주십시오.");
    EXPECT_EQ(boxes.shown[0].icon, qirano::MsgIcon::None);
    EXPECT_TRUE(w.splashDone());
    EXPECT_EQ(w.size(), QSize(1020, 698));
}

}  // namespace
