// CPU cost of one position report in the window: the handler and the paint
// of what it invalidates, with and without a new video picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "support/recordingengine.h"
#include "support/scriptedmessageboxes.h"
#include "tav_pcmgrdlg.h"
#include "viewerevents.h"

namespace {

// With withPicture set, each copy hands out the other of two pictures, so every report finds a new
// one. Otherwise no picture is offered.
class MovingEngine : public qirano::test::RecordingEngine {
  public:
    using RecordingEngine::RecordingEngine;
    bool CopyPicture(qirano::VideoPicture* out) const override {
        if (!withPicture) return false;
        *out = frames[frame++ % 2];
        return true;
    }
    bool withPicture = false;
    qirano::VideoPicture frames[2];
    // Mutable because CopyPicture is const; frame % 2 alternates 0, 1, 0.
    mutable unsigned frame = 0;
};

void Refresh(benchmark::State& state) {
    qirano::ScriptedMessageBoxes boxes;
    std::vector<std::string> log;
    MovingEngine* engine = nullptr;
    qirano::TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    o.splash = false;
    // The window owns the engine through the returned pointer. The raw copy is valid while w
    // lives.
    o.makeEngine = [&](QObject* owner) {
        (void)owner;
        auto e = std::make_unique<MovingEngine>(&log);
        engine = e.get();
        return e;
    };
    qirano::TAV_PCMgrDlg w(std::move(o));
    w.Initialise();
    w.show();
    // Argument 0 measures readouts only, and 1 adds a picture.
    engine->withPicture = state.range(0) != 0;
    engine->NewPicture(640, 480, 120, 80, 40);
    engine->frames[0] = engine->picture;
    engine->NewPicture(640, 480, 40, 80, 120);
    engine->frames[1] = engine->picture;
    w.AddDroppedPaths({"/rec/inf_20111014_090000.mp4"});
    w.Command(qirano::TAV_PCMgrDlg::kPause);  // starts it
    // Set after the start so the readouts have a length and a GPS fix to show.
    engine->length = 300;
    engine->readings.gpsFound = true;
    engine->readings.noGpsNow = false;
    engine->readings.noMetadata = false;
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        ++i;
        // Every value changes each iteration, so each report has something new to draw. second
        // wraps at the length, 300.
        engine->second = i % 300;
        engine->readings.latitude = 37.5 + i * 1e-5;
        engine->readings.heading = static_cast<float>((i * 7) % 360);
        engine->readings.speed = static_cast<float>(i % 130);
        qirano::WindowMessage m(qirano::UM_POSITION_CHANGED);
        QApplication::sendEvent(&w, &m);
        QApplication::processEvents();  // the paint of the invalidated areas
    }
    state.SetLabel(engine->withPicture ? "readouts and a new picture" : "readouts only");
}
BENCHMARK(Refresh)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
