// The map window as the viewer runs it: the real web view (offscreen), the
// real loopback server and a local tile server.
// Open/until:N, N =
//   0 centred     the map button to the first centred map, with the viewer's
//                 own 1300 ms timer (its fourth tick moves the map)
//   1 page ready  the map button to the page reporting complete
//   2 first tile  the map button to the first tile drawn
//   3 timer aside the first centred map with the four ticks given as soon
//                 as the page is complete
// PositionHost    one position report passed to the open map
// PositionScript  one timer tick's script call until the page has moved
// Teardown        the map's owner deleted with its page loaded
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/messagebox.h"
#include "core/mapview.h"
#include "map/mapscript.h"
#include "map/mapwiring.h"
#include "qtclock.h"
#include "support/manualclock.h"
#include "support/mapwebtest.h"
#include "support/scriptedmessageboxes.h"

namespace {

using qirano::test::TileServer;
using qirano::test::WaitFor;

std::string g_recording;

QVariant Js(qirano::MapHost& host, const QString& script) {
    QVariant out;
    bool done = false;
    qirano::MapWindowOf(host.view()->browser())
        ->browser()
        ->page()
        ->runJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
    WaitFor([&] { return done; });
    return out;
}

qirano::MapFix Fix(double lat) {
    qirano::MapFix f;
    f.recording = g_recording;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%3.5f", lat);
    f.latitude = buf;
    f.latitudeHemisphere = 'N';
    f.longitude = "127.12000";
    f.longitudeHemisphere = 'E';
    return f;
}

struct Rig {
    Rig(qirano::Clock& clock) {
        qirano::ViewerMapOptions o;
        std::string tmpl = tiles.Template();
        o.tiles = [tmpl] {
            qirano::MapTileSettings t;
            t.url = tmpl;
            t.maxZoom = 18;
            return t;
        };
        host = qirano::MakeViewerMapHost(window, boxes, clock, o);
    }
    ~Rig() {
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TileServer tiles{QColor(70, 130, 180)};
    QWidget window;
    qirano::ScriptedMessageBoxes boxes;
    std::unique_ptr<qirano::MapHost> host;
};

// Which moment of the opening one run measures.
enum Until { kCentred = 0, kPageReady = 1, kFirstTile = 2, kCentredTimerAside = 3 };

void Open(benchmark::State& state) {
    const auto until = static_cast<Until>(state.range(0));
    qirano::QtClock realClock;
    qirano::ManualClock manualClock;
    // Without the timer's wait the four ticks are given as soon as the page is
    // complete: what the page itself needs to show the position.
    qirano::Clock& clock =
        until == kCentredTimerAside ? static_cast<qirano::Clock&>(manualClock) : realClock;
    for (auto _ : state) {
        Rig rig(clock);
        QElapsedTimer t;
        t.start();
        rig.host->Open(Fix(37.12345));
        bool ok = WaitFor([&] { return rig.host->view()->documentComplete() == 1; });
        if (ok && until == kFirstTile)
            ok = WaitFor([&] { return Js(*rig.host, "qiranoMap.tileLoaded").toBool(); });
        if (ok && until == kCentredTimerAside) manualClock.Advance(4 * qirano::kMapTimerMs);
        if (ok && (until == kCentred || until == kCentredTimerAside))
            ok = WaitFor([&] { return Js(*rig.host, "qiranoMap.marker !== null").toBool(); });
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) * 1e-9);
        if (!ok) state.SkipWithError("the map did not get there");
    }
}
BENCHMARK(Open)
    ->ArgName("until")
    ->Arg(kCentred)
    ->Arg(kPageReady)
    ->Arg(kFirstTile)
    ->Arg(kCentredTimerAside)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One position report reaching an open, shown map.
void PositionHost(benchmark::State& state) {
    qirano::ManualClock clock;
    Rig rig(clock);
    rig.host->Open(Fix(37.0));
    int i = 0;
    for (auto _ : state) {
        rig.host->Position(Fix(37.0 + (++i % 1000) * 1e-5));
        benchmark::DoNotOptimize(rig.host->view()->latitudeText().data());
    }
}
BENCHMARK(PositionHost);

// One tick's script call: sent, run by the page, the map moved and the
// answer back.
void PositionScript(benchmark::State& state) {
    qirano::ManualClock clock;
    Rig rig(clock);
    rig.host->Open(Fix(37.0));
    if (!WaitFor([&] { return rig.host->view()->documentComplete() == 1; })) {
        state.SkipWithError("the page did not load");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        ++i;
        QString script = QString::fromStdString(
            qirano::MapMoveScript("127.12000", Fix(37.0 + (i % 1000) * 1e-4).latitude));
        if (!Js(*rig.host, script).toBool()) state.SkipWithError("the page did not move");
    }
}
BENCHMARK(PositionScript)->Unit(benchmark::kMicrosecond);

// The map's owner goes away with a page loaded (the viewer closing): the
// server must not sit waiting for the browser's connections.
void Teardown(benchmark::State& state) {
    qirano::ManualClock clock;
    for (auto _ : state) {
        auto rig = std::make_unique<Rig>(clock);
        rig->host->Open(Fix(37.0));
        bool ok = WaitFor([&] { return rig->host->view()->documentComplete() == 1; }) &&
                  WaitFor([&] { return Js(*rig->host, "qiranoMap.trackLoads > 0").toBool(); });
        QElapsedTimer t;
        t.start();
        rig->host.reset();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) * 1e-9);
        if (!ok) state.SkipWithError("the page did not load");
    }
}
BENCHMARK(Teardown)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir profile;
    qirano::test::PrepareWebEngine(profile.path());
    g_recording = (profile.path() + "/inf_20111014_090000.mp4").toStdString();
    std::string cmd = std::string(QIRANO_MKREC) +
                      " --no-video --seconds 60 --origin 37.12,127.12 --output '" + g_recording +
                      "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return 1;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
