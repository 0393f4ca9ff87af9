// The chart's arithmetic: mapping, view transform, clamp, zoom about the
// pointer, grid and label positions, legend and series layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/linechartmodel.h"

using qirano::ChartAlign;
using qirano::ChartFont;
using qirano::ChartLine;
using qirano::ChartPicture;
using qirano::ChartPixel;
using qirano::ChartSeries;
using qirano::ChartSteps;
using qirano::ChartText;
using qirano::ChartView;
using qirano::LineChartModel;
using qirano::PlotMapping;

namespace {

// Every character 7 pixels wide, every line 13 high.
class FixedMetrics : public qirano::ChartTextMetrics {
  public:
    // Width counts bytes, not characters, so a UTF-8 caption is wider here than its letter count
    // suggests.
    int Width(ChartFont, std::string_view text) const override {
        return 7 * static_cast<int>(text.size());
    }
    int Height(ChartFont) const override { return 13; }
};

// NaN stands for a sample that is not a number, which the mapping must reject rather than convert.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The acceleration graph's set-up at 500 x 225 with 600 samples over 60 s.
struct GraphLike {
    // The defaults match the acceleration graph's set-up. The chart keeps pointers into series, so
    // a GraphLike must stay where it was built.
    GraphLike(int samples = 600, float divisor = 10) {
        for (int i = 0; i < 3; ++i) {
            series[i].name = std::string(1, static_cast<char>('X' + i));
            for (int k = 0; k < samples; ++k)
                series[i].points.push_back({static_cast<float>(k), 0.0f});
        }
        chart.Resize(500, 225);
        chart.SetXRange(0, static_cast<float>(samples), divisor);
        chart.SetYRange(-4, 4);
        // A grid step equal to the x range leaves vertical lines only at the two ends.
        chart.SetGridSteps(static_cast<float>(samples), 0.5f);
        chart.SetLabelSteps(static_cast<float>(samples), 1.0f);
        for (auto& s : series)
            chart.AddSeries(&s);
    }
    ChartPicture Layout() const { return chart.LayoutPicture(metrics); }
    ChartSeries series[3];
    LineChartModel chart;
    FixedMetrics metrics;
};

// Lines whose two ends coincide are left out of both Horizontal and Vertical.
std::vector<ChartLine> Horizontal(const ChartPicture& p) {
    std::vector<ChartLine> out;
    for (const ChartLine& l : p.grid)
        if (l.a.y == l.b.y && l.a.x != l.b.x) out.push_back(l);
    return out;
}
std::vector<ChartLine> Vertical(const ChartPicture& p) {
    std::vector<ChartLine> out;
    for (const ChartLine& l : p.grid)
        if (l.a.x == l.b.x && l.a.y != l.b.y) out.push_back(l);
    return out;
}
// x labels are "%4.0f", y labels "%4.2f", captions words.
std::vector<ChartText> XLabels(const ChartPicture& p) {
    std::vector<ChartText> out;
    for (const ChartText& t : p.texts)
        if (t.text.find_first_not_of(" -0123456789") == std::string::npos) out.push_back(t);
    return out;
}
std::vector<ChartText> YLabels(const ChartPicture& p) {
    std::vector<ChartText> out;
    for (const ChartText& t : p.texts)
        if (t.text.find('.') != std::string::npos) out.push_back(t);
    return out;
}

// The plot is 440 x 165, running from x 40 to 480 and from y 20 to 185. X is trunc((v - xMin) /
// 600 * 440 + 0.5) + 40. For v = 4: trunc(2.93 + 0.5) + 40 = 43.
TEST(PlotMapping, FollowsTheIntegerArithmeticWithItsTruncations) {
    const PlotMapping m(0, 600, -4, 4, 500, 225);  // plot 440 x 165
    ASSERT_TRUE(m.xValid());
    ASSERT_TRUE(m.yValid());
    struct XCase {
        float v;
        int x;
    };
    const XCase xs[] = {{0, 40},
                        {300, 260},
                        {600, 480},
                        {4, 43},
                        {-4, 38}};  // trunc(-2.93 + 0.5) = -2: toward zero, not down
    for (const XCase& c : xs)
        EXPECT_EQ(m.X(c.v), c.x) << c.v;
    struct YCase {
        float v;
        int grid, series;
    };
    // With t = (v + 4) / 8 * 165, YGrid is trunc(165 - t + 0.5) + 20 and YSeries is 165 - trunc(t
    // + 0.5) + 20. For v = 0, t = 82.5, so the grid row is 83 + 20 = 103 and the series row is 165
    // - 83 + 20 = 102.
    const YCase ys[] = {
        {-4.0f, 185, 185},   {4.0f, 20, 20},
        {0.0f, 103, 102},   // t = 82.5 exactly: the two roundings differ
        {-4.1f, 187, 186},  // series: t + 0.5 = -1.5625 truncates to -1
        {10.0f, -103, -104},
    };
    for (const YCase& c : ys) {
        EXPECT_EQ(m.YGrid(c.v), c.grid) << c.v;
        EXPECT_EQ(m.YSeries(c.v), c.series) << c.v;
    }
    EXPECT_EQ(m.X(kNaN), std::nullopt);
    EXPECT_EQ(m.YSeries(kNaN), std::nullopt);
    // A corrupt sample far out maps far out, not to an undefined integer.
    auto far = m.YSeries(3e38f);
    ASSERT_TRUE(far.has_value());
    EXPECT_LT(*far, -1000000);
}

TEST(PlotMapping, EmptyRangesMapNothing) {
    struct Case {
        float xMin, xMax, yMin, yMax;
        bool xValid, yValid;
    };
    // The cases are a zero width, a zero height and a NaN bound on either axis. In the last case,
    // 3e38 - (-3e38) = 6e38 is beyond the float range, so the width is infinite.
    const Case cases[] = {
        {0, 0, -4, 4, false, true},          {0, 600, 1, 1, true, false},
        {kNaN, 600, -4, 4, false, true},     {0, 600, -4, kNaN, true, false},
        {-3e38f, 3e38f, -4, 4, false, true},  // the width itself is not a number
    };
    for (const Case& c : cases) {
        const PlotMapping m(c.xMin, c.xMax, c.yMin, c.yMax, 500, 225);
        EXPECT_EQ(m.xValid(), c.xValid);
        EXPECT_EQ(m.yValid(), c.yValid);
        // A valid axis maps any finite input, even one outside its range. An invalid axis maps
        // nothing.
        EXPECT_EQ(m.X(1).has_value(), c.xValid);
        EXPECT_EQ(m.YGrid(1).has_value(), c.yValid);
    }
}

// The steps include both ends. From -4 to 4, a step of 0.5 gives 17 values and 0.25 gives 33. From
// 0 to 600, a step of 600 gives two and 300 gives three. A start past the end gives none.
TEST(ChartSteps, AccumulateInFloatAndRefuseStepsThatDoNotMoveOn) {
    EXPECT_EQ(ChartSteps(-4, 4, 0.5f).size(), 17u);
    EXPECT_EQ(ChartSteps(-4, 4, 0.25f).size(), 33u);
    EXPECT_EQ(ChartSteps(-4, 4, 1.0f), (std::vector<float>{-4, -3, -2, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(ChartSteps(0, 600, 600).size(), 2u);
    EXPECT_EQ(ChartSteps(0, 600, 300).size(), 3u);
    EXPECT_EQ(ChartSteps(5, 4, 1).size(), 0u);
    for (float bad : {0.0f, -1.0f, kNaN, std::numeric_limits<float>::infinity()})
        EXPECT_TRUE(ChartSteps(-4, 4, bad).empty()) << bad;
    // A step of 1e-6 over a span of 8 would make 8 million values, and it is refused.
    EXPECT_TRUE(ChartSteps(-4, 4, 1e-6f).empty());        // millions of lines
    // Near 1e8, floats are spaced 8 apart, so adding 1 never changes the running value.
    EXPECT_TRUE(ChartSteps(1e8f, 1e8f + 64, 1).empty());  // 1 is lost beside 1e8
}

// A default view is the identity: zoom 1 and all origins and the pan zero.
TEST(ChartView, ForwardAndInverseTransform) {
    ChartView v;
    EXPECT_EQ(v.Apply({123, 45}), (ChartPixel{123, 45}));
    v.zoom = 2.0f;
    v.zoomOrigin = {100, 50};
    v.screenOrigin = {110, 60};
    v.pan = {3, -2};
    // floor((x + pan - origin) * zoom + 0.5) + screen origin
    EXPECT_EQ(v.Apply({100, 50}), (ChartPixel{116, 56}));  // y: floor(-3.5) = -4
    // For (40, 20): x is floor((40 + 3 - 100) * 2 + 0.5) = -114, plus 110 gives -4. y is floor((20
    // - 2 - 50) * 2 + 0.5) = -64, plus 60 gives -4.
    EXPECT_EQ(v.Apply({40, 20}), (ChartPixel{-4, -4}));
    EXPECT_EQ(v.Apply({0, 0}), (ChartPixel{-84, -44}));
    // The inverse gives the drawing point plus the pan.
    EXPECT_EQ(v.Inverse({116, 56}), (ChartPixel{103, 48}));
    EXPECT_EQ(v.Inverse({0, 0}), (ChartPixel{45, 20}));  // -55 + 100, -30 + 50
    v.zoom = 1.5f;
    EXPECT_EQ(v.Inverse({0, 0}), (ChartPixel{26, 10}));  // floor(-73.33) + 100, -40 + 50
    // At zoom 1 about any point the view is the identity, on both sides.
    v = ChartView{};
    // At zoom 1 with equal zoom and screen origins, every term cancels.
    v.zoomOrigin = v.screenOrigin = {250, 100};
    for (ChartPixel p :
         {ChartPixel{0, 0}, ChartPixel{249, 99}, ChartPixel{250, 100}, ChartPixel{-7, 300}}) {
        EXPECT_EQ(v.Apply(p), p);
        EXPECT_EQ(v.Inverse(p), p);
    }
}

TEST(ChartView, WheelZoomsAboutThePointerAndNeverBelowOne) {
    ChartView v;
    // A notch down at zoom 1 would go below 1, so the zoom is held at 1 and the view stays the
    // identity.
    v.Wheel(-120, {250, 100}, 500, 225);  // one notch down at zoom 1
    EXPECT_EQ(v.zoom, 1.0f);
    for (ChartPixel p : {ChartPixel{0, 0}, ChartPixel{40, 20}, ChartPixel{499, 224}})
        EXPECT_EQ(v.Apply(p), p);

    // Each notch of 120 adds 0.05 to the zoom.
    v.Wheel(120, {250, 100}, 500, 225);
    EXPECT_FLOAT_EQ(v.zoom, 1.05f);
    v = ChartView{};
    // 21 notches give 1 + 21 / 20 = 2.05. Both origins move to the pointer, so the point under it
    // stays where it is.
    v.Wheel(21 * 120, {250, 100}, 500, 225);
    EXPECT_EQ(v.zoom, 1.0f + 21 / 20.0f);
    EXPECT_EQ(v.zoomOrigin, (ChartPixel{250, 100}));
    EXPECT_EQ(v.screenOrigin, (ChartPixel{250, 100}));
    EXPECT_EQ(v.Apply({250, 100}), (ChartPixel{250, 100}));  // the point under the pointer stays
    // A second zoom about another point keeps that one where it is.
    v.Wheel(120, {100, 50}, 500, 225);
    const ChartPixel under = v.Inverse({100, 50});
    EXPECT_EQ(v.Apply({under.x - v.pan.x, under.y - v.pan.y}), (ChartPixel{100, 50}));
    // Turns smaller than a notch do not zoom.
    const float before = v.zoom;
    // A turn of 119 is less than one notch and leaves the zoom unchanged.
    v.Wheel(119, {100, 50}, 500, 225);
    EXPECT_EQ(v.zoom, before);
    // Any number of notches down stops at zoom 1.
    v.Wheel(-100 * 120, {100, 50}, 500, 225);
    EXPECT_EQ(v.zoom, 1.0f);
}

TEST(ChartView, ClampKeepsTheViewInsideThePicture) {
    // At zoom 1 every drag is undone.
    for (ChartPixel d : {ChartPixel{30, 0}, ChartPixel{-30, 0}, ChartPixel{0, 17},
                         ChartPixel{0, -17}, ChartPixel{-500, 900}}) {
        ChartView v;
        v.Drag({200, 100}, {200 + d.x, 100 + d.y}, 500, 225);
        EXPECT_EQ(v.pan, (ChartPixel{0, 0})) << d.x << "," << d.y;
        EXPECT_EQ(v.Apply({7, 9}), (ChartPixel{7, 9}));
    }
    // Zoomed in, a drag moves the picture until an edge of the drawing
    // reaches the edge of the window.
    ChartView v;
    // 20 notches give zoom 2, so there is room to pan.
    v.Wheel(20 * 120, {250, 112}, 500, 225);  // zoom 2
    // Within the clamp, the pan takes the drag's pixel distance unchanged.
    v.Drag({250, 112}, {260, 117}, 500, 225);
    EXPECT_EQ(v.pan, (ChartPixel{10, 5}));
    // The clamp stops the pan where the window's top-left pixel maps back to drawing point (0, 0).
    v.Drag({260, 117}, {2000, 2000}, 500, 225);
    const ChartPixel tl = v.Inverse({0, 0});
    EXPECT_EQ(tl.x - v.pan.x, 0);
    EXPECT_EQ(tl.y - v.pan.y, 0);
    // Dragging the other way stops where the window's bottom-right corner maps back to (500, 225).
    v.Drag({0, 0}, {-5000, -5000}, 500, 225);
    const ChartPixel br = v.Inverse({500, 225});
    EXPECT_EQ(br.x - v.pan.x, 500);
    EXPECT_EQ(br.y - v.pan.y, 225);
}

// Captions have defaults, and steps start unset.
TEST(LineChartModel, RangesGiveDefaultStepsOnlyWhereUnset) {
    LineChartModel c;
    EXPECT_EQ(c.xCaption(), "Velocity");
    EXPECT_EQ(c.yCaption(), "Time");
    EXPECT_EQ(c.xGridStep(), LineChartModel::kUnset);
    c.SetGridSteps(LineChartModel::kUnset, 0.5f);
    // SetXRange fills only steps that are still unset, using the width of the range. Here the x
    // steps become 70 - 10 = 60, the y grid step set earlier stays at 0.5, and the y label step
    // becomes 6 - (-2) = 8.
    c.SetXRange(10, 70, 1);
    c.SetYRange(-2, 6);
    EXPECT_EQ(c.xGridStep(), 60);
    EXPECT_EQ(c.xLabelStep(), 60);
    EXPECT_EQ(c.yGridStep(), 0.5f);
    EXPECT_EQ(c.yLabelStep(), 8);
    // Clear puts the steps back to unset.
    c.Clear();
    EXPECT_EQ(c.yGridStep(), LineChartModel::kUnset);
    EXPECT_EQ(c.yLabelStep(), LineChartModel::kUnset);
    ChartSeries s;
    // A null series is refused. GetSeries returns null for any index outside the series added.
    EXPECT_FALSE(c.AddSeries(nullptr));
    EXPECT_TRUE(c.AddSeries(&s));
    EXPECT_EQ(c.GetSeries(0), &s);
    EXPECT_EQ(c.GetSeries(1), nullptr);
    EXPECT_EQ(c.GetSeries(-1), nullptr);
}

// At zoom 1, the y step of 0.5 over -4 to 4 gives 17 rows, ordered from the bottom of the plot
// (185) to its top (20).
TEST(LineChartLayout, GridLinesAtZoomOneAndAboveTwo) {
    GraphLike g;
    ChartPicture p = g.Layout();
    auto h = Horizontal(p);
    ASSERT_EQ(h.size(), 17u);
    for (std::size_t i = 0; i < h.size(); ++i) {
        const float y = -4.0f + 0.5f * static_cast<float>(i);
        const int py = static_cast<int>(std::trunc(165.0f - (y + 4.0f) / 8.0f * 165.0f + 0.5)) + 20;
        EXPECT_EQ(h[i], (ChartLine{{40, py}, {480, py}})) << y;
    }
    EXPECT_EQ(h.front().a.y, 185);
    EXPECT_EQ(h.back().a.y, 20);
    EXPECT_EQ(Vertical(p),
              (std::vector<ChartLine>{{{40, 20}, {40, 185}}, {{480, 20}, {480, 185}}}));

    // At zoom 2.05 both steps are halved. y at 0.25 gives 33 lines and x at 300 gives three
    // vertical lines. Each line's ends pass through the view transform.
    ChartView v;
    v.zoom = 2.05f;
    v.zoomOrigin = v.screenOrigin = {250, 100};
    g.chart.SetView(v);
    p = g.Layout();
    h = Horizontal(p);
    ASSERT_EQ(h.size(), 33u);
    EXPECT_EQ(Vertical(p).size(), 3u);  // the x step halves too
    for (const ChartLine& l : h) {
        EXPECT_EQ(l.a.x, v.Apply({40, 0}).x);
        EXPECT_EQ(l.b.x, v.Apply({480, 0}).x);
    }
}

// The y labels use "%4.2f" at step 1 and are right-aligned on the plot's left edge. Each stands at
// its value's grid row, using the grid rounding rather than the series rounding.
TEST(LineChartLayout, LabelsReadTheirValuesAtTheirPlaces) {
    GraphLike g;
    ChartPicture p = g.Layout();
    auto y = YLabels(p);
    ASSERT_EQ(y.size(), 9u);
    const char* nine[] = {"-4.00", "-3.00", "-2.00", "-1.00", "0.00",
                          "1.00",  "2.00",  "3.00",  "4.00"};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(y[i].text, nine[i]);
        EXPECT_EQ(y[i].align, ChartAlign::kRight);
        EXPECT_EQ(y[i].at.x, 40);
        EXPECT_EQ(y[i].at.y, *g.chart.Mapping().YGrid(-4.0f + static_cast<float>(i)));
    }
    // x labels: the middle and the end, in seconds.
    bool middle = false, end = false;
    for (const ChartText& t : p.texts) {
        // Sample 300 divided by 10 is printed with "%4.0f" as "  30", left-aligned at its anchor.
        // The end label, 600 / 10, is right-aligned to the plot's right edge at 480.
        if (t.text == "  30") {
            middle = true;
            EXPECT_EQ(t.at, (ChartPixel{240, 185}));
            EXPECT_EQ(t.align, ChartAlign::kLeft);
        }
        if (t.text == "  60") {
            end = true;
            EXPECT_EQ(t.at, (ChartPixel{480, 185}));
            EXPECT_EQ(t.align, ChartAlign::kRight);
        }
        // The x caption is anchored at (480, 205), below the x labels. The y caption is anchored
        // near the top-left corner.
        if (t.text == "Velocity") {
            EXPECT_EQ(t.at, (ChartPixel{480, 205}));
        }
        if (t.text == "Time") {
            EXPECT_EQ(t.at, (ChartPixel{5, 2}));
        }
    }
    EXPECT_TRUE(middle);
    EXPECT_TRUE(end);
    // No label is drawn at the start of the range: only the middle and end labels above are.
    EXPECT_EQ(XLabels(p).size(), 2u);

    // Zoomed to 2.05 about (100, 100), the label step halves to 0.5, giving 17 labels from -4.00
    // up to 4.00.
    ChartView v;
    v.zoom = 2.05f;
    v.zoomOrigin = v.screenOrigin = {100, 100};
    g.chart.SetView(v);
    y = YLabels(g.Layout());
    ASSERT_EQ(y.size(), 17u);
    EXPECT_EQ(y[1].text, "-3.50");
    EXPECT_EQ(y[16].text, "4.00");
    for (const ChartText& t : y) {
        // The label text parses back exactly, since every value is a multiple of 0.5. Its anchor
        // is the view transform of that value's grid row.
        const float value = std::stof(t.text);
        EXPECT_EQ(t.at, v.Apply({40, *g.chart.Mapping().YGrid(value)})) << t.text;
    }
}

TEST(LineChartLayout, LegendFramesOneEntryPerSeries) {
    GraphLike g;
    ChartPicture p = g.Layout();
    // L = 3 * (7 + 24) = 93; anchor (trunc(500 * 0.75) - 46, 205)
    EXPECT_EQ(p.legendLeft, 319);
    // Each entry is 7 + 24 = 31 pixels wide with FixedMetrics, so L = 93. The anchor x is
    // trunc(500 * 0.75) - trunc(93 / 2) = 375 - 46 = 329. The frame extends 10 pixels left and
    // right of the entries and 11 above and below row 205.
    EXPECT_EQ(p.legendTop, 194);
    EXPECT_EQ(p.legendRight, 432);
    EXPECT_EQ(p.legendBottom, 216);
    ASSERT_EQ(p.legend.size(), 3u);
    // The entries start at 329 and step by 31. Each swatch runs 10 pixels from its x, and each
    // name stands 14 pixels right of it, 6 rows above the anchor row.
    const int xs[] = {329, 360, 391};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.legend[i].swatch, (ChartLine{{xs[i], 205}, {xs[i] + 10, 205}}));
        EXPECT_EQ(p.legend[i].name.at, (ChartPixel{xs[i] + 14, 199}));
        EXPECT_EQ(p.legend[i].name.text, g.series[i].name);
    }
}

TEST(LineChartLayout, SeriesAreMappedPointByPointAndClippedToThePlot) {
    GraphLike g(4, 1);
    // With x over 0 to 4, each point is 110 pixels apart. The y values use the series rounding: 0
    // goes to 102, 4 to 20, -4 to 185 and 10 to -104, an end left unclipped in the line itself.
    g.series[0].points = {{0, 0}, {1, 4}, {2, -4}, {3, 10}};
    // A NaN at point 1 removes both of its lines. Only (2, 1) to (3, 2) is left, mapping to rows
    // 82 and 61.
    g.series[1].points = {{0, 1}, {1, kNaN}, {2, 1}, {3, 2}};
    // Three copies of the same point make only zero-length lines, and these are dropped.
    g.series[2].points = {{0, 1}, {0, 1}, {0, 1}};
    // Touch follows the in-place edits, marking the chart as changed before the layout reads them.
    g.chart.Touch();
    ChartPicture p = g.Layout();
    // The picture carries the plot rectangle, which bounds the lines when they are drawn.
    ASSERT_EQ(p.series.size(), 3u);
    // x: 0, 110, 220, 330 (+40); y series: 165 - trunc(t + 0.5) + 20
    EXPECT_EQ(p.series[0].lines,
              (std::vector<ChartLine>{
                  {{40, 102}, {150, 20}}, {{150, 20}, {260, 185}}, {{260, 185}, {370, -104}}}));
    // A point that is not a number breaks the line on both sides.
    EXPECT_EQ(p.series[1].lines, (std::vector<ChartLine>{{{260, 82}, {370, 61}}}));
    // Lines to their own start draw nothing.
    EXPECT_TRUE(p.series[2].lines.empty());
    EXPECT_EQ(p.plotTopLeft, (ChartPixel{40, 20}));
    EXPECT_EQ(p.plotBottomRight, (ChartPixel{480, 185}));
}

TEST(LineChartLayout, OnePointSeriesShowsOnlyItsLegendEntry) {
    // With one point there are no lines to draw. The emptied series still keeps its legend entry,
    // so all three entries remain.
    GraphLike g(1, 1);
    g.series[1].points.clear();
    g.chart.Touch();
    ChartPicture p = g.Layout();
    for (const auto& path : p.series)
        EXPECT_TRUE(path.lines.empty());
    EXPECT_EQ(p.legend.size(), 3u);
}

TEST(LineChartLayout, UndefinedRangesDrawNoLinesOrLabelsFromThem) {
    {
        // With a zero x range, everything that depends on x is dropped: vertical lines, x labels,
        // series lines and the cursor. The y grid and y labels stay.
        GraphLike g(0, 0);  // xMin = xMax = 0, divisor 0
        ChartPicture p = g.Layout();
        EXPECT_TRUE(Vertical(p).empty());
        EXPECT_EQ(Horizontal(p).size(), 17u);
        EXPECT_EQ(YLabels(p).size(), 9u);
        EXPECT_TRUE(XLabels(p).empty());
        for (const auto& path : p.series)
            EXPECT_TRUE(path.lines.empty());
        EXPECT_FALSE(g.chart.Cursor().has_value());
    }
    {
        GraphLike g(600, 10);
        // A zero y range drops the horizontal lines, the y labels and the series. The cursor
        // survives, because only its x is mapped and it spans the plot from bottom to top.
        g.chart.SetYRange(2, 2);
        ChartPicture p = g.Layout();
        EXPECT_TRUE(Horizontal(p).empty());
        EXPECT_TRUE(YLabels(p).empty());
        EXPECT_EQ(Vertical(p).size(), 2u);
        for (const auto& path : p.series)
            EXPECT_TRUE(path.lines.empty());
        EXPECT_TRUE(g.chart.Cursor().has_value());
    }
    {
        // A divisor of 0 is how a graph without a known length shows its samples: lines and grid
        // are drawn, but there are no seconds to label.
        GraphLike g(600, 0);  // divisor 0: everything but the x labels
        ChartPicture p = g.Layout();
        EXPECT_TRUE(XLabels(p).empty());
        EXPECT_FALSE(p.series[0].lines.empty());
        EXPECT_EQ(Vertical(p).size(), 2u);
    }
    {
        GraphLike g(600, 10);
        // ChartSteps refuses steps of zero or less, so no grid lines or y labels are laid out.
        g.chart.SetGridSteps(0, -1);  // steps that never move on
        g.chart.SetLabelSteps(0, 0);
        ChartPicture p = g.Layout();
        EXPECT_TRUE(p.grid.empty());
        EXPECT_TRUE(YLabels(p).empty());
    }
}

TEST(LineChartModel, CursorFollowsTheMappingAndTheView) {
    GraphLike g;
    // Sample 300 maps to x 260, and the cursor runs from the plot's bottom at 185 up to its top at
    // 20. By default it is 1 pixel wide in kCursorColour.
    g.chart.SetCursor(300);
    auto c = g.chart.Cursor();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->line, (ChartLine{{260, 185}, {260, 20}}));
    EXPECT_EQ(c->colour, LineChartModel::kCursorColour);
    EXPECT_EQ(c->width, 1);
    const uint64_t revision = g.chart.revision();
    // Sample 0 maps to the left edge at x 40.
    g.chart.SetCursor(0);
    g.chart.SetCursorWidth(3);
    g.chart.SetCursorColor(0xFF);
    EXPECT_EQ(g.chart.revision(), revision);  // the picture under the cursor stays
    EXPECT_EQ(g.chart.Cursor()->line, (ChartLine{{40, 185}, {40, 20}}));
    // A NaN position leaves no cursor to draw.
    g.chart.SetCursor(kNaN);
    EXPECT_FALSE(g.chart.Cursor().has_value());
}

TEST(LineChartModel, MouseMovesTheViewOnlyWhileTheButtonIsHeld) {
    GraphLike g;
    // 40 notches give zoom 3, so a pan is not clamped away.
    g.chart.Wheel(40 * 120, {250, 100});
    const uint64_t zoomed = g.chart.revision();
    // A move with no press before it is ignored.
    g.chart.DragTo({300, 120});  // no button down
    EXPECT_EQ(g.chart.view().pan, (ChartPixel{0, 0}));
    g.chart.Press({250, 100});
    // The pan is the movement from the press point, (10, 4). Unlike a cursor change, it changes
    // the revision, because the picture itself moves.
    g.chart.DragTo({260, 104});
    EXPECT_EQ(g.chart.view().pan, (ChartPixel{10, 4}));
    EXPECT_NE(g.chart.revision(), zoomed);
    g.chart.Release();
    // After Release, moves no longer pan the view.
    g.chart.DragTo({400, 200});
    EXPECT_EQ(g.chart.view().pan, (ChartPixel{10, 4}));
}

}  // namespace
