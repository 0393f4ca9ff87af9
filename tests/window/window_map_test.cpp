// The main window and its map window: the button's checks come first, the
// view follows the position reports with signed coordinates, UM_MAP_CLOSED
// removes it, and the viewer's close takes it along. The web view itself is
// tested in tests/map; here a recording stand-in takes its place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "common/clock.h"
#include "common/messagebox.h"
#include "skinbutton.h"
#include "support/fakebrowser.h"
#include "support/manualclock.h"
#include "support/recordingengine.h"
#include "support/scriptedmessageboxes.h"
#include "tav_pcmgrdlg.h"
#include "viewerevents.h"

using qirano::MapHost;
using qirano::TAV_PCMgrDlg;
using qirano::test::FakeMapBrowser;
using qirano::test::RecordingEngine;

namespace {

// The RecordingEngine's position hook posts UM_POSITION_CHANGED to the window. The map factory
// builds a MapHost on the manual clock, whose browser logs to mapLog. The host's sendClosed sends
// UM_MAP_CLOSED to the window synchronously, so the view is gone by the time the close call
// returns.
class WindowMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        TAV_PCMgrDlg::Options o;
        o.boxes = &boxes;
        o.makeEngine = [this](QObject* owner) {
            auto e = std::make_unique<RecordingEngine>(&engineLog);
            e->position = [owner] {
                QCoreApplication::postEvent(owner,
                                            new qirano::WindowMessage(qirano::UM_POSITION_CHANGED));
            };
            // Kept for the tests; ownership passes to the window through the returned pointer.
            engine = e.get();
            return e;
        };
        o.splash = false;
        o.makeMap = [this](TAV_PCMgrDlg& window) {
            MapHost::Options m;
            m.clock = &clock;
            m.boxes = &boxes;
            m.makeBrowser = [this] {
                auto b = std::make_unique<FakeMapBrowser>(&mapLog);
                // Stays null until the host asks for a browser. That is how the first test shows
                // that no map window was made.
                browser = b.get();
                return b;
            };
            m.pageUrl = [] { return std::string("http://127.0.0.1:1/s/dirariva/index.asp"); };
            // The connection check always passes, so only the playing and GPS checks can refuse.
            m.connected = [] { return true; };
            m.sendClosed = [&window] {
                qirano::WindowMessage closed(qirano::UM_MAP_CLOSED);
                QCoreApplication::sendEvent(&window, &closed);
            };
            return std::make_unique<MapHost>(std::move(m));
        };
        w = std::make_unique<TAV_PCMgrDlg>(std::move(o));
        w->Initialise();
        w->show();
    }

    void PlayFirst() {
        std::vector<std::string> paths;
        // Two small files. The double click at (800, 140) hits the first list row and starts it.
        for (const char* name : {"inf_20111014_090000.mp4", "man_20111014_092000.mp4"}) {
            std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
            QFile f(QString::fromStdString(path));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(64, 'x'));
            paths.push_back(path);
        }
        w->AddDroppedPaths(paths);
        QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(800, 140));
        ASSERT_TRUE(w->playback().playing());
    }
    // The engine has a fix and reports it.
    void Report(double lat, int south, double lon, int west) {
        engine->readings.gpsFound = true;
        engine->readings.noGpsNow = false;
        engine->readings.noMetadata = false;
        engine->readings.latitude = lat;
        engine->readings.latitudeHemisphere = static_cast<uint8_t>(south);
        engine->readings.longitude = lon;
        engine->readings.longitudeHemisphere = static_cast<uint8_t>(west);
        engine->Report();
        QCoreApplication::sendPostedEvents();
    }
    void Click(int id) { w->Button(id)->click(); }
    // Counts exact matches only, not prefixes.
    int Count(const std::string& s) const {
        return static_cast<int>(std::count(mapLog.begin(), mapLog.end(), s));
    }

    QTemporaryDir dir;
    qirano::ScriptedMessageBoxes boxes;
    qirano::ManualClock clock;
    std::vector<std::string> engineLog, mapLog;
    RecordingEngine* engine = nullptr;
    FakeMapBrowser* browser = nullptr;
    std::unique_ptr<TAV_PCMgrDlg> w;
};

TEST_F(WindowMapTest, ChecksComeBeforeAnyMapWindow) {
    // The first press comes before anything plays. The press after PlayFirst comes while playing
    // but without a fix. Each gives its own box.
    Click(TAV_PCMgrDlg::kMap);
    PlayFirst();
    Click(TAV_PCMgrDlg::kMap);  // playing, but no fix
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "'지도 보기' 기능은 파일 재생 중에만 수행 가능합니다.",
                  "유효한 GPS 정보가 없는 파일이므로 '지도 보기' 수행이 불가합니다. "}));
    EXPECT_EQ(boxes.shown[0].icon, qirano::MsgIcon::Information);
    EXPECT_EQ(boxes.shown[1].icon, qirano::MsgIcon::None);
    EXPECT_EQ(browser, nullptr);
    EXPECT_EQ(w->map()->view(), nullptr);
}

TEST_F(WindowMapTest, MapFollowsTheReportsSignedAndClosesThroughTheWindow) {
    PlayFirst();
    Report(33.86, 1, 151.21, 0);
    Click(TAV_PCMgrDlg::kMap);
    ASSERT_NE(w->map()->view(), nullptr);
    EXPECT_EQ(Count("Show"), 1);
    // 33.86 with the south flag set shows as "-33.86000", with five decimals.
    EXPECT_EQ(w->map()->view()->latitudeText(), "-33.86000");
    EXPECT_EQ(w->map()->view()->longitudeText(), "151.21000");

    Report(34.6037, 1, 58.3816, 1);
    EXPECT_EQ(w->map()->view()->latitudeText(), "-34.60370");
    EXPECT_EQ(w->map()->view()->longitudeText(), "-58.38160");
    browser->Loaded();
    // Four 1300 ms steps after the page loads. The last command passes longitude before latitude,
    // both signed.
    clock.Advance(4 * 1300);
    EXPECT_EQ(mapLog.back(), "Run MapMoveToAuto('-58.38160','-34.60370','9')");

    // Pressed again: the page is asked for again, the window stays.
    Click(TAV_PCMgrDlg::kMap);
    // One navigation for the first press and one for the second.
    EXPECT_EQ(Count("Navigate http://127.0.0.1:1/s/dirariva/index.asp"), 2);
    EXPECT_EQ(w->map()->view()->showState(), qirano::kMapShown);

    browser->UserCloses();  // sends UM_MAP_CLOSED to the window
    EXPECT_EQ(w->map()->view(), nullptr);
    EXPECT_EQ(mapLog.back(), "Deleted");
    EXPECT_EQ(clock.ActiveTimers(), 0);
    // The view is already deleted, so this report must reach nothing.
    Report(37.0, 0, 127.0, 0);  // nothing left to follow
}

TEST_F(WindowMapTest, ClosingTheViewerTakesTheMapAlong) {
    PlayFirst();
    Report(37.12345, 0, 127.12345, 0);
    Click(TAV_PCMgrDlg::kMap);
    ASSERT_NE(w->map()->view(), nullptr);
    // Hides and deletes the map once. The later reset deletes nothing more, so "Deleted" stays at
    // 1.
    w->CloseSequence();
    EXPECT_EQ(w->map()->view(), nullptr);
    EXPECT_EQ(Count("Hide"), 1);
    EXPECT_EQ(Count("Deleted"), 1);
    EXPECT_EQ(clock.ActiveTimers(), 0);
    w.reset();
    EXPECT_EQ(Count("Deleted"), 1);
}

}  // namespace
