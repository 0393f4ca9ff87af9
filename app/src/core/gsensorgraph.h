#pragma once
// The acceleration graph without a screen: a recording's acceleration samples
// as the three lines X, Y and Z over time in a line chart, and the cursor that
// follows playback. The graph window and the command line's picture both set
// their chart up through it.

#include <array>
#include <cstdint>
#include <vector>

#include "core/linechartmodel.h"
#include "zvex/zvexudat.h"

namespace qirano {

inline constexpr char kGraphTitle[] = "가속도 게이지 그래프";
inline constexpr int kGraphWidth = 500;
inline constexpr int kGraphHeight = 225;
inline constexpr uint32_t kGraphCursorColour = 0x0000FF;  // red
inline constexpr int kGraphCursorWidth = 2;
inline constexpr int kGraphCursorWidthAfterEnd = 3;

class AccelGraph {
  public:
    // Takes the samples and the recording's length in whole seconds, sets the
    // cursor up (red, 2 pixels) and the chart, and places the cursor at
    // `currentSecond`.
    void Create(LineChartModel& chart, std::vector<SensorSample> samples, int lengthSeconds,
                int currentSecond);
    // A new recording's samples and length; Reload shows them.
    void SetData(std::vector<SensorSample> samples, int lengthSeconds);
    // Rebuilds the three series and the chart's ranges, steps and captions.
    void Reload(LineChartModel& chart);
    // Moves the cursor to `second`. Past the last sample it goes back to the
    // start and is drawn 3 pixels wide from then on.
    void SetPosition(LineChartModel& chart, int second);

    // The length was not known when the data came (0) and now is: the
    // samples-per-second and the labels are due again.
    bool LengthArrived(int lengthSeconds) const { return lengthSeconds_ <= 0 && lengthSeconds > 0; }

    int sampleCount() const { return static_cast<int>(samples_.size()); }
    int lengthSeconds() const { return lengthSeconds_; }
    int currentSecond() const { return currentSecond_; }
    // Samples over length in integer division; 0 while the length is 0, which
    // leaves the x labels out and the cursor at the start.
    int samplesPerSecond() const { return samplesPerSecond_; }
    float cursorX() const { return cursorX_; }
    const std::array<ChartSeries, 3>& series() const { return series_; }

  private:
    std::vector<SensorSample> samples_;
    int lengthSeconds_ = 0;
    int currentSecond_ = 0;
    int samplesPerSecond_ = 0;
    float cursorX_ = 0;
    std::array<ChartSeries, 3> series_;
};

// Where the graph window goes on a screen of the given size (its top left).
ChartPixel AccelGraphPlace(int screenWidth, int screenHeight);

}  // namespace qirano
