#include "src/linechartpaint.h"

#include <QFontMetrics>
#include <QLine>
#include <QStringList>
#include <vector>

namespace qirano {
namespace {

QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Lines leave out their end point and wide pens keep square ends, as a
// drawing pen that goes "to" a point does.
QPen LinePen(uint32_t colour, int width) {
    QPen pen(ChartColour(colour));
    pen.setWidth(width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Qt covers the pixels between the two ends whichever way a line runs, the
// lower end included; a line here leaves out its end point. Lines along an
// axis that run up or left move by one pixel to keep their start and drop
// their end (the cursor runs from the bottom of the plot to the top).
QLine ToQt(const ChartLine& l) {
    if (l.a.x == l.b.x && l.b.y < l.a.y) return QLine(l.a.x, l.b.y + 1, l.a.x, l.a.y + 1);
    if (l.a.y == l.b.y && l.b.x < l.a.x) return QLine(l.b.x + 1, l.a.y, l.a.x + 1, l.a.y);
    return QLine(l.a.x, l.a.y, l.b.x, l.b.y);
}

void DrawText(QPainter& p, const ChartFonts& fonts, const ChartText& t) {
    if (t.text.empty()) return;
    const QFont& font = fonts.Font(t.font);
    const QFontMetrics fm(font);
    const QString s = Text(t.text);
    int x = t.at.x;
    if (t.align == ChartAlign::kRight) x -= fm.horizontalAdvance(s);
    if (t.align == ChartAlign::kCentre) x -= fm.horizontalAdvance(s) / 2;
    p.setFont(font);
    p.drawText(x, t.at.y + fm.ascent(), s);
}

}  // namespace

void InstallTahomaFallbacks() {
    const QStringList faces = {QStringLiteral("NanumBarunGothic"), QStringLiteral("NanumGothic"),
                               QStringLiteral("Noto Sans CJK KR"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), faces);
    QFont::insertSubstitutions(QStringLiteral("Tahoma Bold"), faces);
}

ChartFonts::ChartFonts() : title_(QStringLiteral("Tahoma")), text_(QStringLiteral("Tahoma")) {
    title_.setPointSizeF(9.6);
    text_.setPixelSize(13);
}

int ChartFonts::Width(ChartFont font, std::string_view text) const {
    return QFontMetrics(Font(font)).horizontalAdvance(Text(text));
}

int ChartFonts::Height(ChartFont font) const {
    return QFontMetrics(Font(font)).height();
}

QColor ChartColour(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

void PaintChartPicture(QPainter& p, const ChartPicture& pic, const ChartFonts& fonts) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(0, 0, pic.width, pic.height, Qt::black);

    const QPen grid = LinePen(pic.gridColour, 1);
    p.setPen(grid);
    std::vector<QLine> lines;
    lines.reserve(pic.grid.size());
    for (const ChartLine& l : pic.grid)
        lines.push_back(ToQt(l));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));

    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(ChartColour(pic.textColour));
    for (const ChartText& t : pic.texts)
        DrawText(p, fonts, t);

    // The legend's frame, its right and bottom edges left out.
    p.setPen(grid);
    p.setBrush(Qt::NoBrush);
    if (pic.legendRight - pic.legendLeft >= 2 && pic.legendBottom - pic.legendTop >= 2)
        p.drawRect(pic.legendLeft, pic.legendTop, pic.legendRight - pic.legendLeft - 1,
                   pic.legendBottom - pic.legendTop - 1);
    for (const ChartPicture::LegendEntry& e : pic.legend) {
        p.setPen(LinePen(e.colour, 2));
        p.drawLine(ToQt(e.swatch));
        p.setPen(ChartColour(pic.textColour));
        DrawText(p, fonts, e.name);
    }

    // Values past the range (a crash beyond 4 g) stay inside the plot.
    p.setClipRect(QRect(QPoint(pic.plotTopLeft.x, pic.plotTopLeft.y),
                        QPoint(pic.plotBottomRight.x, pic.plotBottomRight.y)));
    for (const ChartPicture::Path& path : pic.series) {
        p.setPen(LinePen(path.colour, path.width));
        lines.clear();
        lines.reserve(path.lines.size());
        for (const ChartLine& l : path.lines)
            lines.push_back(ToQt(l));
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    p.restore();
}

void PaintChartCursor(QPainter& p, const ChartCursor& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(LinePen(c.colour, c.width));
    p.drawLine(ToQt(c.line));
    p.restore();
}

QImage RenderChart(const LineChartModel& chart, const ChartFonts& fonts) {
    QImage image(chart.width(), chart.height(), QImage::Format_RGB32);
    if (image.isNull()) return image;
    QPainter p(&image);
    PaintChartPicture(p, chart.LayoutPicture(fonts), fonts);
    if (auto cursor = chart.Cursor()) PaintChartCursor(p, *cursor);
    return image;
}

}  // namespace qirano
