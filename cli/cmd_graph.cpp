// qirano-cli graph: a recording's acceleration drawn as the viewer's graph
// window draws it, into a PNG, without a display.

#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QtGlobal>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include "cli.h"
#include "core/gsensorgraph.h"
#include "src/linechartpaint.h"

namespace qirano::cli {
namespace {

// Limits in pixels for each side given to --size.
constexpr int kMinSide = 100;
constexpr int kMaxSide = 8192;

// Accepts exactly DIGITSxDIGITS with one to five digits a side, so stoi cannot overflow, then
// checks both sides against the limits. For example, "640x480" passes, while "99x480" and
// "640X480" fail. width and height are written even when the range check fails.
bool ParseSize(const std::string& text, int& width, int& height) {
    static const std::regex shape(R"(([0-9]{1,5})x([0-9]{1,5}))");
    std::smatch m;
    if (!std::regex_match(text, m, shape)) return false;
    width = std::stoi(m[1]);
    height = std::stoi(m[2]);
    return width >= kMinSide && width <= kMaxSide && height >= kMinSide && height <= kMaxSide;
}

int Graph(const std::string& path, const std::string& out, int second, const std::string& size) {
    int width = 0, height = 0;
    if (!ParseSize(size, width, height))
        return Fail("graph: --size must be WxH, each side from " + std::to_string(kMinSide) +
                    " to " + std::to_string(kMaxSide) + ": " + size);
    // LoadRecording is the shared reader defined in cmd_meta.cpp.
    RecordingMetadata meta;
    UdatTrack track;
    if (auto error = LoadRecording(path, meta, track)) return Fail("graph: " + *error);
    if (track.noSensor || track.sensorSamples.empty())
        return Fail("graph: " + path + ": no acceleration samples");
    const VideoTiming timing = ReadVideoTiming(path.c_str());
    // The player's length in whole seconds; without it the x axis has no seconds.
    const int length = timing.timescale == 0
                           ? 0
                           : static_cast<int>(static_cast<double>(timing.duration) /
                                              static_cast<double>(timing.timescale));
    if (length <= 0)
        std::fprintf(stderr, "qirano-cli: graph: %s: length unknown, the x axis has no seconds\n",
                     path.c_str());

    // Qt for fonts and a painter, on the offscreen platform: never a display.
    int argc = 3;
    // Qt gets writable argument strings that live until Graph returns, past the lifetime of qt,
    // which is declared after them. argv ends with a null pointer and argc counts the three
    // strings.
    char name[] = "qirano-cli", option[] = "-platform", platform[] = "offscreen";
    char* argv[] = {name, option, platform, nullptr};
    // Qt's own notices (a missing runtime folder and the like) are not the
    // command's to print; its failures are.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "qirano-cli: graph: %s\n", text.toLocal8Bit().constData());
    });
    QGuiApplication qt(argc, argv);
    InstallTahomaFallbacks();
    LineChartModel chart;
    chart.Resize(width, height);
    AccelGraph graph;
    // The graph is built into the chart resized above, with the cursor at --second, before the
    // chart is rendered to an image.
    graph.Create(chart, track.sensorSamples, length, second);
    const ChartFonts fonts;
    const QImage picture = RenderChart(chart, fonts);
    // A null image and a failed PNG save both report as "cannot write".
    if (picture.isNull() || !picture.save(QString::fromStdString(out), "PNG"))
        return Fail("graph: cannot write " + out);
    std::printf("%s: %d samples, %d s, %d a second, cursor at sample %.0f\n", out.c_str(),
                graph.sampleCount(), length, graph.samplesPerSecond(),
                static_cast<double>(graph.cursorX()));
    return 0;
}

Registration reg([](CLI::App& app, int& exitCode) {
    auto* graph = app.add_subcommand(
        "graph", "Draw a recording's acceleration (X, Y, Z over time) as a PNG picture");
    // Static, so the variables bound to the options outlive this lambda. The default size is the
    // graph window's.
    static std::string in, out, size = "500x225";
    static int second = 0;
    graph->add_option("recording", in, "MP4 recording with a udat box")->required();
    graph->add_option("-o,--output", out, "PNG file to write")->required();
    graph->add_option("--second", second, "the cursor's place in seconds (default 0)");
    graph->add_option("--size", size, "picture size WxH (default 500x225, the graph window's)");
    graph->callback([&exitCode] { exitCode = Graph(in, out, second, size); });
});

}  // namespace
}  // namespace qirano::cli
