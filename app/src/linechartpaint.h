#pragma once
// Paints the line chart's layout with QPainter: the chart control on the
// screen and the command line's offscreen picture draw through these, so both
// give the same pixels. Needs Qt Gui only.

#include <QFont>
#include <QImage>
#include <QPainter>

#include "core/linechartmodel.h"

namespace qirano {

// "Tahoma" and "Tahoma Bold" fall back to faces with Hangul (Linux has no Tahoma).
void InstallTahomaFallbacks();

// The chart's two fonts and their sizes.
class ChartFonts : public ChartTextMetrics {
  public:
    ChartFonts();
    int Width(ChartFont font, std::string_view text) const override;
    int Height(ChartFont font) const override;
    const QFont& Font(ChartFont font) const { return font == ChartFont::kTitle ? title_ : text_; }

  private:
    QFont title_, text_;
};

QColor ChartColour(uint32_t bbggrr);

// Everything but the cursor, over a black background, at (0, 0).
void PaintChartPicture(QPainter& p, const ChartPicture& picture, const ChartFonts& fonts);
void PaintChartCursor(QPainter& p, const ChartCursor& cursor);

// The whole chart drawn in one pass, as if every paint drew everything; the
// reference that the cached painting of the control must equal.
QImage RenderChart(const LineChartModel& chart, const ChartFonts& fonts);

}  // namespace qirano
