// The window with the real engine and the real player library playing a
// generated recording.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <set>

#include "common/messagebox.h"
#include "playerengineport.h"
#include "skinbutton.h"
#include "src/gsensorview.h"
#include "support/scriptedmessageboxes.h"
#include "tav_pcmgrdlg.h"
#include "zvex/zvexudat.h"

using qirano::TAV_PCMgrDlg;

namespace {

const std::string kSample = std::string(QIRANO_SAMPLES_DIR) + "/inf_20111014_090000.mp4";

// Each test gets a shown window driving the real player library through PlayerEnginePort, with
// message boxes scripted and recorded in boxes.
class Playback : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(QString::fromStdString(kSample)))
            << "sample recording not built: " << kSample;
        TAV_PCMgrDlg::Options o;
        o.boxes = &boxes;
        o.libraryPath = std::string(QIRANO_BIN_DIR) + "/liborvaplayer.so";
        o.makeEngine = [](QObject* owner) -> std::unique_ptr<qirano::EnginePort> {
            return std::make_unique<qirano::PlayerEnginePort>(owner);
        };
        o.splash = false;
        w = std::make_unique<TAV_PCMgrDlg>(std::move(o));
        w->Initialise();
        w->show();
    }
    // The static_cast relies on engine() being the PlayerEnginePort made by makeEngine in SetUp.
    qirano::PlayerEngine& Engine() {
        return static_cast<qirano::PlayerEnginePort*>(w->engine())->engine();
    }
    // Saves what the window shows when a path is given (tools/screenshot.sh).
    void MaybeScreenshot() {
        // Runs only when QIRANO_SCREENSHOT names a path; the short wait lets the window repaint
        // before it is grabbed.
        QByteArray path = qgetenv("QIRANO_SCREENSHOT");
        if (path.isEmpty()) return;
        QTest::qWait(300);
        w->grab().save(QString::fromLocal8Bit(path));
    }

    qirano::ScriptedMessageBoxes boxes;
    std::unique_ptr<TAV_PCMgrDlg> w;
};

TEST_F(Playback, ReadoutsFollowTheRecordingsGps) {
    // Every kind in the list, so the screenshot shows them all.
    std::vector<std::string> all;
    for (const char* name :
         {"inf_20111014_090000.mp4", "evt_20111014_093000.mp4", "man_20111014_094500.mp4",
          "pak_20111014_100000.mp4", "moe_20111014_101500.mp4", "imp_20111014_103000.mp4",
          "inf_20111014_110000.mp4", "man_20111014_120000.mp4"})
        all.push_back(std::string(QIRANO_SAMPLES_DIR) + "/" + name);
    w->AddDroppedPaths(all);
    ASSERT_GE(w->playback().list().Count(), 1);
    QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(800, 140));
    ASSERT_TRUE(w->playback().playing());

    std::set<std::string> latitudes;
    std::set<int> sectors;
    // Fixes come once a second; three differing ones show the readout follows.
    for (int i = 0; i < 80 && (latitudes.size() < 3 || w->playback().progressX() == 0); ++i) {
        QTest::qWait(50);
        if (!w->playback().latitudeText().empty()) latitudes.insert(w->playback().latitudeText());
        sectors.insert(w->playback().compassSector());
    }
    EXPECT_GE(latitudes.size(), 3u) << "the position readout did not move";
    EXPECT_GT(w->playback().progressX(), 0);
    EXPECT_EQ(w->Button(TAV_PCMgrDlg::kPause)->isVisible(), true);
    MaybeScreenshot();

    // Pause, let the last reports arrive, then compare with the file itself.
    w->Command(TAV_PCMgrDlg::kPause);
    // Waits 400 ms after pausing so the readouts and Readings refer to the same frame.
    QTest::qWait(400);
    qirano::PlayerReadings now = Engine().Readings();
    qirano::RecordingMetadata meta;
    ASSERT_EQ(qirano::ReadRecordingMetadata(kSample.c_str(), meta), 0);
    qirano::UdatTrack track;
    ASSERT_EQ(track.Parse(meta.raw), 0);
    // The frame count is set before FindGps so the current frame index can be mapped to a fix.
    track.SetFrameCount(Engine().FrameCount());
    const qirano::GpsEntry* fix = track.FindGps(now.frameIndex);
    ASSERT_NE(fix, nullptr);
    qirano::GpsFields f = qirano::DecodeGpsData(fix->data);
    char lat[32], lon[32];
    // "%3.5f" gives five decimals, and the readouts must match these strings exactly.
    std::snprintf(lat, sizeof lat, "%3.5f", static_cast<double>(f.latitude));
    std::snprintf(lon, sizeof lon, "%3.5f", static_cast<double>(f.longitude));
    EXPECT_EQ(w->playback().latitudeText(), lat);
    EXPECT_EQ(w->playback().longitudeText(), lon);
    int s = static_cast<int>(f.speed);
    // The speed is truncated and split into hundreds, tens and units; for example, 87.9 becomes
    // {0,8,7}.
    EXPECT_EQ(w->playback().speedDigits(), (std::array<int, 3>{s / 100, s % 100 / 10, s % 10}));
    // Sixteen sectors of 22.5 degrees; for example, heading 350 gives 15.
    EXPECT_EQ(w->playback().compassSector(), static_cast<int>(f.heading / 22.5f) % 16);
    EXPECT_TRUE(boxes.shown.empty());

    w->CloseSequence();
    // CloseSequence must release the engine.
    EXPECT_EQ(w->engine(), nullptr);
}

TEST_F(Playback, GraphOpenedDuringPlaybackMovesItsCursorWithThePicture) {
    const std::string thirty = std::string(QIRANO_SAMPLES_DIR) + "/inf_20111014_110000.mp4";
    w->AddDroppedPaths({thirty});
    QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(800, 140));
    ASSERT_TRUE(w->playback().playing());
    // Waits up to 2 seconds until the engine reports the recording's length, before the graph
    // opens.
    for (int i = 0; i < 100 && w->engine()->lengthWholeSeconds() == 0; ++i)
        QTest::qWait(20);
    w->Command(TAV_PCMgrDlg::kZoom);
    qirano::AccelGraphView* graph = w->gaugeWindow();
    ASSERT_NE(graph, nullptr);
    // 30 seconds at 10 samples a second gives 300 samples.
    EXPECT_EQ(graph->graph().sampleCount(), 300);
    EXPECT_EQ(graph->graph().lengthSeconds(), 30);
    EXPECT_EQ(graph->graph().samplesPerSecond(), 10);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
    const float start = graph->graph().cursorX();
    const QImage before = graph->chart()->grab().toImage();
    // Waits up to 3 seconds for the cursor to advance 20 units from where it started.
    for (int i = 0; i < 150 && graph->graph().cursorX() < start + 20; ++i)
        QTest::qWait(20);
    EXPECT_GE(graph->graph().cursorX(), start + 20) << "the cursor did not follow playback";
    // The cursor must sit at the current second times the 10 samples per second.
    EXPECT_EQ(graph->graph().cursorX(), static_cast<float>(graph->graph().currentSecond() * 10));
    // The chart must also repaint, not only update its stored cursor position.
    EXPECT_NE(graph->chart()->grab().toImage(), before);
    EXPECT_TRUE(boxes.shown.empty());
    w->CloseSequence();
    EXPECT_EQ(w->gaugeWindow(), nullptr);
}

TEST_F(Playback, FileThatIsNotARecordingIsRefusedAndTheNextPlays) {
    QTemporaryDir dir;
    // 4096 bytes of 'z' under a recording-style name, so only the content marks it as invalid.
    std::string bad = dir.filePath(QStringLiteral("evt_20111014_093000.mp4")).toStdString();
    {
        QFile f(QString::fromStdString(bad));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
    }
    w->AddDroppedPaths({bad, kSample});
    QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(800, 140));
    EXPECT_FALSE(w->playback().playing());
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"정상적인 영상 파일이 아닙니다.\n파일 확인 "
                                                      "후 프로그램 재 시작을 권장합니다."});
    // After the refusal, moving to the next file plays the valid sample.
    w->Command(TAV_PCMgrDlg::kNextFile);
    EXPECT_TRUE(w->playback().playing());
    // Waits up to 3 seconds, stopping once progress moves or a latitude shows; the latitude is
    // what is checked next.
    for (int i = 0;
         i < 60 && w->playback().progressX() == 0 && w->playback().latitudeText().empty(); ++i)
        QTest::qWait(50);
    EXPECT_FALSE(w->playback().latitudeText().empty());
}

}  // namespace
