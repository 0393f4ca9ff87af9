// The acceleration graph's set-up of the chart and its cursor.
#include <gtest/gtest.h>

#include "core/gsensorgraph.h"

using qirano::AccelGraph;
using qirano::ChartPixel;
using qirano::LineChartModel;
using qirano::SensorSample;

namespace {

// x rises by 0.01 per sample, y stays at -1, and z cycles through 1, 2, 3. Sample 7 is therefore
// (0.07, -1, 2).
std::vector<SensorSample> Samples(int n) {
    std::vector<SensorSample> s;
    for (int i = 0; i < n; ++i)
        s.push_back({0.01f * static_cast<float>(i), -1.0f, 1.0f + static_cast<float>(i % 3)});
    return s;
}

class Graph : public ::testing::Test {
  protected:
    // 500 x 225 is the size the graph window gives its chart.
    void SetUp() override { chart.Resize(500, 225); }
    LineChartModel chart;
    AccelGraph graph;
};

TEST_F(Graph, CreationSetsTheChartUpForSecondsAndThreeAxes) {
    // 600 samples over 60 s gives 10 a second. The x axis runs over sample indices, with a label
    // divisor of 10 to show seconds. A grid and label step equal to the whole range leaves lines
    // and labels only at its ends.
    graph.Create(chart, Samples(600), 60, 30);
    EXPECT_EQ(graph.samplesPerSecond(), 10);
    EXPECT_EQ(chart.xMin(), 0);
    EXPECT_EQ(chart.xMax(), 600);
    EXPECT_EQ(chart.xLabelDivisor(), 10);
    EXPECT_EQ(chart.yMin(), -4);
    EXPECT_EQ(chart.yMax(), 4);
    EXPECT_EQ(chart.xGridStep(), 600);
    EXPECT_EQ(chart.yGridStep(), 0.5f);
    EXPECT_EQ(chart.xLabelStep(), 600);
    EXPECT_EQ(chart.yLabelStep(), 1.0f);
    EXPECT_EQ(chart.xCaption(), "시간");
    EXPECT_EQ(chart.yCaption(), "센서 값");
    ASSERT_EQ(chart.SeriesCount(), 3);
    // Colours are in 0x00BBGGRR, so X is drawn green, Y red and Z blue.
    const struct {
        const char* name;
        uint32_t colour;
    } expected[] = {{"X", 0x00FF00}, {"Y", 0x0000FF}, {"Z", 0xFF0000}};
    for (int i = 0; i < 3; ++i) {
        const qirano::ChartSeries* s = chart.GetSeries(i);
        EXPECT_EQ(s->name, expected[i].name);
        EXPECT_EQ(s->colour, expected[i].colour);
        EXPECT_EQ(s->width, 1);
        ASSERT_EQ(s->points.size(), 600u);
        EXPECT_EQ(s->points[7].x, 7.0f);
    }
    EXPECT_EQ(chart.GetSeries(0)->points[7].y, 0.07f);
    EXPECT_EQ(chart.GetSeries(1)->points[7].y, -1.0f);
    EXPECT_EQ(chart.GetSeries(2)->points[7].y, 2.0f);
    // At second 30 the cursor stands at sample 300, red and 2 pixels wide.
    EXPECT_EQ(graph.cursorX(), 300);
    // Both the graph and the chart hold the cursor as a sample index: second 30 times 10 a second.
    EXPECT_EQ(chart.cursorX(), 300);
    EXPECT_EQ(chart.cursorColour(), 0x0000FFu);
    EXPECT_EQ(chart.cursorWidth(), 2);
    // Sample 300 of 600 maps to 40 + 440 / 2 = 260.
    EXPECT_EQ(chart.Cursor()->line.a.x, 260);
}

TEST_F(Graph, PastTheLastSampleTheCursorGoesBackAndStaysThreeWide) {
    graph.Create(chart, Samples(600), 60, 0);
    // Second 60 times 10 gives 600, which equals xMax and is still drawn normally.
    graph.SetPosition(chart, 60);  // 600: still on the last sample
    EXPECT_EQ(chart.cursorX(), 600);
    EXPECT_EQ(chart.cursorWidth(), 2);
    // One second past the end, the cursor is put back to sample 0 and widened to 3. The graph
    // still records second 61.
    graph.SetPosition(chart, 61);
    EXPECT_EQ(graph.currentSecond(), 61);
    EXPECT_EQ(chart.cursorX(), 0);
    EXPECT_EQ(chart.cursorWidth(), 3);
    EXPECT_EQ(chart.cursorColour(), 0x0000FFu);
    // Once widened, the cursor stays 3 wide even after returning to a second within the recording.
    graph.SetPosition(chart, 12);
    EXPECT_EQ(chart.cursorX(), 120);
    EXPECT_EQ(chart.cursorWidth(), 3);
    // A seek back past the start keeps the cursor on the plot.
    graph.SetPosition(chart, -1);
    // Second -1 would give sample -10, and the cursor is held at 0 instead.
    EXPECT_EQ(chart.cursorX(), 0);
}

TEST_F(Graph, LengthOfZeroDrawsTheSamplesWithoutSecondsUntilTheLengthIsKnown) {
    // With length 0 there is no sample rate, so the cursor stays at sample 0 (x = 40) whatever the
    // second. The x labels are dropped as well.
    graph.Create(chart, Samples(50), 0, 3);
    EXPECT_EQ(graph.samplesPerSecond(), 0);
    EXPECT_EQ(chart.xLabelDivisor(), 0);
    EXPECT_EQ(chart.cursorX(), 0);
    EXPECT_EQ(chart.Cursor()->line.a.x, 40);
    // LengthArrived tells whether a length would give the graph what it lacks: 0 never does, and 5
    // does until SetData and Reload take it in.
    EXPECT_FALSE(graph.LengthArrived(0));
    EXPECT_TRUE(graph.LengthArrived(5));
    // SetData only stores the data. Reload then rebuilds the chart from it, giving 50 / 5 = 10 a
    // second and putting second 3 at sample 30.
    graph.SetData(Samples(50), 5);
    graph.Reload(chart);
    EXPECT_FALSE(graph.LengthArrived(5));
    EXPECT_EQ(graph.samplesPerSecond(), 10);
    EXPECT_EQ(chart.xLabelDivisor(), 10);
    graph.SetPosition(chart, 3);
    EXPECT_EQ(chart.cursorX(), 30);
}

TEST_F(Graph, ReloadTakesTheNewRecording) {
    graph.Create(chart, Samples(600), 60, 10);
    // A reload changes the chart's revision, which is the signal that the kept picture must be
    // redrawn.
    const uint64_t before = chart.revision();
    graph.SetData(Samples(50), 5);
    graph.Reload(chart);
    EXPECT_NE(chart.revision(), before);
    EXPECT_EQ(chart.xMax(), 50);
    EXPECT_EQ(chart.xGridStep(), 50);
    ASSERT_EQ(chart.SeriesCount(), 3);
    EXPECT_EQ(chart.GetSeries(0)->points.size(), 50u);
    // A recording without samples leaves an empty chart.
    graph.SetData({}, 5);
    // With no samples there are no series points to map, so the rate is 0 and the chart has no
    // cursor.
    graph.Reload(chart);
    EXPECT_EQ(graph.samplesPerSecond(), 0);
    EXPECT_FALSE(chart.Cursor().has_value());
}

TEST(AccelGraphPlace, BelowTheMiddleOfTheScreen) {
    // Both pairs fit x = (width - 1000) / 2 and y = height / 2 + 112.
    EXPECT_EQ(qirano::AccelGraphPlace(1280, 1024), (ChartPixel{140, 624}));
    EXPECT_EQ(qirano::AccelGraphPlace(1920, 1080), (ChartPixel{460, 652}));
}

}  // namespace
