// One cursor move on the acceleration graph at 500 x 225, for recordings of
// one minute, one hour and four hours (10 samples a second, three series):
//   Full    - the layout and every series drawn again, then the cursor
//   Cached  - the kept picture copied whole, then the cursor
//   Control - the chart control repainting the two strips the cursor leaves
//             and enters; the cursor jumps a fiftieth of the recording each
//             time so that every move repaints (in playback most position
//             reports move it by less than a pixel and repaint nothing)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "core/gsensorgraph.h"
#include "src/linechart.h"
#include "src/linechartpaint.h"

namespace {

std::vector<qirano::SensorSample> Drive(int64_t n) {
    std::vector<qirano::SensorSample> s(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / 37.0f;
        s[i] = {0.3f * std::sin(t) + 0.05f * std::sin(t * 13), 0.2f * std::cos(t * 0.7f),
                1.0f + 0.05f * std::sin(t * 3)};
    }
    return s;
}

struct Graph {
    explicit Graph(int64_t samples) {
        chart.Resize(500, 225);
        graph.Create(chart, Drive(samples), static_cast<int>(samples / 10), 0);
    }
    int Next() { return second = (second + 1) % graph.lengthSeconds(); }
    qirano::LineChartModel chart;
    qirano::AccelGraph graph;
    qirano::ChartFonts fonts;
    int second = 0;
};

void Full(benchmark::State& state) {
    Graph g(state.range(0));
    QImage target(500, 225, QImage::Format_RGB32);
    for (auto _ : state) {
        g.graph.SetPosition(g.chart, g.Next());
        QPainter p(&target);
        qirano::PaintChartPicture(p, g.chart.LayoutPicture(g.fonts), g.fonts);
        qirano::PaintChartCursor(p, *g.chart.Cursor());
    }
    benchmark::DoNotOptimize(target.constBits());
}

void Cached(benchmark::State& state) {
    Graph g(state.range(0));
    QImage picture(500, 225, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        qirano::PaintChartPicture(p, g.chart.LayoutPicture(g.fonts), g.fonts);
    }
    QImage target(500, 225, QImage::Format_RGB32);
    for (auto _ : state) {
        g.graph.SetPosition(g.chart, g.Next());
        QPainter p(&target);
        p.drawImage(0, 0, picture);
        qirano::PaintChartCursor(p, *g.chart.Cursor());
    }
    benchmark::DoNotOptimize(target.constBits());
}

void Control(benchmark::State& state) {
    qirano::LineChart chart;
    chart.resize(500, 225);
    qirano::AccelGraph graph;
    const int length = static_cast<int>(state.range(0) / 10);
    graph.Create(chart.model(), Drive(state.range(0)), length, 0);
    chart.Changed();
    chart.show();
    QApplication::processEvents();
    const int jump = length / 50;
    int second = 0;
    for (auto _ : state) {
        second = (second + jump) % length;
        graph.SetPosition(chart.model(), second);
        chart.CursorMoved();
        QApplication::processEvents();
    }
    state.counters["pictures"] = chart.pictureDraws();
}

BENCHMARK(Full)->Arg(600)->Arg(36000)->Arg(144000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Cached)->Arg(600)->Arg(36000)->Arg(144000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Control)->Arg(600)->Arg(36000)->Arg(144000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qirano::InstallTahomaFallbacks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
