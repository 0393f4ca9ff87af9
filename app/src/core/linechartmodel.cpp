/*
 * Turns chart values into pixel positions and lays out a whole chart picture from a model.
 * PlotMapping places float values in a plot area that sits 40 pixels from the left and 20 from the
 * top and is 60 pixels smaller than the drawing on each axis. ChartView then applies zoom about a
 * point plus a pan to these drawing positions. LineChartModel holds the ranges, steps, captions,
 * series pointers and view, and increments revision_ on every visible change. LayoutPicture and
 * Cursor rebuild everything from that state on each call.
 */
#include "core/linechartmodel.h"

#include <cmath>
#include <cstdio>

namespace qirano {
namespace {

// Drawing coordinates of values far outside the plot (a corrupt sample of
// 1e30 g) are held this far out: still off the plot, still safe to draw.
constexpr double kFarDrawing = 1 << 21;
// Screen positions are held further out than drawing positions, because zoom multiplies them.
constexpr double kFarScreen = 1 << 24;

// trunc(v) toward zero, v held within +-far; nothing for a NaN.
std::optional<int> Trunc(double v, double far) {
    if (std::isnan(v)) return std::nullopt;
    if (v > far) v = far;
    if (v < -far) v = -far;
    // Clamping first keeps the cast within int range: 1e30 becomes 2097152 for drawing positions.
    return static_cast<int>(v);
}

bool Finite(float a, float b) {
    return std::isfinite(a) && std::isfinite(b);
}

std::string Format(const char* format, float value) {
    char text[64];
    // Longer results are cut off at 63 characters.
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

}  // namespace

std::vector<float> ChartSteps(float from, float to, float step, std::size_t limit) {
    std::vector<float> values;
    // Non-finite ends or a step that is not positive give no values. When from is greater than to,
    // the loop below returns an empty list.
    if (!Finite(from, to) || !std::isfinite(step) || step <= 0) return values;
    // Refuses to build lists of limit values or more before any are pushed. For example, 0 to 1e9
    // with step 1e-3 is refused at once.
    if (from <= to && (static_cast<double>(to) - from) / step >= static_cast<double>(limit))
        return values;
    // The values are summed in float, so the end value appears only if the running sum does not
    // round past it. From 0 to 1 with step 0.25 the list is 0, 0.25, 0.5, 0.75 and 1.
    for (float v = from; v <= to;) {
        values.push_back(v);
        const float next = v + step;
        // If adding the step stops changing the value, the whole list is dropped rather than
        // looping forever.
        if (next <= v) return {};  // the step is lost in the value's precision
        v = next;
    }
    return values;
}

// --- mapping -----------------------------------------------------------------

PlotMapping::PlotMapping(float xMin, float xMax, float yMin, float yMax, int width, int height)
    : xMin_(xMin),
      xMax_(xMax),
      yMin_(yMin),
      yMax_(yMax),
      plotW_(width - 60),
      plotH_(height - 60),
      xValid_(Finite(xMin, xMax) && xMax != xMin && std::isfinite(xMax - xMin)),
      yValid_(Finite(yMin, yMax) && yMax != yMin && std::isfinite(yMax - yMin)) {}

// The quotients and products are float, as the chart keeps its values; the
// half for rounding is added in double before the truncation.
std::optional<int> PlotMapping::X(float x) const {
    // With xMin 0, xMax 10 and a plot width of 540, x = 5 gives 270, which rounds to 270 and
    // becomes 310 after the 40-pixel margin.
    if (!xValid_) return std::nullopt;
    const float t = (x - xMin_) / (xMax_ - xMin_) * static_cast<float>(plotW_);
    auto v = Trunc(static_cast<double>(t) + 0.5, kFarDrawing);
    if (!v) return std::nullopt;
    // An infinite x is held at kFarDrawing rather than rejected; only NaN or an invalid range
    // gives nothing.
    return *v + 40;
}

std::optional<int> PlotMapping::YGrid(float y) const {
    if (!yValid_) return std::nullopt;
    const float h = static_cast<float>(plotH_);
    // Subtracting before rounding puts yMax at 20 and yMin at plotH + 20. This rounds differently
    // from YSeries: a fraction of 10.5 pixels gives plotH - 10 here and plotH - 11 there.
    const float t = h - (y - yMin_) / (yMax_ - yMin_) * h;
    auto v = Trunc(static_cast<double>(t) + 0.5, kFarDrawing);
    if (!v) return std::nullopt;
    return *v + 20;
}

std::optional<int> PlotMapping::YSeries(float y) const {
    if (!yValid_) return std::nullopt;
    const float t = (y - yMin_) / (yMax_ - yMin_) * static_cast<float>(plotH_);
    auto v = Trunc(static_cast<double>(t) + 0.5, kFarDrawing);
    if (!v) return std::nullopt;
    // The fraction is rounded first and then subtracted from plotH, the reverse order of YGrid.
    return plotH_ - *v + 20;
}

// --- view ----------------------------------------------------------------------

// The view rounds toward minus infinity where the plot mapping truncates
// toward zero: the two agree for every value at or right of (below) the zoom
// point, and truncation would move everything left of (above) it by one
// pixel, so a wheel turn that leaves the zoom at 1 would shift part of the
// picture and a zoomed picture would have an uneven step at the pointer.
ChartPixel ChartView::Apply(ChartPixel d) const {
    auto one = [this](int v, int p, int zo, int so) {
        // The sum is formed in int64_t, so that v + pan - zoomOrigin cannot overflow int before it
        // is multiplied by the zoom.
        const float t = static_cast<float>(static_cast<int64_t>(v) + p - zo) * zoom;
        // floor(t + 0.5) rounds half up: -2.5 becomes -2 and 2.5 becomes 3. value_or(0) covers a
        // NaN result.
        return Trunc(std::floor(static_cast<double>(t) + 0.5), kFarScreen).value_or(0) + so;
    };
    return {one(d.x, pan.x, zoomOrigin.x, screenOrigin.x),
            one(d.y, pan.y, zoomOrigin.y, screenOrigin.y)};
}

ChartPixel ChartView::Inverse(ChartPixel c) const {
    auto one = [this](int v, int so, int zo) {
        const float t = static_cast<float>(static_cast<int64_t>(v) - so) / zoom;
        // The pan is not subtracted here, so the result is the drawing position plus the pan;
        // callers subtract it themselves.
        return Trunc(std::floor(static_cast<double>(t)), kFarScreen).value_or(0) + zo;
    };
    return {one(c.x, screenOrigin.x, zoomOrigin.x), one(c.y, screenOrigin.y, zoomOrigin.y)};
}

void ChartView::Clamp(int width, int height) {
    // Each screen corner is mapped back to a drawing position. Wherever that position falls
    // outside 0..width or 0..height, the pan is shifted by the excess so the corner lands exactly
    // on the drawing's edge.
    ChartPixel tl = Inverse({0, 0});
    tl = {tl.x - pan.x, tl.y - pan.y};
    if (tl.x < 0) pan.x += tl.x;
    if (tl.y < 0) pan.y += tl.y;
    ChartPixel br = Inverse({width, height});
    br = {br.x - pan.x, br.y - pan.y};
    if (br.x > width) pan.x += br.x - width;
    if (br.y > height) pan.y += br.y - height;
}

void ChartView::Wheel(int delta, ChartPixel m, int width, int height) {
    // Integer division: a delta of 60 gives no notches, but the zoom and screen origins below are
    // still moved to the pointer.
    const int notches = delta / 120;
    // Computed with the old zoom, so that the drawing point under m stays under m, up to rounding,
    // after the zoom changes.
    zoomOrigin = Inverse(m);
    screenOrigin = m;
    // Each notch adds 0.05 to the zoom, and zooming out stops at 1.
    zoom += static_cast<float>(notches) / 20.0f;
    if (zoom < 1.0f) zoom = 1.0f;
    Clamp(width, height);
}

void ChartView::Drag(ChartPixel from, ChartPixel to, int width, int height) {
    // The pan is in drawing units, so at zoom 2 a drag of 10 pixels moves the picture by 20 pixels
    // on screen.
    pan.x += to.x - from.x;
    pan.y += to.y - from.y;
    Clamp(width, height);
}

// --- model ---------------------------------------------------------------------

void LineChartModel::Clear() {
    series_.clear();
    // The ranges, captions and view are kept; the steps go back to following the next range that
    // is set.
    xGridStep_ = yGridStep_ = xLabelStep_ = yLabelStep_ = kUnset;
    ++revision_;
}

bool LineChartModel::AddSeries(const ChartSeries* series) {
    if (!series) return false;
    // Only the pointer is stored; the series must stay alive while the model lays it out.
    series_.push_back(series);
    ++revision_;
    return true;
}

const ChartSeries* LineChartModel::GetSeries(int i) const {
    if (i < 0 || i >= SeriesCount()) return nullptr;
    return series_[static_cast<std::size_t>(i)];
}

void LineChartModel::SetXRange(float xMin, float xMax, float xLabelDivisor) {
    xMin_ = xMin;
    xMax_ = xMax;
    xLabelDivisor_ = xLabelDivisor;
    // A step equal to the span puts grid lines only at the two ends. A step set earlier through
    // SetGridSteps or SetLabelSteps is left as it is.
    if (xGridStep_ == kUnset) xGridStep_ = xMax - xMin;
    if (xLabelStep_ == kUnset) xLabelStep_ = xMax - xMin;
    ++revision_;
}

void LineChartModel::SetYRange(float yMin, float yMax) {
    yMin_ = yMin;
    yMax_ = yMax;
    if (yLabelStep_ == kUnset) yLabelStep_ = yMax - yMin;
    // Without a grid step of its own the grid marks the two ends, as on x.
    if (yGridStep_ == kUnset) yGridStep_ = yMax - yMin;
    ++revision_;
}

void LineChartModel::SetGridSteps(float x, float y) {
    xGridStep_ = x;
    yGridStep_ = y;
    ++revision_;
}

void LineChartModel::SetLabelSteps(float x, float y) {
    xLabelStep_ = x;
    yLabelStep_ = y;
    ++revision_;
}

void LineChartModel::SetTitle(std::string text) {
    title_ = std::move(text);
    ++revision_;
}

void LineChartModel::SetXCaption(std::string text) {
    xCaption_ = std::move(text);
    ++revision_;
}

void LineChartModel::SetYCaption(std::string text) {
    yCaption_ = std::move(text);
    ++revision_;
}

void LineChartModel::Resize(int width, int height) {
    // Repeating the same size does not count as a change.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    ++revision_;
}

void LineChartModel::Wheel(int delta, ChartPixel m) {
    ChartView before = view_;
    view_.Wheel(delta, m, width_, height_);
    // The revision moves only if the wheel actually changed the view, so a wheel turn at zoom 1
    // that only moves the origins still counts.
    if (!(view_ == before)) ++revision_;
}

void LineChartModel::Press(ChartPixel p) {
    lastMouse_ = p;
    dragging_ = true;
}

void LineChartModel::DragTo(ChartPixel p) {
    if (!dragging_) return;
    ChartView before = view_;
    view_.Drag(lastMouse_, p, width_, height_);
    lastMouse_ = p;
    if (!(view_ == before)) ++revision_;
}

void LineChartModel::SetView(const ChartView& v) {
    view_ = v;
    // A NaN zoom fails the first test but fails isfinite, so it too becomes 1.
    if (view_.zoom < 1.0f || !std::isfinite(view_.zoom)) view_.zoom = 1.0f;
    ++revision_;
}

PlotMapping LineChartModel::Mapping() const {
    return PlotMapping(xMin_, xMax_, yMin_, yMax_, width_, height_);
}

ChartPicture LineChartModel::LayoutPicture(const ChartTextMetrics& metrics) const {
    const int w = width_, h = height_;
    const PlotMapping m = Mapping();
    const ChartView& v = view_;
    // Zoomed in more than twice, grid and labels come twice as dense.
    const bool dense = v.zoom > 2.0f;
    auto step = [dense](float s) { return dense ? s / 2.0f : s; };

    ChartPicture pic;
    pic.width = w;
    pic.height = h;
    pic.gridColour = kGridColour;
    pic.textColour = kTextColour;

    // Horizontal grid lines run across the plot from x = 40 to w - 20. Vertical lines below run
    // from y = 20 to h - 40.
    if (m.yValid())
        for (float y : ChartSteps(yMin_, yMax_, step(yGridStep_)))
            if (auto py = m.YGrid(y))
                pic.grid.push_back({v.Apply({40, *py}), v.Apply({w - 20, *py})});
    if (m.xValid())
        for (float x : ChartSteps(xMin_, xMax_, step(xGridStep_)))
            if (auto px = m.X(x)) pic.grid.push_back({v.Apply({*px, 20}), v.Apply({*px, h - 40})});

    if (!title_.empty())
        pic.texts.push_back(
            {title_, v.Apply({w / 2, h - 20}), ChartAlign::kCentre, ChartFont::kTitle});
    pic.texts.push_back(
        {xCaption_, v.Apply({w - 20, h - 20}), ChartAlign::kRight, ChartFont::kText});
    pic.texts.push_back({yCaption_, v.Apply({5, 2}), ChartAlign::kLeft, ChartFont::kText});

    // The x axis gets only two labels, for the middle and the end of the range, each divided by
    // xLabelDivisor_. A zero or non-finite divisor drops both labels.
    if (m.xValid() && std::isfinite(xLabelDivisor_) && xLabelDivisor_ != 0) {
        const float middle = ((xMin_ + xMax_) / 2) / xLabelDivisor_;
        const float end = xMax_ / xLabelDivisor_;
        if (std::isfinite(middle) && std::isfinite(end)) {
            pic.texts.push_back({Format("%4.0f", middle), v.Apply({m.plotWidth() / 2 + 20, h - 40}),
                                 ChartAlign::kLeft, ChartFont::kText});
            pic.texts.push_back({Format("%4.0f", end), v.Apply({w - 20, h - 40}),
                                 ChartAlign::kRight, ChartFont::kText});
        }
    }
    if (m.yValid())
        for (float y : ChartSteps(yMin_, yMax_, step(yLabelStep_)))
            if (auto py = m.YGrid(y))
                pic.texts.push_back(
                    {Format("%4.2f", y), v.Apply({40, *py}), ChartAlign::kRight, ChartFont::kText});

    // Legend: one framed row of swatches and names below the plot.
    int total = 0;
    std::vector<int> widths;
    // Each entry takes its name's width plus 24 pixels. Names 30 and 50 pixels wide give a total
    // of 128, which centres the row on 0.75 * w.
    for (const ChartSeries* s : series_) {
        widths.push_back(metrics.Width(ChartFont::kText, s->name));
        total += widths.back() + 24;
    }
    // Only the anchor goes through the view. The swatches, names and frame are offset from it in
    // screen pixels, so the legend moves with the picture but keeps its size when zoomed.
    const ChartPixel anchor = v.Apply({static_cast<int>(w * 0.75) - total / 2, h - 20});
    const int textHeight = metrics.Height(ChartFont::kText);
    pic.legendLeft = anchor.x - 10;
    pic.legendTop = anchor.y - textHeight / 2 - 5;
    pic.legendRight = anchor.x + total + 10;
    pic.legendBottom = anchor.y + textHeight / 2 + 5;
    int x = anchor.x, drawn = 0;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        ChartPicture::LegendEntry e;
        e.swatch = {{x, anchor.y}, {x + 10, anchor.y}};
        e.colour = series_[i]->colour;
        e.name = {series_[i]->name,
                  {x + 14, anchor.y - textHeight / 2},
                  ChartAlign::kLeft,
                  ChartFont::kText};
        pic.legend.push_back(std::move(e));
        drawn += widths[i] + 24;
        // x is recomputed from the running total, so each entry starts at anchor.x plus the widths
        // of all earlier entries.
        x = anchor.x + drawn;
    }

    pic.plotTopLeft = v.Apply({40, 20});
    pic.plotBottomRight = v.Apply({w - 20, h - 40});
    // With either range invalid no series paths are added, though the grid, labels and legend
    // above are still laid out.
    if (m.xValid() && m.yValid()) {
        for (const ChartSeries* s : series_) {
            ChartPicture::Path path;
            path.colour = s->colour;
            path.width = s->width;
            if (s->points.size() > 1) path.lines.reserve(s->points.size() - 1);
            std::optional<ChartPixel> last;
            for (const ChartPoint& p : s->points) {
                auto px = m.X(p.x);
                auto py = m.YSeries(p.y);
                std::optional<ChartPixel> here;
                // Points are mapped with YSeries, not YGrid, so a point and a grid line at the
                // same value can differ by one pixel.
                if (px && py) here = v.Apply({*px, *py});
                // A line to its own start draws nothing; a point that is not
                // a number breaks the line on both sides.
                if (last && here && !(*last == *here)) path.lines.push_back({*last, *here});
                last = here;
            }
            pic.series.push_back(std::move(path));
        }
    }
    return pic;
}

std::optional<ChartCursor> LineChartModel::Cursor() const {
    const PlotMapping m = Mapping();
    auto px = m.X(cursorX_);
    // Only the x range and cursorX_ decide whether a cursor exists: an invalid y range still gives
    // a line from the plot's bottom edge to its top edge.
    if (!px) return std::nullopt;
    ChartCursor c;
    c.line = {view_.Apply({*px, m.plotHeight() + 20}), view_.Apply({*px, 20})};
    c.colour = cursorColour_;
    c.width = cursorWidth_;
    return c;
}

}  // namespace qirano
