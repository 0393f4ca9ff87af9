// The map button with the real engine and player library: a recording
// without GPS refuses the map even right after one that had it.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "common/clock.h"
#include "common/messagebox.h"
#include "playerengineport.h"
#include "skinbutton.h"
#include "support/fakebrowser.h"
#include "support/manualclock.h"
#include "support/scriptedmessageboxes.h"
#include "tav_pcmgrdlg.h"

using qirano::TAV_PCMgrDlg;

namespace {

// In the sample table, the first recording has GPS and the second has none.
const std::string kWithGps = std::string(QIRANO_SAMPLES_DIR) + "/inf_20111014_090000.mp4";
const std::string kWithoutGps = std::string(QIRANO_SAMPLES_DIR) + "/man_20111014_120000.mp4";

// The map opens for a recording with a fix, then the map button is pressed again while a recording
// without GPS plays.
TEST(PlaybackMap, RecordingWithoutGpsRefusesTheMapAfterOneWithGps) {
    for (const std::string& s : {kWithGps, kWithoutGps})
        ASSERT_TRUE(QFile::exists(QString::fromStdString(s))) << "sample not built: " << s;
    qirano::ScriptedMessageBoxes boxes;
    qirano::ManualClock clock;
    std::vector<std::string> mapLog;
    int browsers = 0;
    TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    o.libraryPath = std::string(QIRANO_BIN_DIR) + "/liborvaplayer.so";
    o.makeEngine = [](QObject* owner) -> std::unique_ptr<qirano::EnginePort> {
        return std::make_unique<qirano::PlayerEnginePort>(owner);
    };
    o.splash = false;
    // The map host gets a fake browser; browsers counts how many times one is created.
    o.makeMap = [&](TAV_PCMgrDlg&) {
        qirano::MapHost::Options m;
        m.clock = &clock;
        m.boxes = &boxes;
        m.makeBrowser = [&] {
            ++browsers;
            return std::make_unique<qirano::test::FakeMapBrowser>(&mapLog);
        };
        return std::make_unique<qirano::MapHost>(std::move(m));
    };
    TAV_PCMgrDlg w(std::move(o));
    w.Initialise();
    w.show();
    w.AddDroppedPaths({kWithGps, kWithoutGps});

    // Double-clicking at (800,140) starts the first dropped recording; the playing ASSERT confirms
    // the hit.
    QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(800, 140));
    ASSERT_TRUE(w.playback().playing());
    // Waits up to 5 seconds, in 50 ms steps, for a first fix to show.
    for (int i = 0; i < 100 && w.playback().latitudeText().empty(); ++i)
        QTest::qWait(50);
    ASSERT_FALSE(w.playback().latitudeText().empty()) << "no fix from the first recording";
    w.Button(TAV_PCMgrDlg::kMap)->click();
    EXPECT_EQ(browsers, 1);
    ASSERT_TRUE(boxes.shown.empty());

    // The point 21 pixels lower starts the second dropped recording.
    QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(800, 161));
    // Waits until the second file is current and has played at least one second, so its lack of
    // GPS is known.
    for (int i = 0;
         i < 100 && (w.playback().currentPath() != kWithoutGps || w.engine()->currentSecond() < 1);
         ++i)
        QTest::qWait(50);
    ASSERT_EQ(w.playback().currentPath(), kWithoutGps);
    w.Button(TAV_PCMgrDlg::kMap)->click();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "유효한 GPS 정보가 없는 파일이므로 '지도 보기' 수행이 불가합니다. "});
    // The refusal shows a message but creates no second browser.
    EXPECT_EQ(browsers, 1);
    w.CloseSequence();
}

}  // namespace
