// The map page in the real web view under the offscreen platform, served by
// the real loopback server, with tiles from a tile server of the test's own
// on 127.0.0.1. The timer runs on a manual clock; only the browser's own
// work is waited for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QSettings>
#include <QVariant>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/messagebox.h"
#include "core/mapview.h"
#include "map/mapscript.h"
#include "map/mapserver.h"
#include "map/mapwiring.h"
#include "support/manualclock.h"
#include "support/mapwebtest.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"
#include "viewerevents.h"

using qirano::MapFix;
using qirano::MapHost;
using qirano::test::TileServer;
using qirano::test::WaitFor;

namespace {

// The tile server paints its tiles in kTileColor, so counting that colour in a grab shows how much
// of the view the tiles cover. kTrackColor is the colour HasTrack counts as the drawn track line.
const QColor kTileColor(70, 130, 180);
const QColor kTrackColor(0xe6, 0x00, 0x7e);

// Stands for the main window: UM_MAP_CLOSED removes the map.
class MainWindowStandIn : public QWidget {
  public:
    // MakeHost sets this to call host->Closed. This is what the viewer's main window does when the
    // map reports it has closed.
    std::function<void()> onMapClosed;
    // Counts every UM_MAP_CLOSED received, even when onMapClosed is unset. The tests expect
    // exactly one per removal of the map.
    int mapClosedMessages = 0;

  protected:
    // The message arrives as a custom event type, so it is matched by comparing the numeric type
    // with UM_MAP_CLOSED.
    bool event(QEvent* e) override {
        if (static_cast<int>(e->type()) == qirano::UM_MAP_CLOSED) {
            ++mapClosedMessages;
            if (onMapClosed) onMapClosed();
            // Returning true marks the custom event as handled, so QWidget::event never sees it.
            return true;
        }
        return QWidget::event(e);
    }
};

// Each colour channel may differ by at most the tolerance, and alpha is ignored. With tolerance 6,
// (74,128,180) is near (70,130,180), but (77,130,180) is not.
bool Near(QRgb p, const QColor& c, int tolerance) {
    return std::abs(qRed(p) - c.red()) <= tolerance &&
           std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

// Visits every pixel, so the cost grows with the area of the grab. The default tolerance of 6
// absorbs small shifts from scaling and blending.
int CountColor(const QImage& img, const QColor& c, int tolerance = 6) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Near(img.pixel(x, y), c, tolerance)) ++n;
    return n;
}

class MapPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test starts with a generated 60-second recording that begins near 37.12, 127.12,
        // close to the fixes the tests open. TrackLineIsDrawnOverTheTiles counts 60 track points
        // from it.
        recording = Make("inf_20111014_090000.mp4", "--seconds 60 --seed 5 --origin 37.12,127.12");
    }
    void TearDown() override {
        // The host must go before the deferred deletions are flushed. Otherwise what it hands to
        // deleteLater on the way out would survive into the next test.
        host.reset();
        // Windows the view handed to deleteLater go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs the recording generator through the shell with its output silenced. The path is
    // single-quoted, so it must not contain a quote. A nonzero exit fails the test, but the path
    // is still returned.
    std::string Make(const std::string& name, const std::string& args) {
        std::string path = dir.File(name);
        std::string cmd = std::string(QIRANO_MKREC) + " --no-video " + args + " --output '" + path +
                          "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }

    // Builds the host as the viewer would, but with fixed tile settings and a fixed answer to the
    // internet check; online=false means no network. Every test calls this before touching host.
    void MakeHost(const std::string& tileTemplate, bool online = true) {
        qirano::ViewerMapOptions o;
        o.tiles = [tileTemplate] {
            qirano::MapTileSettings t;
            t.url = tileTemplate;
            t.attribution = "test tiles";
            t.maxZoom = 18;
            return t;
        };
        o.internet = [online] { return online; };
        host = qirano::MakeViewerMapHost(mainWindow, boxes, clock, o);
        mainWindow.onMapClosed = [this] { host->Closed(); };
    }

    // Coordinates stay as text with a separate hemisphere letter.
    // SouthernAndWesternFixesLandWhereTheyAre shows that S and W become negative degrees on the
    // map.
    MapFix Fix(const char* lat, char ns, const char* lon, char ew) const {
        MapFix f;
        f.recording = recording;
        f.latitude = lat;
        f.latitudeHemisphere = ns;
        f.longitude = lon;
        f.longitudeHemisphere = ew;
        return f;
    }

    // Opens the map and waits until its page reports complete.
    void OpenAndLoad(const MapFix& fix) {
        // Open returns 0 when the map opens. The offline test shows -1 when it refuses.
        ASSERT_EQ(host->Open(fix), 0);
        ASSERT_NE(host->view(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return host->view()->documentComplete() == 1; }))
            << "the page never completed";
    }

    qirano::CMapScript* Window() const {
        // Null once the host has no view, for example after the window has closed. Callers that
        // dereference the result assume the map is open.
        return host->view() ? qirano::MapWindowOf(host->view()->browser()) : nullptr;
    }

    // runJavaScript answers asynchronously, so the callback stores the result and WaitFor spins
    // the event loop until the callback has run. On a timeout the test only records a failure, and
    // an empty QVariant is returned.
    QVariant Js(const QString& script) {
        QVariant out;
        bool done = false;
        Window()->browser()->page()->runJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done; })) << script.toStdString();
        return out;
    }

    // centre lat, lng, marker lat, lng, zoom
    QVariantList Where() {
        // The marker fields are null until the first placement, so the list always has five
        // entries.
        return Js("(function(){var m=qiranoMap.map,c=m.getCenter(),k=qiranoMap.marker;"
                  "return [c.lat,c.lng,k?k.getLatLng().lat:null,k?k.getLatLng().lng:null,"
                  "m.getZoom()];})()")
            .toList();
    }

    // Grabs the view until the picture passes (tiles and the compositor may
    // be a little behind), and returns the last picture.
    QImage GrabUntil(const std::function<bool(const QImage&)>& good) {
        QImage img;
        // Allows up to 10 seconds for tiles and the compositor. The result of WaitFor is ignored,
        // so callers judge the returned picture themselves.
        WaitFor(
            [&] {
                img = Window()->browser()->grab().toImage();
                return good(img);
            },
            10000);
        return img;
    }
    static bool MostlyTiles(const QImage& img) {
        // More than a third of all pixels must be tile-coloured; a 300×300 grab needs over 30,000.
        return CountColor(img, kTileColor) > img.width() * img.height() / 3;
    }
    // At least 50 matching pixels are needed, which tells a drawn line apart from a few stray
    // near-matches.
    static bool HasTrack(const QImage& img) { return CountColor(img, kTrackColor) >= 50; }

    // Declared before host, so host is destroyed before the window, clock and message boxes it was
    // built with.
    MainWindowStandIn mainWindow;
    qirano::ManualClock clock;
    qirano::ScriptedMessageBoxes boxes;
    std::unique_ptr<MapHost> host;
    std::string recording;
    qirano::testing::TempDir dir;
};

TEST_F(MapPageTest, FourthTickCentresTheMapAndPlacesTheMarker) {
    TileServer tiles(kTileColor);
    MakeHost(tiles.Template());
    OpenAndLoad(Fix("37.12345", 'N', "127.12345", 'E'));
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("지도 보기"));
    EXPECT_EQ(Window()->size(), QSize(520, 470));

    // Until the first position the whole drive is in view.
    ASSERT_TRUE(WaitFor([&] { return Js("qiranoMap.trackLoads > 0").toBool(); }));
    // The zoom after fitting the whole track. Every later zoom check compares against it.
    const int fitZoom = Js("qiranoMap.map.getZoom()").toInt();
    EXPECT_GT(fitZoom, 9);

    // Three ticks of 1300 ms on the manual clock; the marker must not move before the fourth.
    clock.Advance(3 * 1300);
    // Lets the timer work queued by the advance run before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Js("qiranoMap.marker === null").toBool()) << "moved before the fourth tick";

    clock.Advance(1300);
    ASSERT_TRUE(WaitFor([&] { return Js("qiranoMap.marker !== null").toBool(); }));
    QVariantList w = Where();
    ASSERT_EQ(w.size(), 5);
    // The centre is whole screen pixels away at most: one pixel in degrees.
    const double pixel = 360.0 / (256.0 * std::pow(2.0, fitZoom));
    EXPECT_NEAR(w[0].toDouble(), 37.12345, pixel);
    EXPECT_NEAR(w[1].toDouble(), 127.12345, pixel);
    // The marker sits exactly on the fix; unlike the centre, it is not snapped to whole pixels.
    EXPECT_NEAR(w[2].toDouble(), 37.12345, 1e-9);
    EXPECT_NEAR(w[3].toDouble(), 127.12345, 1e-9);
    EXPECT_EQ(w[4].toInt(), fitZoom) << "the track's zoom is closer than 9 and stays";
    EXPECT_EQ(host->view()->failuresLogged(), 0);

    // The tiles came from the tile server and fill the view.
    EXPECT_GT(tiles.requests.load(), 0);
    EXPECT_TRUE(MostlyTiles(GrabUntil(MostlyTiles)));
}

TEST_F(MapPageTest, SouthernAndWesternFixesLandWhereTheyAre) {
    TileServer tiles(kTileColor);
    MakeHost(tiles.Template());
    // A recording without a track: the map takes the zoom of the call.
    recording = Make("man_20111014_120000.mp4", "--kind man --no-gps");
    OpenAndLoad(Fix("33.86000", 'S', "151.21000", 'E'));
    ASSERT_TRUE(WaitFor([&] { return Js("qiranoMap.trackLoads > 0").toBool(); }));
    // Four ticks at once reach the tick that places the marker.
    clock.Advance(4 * 1300);
    ASSERT_TRUE(WaitFor([&] { return Js("qiranoMap.marker !== null").toBool(); }));
    QVariantList w = Where();
    EXPECT_NEAR(w[2].toDouble(), -33.86, 1e-9);
    EXPECT_NEAR(w[3].toDouble(), 151.21, 1e-9);
    EXPECT_EQ(w[4].toInt(), 9);
    EXPECT_TRUE(Js("qiranoMap.track === null").toBool());

    // A position report from the western hemisphere moves it on the next tick.
    host->Position(Fix("34.60370", 'S', "58.38160", 'W'));
    clock.Advance(1300);
    // A negative marker longitude shows the western fix has arrived.
    ASSERT_TRUE(WaitFor([&] { return Where().value(3).toDouble() < 0; }));
    w = Where();
    EXPECT_NEAR(w[0].toDouble(), -34.6037, 1e-6);
    EXPECT_NEAR(w[1].toDouble(), -58.3816, 1e-6);
    EXPECT_NEAR(w[2].toDouble(), -34.6037, 1e-9);
    EXPECT_NEAR(w[3].toDouble(), -58.3816, 1e-9);
}

TEST_F(MapPageTest, TrackLineIsDrawnOverTheTiles) {
    TileServer tiles(kTileColor);
    MakeHost(tiles.Template());
    OpenAndLoad(Fix("37.12000", 'N', "127.12000", 'E'));
    ASSERT_TRUE(WaitFor([&] { return Js("qiranoMap.trackLoads > 0").toBool(); }));
    // One track point per second of the 60-second recording.
    EXPECT_EQ(Js("qiranoMap.track.getLatLngs().length").toInt(), 60);
    // Waits for both conditions at once, because the tiles and the track line may finish in either
    // order.
    QImage img = GrabUntil([](const QImage& i) { return HasTrack(i) && MostlyTiles(i); });
    EXPECT_TRUE(HasTrack(img)) << "no track line in the picture";
    EXPECT_TRUE(MostlyTiles(img));
}

TEST_F(MapPageTest, WithoutTilesTheTrackMarkerAndScaleStillShow) {
    std::string deadTemplate;
    {
        // The block ends before MakeHost, so the page gets a tile template whose connections fail.
        TileServer gone(kTileColor);  // a port where nobody listens any more
        deadTemplate = gone.Template();
    }
    MakeHost(deadTemplate);
    OpenAndLoad(Fix("37.12000", 'N', "127.12000", 'E'));
    ASSERT_TRUE(WaitFor([&] { return Js("qiranoMap.trackLoads > 0").toBool(); }));
    QImage img = GrabUntil(HasTrack);
    EXPECT_TRUE(HasTrack(img));
    // Not one pixel is tile-coloured, so nothing drawn came from the dead server.
    EXPECT_EQ(CountColor(img, kTileColor), 0);
    EXPECT_TRUE(Js("document.querySelector('.leaflet-control-scale-line') !== null").toBool());
    // The page must unhide its notice element once the tile loads fail.
    EXPECT_TRUE(WaitFor([&] { return Js("!document.getElementById('notice').hidden").toBool(); }))
        << "no word that the tiles are missing";
    // The marker still arrives on the fourth tick even without tiles.
    clock.Advance(4 * 1300);
    EXPECT_TRUE(WaitFor([&] { return Js("qiranoMap.marker !== null").toBool(); }));
}

TEST_F(MapPageTest, TheViewStaysOnItsPage) {
    TileServer tiles(kTileColor);
    MakeHost(tiles.Template());
    OpenAndLoad(Fix("37.12000", 'N', "127.12000", 'E'));
    QUrl home = Window()->browser()->url();
    // Tries to leave for another address. The trailing true gives the script a plain value to
    // return.
    Js("location.href = 'http://127.0.0.1:9/elsewhere'; true");
    // Twenty short turns of the event loop give the browser time to act on the navigation before
    // the URL is compared.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Window()->browser()->url(), home);
    // The page's own script is still defined, so the page was not replaced.
    EXPECT_TRUE(Js("typeof MapMoveToAuto === 'function'").toBool());
    EXPECT_EQ(host->view()->failuresLogged(), 0) << "a refused address is no page failure";
}

TEST_F(MapPageTest, ClosingTheWindowSendsMapClosedAndRemovesIt) {
    TileServer tiles(kTileColor);
    MakeHost(tiles.Template());
    OpenAndLoad(Fix("37.12000", 'N', "127.12000", 'E'));
    // The QPointer turns null once the window is deleted, which the final check relies on.
    QPointer<qirano::CMapScript> window = Window();
    ASSERT_TRUE(window);
    window->close();
    // Counted right after close returns, with no event loop run in between.
    EXPECT_EQ(mainWindow.mapClosedMessages, 1);
    EXPECT_EQ(host->view(), nullptr);
    // The host's timer stops along with the view.
    EXPECT_EQ(clock.ActiveTimers(), 0);
    // The window was only handed to deleteLater; running the deferred deletions destroys it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

TEST_F(MapPageTest, OfflineRemovesTheWindowUnlessTheTilesAreLocal) {
    // A remote tile server while offline: Open refuses with -1, shows the offline message once and
    // sends UM_MAP_CLOSED.
    MakeHost("https://tile.openstreetmap.org/{z}/{x}/{y}.png", /*online=*/false);
    EXPECT_EQ(host->Open(Fix("37.12000", 'N', "127.12000", 'E')), -1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{qirano::kMsgMapOffline});
    EXPECT_EQ(mainWindow.mapClosedMessages, 1);
    EXPECT_EQ(host->view(), nullptr);

    // Clears the first message so the second half sees only its own.
    boxes.shown.clear();
    TileServer tiles(kTileColor);
    // Assigning a new host destroys the one from the first half.
    MakeHost(tiles.Template(), /*online=*/false);
    EXPECT_EQ(host->Open(Fix("37.12000", 'N', "127.12000", 'E')), 0);
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_NE(host->view(), nullptr);
}

}  // namespace

namespace {

// The tile layer from the viewer's settings (in this run's own config folder).
TEST(MapSettings, TileLayerComesFromTheViewersSettings) {
    QSettings s(QStringLiteral("Orvalentis"), QStringLiteral("VizuzUze Videvu"));
    // Starts from empty settings, so every value must be the default.
    s.clear();
    qirano::MapTileSettings t = qirano::ReadMapTileSettings();
    EXPECT_EQ(t.url, qirano::kDefaultTileUrl);
    EXPECT_EQ(t.attribution, qirano::kDefaultTileAttribution);
    EXPECT_EQ(t.maxZoom, 19);

    // The tile settings are read from this group.
    s.beginGroup(QStringLiteral("00.00"));
    s.setValue(QStringLiteral("MapTileUrl"),
               QStringLiteral("http://127.0.0.1:8080/{z}/{x}/{y}.png"));
    // A maximum zoom that is not a number leaves the default of 19.
    s.setValue(QStringLiteral("MapTileMaxZoom"), QStringLiteral("many"));
    t = qirano::ReadMapTileSettings();
    EXPECT_EQ(t.url, "http://127.0.0.1:8080/{z}/{x}/{y}.png");
    EXPECT_EQ(t.attribution, "") << "another server's tiles are not OpenStreetMap's";
    EXPECT_EQ(t.maxZoom, 19);

    s.setValue(QStringLiteral("MapTileAttribution"), QStringLiteral("my tiles"));
    // A numeric maximum zoom is taken as given.
    s.setValue(QStringLiteral("MapTileMaxZoom"), 12);
    t = qirano::ReadMapTileSettings();
    EXPECT_EQ(t.attribution, "my tiles");
    EXPECT_EQ(t.maxZoom, 12);
    s.endGroup();
    // Leaves the settings empty for whatever runs later.
    s.clear();
}

}  // namespace
