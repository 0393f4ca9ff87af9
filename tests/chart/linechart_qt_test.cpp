// The chart drawn: pixels checked against the plot arithmetic, the control's
// mouse handling, and the kept picture against drawing everything each time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <set>

#include "chartpixels.h"
#include "core/gsensorgraph.h"
#include "src/linechart.h"
#include "src/linechartpaint.h"

using qirano::AccelGraph;
using qirano::ChartFonts;
using qirano::LineChart;
using qirano::LineChartModel;
using qirano::RenderChart;
using qirano::SensorSample;
using qirano::test::CountText;
using qirano::test::Is;

namespace {

constexpr uint32_t kGrid = LineChartModel::kGridColour;

std::vector<SensorSample> Zeros(int n) {
    return std::vector<SensorSample>(n);
}

// A drive: slow swings on every axis and a bump.
std::vector<SensorSample> Drive(int n) {
    std::vector<SensorSample> s(n);
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / 37.0f;
        s[i] = {0.3f * std::sin(t), 0.2f * std::cos(t * 0.7f) - 0.1f,
                1.0f + 0.05f * std::sin(t * 3)};
        if (i > n / 2 && i < n / 2 + 8) s[i].x = 2.5f;
    }
    return s;
}

// The chart of the acceleration graph, in a window of its own.
struct ShownChart {
    explicit ShownChart(std::vector<SensorSample> samples, int length = 60, int second = 30) {
        chart.resize(500, 225);
        graph.Create(chart.model(), std::move(samples), length, second);
        chart.Changed();
        chart.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&chart));
    }
    QImage Grab() { return chart.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // What the window system holds after the repaints so far, partial ones included.
    QImage Screen() {
        QApplication::processEvents();
        return chart.screen()
            ->grabWindow(chart.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage Full() { return RenderChart(chart.model(), fonts); }
    void Wheel(int delta, QPoint at) {
        QWheelEvent e(QPointF(at), QPointF(chart.mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&chart, &e);
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), QPointF(chart.mapToGlobal(at)), b, held, Qt::NoModifier);
        QApplication::sendEvent(&chart, &e);
    }
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    LineChart chart;
    AccelGraph graph;
    ChartFonts fonts;
};

// Rows of a column drawn in the grid colour.
std::set<int> GridRows(const QImage& im, int x) {
    std::set<int> rows;
    for (int y = 0; y < im.height(); ++y)
        if (Is(im, x, y, kGrid)) rows.insert(y);
    return rows;
}

// The grid row of value y at 500 x 225 with y from -4 to 4, by the plot
// arithmetic, then through a zoom about (ox, oy).
int GridRow(float y, float zoom = 1, int oy = 0) {
    const int py = static_cast<int>(std::trunc(165.0f - (y + 4.0f) / 8.0f * 165.0f + 0.5)) + 20;
    return static_cast<int>(std::floor(static_cast<float>(py - oy) * zoom + 0.5)) + oy;
}

TEST(LineChartPixels, SeventeenGridLinesAtZoomOneAndThirtyThreeAtZoomAboveTwo) {
    ShownChart c(Zeros(600));
    std::set<int> expected;
    for (int k = 0; k <= 16; ++k)
        expected.insert(GridRow(-4.0f + 0.5f * static_cast<float>(k)));
    const QImage one = c.Full();
    EXPECT_EQ(GridRows(one, 45), expected);
    // Each line runs from x = 40 to the pixel before x = 480.
    const int row = GridRow(2.0f);
    EXPECT_TRUE(Is(one, 40, row, kGrid));
    EXPECT_TRUE(Is(one, 479, row, kGrid));
    EXPECT_FALSE(Is(one, 481, row, kGrid));
    EXPECT_FALSE(Is(one, 39, row, kGrid));
    // The vertical lines at the two ends only.
    for (int x : {40, 480})
        EXPECT_TRUE(Is(one, x, 50, kGrid)) << x;
    EXPECT_FALSE(Is(one, 260, 50, kGrid));

    // 21 notches about the middle of the plot: zoom 2.05.
    c.Wheel(21 * 120, QPoint(250, 100));
    ASSERT_EQ(c.chart.model().view().zoom, 2.05f);
    expected.clear();
    for (int k = 0; k <= 32; ++k) {
        const int r = GridRow(-4.0f + 0.25f * static_cast<float>(k), 2.05f, 100);
        if (r >= 0 && r < 225) expected.insert(r);
    }
    EXPECT_GE(expected.size(), 20u);
    const QImage zoomed = c.Full();
    EXPECT_EQ(GridRows(zoomed, 45), expected);
    EXPECT_EQ(c.Grab(), zoomed);
}

TEST(LineChartPixels, YLabelsStandRightAlignedAtTheirGridRows) {
    ShownChart c(Zeros(600));
    const ChartFonts& f = c.fonts;
    const int h = f.Height(qirano::ChartFont::kText);
    auto check = [&](const QImage& im, const std::vector<std::pair<std::string, QPoint>>& labels) {
        QRegion boxes;
        for (const auto& [text, at] : labels) {
            const int w = f.Width(qirano::ChartFont::kText, text);
            const QRect box(at.x() - w, at.y(), w, h);
            boxes += box;
            if (im.rect().intersects(box)) {
                EXPECT_GT(CountText(im, box), 5) << text << " at " << at.x() << "," << at.y();
            }
        }
        // No text in the left margin outside the label boxes (the y caption
        // stands above the first label).
        const int captionBottom = 2 + h;
        for (int y = captionBottom; y < im.height(); ++y)
            for (int x = 0; x < 40; ++x)
                if (qirano::test::IsText(im.pixel(x, y))) {
                    ASSERT_TRUE(boxes.contains(QPoint(x, y))) << x << "," << y;
                }
    };
    std::vector<std::pair<std::string, QPoint>> nine;
    for (int k = 0; k <= 8; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "%4.2f", -4.0 + k);
        nine.push_back({text, QPoint(40, GridRow(static_cast<float>(k - 4)))});
    }
    check(c.Full(), nine);

    // Zoomed about a point near the labels: 17 labels in steps of 0.5.
    c.Wheel(21 * 120, QPoint(40, 100));
    std::vector<std::pair<std::string, QPoint>> seventeen;
    for (int k = 0; k <= 16; ++k) {
        const float y = -4.0f + 0.5f * static_cast<float>(k);
        char text[16];
        std::snprintf(text, sizeof text, "%4.2f", static_cast<double>(y));
        seventeen.push_back({text, QPoint(40, GridRow(y, 2.05f, 100))});
    }
    check(c.Full(), seventeen);
}

TEST(LineChartPixels, XLabelsAndCaptionsSitAtTheirAnchors) {
    ShownChart c(Zeros(600));
    const QImage im = c.Full();
    const ChartFonts& f = c.fonts;
    const int h = f.Height(qirano::ChartFont::kText);
    // "  30" with its top left at (240, 185); "  60" right-aligned at 480.
    const int w30 = f.Width(qirano::ChartFont::kText, "  30");
    EXPECT_GT(CountText(im, QRect(240, 185, w30, h)), 5);
    const int w60 = f.Width(qirano::ChartFont::kText, "  60");
    EXPECT_GT(CountText(im, QRect(480 - w60, 185, w60, h)), 5);
    // Nothing between the two labels.
    EXPECT_EQ(CountText(im, QRect(240 + w30 + 2, 186, 480 - w60 - 240 - w30 - 4, h - 1)), 0);
    const int wx = f.Width(qirano::ChartFont::kText, "시간");
    EXPECT_GT(CountText(im, QRect(480 - wx, 205, wx, h)), 5);
}

TEST(LineChartPixels, WheelNotchDownAtZoomOneLeavesThePictureAlone) {
    ShownChart c(Drive(600));
    const QImage before = c.Grab();
    c.Wheel(-120, QPoint(250, 100));
    EXPECT_EQ(c.chart.model().view().zoom, 1.0f);
    EXPECT_EQ(c.Grab(), before);
    // A notch up does change it: the check can see a change.
    c.Wheel(120, QPoint(250, 100));
    EXPECT_NE(c.Grab(), before);
}

TEST(LineChartPixels, DragAtZoomOneIsUndoneByTheClamp) {
    ShownChart c(Drive(600));
    const QImage before = c.Grab();
    c.Drag(QPoint(200, 100), QPoint(260, 140));
    c.Drag(QPoint(200, 100), QPoint(120, 30));
    EXPECT_EQ(c.chart.model().view().pan, (qirano::ChartPixel{0, 0}));
    EXPECT_EQ(c.Grab(), before);
    // Zoomed in, the same drag moves the picture.
    c.Wheel(20 * 120, QPoint(250, 100));
    const QImage zoomed = c.Grab();
    c.Drag(QPoint(200, 100), QPoint(230, 110));
    EXPECT_EQ(c.chart.model().view().pan, (qirano::ChartPixel{30, 10}));
    EXPECT_NE(c.Grab(), zoomed);
}

TEST(LineChartPixels, OnePointSeriesDrawsOnlyItsLegendEntry) {
    ShownChart c(Zeros(1), 1, 0);
    const QImage im = c.Full();
    const uint32_t green = 0x00FF00;
    int inPlot = 0, inLegend = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (Is(im, x, y, green)) (y <= 185 ? inPlot : inLegend)++;
    EXPECT_EQ(inPlot, 0);
    EXPECT_GT(inLegend, 0);
    // The swatch: 10 pixels from the anchor, 2 rows.
    const auto pic = c.chart.model().LayoutPicture(c.fonts);
    const auto& swatch = pic.legend[0].swatch;
    EXPECT_TRUE(Is(im, swatch.a.x, swatch.a.y, green));
    EXPECT_TRUE(Is(im, swatch.b.x - 1, swatch.a.y - 1, green));
    EXPECT_FALSE(Is(im, swatch.b.x, swatch.a.y, green));
}

TEST(LineChartPixels, ValuesBeyondTheRangeAreClippedToThePlot) {
    std::vector<SensorSample> wild = Zeros(600);
    for (int i = 0; i < 600; ++i)
        wild[i] = {i % 2 ? 12.0f : -12.0f, i % 7 ? 0.0f : 1e30f, -9.0f};
    ShownChart calm(Zeros(600));
    ShownChart crash(wild);
    const QImage a = calm.Full(), b = crash.Full();
    // Everything outside the plot is as on a calm drive: labels untouched.
    int coloured = 0;
    for (int y = 0; y < 225; ++y)
        for (int x = 0; x < 500; ++x) {
            const bool inPlot = x >= 40 && x <= 480 && y >= 20 && y <= 185;
            if (!inPlot) {
                ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
            }
            if (inPlot && (Is(b, x, y, 0x00FF00) || Is(b, x, y, 0x0000FF))) ++coloured;
        }
    EXPECT_GT(coloured, 1000);  // the swings are drawn, edge to edge
}

TEST(LineChartPixels, CursorAtSampleThreeHundredThenBackAtZeroThreeWide) {
    ShownChart c(Zeros(600), 60, 30);
    const uint32_t red = 0x0000FF;
    auto redColumns = [&](const QImage& im, int y) {
        std::set<int> xs;
        for (int x = 0; x < im.width(); ++x)
            if (Is(im, x, y, red)) xs.insert(x);
        return xs;
    };
    QImage im = c.Screen();
    // Sample 300 of 600 maps to x = 260; the pen is 2 wide.
    EXPECT_EQ(redColumns(im, 60), (std::set<int>{259, 260}));
    // From the bottom of the plot up to the row below its top.
    EXPECT_EQ(redColumns(im, 185), (std::set<int>{259, 260}));
    EXPECT_EQ(redColumns(im, 21), (std::set<int>{259, 260}));
    EXPECT_TRUE(redColumns(im, 20).empty());
    EXPECT_TRUE(redColumns(im, 186).empty());
    c.graph.SetPosition(c.chart.model(), 61);
    c.chart.CursorMoved();
    im = c.Screen();
    EXPECT_EQ(redColumns(im, 60), (std::set<int>{39, 40, 41}));
    c.graph.SetPosition(c.chart.model(), 45);
    c.chart.CursorMoved();
    im = c.Screen();
    EXPECT_EQ(redColumns(im, 60), (std::set<int>{369, 370, 371}));  // 450 -> 370, still 3 wide
}

TEST(LineChartPixels, KeptPictureWithTheCursorEqualsDrawingEverything) {
    ShownChart c(Drive(3600), 360, 0);
    const int draws = c.chart.pictureDraws();
    for (int second : {0, 1, 2, 90, 91, 200, 359, 360, 361, 5}) {
        c.graph.SetPosition(c.chart.model(), second);
        c.chart.CursorMoved();
        // The window system's copy after partial repaints, and a whole repaint.
        ASSERT_EQ(c.Screen(), c.Full()) << "second " << second;
        ASSERT_EQ(c.Grab(), c.Full()) << "second " << second;
    }
    EXPECT_LE(c.chart.pictureDraws(), draws + 1);  // the cursor never redraws the series
    c.Wheel(30 * 120, QPoint(300, 80));
    c.Drag(QPoint(300, 80), QPoint(280, 95));
    for (int second : {100, 101, 150}) {
        c.graph.SetPosition(c.chart.model(), second);
        c.chart.CursorMoved();
        ASSERT_EQ(c.Screen(), c.Full()) << "zoomed, second " << second;
    }
    c.chart.resize(640, 300);
    QApplication::processEvents();
    ASSERT_EQ(c.Grab(), c.Full());
    EXPECT_EQ(c.Full().size(), QSize(640, 300));
}

}  // namespace
