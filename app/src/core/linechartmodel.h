#pragma once
// The line chart without a screen: its data, ranges, steps and captions, the
// mapping of data onto the plot area, the zoom-and-pan view, and the layout of
// everything it draws as integer lines and anchored texts. The Qt control and
// the command line's offscreen picture both paint what this computes, so a
// drawn picture can be checked point by point against plain arithmetic.
//
// Colours are 0x00BBGGRR (red in the low byte).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qirano {

struct ChartPoint {
    float x = 0, y = 0;
};

// One polyline. The chart keeps a pointer; its owner keeps it alive while the
// chart holds it and calls LineChartModel::Touch after changing it.
struct ChartSeries {
    std::string name;
    uint32_t colour = 0x808080;
    int width = 1;
    std::vector<ChartPoint> points;
};

struct ChartPixel {
    int x = 0, y = 0;
    friend bool operator==(const ChartPixel&, const ChartPixel&) = default;
};

// A line from a to b; b itself is not drawn (as a pen drawing "to" a point).
struct ChartLine {
    ChartPixel a, b;
    friend bool operator==(const ChartLine&, const ChartLine&) = default;
};

enum class ChartFont { kTitle, kText };
enum class ChartAlign { kLeft, kRight, kCentre };  // the anchor is the top left, right or centre

struct ChartText {
    std::string text;
    ChartPixel at;
    ChartAlign align = ChartAlign::kLeft;
    ChartFont font = ChartFont::kText;
};

// Text sizes in pixels, from the fonts the painter uses.
class ChartTextMetrics {
  public:
    virtual ~ChartTextMetrics() = default;
    virtual int Width(ChartFont font, std::string_view text) const = 0;
    virtual int Height(ChartFont font) const = 0;
};

// Data to drawing coordinates for a W x H client: the plot area starts 40
// pixels from the left and 20 from the top and ends 20 from the right and 40
// from the bottom. A range of zero width or a value that is not a number
// maps to nothing.
class PlotMapping {
  public:
    PlotMapping(float xMin, float xMax, float yMin, float yMax, int width, int height);
    bool xValid() const { return xValid_; }
    bool yValid() const { return yValid_; }
    int plotWidth() const { return plotW_; }
    int plotHeight() const { return plotH_; }
    // trunc((x - xMin) / (xMax - xMin) * plotW + 0.5) + 40
    std::optional<int> X(float x) const;
    // Grid lines and labels: trunc(plotH - (y - yMin) / (yMax - yMin) * plotH + 0.5) + 20
    std::optional<int> YGrid(float y) const;
    // Series points: plotH - trunc((y - yMin) / (yMax - yMin) * plotH + 0.5) + 20
    std::optional<int> YSeries(float y) const;

  private:
    float xMin_, xMax_, yMin_, yMax_;
    int plotW_, plotH_;
    bool xValid_, yValid_;
};

// The zoom about a point and the pan, from drawing coordinates to client
// pixels: s = floor((d + pan - zoomOrigin) * zoom + 0.5) + screenOrigin.
struct ChartView {
    float zoom = 1.0f;  // never below 1
    ChartPixel pan, zoomOrigin, screenOrigin;

    ChartPixel Apply(ChartPixel d) const;
    // floor((c - screenOrigin) / zoom) + zoomOrigin: the drawing point plus pan.
    ChartPixel Inverse(ChartPixel c) const;
    // Keeps the visible part of the drawing inside the unzoomed W x H picture.
    void Clamp(int width, int height);
    // A wheel turn of `delta` (120 a notch) over client point m: each notch
    // changes the zoom by 0.05 about m.
    void Wheel(int delta, ChartPixel m, int width, int height);
    // A drag from `from` to `to` with the left button held.
    void Drag(ChartPixel from, ChartPixel to, int width, int height);
    friend bool operator==(const ChartView&, const ChartView&) = default;
};

// Everything of the chart but the cursor, laid out for one client size.
struct ChartPicture {
    struct LegendEntry {
        ChartLine swatch;  // drawn 2 pixels wide in the series colour
        uint32_t colour = 0;
        ChartText name;
    };
    struct Path {
        uint32_t colour = 0;
        int width = 1;
        std::vector<ChartLine> lines;
    };
    int width = 0, height = 0;
    uint32_t gridColour = 0, textColour = 0;
    std::vector<ChartLine> grid;   // drawn 1 pixel wide in the grid colour
    std::vector<ChartText> texts;  // title, captions, x labels, y labels in this order
    // The legend's frame, left and top included, right and bottom excluded.
    int legendLeft = 0, legendTop = 0, legendRight = 0, legendBottom = 0;
    std::vector<LegendEntry> legend;
    // The series are drawn inside this rectangle only (both corners included).
    ChartPixel plotTopLeft, plotBottomRight;
    std::vector<Path> series;
};

struct ChartCursor {
    ChartLine line;
    uint32_t colour = 0;
    int width = 1;
};

class LineChartModel {
  public:
    static constexpr float kUnset = -1.0f;
    static constexpr uint32_t kGridColour = 0x404040;
    static constexpr uint32_t kTextColour = 0xC0C0C0;
    static constexpr uint32_t kCursorColour = 0x00FFFF;

    // Empties the series (they are not the chart's) and unsets the four steps.
    void Clear();
    bool AddSeries(const ChartSeries* series);
    const ChartSeries* GetSeries(int i) const;
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    // An unset x grid or label step becomes xMax - xMin.
    void SetXRange(float xMin, float xMax, float xLabelDivisor);
    // An unset y grid or label step becomes yMax - yMin.
    void SetYRange(float yMin, float yMax);
    void SetGridSteps(float x, float y);
    void SetLabelSteps(float x, float y);
    void SetTitle(std::string text);
    void SetXCaption(std::string text);
    void SetYCaption(std::string text);
    void SetCursorColor(uint32_t colour) { cursorColour_ = colour; }
    void SetCursorWidth(int pixels) { cursorWidth_ = pixels < 1 ? 1 : pixels; }
    void SetCursor(float x) { cursorX_ = x; }
    // The series' points changed.
    void Touch() { ++revision_; }

    // The client size.
    void Resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Mouse: wheel (delta 120 a notch) at client point m, left button down,
    // move with the left button held, left button up.
    void Wheel(int delta, ChartPixel m);
    void Press(ChartPixel p);
    void DragTo(ChartPixel p);
    void Release() { dragging_ = false; }
    bool dragging() const { return dragging_; }
    const ChartView& view() const { return view_; }
    void SetView(const ChartView& v);

    float xMin() const { return xMin_; }
    float xMax() const { return xMax_; }
    float yMin() const { return yMin_; }
    float yMax() const { return yMax_; }
    float xLabelDivisor() const { return xLabelDivisor_; }
    float xGridStep() const { return xGridStep_; }
    float yGridStep() const { return yGridStep_; }
    float xLabelStep() const { return xLabelStep_; }
    float yLabelStep() const { return yLabelStep_; }
    const std::string& title() const { return title_; }
    const std::string& xCaption() const { return xCaption_; }
    const std::string& yCaption() const { return yCaption_; }
    float cursorX() const { return cursorX_; }
    uint32_t cursorColour() const { return cursorColour_; }
    int cursorWidth() const { return cursorWidth_; }
    // Changes whenever the picture without the cursor may change.
    uint64_t revision() const { return revision_; }

    PlotMapping Mapping() const;
    ChartPicture LayoutPicture(const ChartTextMetrics& metrics) const;
    // The cursor line, or nothing when the x range maps nothing.
    std::optional<ChartCursor> Cursor() const;

  private:
    std::vector<const ChartSeries*> series_;
    float xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0, xLabelDivisor_ = 1;
    float xGridStep_ = kUnset, yGridStep_ = kUnset, xLabelStep_ = kUnset, yLabelStep_ = kUnset;
    std::string title_, xCaption_ = "Velocity", yCaption_ = "Time";
    float cursorX_ = 0;
    uint32_t cursorColour_ = kCursorColour;
    int cursorWidth_ = 1;
    int width_ = 0, height_ = 0;
    ChartView view_;
    ChartPixel lastMouse_;
    bool dragging_ = false;
    uint64_t revision_ = 1;
};

// The values y = from, from + step, ... while y <= to, accumulated in float
// as the chart draws its grid and labels. None when the step does not move
// on or would give more than `limit` values.
std::vector<float> ChartSteps(float from, float to, float step, std::size_t limit = 4096);

}  // namespace qirano
