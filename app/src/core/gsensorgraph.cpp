/*
 * Keeps one recording's acceleration samples and turns them into three chart series and a playback
 * cursor. Create sets the cursor style, stores the data, rebuilds the chart and places the cursor,
 * in that order, because SetPosition needs the samplesPerSecond_ that SetData computes. The x axis
 * counts samples, so a second maps onto it through samplesPerSecond_.
 */
#include "core/gsensorgraph.h"

#include <utility>

namespace qirano {
namespace {

struct Axis {
    const char* name;
    uint32_t colour;
    // A member pointer, so that Reload reads x, y or z from each sample with the same loop.
    float SensorSample::*value;
};
constexpr Axis kAxes[3] = {
    {"X", 0x00FF00, &SensorSample::x},  // green
    {"Y", 0x0000FF, &SensorSample::y},  // red
    {"Z", 0xFF0000, &SensorSample::z},  // blue
};

}  // namespace

void AccelGraph::Create(LineChartModel& chart, std::vector<SensorSample> samples, int lengthSeconds,
                        int currentSecond) {
    chart.SetCursorColor(kGraphCursorColour);
    chart.SetCursorWidth(kGraphCursorWidth);
    SetData(std::move(samples), lengthSeconds);
    Reload(chart);
    SetPosition(chart, currentSecond);
}

void AccelGraph::SetData(std::vector<SensorSample> samples, int lengthSeconds) {
    samples_ = std::move(samples);
    lengthSeconds_ = lengthSeconds;
    // Example: 1000 samples over 30 s give 33, with the remainder dropped; a zero or negative
    // length gives 0.
    samplesPerSecond_ = lengthSeconds > 0 ? sampleCount() / lengthSeconds : 0;
}

void AccelGraph::Reload(LineChartModel& chart) {
    chart.Clear();
    const float n = static_cast<float>(sampleCount());
    chart.SetXRange(0, n, static_cast<float>(samplesPerSecond_));  // x labels read seconds
    chart.SetYRange(-4.0f, 4.0f);
    chart.SetXCaption("시간");
    chart.SetYCaption("센서 값");
    // Vertical grid lines only at the two ends.
    chart.SetGridSteps(n, 0.5f);
    chart.SetLabelSteps(n, 1.0f);
    for (std::size_t a = 0; a < series_.size(); ++a) {
        ChartSeries& s = series_[a];
        s.name = kAxes[a].name;
        s.colour = kAxes[a].colour;
        s.width = 1;
        s.points.clear();
        s.points.reserve(samples_.size());
        for (std::size_t i = 0; i < samples_.size(); ++i)
            s.points.push_back({static_cast<float>(i), samples_[i].*kAxes[a].value});
        // The chart is given the address of a series held in this object, which each Reload
        // rebuilds in place.
        chart.AddSeries(&s);
    }
}

void AccelGraph::SetPosition(LineChartModel& chart, int second) {
    currentSecond_ = second;
    // A seek back past the start gives a negative second; the cursor stays
    // on the plot.
    const int64_t product = second < 0 ? 0 : static_cast<int64_t>(second) * samplesPerSecond_;
    cursorX_ = static_cast<float>(product);
    // Only a position strictly past the sample count resets. With 300 samples, 330 moves the
    // cursor to 0 and widens it to 3 pixels, while 300 stays where it is.
    if (static_cast<float>(sampleCount()) < cursorX_) {
        cursorX_ = 0;
        chart.SetCursorColor(kGraphCursorColour);
        chart.SetCursorWidth(kGraphCursorWidthAfterEnd);
    }
    chart.SetCursor(cursorX_);
}

ChartPixel AccelGraphPlace(int screenWidth, int screenHeight) {
    // Example: a 1920 x 1080 screen gives (460, 652).
    return {(screenWidth - kGraphWidth) / 2 - 250, (screenHeight - kGraphHeight) / 2 + 225};
}

}  // namespace qirano
