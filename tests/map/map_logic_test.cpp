// The map window's logic without a browser: the script text, signs, the
// internet rule for tile templates, the recording's track, the view's timer
// and the main window's opening order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/messagebox.h"
#include "core/mapview.h"
#include "mkrec/recording.h"
#include "support/fakebrowser.h"
#include "support/manualclock.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

using qirano::MapFix;
using qirano::MapHost;
using qirano::MapPoint;
using qirano::MapView;
using qirano::test::FakeMapBrowser;

namespace {

TEST(MapScriptText, LongitudeFirstLatitudeSecondZoomNine) {
    // Longitude comes first and latitude second inside the script call, each quoted, with zoom
    // '9'.
    EXPECT_EQ(qirano::MapMoveScript("127.12345", "37.12345"),
              "MapMoveToAuto('127.12345','37.12345','9')");
    EXPECT_EQ(qirano::MapMoveScript("-58.38160", "-34.60370"),
              "MapMoveToAuto('-58.38160','-34.60370','9')");
    // Nothing but a number's characters reaches the page.
    EXPECT_EQ(qirano::MapMoveScript("1');alert('x", "2"), "MapMoveToAuto('1alertx','2','9')");
}

TEST(MapScriptText, HemisphereGivesTheSign) {
    struct Case {
        const char* text;
        char hemisphere;
        const char* expected;
    } cases[] = {
        {"37.12345", 'N', "37.12345"},
        {"37.12345", 'S', "-37.12345"},
        {"127.12345", 'E', "127.12345"},
        {"127.12345", 'W', "-127.12345"},
        {"12.00000", 0, "12.00000"},
        {"-1.00000", 'S', "-1.00000"},
        {"", 'S', ""},
    };
    // S and W negate while N, E and 0 leave the text as it is. Text that is already negative is
    // not negated again, and empty text stays empty.
    for (const Case& c : cases)
        EXPECT_EQ(qirano::SignedCoordinate(c.text, c.hemisphere), c.expected)
            << c.text << " " << c.hemisphere;
}

TEST(MapTiles, OnlyTemplatesOffThisMachineNeedTheInternet) {
    struct Case {
        const char* url;
        bool needs;
    } cases[] = {
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"https://{s}.tile.example.com/{z}/{x}/{y}.png", true},
        {"http://127.0.0.1:8080/{z}/{x}/{y}.png", false},
        {"http://127.1.2.3/tiles/{z}/{x}/{y}.png", false},
        {"http://LOCALHOST:9000/{z}/{x}/{y}.png", false},
        {"http://[::1]:9000/{z}/{x}/{y}.png", false},
        {"file:///srv/tiles/{z}/{x}/{y}.png", false},
        {"http://user@127.0.0.1/{z}/{x}/{y}.png", false},
        // Names that only look local.
        {"http://127.0.0.1.example.com/{z}/{x}/{y}.png", true},
        {"http://localhost.example.com/{z}/{x}/{y}.png", true},
        {"http://128.0.0.1/{z}/{x}/{y}.png", true},
        {"http://127.0.0.256/{z}/{x}/{y}.png", true},
        {"tiles/{z}/{x}/{y}.png", true},
    };
    // Local means a 127.x.y.z address with every part in range, localhost in any case, [::1], or a
    // file: URL, with any user part ignored. The host must be exactly one of these, and a template
    // with no scheme counts as needing the internet.
    for (const Case& c : cases)
        EXPECT_EQ(qirano::TileTemplateNeedsInternet(c.url), c.needs) << c.url;
}

// Recordings made by the project's generator for one test.
class MapTrackTest : public ::testing::Test {
  protected:
    // Runs the generator at QIRANO_MKREC without video, with the output path in single quotes and
    // all output discarded. std::system returns 0 only on a clean exit.
    std::string Make(const std::string& name, const std::string& args) {
        std::string path = dir_.File(name);
        std::string cmd = std::string(QIRANO_MKREC) + " --no-video " + args + " --output '" + path +
                          "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }
    qirano::testing::TempDir dir_;
};

TEST_F(MapTrackTest, TrackIsTheDriveWithSignedCoordinates) {
    struct Case {
        double lat, lon;
    } origins[] = {{37.5, 127.0}, {-33.86, 151.21}, {-34.6, -58.38}, {51.5, -0.12}};
    int n = 0;
    for (const Case& c : origins) {
        char origin[64];
        std::snprintf(origin, sizeof origin, "%.4f,%.4f", c.lat, c.lon);
        std::string path = Make("inf_" + std::to_string(n++) + ".mp4",
                                std::string("--seconds 20 --seed 3 --origin ") + origin);
        qirano::mkrec::DriveOptions o;
        o.seconds = 20;
        o.seed = 3;
        o.originLatitude = c.lat;
        o.originLongitude = c.lon;
        // The same seconds, seed and origin passed to SimulateDrive give the reference points the
        // generator wrote. Each track point must be within 1e-4 of its reference.
        std::vector<qirano::mkrec::DrivePoint> drive = qirano::mkrec::SimulateDrive(o);

        std::vector<MapPoint> track;
        ASSERT_EQ(qirano::ReadMapTrack(path, track), 0) << origin;
        ASSERT_EQ(track.size(), drive.size()) << origin;
        for (size_t i = 0; i < track.size(); ++i) {
            EXPECT_NEAR(track[i].latitude, drive[i].latitude, 1e-4) << origin << " #" << i;
            EXPECT_NEAR(track[i].longitude, drive[i].longitude, 1e-4) << origin << " #" << i;
        }
    }
}

TEST_F(MapTrackTest, LongTrackIsThinnedKeepingBothEnds) {
    std::string path = Make("inf_long.mp4", "--seconds 600 --seed 4");
    std::vector<MapPoint> all, thin;
    ASSERT_EQ(qirano::ReadMapTrack(path, all), 0);
    ASSERT_EQ(all.size(), 600u);
    // The third argument caps the point count. The thinned track of 50 keeps the first and last of
    // the 600 points exactly.
    ASSERT_EQ(qirano::ReadMapTrack(path, thin, 50), 0);
    ASSERT_EQ(thin.size(), 50u);
    EXPECT_EQ(thin.front().latitude, all.front().latitude);
    EXPECT_EQ(thin.back().latitude, all.back().latitude);
    EXPECT_EQ(thin.back().longitude, all.back().longitude);
}

TEST_F(MapTrackTest, RecordingWithoutGpsHasAnEmptyTrackAndNoFileFails) {
    std::string noGps = Make("man_nogps.mp4", "--kind man --no-gps");
    // Prefilled so the test shows ReadMapTrack empties its output both on success without GPS (0)
    // and on a missing file (-1).
    std::vector<MapPoint> track{{1, 2}};
    EXPECT_EQ(qirano::ReadMapTrack(noGps, track), 0);
    EXPECT_TRUE(track.empty());
    track = {{1, 2}};
    EXPECT_EQ(qirano::ReadMapTrack(dir_.File("missing.mp4"), track), -1);
    EXPECT_TRUE(track.empty());
}

// --- the view ----------------------------------------------------------------

class MapViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake browser writes every action to `log`. The view takes ownership of it, and the
        // raw pointer is kept only to drive its events.
        auto b = std::make_unique<FakeMapBrowser>(&log);
        browser = b.get();
        MapView::Options o;
        o.pageUrl = "http://127.0.0.1:1/s/dirariva/index.asp";
        o.notifyClosed = [this] { ++closedNotices; };
        o.log = [this](const std::string& line) { logged.push_back(line); };
        // ManualClock timers fire only on Advance, so each 1300 of advance is one tick.
        view = std::make_unique<MapView>(std::move(b), clock, std::move(o));
    }
    int Runs() const {
        // Counts script calls, which are the log lines starting with "Run ".
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [](const std::string& s) { return s.rfind("Run ", 0) == 0; }));
    }

    qirano::ManualClock clock;
    std::vector<std::string> log, logged;
    FakeMapBrowser* browser = nullptr;
    int closedNotices = 0;
    std::unique_ptr<MapView> view;
};

TEST_F(MapViewTest, FirstScriptCallOnTheFourthTickOnceThePageIsComplete) {
    EXPECT_EQ(view->Navigate(), 1);
    EXPECT_EQ(view->navigated(), 1);
    view->Show(qirano::kMapShown);
    view->SetPosition("37.12345", "127.12345");
    view->StartTimer();
    browser->Loaded();
    EXPECT_EQ(view->documentComplete(), 1);
    // Three ticks at 3900 run nothing, even though the page is already complete.
    clock.Advance(3 * 1300);
    EXPECT_EQ(view->tickCount(), 3);
    EXPECT_EQ(Runs(), 0);
    clock.Advance(1299);
    EXPECT_EQ(Runs(), 0);
    clock.Advance(1);  // 5.2 s after opening
    std::vector<std::string> expected = {"Navigate http://127.0.0.1:1/s/dirariva/index.asp", "Show",
                                         "Run MapMoveToAuto('127.12345','37.12345','9')"};
    EXPECT_EQ(log, expected);
    clock.Advance(1300);
    // After the first call every tick runs the script again: the second call comes at 6500.
    EXPECT_EQ(Runs(), 2);
}

TEST_F(MapViewTest, NoScriptBeforeThePageIsComplete) {
    view->Navigate();
    view->SetPosition("37.12345", "127.12345");
    view->StartTimer();
    // Ten ticks pass before the page completes. The first script call then comes on the first tick
    // after a successful load, tick 12.
    clock.Advance(10 * 1300);
    EXPECT_EQ(Runs(), 0);
    browser->Loaded(false);  // a failed load does not complete the document
    clock.Advance(1300);
    EXPECT_EQ(Runs(), 0);
    browser->Loaded(true);
    clock.Advance(1300);
    EXPECT_EQ(Runs(), 1);
}

TEST_F(MapViewTest, PositionKeepsThirtyOneCharactersAndShowOnlyToggles) {
    // 40 characters are cut to 31, and exactly 31 are kept whole.
    view->SetPosition(std::string(40, '1'), std::string(31, '2'));
    EXPECT_EQ(view->latitudeText(), std::string(31, '1'));
    EXPECT_EQ(view->longitudeText(), std::string(31, '2'));
    view->Show(qirano::kMapShown);
    view->Show(qirano::kMapShown);
    view->Show(qirano::kMapHidden);
    view->Show(qirano::kMapHidden);
    // Show logs only when the state changes, so repeating a state adds nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"Show", "Hide"}));
}

TEST_F(MapViewTest, CloseStopsTheTimerClosesTheWindowAndNotifiesOnce) {
    view->Navigate();
    view->Show(qirano::kMapShown);
    view->StartTimer();
    EXPECT_EQ(clock.ActiveTimers(), 1);
    // The user closing the window stops the timer, logs CloseWindow and sends one notice. A later
    // Close sends no second notice.
    browser->UserCloses();
    EXPECT_EQ(clock.ActiveTimers(), 0);
    EXPECT_EQ(closedNotices, 1);
    EXPECT_EQ(log.back(), "CloseWindow");
    view->Close();
    EXPECT_EQ(closedNotices, 1);
}

TEST_F(MapViewTest, FailuresAreIgnoredAndEachKindLoggedOnce) {
    view->Navigate();
    view->SetPosition("1.00000", "2.00000");
    view->StartTimer();
    browser->Loaded(false);
    browser->Loaded(false);
    browser->Loaded(true);
    // The page completed before these four ticks, so the fourth tick runs the script.
    clock.Advance(4 * 1300);
    browser->ScriptFails("MapMoveToAuto is not defined");
    clock.Advance(1300);
    browser->ScriptFails("MapMoveToAuto is not defined");
    // A script failure does not stop the timer, and each kind of failure is logged once however
    // often it happens: two failed loads give one "map page" line.
    EXPECT_EQ(Runs(), 2);  // the next tick tried again
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("map page"), std::string::npos);
    EXPECT_NE(logged[1].find("MapMoveToAuto is not defined"), std::string::npos);
}

// --- the main window's side --------------------------------------------------

class MapHostTest : public ::testing::Test {
  protected:
    void SetUp() override { host = MakeHost(); }
    std::unique_ptr<MapHost> MakeHost() {
        MapHost::Options o;
        o.clock = &clock;
        o.boxes = &boxes;
        // Counts browsers and keeps the latest one, so the tests can drive page events and see
        // whether a view was reused.
        o.makeBrowser = [this] {
            ++browsersMade;
            auto b = std::make_unique<FakeMapBrowser>(&log);
            browser = b.get();
            return b;
        };
        o.pageUrl = [] { return std::string("http://127.0.0.1:1/s/dirariva/index.asp"); };
        o.showTrack = [this](const std::string& r) { tracks.push_back(r); };
        o.connected = [this] { return online; };
        // As the main window does on UM_MAP_CLOSED.
        o.sendClosed = [this] {
            ++closedMessages;
            host->Closed();
        };
        return std::make_unique<MapHost>(std::move(o));
    }
    // A northern, eastern fix, from the given recording.
    static MapFix Fix(const std::string& recording = "/r/inf_1.mp4") {
        MapFix f;
        f.recording = recording;
        f.latitude = "37.12345";
        f.latitudeHemisphere = 'N';
        f.longitude = "127.12345";
        f.longitudeHemisphere = 'E';
        return f;
    }

    qirano::ManualClock clock;
    qirano::ScriptedMessageBoxes boxes;
    std::vector<std::string> log, tracks;
    FakeMapBrowser* browser = nullptr;
    int browsersMade = 0, closedMessages = 0;
    bool online = true;
    std::unique_ptr<MapHost> host;
};

TEST_F(MapHostTest, OpensShownWithItsTimerRunning) {
    ASSERT_EQ(host->Open(Fix()), 0);
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_NE(host->view(), nullptr);
    EXPECT_EQ(host->view()->showState(), qirano::kMapShown);
    EXPECT_EQ(host->view()->navigated(), 1);
    EXPECT_TRUE(host->view()->timerRunning());
    // Opening shows the fix's recording's track once.
    EXPECT_EQ(tracks, std::vector<std::string>{"/r/inf_1.mp4"});
}

TEST_F(MapHostTest, OfflineShowsTheMessageAndRemovesTheView) {
    online = false;
    EXPECT_EQ(host->Open(Fix()), -1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "인터넷이 연결되어 있지 않습니다.\n연결 상태 확인 후 다시 시도해 주십시오.");
    EXPECT_EQ(boxes.shown[0].buttons, qirano::MsgButtons::Ok);
    EXPECT_EQ(boxes.shown[0].icon, qirano::MsgIcon::None);
    EXPECT_EQ(host->view(), nullptr);
    EXPECT_EQ(clock.ActiveTimers(), 0);
    // Made, navigated and shown, then closed with UM_MAP_CLOSED and deleted.
    EXPECT_EQ(closedMessages, 1);
    // Offline, the view is still made, navigated and shown, then closed and deleted. Open returns
    // -1, with one Ok box with no icon and no timer left running.
    std::vector<std::string> expected = {"Navigate http://127.0.0.1:1/s/dirariva/index.asp", "Show",
                                         "CloseWindow", "Deleted"};
    EXPECT_EQ(log, expected);
    // Back online, the next press opens it.
    online = true;
    EXPECT_EQ(host->Open(Fix()), 0);
    // The second successful Open has to build a new browser, its second.
    EXPECT_EQ(browsersMade, 2);
}

TEST_F(MapHostTest, WithoutAWindowFactoryNothingOpens) {
    MapHost::Options o;
    o.clock = &clock;
    o.boxes = &boxes;
    MapHost bare(std::move(o));
    // Without makeBrowser, Open returns -1 and leaves no view.
    EXPECT_EQ(bare.Open(Fix()), -1);
    EXPECT_EQ(bare.view(), nullptr);
}

TEST_F(MapHostTest, PressingAgainNavigatesAgainAndStaysShown) {
    ASSERT_EQ(host->Open(Fix()), 0);
    MapView* first = host->view();
    browser->Loaded();
    clock.Advance(2 * 1300);
    ASSERT_EQ(host->Open(Fix()), 0);
    // A second Open reuses the view and browser and navigates again, with no second Show because
    // the view is already shown.
    EXPECT_EQ(host->view(), first);
    EXPECT_EQ(browsersMade, 1);
    EXPECT_EQ(host->view()->showState(), qirano::kMapShown);
    std::vector<std::string> expected = {"Navigate http://127.0.0.1:1/s/dirariva/index.asp", "Show",
                                         "Navigate http://127.0.0.1:1/s/dirariva/index.asp"};
    EXPECT_EQ(log, expected);
    // The timer started again: its ticks go on counting from where they were.
    clock.Advance(1300);
    EXPECT_EQ(host->view()->tickCount(), 3);
    clock.Advance(1300);
    // No new Loaded follows the second Navigate, yet the fourth tick runs the script: the
    // completed page still counts.
    EXPECT_EQ(log.back(), "Run MapMoveToAuto('127.12345','37.12345','9')");
}

TEST_F(MapHostTest, PositionsReachTheViewSignedOnlyWhileShownAndNavigated) {
    MapFix south = Fix();
    south.latitude = "33.86000";
    south.latitudeHemisphere = 'S';
    south.longitude = "58.38000";
    south.longitudeHemisphere = 'W';
    // Before Open there is no view, so the position is dropped.
    host->Position(south);  // no view yet: nothing happens
    ASSERT_EQ(host->Open(Fix()), 0);
    EXPECT_EQ(host->view()->latitudeText(), "37.12345");
    host->Position(south);
    // Hemispheres S and W reach the view as minus signs.
    EXPECT_EQ(host->view()->latitudeText(), "-33.86000");
    EXPECT_EQ(host->view()->longitudeText(), "-58.38000");
    host->view()->Show(qirano::kMapHidden);
    host->Position(Fix());
    // While hidden, the view keeps its last position.
    EXPECT_EQ(host->view()->latitudeText(), "-33.86000");
}

TEST_F(MapHostTest, TrackFollowsTheRecordingAndIsClearedOnClose) {
    ASSERT_EQ(host->Open(Fix("/r/inf_1.mp4")), 0);
    browser->Loaded();
    host->Position(Fix("/r/inf_1.mp4"));
    host->Position(Fix("/r/evt_2.mp4"));
    clock.Advance(4 * 1300);
    // The page redraws the track before it moves.
    ASSERT_GE(log.size(), 2u);
    // The same recording twice shows its track once. The new recording shows its track, and the
    // page reloads the track before moving.
    EXPECT_EQ(log[log.size() - 2], "Run MapReloadTrack()");
    EXPECT_EQ(log.back(), "Run MapMoveToAuto('127.12345','37.12345','9')");
    browser->UserCloses();
    EXPECT_EQ(closedMessages, 1);
    EXPECT_EQ(host->view(), nullptr);
    // Closing clears the track with an empty recording name.
    EXPECT_EQ(tracks, (std::vector<std::string>{"/r/inf_1.mp4", "/r/evt_2.mp4", ""}));
}

TEST_F(MapHostTest, DestroyHidesAndDeletesWithoutClosedMessage) {
    ASSERT_EQ(host->Open(Fix()), 0);
    host->Destroy();
    // A second Destroy with no view is harmless. Destroy hides and then deletes the view but sends
    // no closed message.
    host->Destroy();
    EXPECT_EQ(host->view(), nullptr);
    EXPECT_EQ(closedMessages, 0);
    EXPECT_EQ(clock.ActiveTimers(), 0);
    EXPECT_EQ(log.back(), "Deleted");
    EXPECT_EQ(log[log.size() - 2], "Hide");
}

}  // namespace
