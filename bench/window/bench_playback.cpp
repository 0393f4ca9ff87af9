// Playing one recording in the viewer's window against playing it through
// the player library alone (its engine with an owner that only waits for the
// end). Whole-process CPU time (every thread, user and system) per playback;
// the window adds the copy of every picture, the readouts and the painting.
#include <sys/resource.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/messagebox.h"
#include "playerengineport.h"
#include "support/benchargs.h"
#include "support/scriptedmessageboxes.h"
#include "tav_pcmgrdlg.h"
#include "viewerevents.h"
#include "zvex/zvexadap.h"

namespace {

const std::string kLibrary = std::string(QIRANO_BIN_DIR) + "/liborvaplayer.so";

// Seconds and microseconds are summed apart before dividing: 170000 + 900000 us gives 1.07 s on
// top of the whole seconds.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Notify may be called from the engine's own threads, hence the atomic fields.
struct EndOwner : qirano::PlayerOwner {
    std::atomic<bool> ended{false};
    std::atomic<int> reports{0};
    void Notify(int message, intptr_t, intptr_t) override {
        if (message == qirano::UM_PLAYBACK_ENDED) ended = true;
        if (message == qirano::UM_POSITION_CHANGED) ++reports;
    }
};

// CPU seconds of one playback (from the load to the end) through the engine and the library only.
double PlayAlone(const std::string& file, int* reports) {
    // The owner is declared outside the block, so it outlives the engine, and its report count is
    // read after shutdown.
    EndOwner owner;
    double before = 0, after = 0;
    {
        qirano::PlayerEngine e(&owner);
        e.PlaceVideo(0, 18, 75, 640, 480);
        e.Idle();
        e.OpenLibrary(kLibrary.c_str());
        e.Idle();
        // Taken after the library is open, so only load and playback are counted.
        before = CpuSeconds();
        e.Load(file.c_str(), "");
        e.Idle();
        // If the end never comes, the result is 60 s of playing instead of a hang.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!owner.ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = CpuSeconds();
        e.Shutdown();
    }
    *reports = owner.reports;
    return after - before;
}

// Filters events on the window's thread, so plain fields are enough.
class EndWatcher : public QObject {
  public:
    bool ended = false;
    int reports = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (static_cast<int>(e->type()) == qirano::UM_PLAYBACK_ENDED) {
            ended = true;
            return true;  // the window would start the entry again
        }
        if (static_cast<int>(e->type()) == qirano::UM_POSITION_CHANGED) ++reports;
        return false;
    }
};

// CPU seconds of one playback in the window.
double PlayInWindow(const std::string& file, int* reports) {
    // Scripted boxes keep any message from blocking the run.
    qirano::ScriptedMessageBoxes boxes;
    EndWatcher watcher;
    double before = 0, after = 0;
    {
        qirano::TAV_PCMgrDlg::Options o;
        o.boxes = &boxes;
        o.splash = false;
        o.libraryPath = kLibrary;
        o.makeEngine = [](QObject* owner) -> std::unique_ptr<qirano::EnginePort> {
            return std::make_unique<qirano::PlayerEnginePort>(owner);
        };
        qirano::TAV_PCMgrDlg w(std::move(o));
        w.installEventFilter(&watcher);
        w.Initialise();
        w.show();
        w.AddDroppedPaths({file});
        // Lets the dropped entry settle before the measured span starts.
        QApplication::processEvents();
        before = CpuSeconds();
        // The pause command starts the entry playing.
        w.Command(qirano::TAV_PCMgrDlg::kPause);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!watcher.ended && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(20);
        after = CpuSeconds();
        w.CloseSequence();
    }
    *reports = watcher.reports;
    return after - before;
}

}  // namespace

int main(int argc, char** argv) {
    // Overwrite flag 0: a platform already chosen by the caller is kept.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::string file =
        argc > 1 ? argv[1] : std::string(QIRANO_SAMPLES_DIR) + "/inf_20111014_090000.mp4";
    const int rounds =
        argc > 2 ? static_cast<int>(qirano::bench::WholeNumber(argv[2], "rounds")) : 3;
    std::vector<double> alone, window;
    for (int i = 0; i < rounds; ++i) {
        int ra = 0, rw = 0;
        // Alternating the two keeps slow drift from favouring either side.
        alone.push_back(PlayAlone(file, &ra));
        window.push_back(PlayInWindow(file, &rw));
        std::printf(
            "round %d: library alone %.3f s CPU (%d reports), window %.3f s CPU (%d reports)\n", i,
            alone.back(), ra, window.back(), rw);
    }
    std::sort(alone.begin(), alone.end());
    std::sort(window.begin(), window.end());
    // The upper middle for even counts: with 4 rounds, index 2, the third smallest.
    double a = alone[alone.size() / 2], w = window[window.size() / 2];
    std::printf(
        "median CPU per playback: library alone %.3f s, window %.3f s, ratio %.2f (limit 1.30)\n",
        a, w, w / a);
    return 0;
}
