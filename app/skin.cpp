/*
 * Paints every image the window uses once at construction, instead of loading them from files.
 * Each Draw step calls Make for an id, which creates a transparent premultiplied image of the
 * given window size times the device pixel ratio, stores it in images_ and returns it for
 * painting. Image looks ids up and SizeOf converts sizes back to window pixels. The helpers paint
 * in window coordinates through Pen, so one drawing serves any ratio. Making an id a second time
 * replaces the earlier image.
 */
#include "skin.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <array>

namespace qirano {

namespace {

// A dark cockpit: graphite panels, a signal red for what is active and a
// warm amber for the instruments.
const QColor kInk(0x0B, 0x0D, 0x10);
const QColor kEdge(0x33, 0x3B, 0x46);
const QColor kEdgeLight(0x4A, 0x55, 0x62);
const QColor kText(0xC9, 0xD1, 0xDA);
const QColor kTextDim(0x71, 0x7F, 0x92);
const QColor kRed(0xDA, 0x2B, 0x37);
const QColor kRedGlow(0xFF, 0x4D, 0x57);
const QColor kAmber(0xFF, 0x8A, 0x48);
// Also fills each digit image, so the digits merge with the speedometer's glass.
const QColor kLcd(0x08, 0x0A, 0x0D);

// Sized in pixels rather than points, so text keeps its window-pixel size whatever the screen's
// DPI; the family list gives two fallbacks, tried in order when the first family is not installed.
QFont Face(int pixels, bool bold = false, const char* family = "NanumSquare") {
    QFont f(QString::fromLatin1(family));
    f.setFamilies({QString::fromLatin1(family), QStringLiteral("NanumBarunGothic"),
                   QStringLiteral("NanumGothic")});
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// A painter in window pixels on an image of device pixels.
class Pen : public QPainter {
  public:
    // QPainter scales by the image's device pixel ratio, so callers draw in window pixels;
    // antialiasing is turned on for shapes, text and scaled images alike.
    explicit Pen(QImage& img) : QPainter(&img) {
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::TextAntialiasing);
        setRenderHint(QPainter::SmoothPixmapTransform);
    }
};

// A rounded rectangle with a vertical gradient from top to bottom and a 1-pixel edge; the
// half-pixel inset puts the pen on pixel centres, so the edge is drawn sharp.
void Panel(QPainter& p, const QRectF& r, qreal radius, const QColor& top, const QColor& bottom,
           const QColor& edge) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(edge, 1));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A sunk groove: a faint light shape one pixel lower shows below the dark fill as a lit lower rim.
void Well(QPainter& p, const QRectF& r, qreal radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(r.adjusted(-0.5, 0.5, 0.5, 1.5), radius, radius);
    p.setBrush(kInk);
    p.setPen(QPen(QColor(0, 0, 0, 200), 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Each button gets one image per look, each under its own id.
enum class Look { Normal, Pressed, Focused };

// The glyphs of the round transport buttons, drawn in a 51 x 51 box.
enum class Glyph { Prev, Play, Pause, Stop, Next, Back, Fwd, Step };

// o offsets the whole glyph; pressed buttons pass (0, 1), which nudges it one pixel down.
void DrawGlyph(QPainter& p, Glyph g, const QColor& c, QPointF o) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // right true points the apex to x + w at half height; false mirrors it to the left.
    auto tri = [&](qreal x, qreal y, qreal w, qreal h, bool right) {
        QPolygonF t;
        if (right)
            t << QPointF(x, y) << QPointF(x + w, y + h / 2) << QPointF(x, y + h);
        else
            t << QPointF(x + w, y) << QPointF(x, y + h / 2) << QPointF(x + w, y + h);
        p.drawPolygon(t.translated(o));
    };
    auto bar = [&](qreal x, qreal y, qreal w, qreal h) {
        p.drawRoundedRect(QRectF(x, y, w, h).translated(o), 1, 1);
    };
    // The small captions under the seek and step glyphs use this font.
    QFont small = Face(8, true);
    switch (g) {
        case Glyph::Prev:
            // The bar sits on the left, then two left-pointing triangles overlap by one pixel (18
            // + 9 = 27 against 26).
            bar(15, 18, 3, 15);
            tri(18, 18, 9, 15, false);
            tri(26, 18, 9, 15, false);
            break;
        case Glyph::Next:
            tri(16, 18, 9, 15, true);
            tri(24, 18, 9, 15, true);
            bar(33, 18, 3, 15);
            break;
        case Glyph::Play:
            tri(20, 15, 15, 21, true);
            break;
        case Glyph::Pause:
            bar(18, 16, 5, 19);
            bar(28, 16, 5, 19);
            break;
        case Glyph::Stop:
            // 17.5 + 8 = 25.5, the box's centre, so the 16-pixel square is centred.
            bar(17.5, 17.5, 16, 16);
            break;
        case Glyph::Back:
        case Glyph::Fwd: {
            bool fwd = g == Glyph::Fwd;
            // Forward triangles start at 17 and 25; back ones start at 24 and 16, the same shapes
            // mirrored about x 25.5 (17 + 34 = 51).
            tri(fwd ? 17 : 24, 14, 10, 14, fwd);
            tri(fwd ? 25 : 16, 14, 10, 14, fwd);
            p.setFont(small);
            p.setPen(c);
            p.drawText(QRectF(10, 30, 31, 10).translated(o), Qt::AlignCenter,
                       QString::fromUtf8(fwd ? "+1초" : "-1초"));
            break;
        }
        case Glyph::Step:
            tri(17, 14, 11, 14, true);
            bar(30, 14, 3, 14);
            p.setFont(small);
            p.setPen(c);
            p.drawText(QRectF(8, 30, 35, 10).translated(o), Qt::AlignCenter,
                       QString::fromUtf8("1프레임"));
            break;
    }
}

void RoundButton(QImage& img, Glyph g, Look look, bool accent) {
    Pen p(img);
    // The centre of the 51 x 51 box.
    QPointF c(25.5, 25.5);
    // Bezel.
    QLinearGradient bezel(0, 1, 0, 50);
    bezel.setColorAt(0, kEdgeLight);
    bezel.setColorAt(1, QColor(0x10, 0x13, 0x17));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    // The layers have radii of 24.5, 22.5 and 20.5, so 2 pixels of each one stay visible around
    // the next.
    p.drawEllipse(c, 24.5, 24.5);
    // Ring: red on the main button and on the one under the pointer.
    QColor ring = (look == Look::Focused || accent) ? kRed : QColor(0x2B, 0x32, 0x3B);
    if (look == Look::Focused) ring = kRedGlow;
    p.setBrush(ring);
    p.drawEllipse(c, 22.5, 22.5);
    // Face.
    QRadialGradient face(c + QPointF(-6, -8), 30);
    if (look == Look::Pressed) {
        face.setColorAt(0, QColor(0x14, 0x17, 0x1B));
        face.setColorAt(1, QColor(0x0A, 0x0C, 0x0F));
    } else {
        face.setColorAt(0, QColor(0x3A, 0x42, 0x4D));
        face.setColorAt(1, QColor(0x16, 0x1A, 0x1F));
    }
    p.setBrush(face);
    p.drawEllipse(c, 20.5, 20.5);
    // Sheen on the upper half.
    if (look != Look::Pressed) {
        // Only raised faces get the translucent white band across their upper half.
        QLinearGradient sheen(0, 6, 0, 26);
        sheen.setColorAt(0, QColor(255, 255, 255, 38));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(sheen);
        p.drawEllipse(QRectF(9, 6, 33, 20));
    }
    // White when focused, glow red when pressed, plain text colour otherwise.
    QColor glyph = look == Look::Focused   ? QColor(Qt::white)
                   : look == Look::Pressed ? kRedGlow
                                           : kText;
    DrawGlyph(p, g, glyph, QPointF(0, look == Look::Pressed ? 1 : 0));
}

void RectButton(QImage& img, const QString& caption, Look look, int pixels) {
    Pen p(img);
    // Dividing by the ratio gives back the window size passed to Make: 73 x 24 at ratio 2 is a 146
    // x 48 image, so r is 73 x 24.
    QRectF r(0, 0, img.width() / img.devicePixelRatio(), img.height() / img.devicePixelRatio());
    QColor top = look == Look::Pressed ? QColor(0x12, 0x15, 0x19) : QColor(0x30, 0x37, 0x41);
    // Pressed darkens only the top: the face looks sunk in.
    QColor bottom(0x1B, 0x1F, 0x25);
    QColor edge = look == Look::Focused ? kRed : QColor(0x3E, 0x47, 0x53);
    Panel(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 4, top, bottom, edge);
    if (look == Look::Focused) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xDA, 0x2B, 0x37, 60));
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 3, 3);
    }
    if (look != Look::Pressed) {
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        p.drawLine(QPointF(4, 1.5), QPointF(r.width() - 4, 1.5));
    }
    p.setFont(Face(pixels, true));
    p.setPen(look == Look::Focused ? QColor(Qt::white) : look == Look::Pressed ? kRedGlow : kText);
    // As with the round buttons, a pressed caption moves one pixel down.
    p.drawText(r.translated(0, look == Look::Pressed ? 1 : 0), Qt::AlignCenter, caption);
}

void WindowButton(QImage& img, bool close, Look look) {
    Pen p(img);
    QRectF r(0, 0, 36, 26);
    // The normal look draws only the mark, with no background; the other looks add a rounded fill,
    // red for the close button and grey for the other.
    if (look != Look::Normal) {
        p.setPen(Qt::NoPen);
        p.setBrush(
            close ? (look == Look::Pressed ? QColor(0x9E, 0x1C, 0x26) : kRed)
                  : (look == Look::Pressed ? QColor(0x1A, 0x1E, 0x24) : QColor(0x3A, 0x42, 0x4D)));
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 4, 4);
    }
    p.setPen(
        QPen(look == Look::Normal ? kText : QColor(Qt::white), 1.6, Qt::SolidLine, Qt::RoundCap));
    // The close mark is an X spanning 9 x 9 pixels; the other button gets a single horizontal bar
    // at y 16.5.
    if (close) {
        p.drawLine(QPointF(13.5, 8.5), QPointF(22.5, 17.5));
        p.drawLine(QPointF(22.5, 8.5), QPointF(13.5, 17.5));
    } else {
        p.drawLine(QPointF(13, 16.5), QPointF(23, 16.5));
    }
}

void MapButton(QImage& img, Look look) {
    Pen p(img);
    QRectF r(0, 0, 58, 59);
    Panel(p, r.adjusted(1, 1, -1, -1), 9,
          look == Look::Pressed ? QColor(0x12, 0x15, 0x19) : QColor(0x30, 0x37, 0x41),
          QColor(0x16, 0x1A, 0x1F), look == Look::Focused ? kRed : kEdge);
    // Folded map.
    QPolygonF fold;
    // The zigzag top and bottom edges make three panels; the lines at x 23 and x 33 are the folds.
    fold << QPointF(14, 14) << QPointF(23, 11) << QPointF(33, 14) << QPointF(43, 11)
         << QPointF(43, 33) << QPointF(33, 36) << QPointF(23, 33) << QPointF(14, 36);
    p.setPen(QPen(QColor(0x5A, 0x66, 0x74), 1));
    p.setBrush(QColor(0x26, 0x2D, 0x36));
    p.drawPolygon(fold);
    p.drawLine(QPointF(23, 11), QPointF(23, 33));
    p.drawLine(QPointF(33, 14), QPointF(33, 36));
    // Pin.
    QColor pin = look == Look::Normal ? kRed : kRedGlow;
    // The pin's circle and tip are united into one outline and filled in one pass; the dark dot
    // drawn after it forms the hole.
    QPainterPath path;
    path.addEllipse(QPointF(29, 18), 6.5, 6.5);
    QPainterPath tip;
    tip.moveTo(23.2, 20.5);
    tip.lineTo(29, 31);
    tip.lineTo(34.8, 20.5);
    tip.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(pin);
    p.drawPath(path.united(tip));
    p.setBrush(QColor(0x16, 0x1A, 0x1F));
    p.drawEllipse(QPointF(29, 18), 2.5, 2.5);
    p.setFont(Face(12, true));
    p.setPen(look == Look::Focused ? QColor(Qt::white) : kText);
    p.drawText(QRectF(0, 38, 58, 16).translated(0, look == Look::Pressed ? 1 : 0), Qt::AlignCenter,
               QString::fromUtf8("지도"));
}

void SevenSegment(QPainter& p, int digit, const QRectF& box, const QColor& on, const QColor& off) {
    // Segments a..g as bits.
    static constexpr std::array<int, 10> kMap = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Every segment is a six-sided polygon t pixels thick, inset 2 pixels from the box; the top
    // bar shifts right by skew and the bottom bar left, so the digit leans right.
    const qreal x = box.x(), y = box.y(), w = box.width(), h = box.height();
    const qreal t = 2.6;  // segment thickness
    const qreal skew = 1.6;
    auto hseg = [&](qreal yy, qreal sk) {
        QPolygonF s;
        qreal l = x + 2 + sk, r = x + w - 2 + sk;
        s << QPointF(l, yy) << QPointF(l + t / 2, yy - t / 2) << QPointF(r - t / 2, yy - t / 2)
          << QPointF(r, yy) << QPointF(r - t / 2, yy + t / 2) << QPointF(l + t / 2, yy + t / 2);
        return s;
    };
    auto vseg = [&](qreal xx, qreal y0, qreal y1, qreal sk0, qreal sk1) {
        QPolygonF s;
        s << QPointF(xx + sk0, y0) << QPointF(xx + sk0 + t / 2, y0 + t / 2)
          << QPointF(xx + sk1 + t / 2, y1 - t / 2) << QPointF(xx + sk1, y1)
          << QPointF(xx + sk1 - t / 2, y1 - t / 2) << QPointF(xx + sk0 - t / 2, y0 + t / 2);
        return s;
    };
    // The verticals stop 0.6 pixels short of top, mid and bot, which leaves small gaps where the
    // segments meet.
    const qreal top = y + 2, mid = y + h / 2, bot = y + h - 2;
    std::array<QPolygonF, 7> seg = {
        hseg(top, skew),                                  // a
        vseg(x + w - 2, top + 0.6, mid - 0.6, skew, 0),   // b
        vseg(x + w - 2, mid + 0.6, bot - 0.6, 0, -skew),  // c
        hseg(bot, -skew),                                 // d
        vseg(x + 2, mid + 0.6, bot - 0.6, 0, -skew),      // e
        vseg(x + 2, top + 0.6, mid - 0.6, skew, 0),       // f
        hseg(mid, 0),                                     // g
    };
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        // digit must be 0 to 9, since it indexes kMap directly; bit i selects segment i in the
        // a-to-g order of seg, and unlit segments are drawn in the off colour, so all seven stay
        // faintly visible.
        p.setBrush((kMap[static_cast<std::size_t>(digit)] >> i) & 1 ? on : off);
        p.drawPolygon(seg[static_cast<std::size_t>(i)]);
    }
}

}  // namespace

// A ratio of zero or less falls back to 1.
Skin::Skin(qreal dpr) : dpr_(dpr > 0 ? dpr : 1.0) {
    DrawBackground();
    DrawSplash();
    DrawButtons();
    DrawSmallParts();
    DrawDigits();
    DrawCompass();
    DrawKindIcons();
    DrawCaptions();
    DrawMarkers();
}

const QImage& Skin::Image(int id) const {
    // Unknown ids get a static null image, so the reference stays valid; callers test isNull.
    static const QImage kNone;
    auto it = images_.find(id);
    return it == images_.end() ? kNone : it->second;
}

QSize Skin::SizeOf(int id) const {
    const QImage& img = Image(id);
    if (img.isNull()) return {};
    // For example, a 2040 x 1396 image at ratio 2 is reported as 1020 x 698.
    return (QSizeF(img.size()) / img.devicePixelRatio()).toSize();
}

QImage& Skin::Make(int id, int w, int h) {
    // Rounded to whole device pixels: 73 at ratio 1.25 gives 91.25, which rounds to 91, and SizeOf
    // turns that back into 91 / 1.25 = 72.8, which rounds to 73.
    QImage img(qRound(w * dpr_), qRound(h * dpr_), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr_);
    img.fill(Qt::transparent);
    // Replaces any image already under id and returns the stored one for the caller to paint into.
    return images_[id] = img;
}

void Skin::DrawBackground() {
    // Covers the whole 1020 x 698 window; the rest of the window draws over it.
    QImage& img = Make(kBackground, 1020, 698);
    Pen p(img);
    // Body.
    QLinearGradient body(0, 0, 0, 698);
    body.setColorAt(0, QColor(0x1A, 0x1E, 0x24));
    body.setColorAt(1, QColor(0x0E, 0x11, 0x14));
    p.fillRect(QRectF(0, 0, 1020, 698), body);

    // Top strip with the brand.
    QLinearGradient strip(0, 0, 0, 75);
    strip.setColorAt(0, QColor(0x2A, 0x31, 0x3A));
    strip.setColorAt(1, QColor(0x15, 0x19, 0x1E));
    p.fillRect(QRectF(0, 0, 1020, 72), strip);
    // The transparent stops at both ends fade the red line out toward the window's sides.
    QLinearGradient redLine(0, 0, 1020, 0);
    redLine.setColorAt(0, QColor(0xDA, 0x2B, 0x37, 0));
    redLine.setColorAt(0.15, kRed);
    redLine.setColorAt(0.65, kRed);
    redLine.setColorAt(1, QColor(0xDA, 0x2B, 0x37, 0));
    // A 2-pixel red line at y 71, then a 2-pixel shadow under the top strip.
    p.fillRect(QRectF(0, 71, 1020, 2), redLine);
    p.fillRect(QRectF(0, 73, 1020, 2), QColor(0, 0, 0, 120));

    // Emblem: a lens with a red iris.
    QPointF lens(40, 36);
    p.setPen(Qt::NoPen);
    QRadialGradient outer(lens, 20);
    outer.setColorAt(0, QColor(0x40, 0x48, 0x53));
    outer.setColorAt(1, QColor(0x15, 0x18, 0x1D));
    p.setBrush(outer);
    p.drawEllipse(lens, 19, 19);
    p.setBrush(kInk);
    p.drawEllipse(lens, 14, 14);
    QRadialGradient iris(lens + QPointF(-3, -3), 12);
    iris.setColorAt(0, kRedGlow);
    iris.setColorAt(1, QColor(0x6A, 0x0E, 0x15));
    p.setBrush(iris);
    p.drawEllipse(lens, 9, 9);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(lens + QPointF(-3.5, -3.5), 2.4, 2.4);

    QFont brand = Face(27, true);
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    brand.setItalic(true);
    p.setFont(brand);
    p.setPen(QColor(0xEE, 0xF1, 0xF4));
    p.drawText(QPointF(70, 40), QStringLiteral("QIRANO"));
    p.setFont(Face(12, false));
    p.setPen(kTextDim);
    p.drawText(QPointF(72, 59), QString::fromUtf8("블랙박스 PC 뷰어"));

    // Tray behind the top buttons.
    Well(p, QRectF(279, 21, 626, 34), 7);

    // Video screen in its bezel.
    Panel(p, QRectF(10, 67 + 8, 656, 492), 8, QColor(0x22, 0x28, 0x30), QColor(0x14, 0x17, 0x1C),
          kEdge);
    // The same 640 x 480 rectangle at (18, 75) that the playback controller marks as its video
    // area; the bezel around it leaves an 8-pixel margin at the sides.
    p.fillRect(QRectF(18, 75, 640, 480), QColor(0x04, 0x05, 0x07));
    // 338 is the video's horizontal centre (18 + 320).
    QRadialGradient vignette(QPointF(338, 300), 360);
    vignette.setColorAt(0, QColor(0x14, 0x18, 0x1E));
    vignette.setColorAt(1, QColor(0x04, 0x05, 0x07));
    p.fillRect(QRectF(18, 75, 640, 480), vignette);
    // Idle picture: the lens outline and how to begin.
    p.setPen(QPen(QColor(0x2A, 0x31, 0x3A), 2));
    p.setBrush(Qt::NoBrush);
    // The idle picture: two rings and a dark red core drawn at (338, 285).
    p.drawEllipse(QPointF(338, 285), 46, 46);
    p.drawEllipse(QPointF(338, 285), 30, 30);
    p.setBrush(QColor(0x3A, 0x12, 0x17));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(338, 285), 16, 16);
    p.setFont(Face(15, true));
    p.setPen(QColor(0x5C, 0x68, 0x76));
    p.drawText(QRectF(18, 350, 640, 24), Qt::AlignCenter,
               QString::fromUtf8("녹화 파일을 오른쪽 목록에 끌어다 놓으십시오"));
    p.setFont(Face(12));
    p.setPen(QColor(0x46, 0x50, 0x5C));
    p.drawText(QRectF(18, 376, 640, 20), Qt::AlignCenter,
               QString::fromUtf8("목록에서 파일을 두 번 누르면 재생이 시작됩니다"));

    // Recording list panel.
    Panel(p, QRectF(666, 75 + 2, 344, 486), 8, QColor(0x20, 0x25, 0x2C), QColor(0x13, 0x16, 0x1B),
          kEdge);
    // A small red mark beside the list's title.
    p.fillRect(QRectF(674, 89, 3, 14), kRed);
    p.setFont(Face(13, true));
    p.setPen(QColor(0xE0, 0xE5, 0xEA));
    p.drawText(QPointF(683, 101), QString::fromUtf8("녹화 목록"));
    Panel(p, QRectF(674, 112, 326, 21), 3, QColor(0x2A, 0x30, 0x39), QColor(0x20, 0x25, 0x2C),
          QColor(0x2E, 0x35, 0x3F));
    p.setFont(Face(11, true));
    p.setPen(kTextDim);
    p.drawText(QRectF(678, 112, 64, 21), Qt::AlignCenter, QString::fromUtf8("종류"));
    p.drawText(QRectF(752, 112, 60, 21), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8("날짜"));
    p.drawText(QRectF(814, 112, 160, 21), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8("파일 이름"));
    // 309 x 420 holds twenty 21-pixel rows, matching Playlist's row top of 135, its row height and
    // RowAt's x range of 674 to 983.
    p.fillRect(QRectF(674, 135, 309, 420), QColor(0x0D, 0x10, 0x13));
    for (int r = 0; r < 20; ++r) {
        // Odd rows get a lighter band; the separators at 155 + 21 r fall on the last pixel line of
        // each row.
        if (r % 2 == 1) p.fillRect(QRectF(674, 135 + 21 * r, 309, 21), QColor(0x11, 0x14, 0x18));
        p.fillRect(QRectF(674, 155 + 21 * r, 309, 1), QColor(0x17, 0x1B, 0x21));
    }

    // Progress groove and the readout line under the picture.
    Well(p, QRectF(33, 567.5, 611, 7), 3.5);
    // A divider line between the picture area and the control deck.
    p.fillRect(QRectF(18, 596, 984, 1), QColor(0x24, 0x2A, 0x32));

    // Control deck.
    QLinearGradient deck(0, 597, 0, 698);
    deck.setColorAt(0, QColor(0x1D, 0x22, 0x29));
    deck.setColorAt(1, QColor(0x0F, 0x12, 0x16));
    p.fillRect(QRectF(0, 597, 1020, 101), deck);
    // A radius of 30 on a 61-pixel height makes the transport tray's ends nearly semicircular.
    Well(p, QRectF(50, 629, 577, 61), 30);

    // Speed slider groove and its captions.
    Well(p, QRectF(69, 617, 166, 6), 3);
    // The speed groove spans x 69 to 235 and the volume groove x 547 to 641; both captions use
    // this font.
    p.setFont(Face(10, true));
    p.setPen(kTextDim);
    p.drawText(QRectF(265, 613, 60, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("재생 속도"));
    // Volume groove.
    Well(p, QRectF(547, 617, 94, 6), 3);
    p.drawText(QRectF(650, 613, 50, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("음량"));

    // Speedometer: amber digits in a dark glass.
    Panel(p, QRectF(715, 600, 112, 46), 7, QColor(0x27, 0x2D, 0x35), QColor(0x15, 0x18, 0x1D),
          kEdge);
    // The glass is 54 pixels wide, enough for three 16-pixel digit images.
    p.fillRect(QRectF(724, 606, 54, 35), kLcd);
    p.setFont(Face(11, true));
    p.setPen(kAmber);
    p.drawText(QRectF(782, 608, 42, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("km/h"));
    p.setFont(Face(10, true));
    p.setPen(kTextDim);
    p.drawText(QRectF(782, 624, 42, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("속도"));

    // Compass well and caption.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    // A dark disc of radius 43 behind where the 83 x 83 compass images (dial radius 40.5) go.
    p.drawEllipse(QPointF(878.5, 627.5), 43, 43);
    p.setFont(Face(10, true));
    p.setPen(kTextDim);
    p.drawText(QRectF(851, 681, 55, 14), Qt::AlignCenter, QString::fromUtf8("진행 방향"));

    // Frame.
    p.setPen(QPen(QColor(0x3A, 0x42, 0x4D), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset keeps the 1-pixel frame inside the image.
    p.drawRect(QRectF(0.5, 0.5, 1019, 697));
}

void Skin::DrawSplash() {
    {
        // The splash background: a gradient, a faint red glow, the title, a red rule and a
        // subtitle.
        QImage& img = Make(kSplash, 440, 300);
        Pen p(img);
        QLinearGradient g(0, 0, 0, 300);
        g.setColorAt(0, QColor(0x26, 0x2C, 0x35));
        g.setColorAt(1, QColor(0x0C, 0x0E, 0x11));
        p.fillRect(QRectF(0, 0, 440, 300), g);
        QRadialGradient glow(QPointF(220, 160), 170);
        glow.setColorAt(0, QColor(0xDA, 0x2B, 0x37, 46));
        glow.setColorAt(1, QColor(0xDA, 0x2B, 0x37, 0));
        p.fillRect(QRectF(0, 0, 440, 300), glow);
        QFont brand = Face(36, true);
        brand.setItalic(true);
        brand.setLetterSpacing(QFont::AbsoluteSpacing, 5);
        p.setFont(brand);
        p.setPen(QColor(0xF2, 0xF4, 0xF6));
        p.drawText(QRectF(0, 34, 440, 50), Qt::AlignCenter, QStringLiteral("QIRANO"));
        p.fillRect(QRectF(150, 88, 140, 2), kRed);
        p.setFont(Face(14));
        p.setPen(QColor(0x9A, 0xA5, 0xB2));
        p.drawText(QRectF(0, 96, 440, 22), Qt::AlignCenter, QString::fromUtf8("블랙박스 PC 뷰어"));
        p.setPen(QPen(QColor(0x3A, 0x42, 0x4D), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, 439, 299));
    }
    // Eight frames of a turning ring of lights.
    for (int j = 0; j < 8; ++j) {
        QImage& img = Make(kSplashFrame0 + j, 58, 58);
        Pen p(img);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            // In frame j light j is brightest, lights j - 1 and j - 2 fade (alpha 200, then 120)
            // and the rest are grey; for example, in frame 2 light 7 has age 3 and is grey.
            int age = (j - i + 8) % 8;  // 0 is the brightest
            qreal a = qDegreesToRadians(i * 45.0 - 90.0);
            QPointF c(29 + 20 * std::cos(a), 29 + 20 * std::sin(a));
            QColor col = age == 0 ? kRedGlow : age < 3 ? kRed : QColor(0x3A, 0x42, 0x4D);
            if (age > 0 && age < 3) col.setAlpha(age == 1 ? 200 : 120);
            p.setBrush(col);
            p.drawEllipse(c, age == 0 ? 5.0 : 4.0, age == 0 ? 5.0 : 4.0);
        }
    }
    // Three status captions, each a 70 x 19 image.
    const char* steps[3] = {"초기화 중", "연결 확인", "시작합니다"};
    for (int k = 0; k < 3; ++k) {
        QImage& img = Make(kSplashText0 + k, 70, 19);
        Pen p(img);
        p.setFont(Face(11, true));
        p.setPen(QColor(0xC9, 0xD1, 0xDA));
        p.drawText(QRectF(0, 0, 70, 19), Qt::AlignCenter, QString::fromUtf8(steps[k]));
    }
}

void Skin::DrawButtons() {
    struct Rect {
        int normal, pressed, focused, w, h;
        const char* caption;
        int pixels;
    };
    // Each row gives the normal, pressed and focused image ids, the size in window pixels, the
    // caption and its pixel size.
    const Rect rects[] = {
        {375, 377, 376, 73, 24, "메모리 점검", 11},   {378, 380, 379, 63, 24, "환경설정", 11},
        {381, 383, 382, 88, 24, "주차모드 설정", 11}, {384, 386, 385, 112, 24, "가속도 그래프", 11},
        {387, 389, 388, 70, 24, "인쇄", 11},          {390, 392, 391, 70, 24, "캡쳐", 11},
        {393, 395, 394, 70, 24, "버전 정보", 11},     {396, 398, 397, 70, 24, "A/S 진단", 11},
        {350, 351, 459, 64, 22, "다운로드", 11},      {178, 180, 458, 64, 22, "파일 열기", 11},
        {264, 265, 460, 64, 22, "목록 삭제", 11},
    };
    // The three looks of a button share its caption and size.
    for (const auto& r : rects) {
        QString cap = QString::fromUtf8(r.caption);
        RectButton(Make(r.normal, r.w, r.h), cap, Look::Normal, r.pixels);
        RectButton(Make(r.pressed, r.w, r.h), cap, Look::Pressed, r.pixels);
        RectButton(Make(r.focused, r.w, r.h), cap, Look::Focused, r.pixels);
    }
    // The first three images are the looks of the bar button, the last three those of the close
    // button.
    WindowButton(Make(405, 36, 26), false, Look::Normal);
    WindowButton(Make(407, 36, 26), false, Look::Pressed);
    WindowButton(Make(406, 36, 26), false, Look::Focused);
    WindowButton(Make(402, 36, 26), true, Look::Normal);
    WindowButton(Make(404, 36, 26), true, Look::Pressed);
    WindowButton(Make(403, 36, 26), true, Look::Focused);

    struct Round {
        int normal, pressed, focused;
        Glyph glyph;
        bool accent;
    };
    // Only the play and pause rows are accented, so they keep a red ring in every look.
    const Round rounds[] = {
        {417, 419, 418, Glyph::Prev, false}, {420, 422, 421, Glyph::Play, true},
        {423, 425, 424, Glyph::Pause, true}, {426, 428, 427, Glyph::Stop, false},
        {429, 431, 430, Glyph::Next, false}, {432, 434, 433, Glyph::Back, false},
        {435, 437, 436, Glyph::Fwd, false},  {438, 440, 439, Glyph::Step, false},
    };
    for (const auto& r : rounds) {
        RoundButton(Make(r.normal, 51, 51), r.glyph, Look::Normal, r.accent);
        RoundButton(Make(r.pressed, 51, 51), r.glyph, Look::Pressed, r.accent);
        RoundButton(Make(r.focused, 51, 51), r.glyph, Look::Focused, r.accent);
    }
    // The map button's three looks, each 58 x 59.
    MapButton(Make(188, 58, 59), Look::Normal);
    MapButton(Make(190, 58, 59), Look::Pressed);
    MapButton(Make(461, 58, 59), Look::Focused);
}

void Skin::DrawSmallParts() {
    // The progress bar's fill colour: glow red at the top, dark red at the bottom.
    auto redBar = [](QPainter& p, const QRectF& r) {
        QLinearGradient g(0, r.top(), 0, r.bottom());
        g.setColorAt(0, kRedGlow);
        g.setColorAt(1, QColor(0xA0, 0x18, 0x22));
        p.fillRect(r, g);
    };
    {
        QImage& img = Make(kBarCap, 4, 4);
        Pen p(img);
        QPainterPath path;
        // An 8-pixel rounded rectangle clipped to its left 4 pixels leaves only the rounded left
        // end.
        path.addRoundedRect(QRectF(0, 0, 8, 4), 2, 2);
        p.setClipRect(QRectF(0, 0, 4, 4));
        QLinearGradient g(0, 0, 0, 4);
        g.setColorAt(0, kRedGlow);
        g.setColorAt(1, QColor(0xA0, 0x18, 0x22));
        p.fillPath(path, g);
    }
    {
        // A one-pixel column of the same gradient, for the run between the two end caps.
        QImage& img = Make(kBarFill, 1, 4);
        Pen p(img);
        redBar(p, QRectF(0, 0, 1, 4));
    }
    {
        QImage& img = Make(kBarRightCap, 4, 4);
        Pen p(img);
        QPainterPath path;
        // The same rectangle shifted 4 pixels left, so the clip keeps its rounded right end.
        path.addRoundedRect(QRectF(-4, 0, 8, 4), 2, 2);
        p.setClipRect(QRectF(0, 0, 4, 4));
        QLinearGradient g(0, 0, 0, 4);
        g.setColorAt(0, kRedGlow);
        g.setColorAt(1, QColor(0xA0, 0x18, 0x22));
        p.fillPath(path, g);
    }
    {
        // A light pill with a red dot at its centre (13.5, 7.5).
        QImage& img = Make(kProgressThumb, 27, 15);
        Pen p(img);
        Panel(p, QRectF(0.5, 0.5, 26, 14), 7, QColor(0xE8, 0xEC, 0xF0), QColor(0x8A, 0x94, 0xA0),
              QColor(0x20, 0x25, 0x2C));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QPointF(13.5, 7.5), 3, 3);
    }
    {
        // A smaller light pill with a red centre line at x 8.5.
        QImage& img = Make(kSliderThumb, 18, 11);
        Pen p(img);
        Panel(p, QRectF(0.5, 0.5, 17, 10), 5, QColor(0xE8, 0xEC, 0xF0), QColor(0x8A, 0x94, 0xA0),
              QColor(0x20, 0x25, 0x2C));
        p.fillRect(QRectF(8.5, 2.5, 1, 6), kRed);
    }
    // Both volume icons share the speaker shape; muted adds a red X, and on adds two sound arcs.
    for (bool muted : {false, true}) {
        QImage& img = Make(muted ? kVolumeMuted : kVolumeOn, 20, 19);
        Pen p(img);
        QPolygonF spk;
        spk << QPointF(2, 7) << QPointF(6, 7) << QPointF(11, 3) << QPointF(11, 16) << QPointF(6, 12)
            << QPointF(2, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(kText);
        p.drawPolygon(spk);
        p.setBrush(Qt::NoBrush);
        if (muted) {
            p.setPen(QPen(kRedGlow, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(13.5, 7), QPointF(18.5, 12));
            p.drawLine(QPointF(18.5, 7), QPointF(13.5, 12));
        } else {
            p.setPen(QPen(kText, 1.4, Qt::SolidLine, Qt::RoundCap));
            // QPainter angles count sixteenths of a degree, so these arcs run from -60 to +60
            // degrees, opening to the right.
            p.drawArc(QRectF(9, 6, 6, 7), -60 * 16, 120 * 16);
            p.drawArc(QRectF(8, 3, 10, 13), -60 * 16, 120 * 16);
        }
    }
    for (bool fast : {false, true}) {
        // Slow shows one dim triangle, fast two bright ones.
        QImage& img = Make(fast ? kSpeedFast : kSpeedSlow, 15, 16);
        Pen p(img);
        p.setPen(Qt::NoPen);
        p.setBrush(fast ? kText : kTextDim);
        auto tri = [&](qreal x) {
            QPolygonF t;
            t << QPointF(x, 4.5) << QPointF(x + 5.5, 8) << QPointF(x, 11.5);
            p.drawPolygon(t);
        };
        if (fast) {
            tri(2);
            tri(7.5);
        } else {
            tri(5);
        }
    }
    {
        QImage& img = Make(kScrollBack, 17, 419);
        Pen p(img);
        p.fillRect(QRectF(0, 0, 17, 419), QColor(0x13, 0x16, 0x1B));
        // The inner groove runs from y 17 to 402, leaving 17 pixels at each end of the 419-pixel
        // strip.
        p.fillRect(QRectF(7, 17, 3, 385), QColor(0x07, 0x09, 0x0B));
        p.fillRect(QRectF(0, 0, 1, 419), QColor(0x20, 0x25, 0x2C));
    }
    struct Arrow {
        int id;
        bool up, pressed;
    } arrows[] = {{kArrowUp, true, false},
                  {kArrowUpPressed, true, true},
                  {kArrowDown, false, false},
                  {kArrowDownPressed, false, true}};
    // Pressed arrows get a darker face and a glow-red arrow.
    for (const auto& a : arrows) {
        QImage& img = Make(a.id, 17, 16);
        Pen p(img);
        Panel(p, QRectF(0.5, 0.5, 16, 15), 3,
              a.pressed ? QColor(0x12, 0x15, 0x19) : QColor(0x33, 0x3A, 0x44),
              a.pressed ? QColor(0x1A, 0x1E, 0x24) : QColor(0x1E, 0x23, 0x2A), kEdge);
        QPolygonF t;
        if (a.up)
            t << QPointF(4.5, 10) << QPointF(8.5, 5.5) << QPointF(12.5, 10);
        else
            t << QPointF(4.5, 6) << QPointF(8.5, 10.5) << QPointF(12.5, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(a.pressed ? kRedGlow : kText);
        p.drawPolygon(t);
    }
    {
        // A red square with a white play triangle, 11 x 11.
        QImage& img = Make(kNameMarker, 11, 11);
        Pen p(img);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(0, 0, 11, 11), 2.5, 2.5);
        QPolygonF t;
        t << QPointF(4, 2.8) << QPointF(8.4, 5.5) << QPointF(4, 8.2);
        p.setBrush(Qt::white);
        p.drawPolygon(t);
    }
}

void Skin::DrawDigits() {
    for (int d = 0; d < 10; ++d) {
        // Each digit image is filled with the glass colour before its segments are drawn, so it is
        // opaque.
        QImage& img = Make(kDigit0 + d, 16, 29);
        Pen p(img);
        p.fillRect(QRectF(0, 0, 16, 29), kLcd);
        SevenSegment(p, d, QRectF(1.5, 1.5, 13, 26), kAmber, QColor(0x1D, 0x1A, 0x18));
    }
}

void Skin::DrawCompass() {
    // North, east, south and west, placed clockwise from the top at 90-degree steps.
    const char* cardinal[4] = {"북", "동", "남", "서"};
    // Sixteen dials, one per 22.5-degree sector; dial k's needle is turned k times 22.5 degrees
    // clockwise from north.
    for (int k = 0; k < 16; ++k) {
        QImage& img = Make(kCompass0 + k, 83, 83);
        Pen p(img);
        QPointF c(41.5, 41.5);
        QRadialGradient bezel(c, 41);
        bezel.setColorAt(0.85, QColor(0x3A, 0x42, 0x4D));
        bezel.setColorAt(1, QColor(0x14, 0x17, 0x1C));
        p.setPen(Qt::NoPen);
        p.setBrush(bezel);
        p.drawEllipse(c, 40.5, 40.5);
        QRadialGradient dial(c + QPointF(0, -10), 40);
        dial.setColorAt(0, QColor(0x1C, 0x21, 0x28));
        dial.setColorAt(1, QColor(0x09, 0x0B, 0x0E));
        p.setBrush(dial);
        p.drawEllipse(c, 36, 36);
        // Ticks every 22.5 degrees, longer at the cardinal points.
        for (int t = 0; t < 16; ++t) {
            qreal a = qDegreesToRadians(t * 22.5 - 90);
            // A tick every 22.5 degrees from the top; every fourth tick runs from radius 27
            // instead of 31, drawn brighter and thicker.
            qreal r0 = t % 4 == 0 ? 27 : 31;
            p.setPen(QPen(t % 4 == 0 ? kText : QColor(0x4A, 0x55, 0x62), t % 4 == 0 ? 1.6 : 1));
            p.drawLine(c + QPointF(r0 * std::cos(a), r0 * std::sin(a)),
                       c + QPointF(34 * std::cos(a), 34 * std::sin(a)));
        }
        p.setFont(Face(9, true));
        for (int i = 0; i < 4; ++i) {
            qreal a = qDegreesToRadians(i * 90.0 - 90);
            QPointF at = c + QPointF(20 * std::cos(a), 20 * std::sin(a));
            // The label at the top (north) is drawn in glow red.
            p.setPen(i == 0 ? kRedGlow : kTextDim);
            p.drawText(QRectF(at.x() - 8, at.y() - 7, 16, 14), Qt::AlignCenter,
                       QString::fromUtf8(cardinal[i]));
        }
        // Needle pointing along the heading of the sector.
        p.save();
        // save and restore limit the rotation to the needle, so the hub drawn after it stays
        // unrotated.
        p.translate(c);
        // With y pointing down, a positive angle turns clockwise.
        p.rotate(k * 22.5);
        QPolygonF north, south;
        // A 30-pixel red north half and a 22-pixel grey south half, meeting at the centre.
        north << QPointF(0, -30) << QPointF(5, 0) << QPointF(-5, 0);
        south << QPointF(0, 22) << QPointF(5, 0) << QPointF(-5, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(kRedGlow);
        p.drawPolygon(north);
        p.setBrush(QColor(0xB8, 0xC1, 0xCC));
        p.drawPolygon(south);
        p.restore();
        p.setBrush(QColor(0x2A, 0x31, 0x3A));
        p.setPen(QPen(kText, 1));
        p.drawEllipse(c, 3, 3);
    }
}

void Skin::DrawKindIcons() {
    struct Kind {
        int normal, selected, started;
        const char* label;
        QColor colour;
    };
    // Each kind has three ids (normal, selected, started), a label and a colour.
    const Kind kinds[] = {
        {473, 474, 466, "상시", QColor(0x3E, 0x8E, 0xD0)},
        {467, 468, 469, "이벤트", QColor(0xE0, 0x3A, 0x45)},
        {470, 471, 472, "수동", QColor(0xE5, 0xB5, 0x2E)},
        {529, 530, 531, "주차", QColor(0x8E, 0x6B, 0xD8)},
        {526, 527, 528, "동작감지", QColor(0x2F, 0xB5, 0xA5)},
        {523, 524, 525, "충격", QColor(0xF0, 0x7A, 0x2A)},
    };
    for (const auto& k : kinds) {
        for (int v = 0; v < 3; ++v) {
            int id = v == 0 ? k.normal : v == 1 ? k.selected : k.started;
            QImage& img = Make(id, 64, 14);
            Pen p(img);
            // The pill is 52 pixels wide inside a 64-pixel image, so the right 11 pixels stay
            // transparent.
            QRectF pill(0.5, 0.5, 52, 13);
            QColor fill = k.colour;
            QColor text = Qt::white;
            QColor edge = k.colour.lighter(130);
            // Normal uses a translucent fill and tinted text; selected a faint white fill with a
            // white edge; started a stronger fill with an amber edge.
            if (v == 0) {
                fill.setAlpha(60);
                text = k.colour.lighter(140);
            } else if (v == 1) {
                fill = QColor(255, 255, 255, 40);
                edge = QColor(Qt::white);
            } else {
                fill.setAlpha(120);
                edge = kAmber;
            }
            p.setPen(QPen(edge, 1));
            p.setBrush(fill);
            p.drawRoundedRect(pill, 6.5, 6.5);
            p.setFont(Face(10, true));
            p.setPen(text);
            p.drawText(pill, Qt::AlignCenter, QString::fromUtf8(k.label));
        }
    }
}

void Skin::DrawCaptions() {
    struct Caption {
        int id, w;
        const char* text;
    };
    // Each caption balloon has its own width, fitted to its text.
    const Caption caps[] = {
        {498, 100, "메모리·HW 점검"},     {499, 100, "블랙박스 설정"}, {520, 100, "주차모드 설정"},
        {501, 140, "가속도 센서 그래프"}, {502, 46, "인쇄"},           {503, 46, "캡쳐"},
        {504, 95, "버전 정보"},           {519, 84, "A/S 자가진단"},
    };
    for (const auto& c : caps) {
        QImage& img = Make(c.id, c.w, 18);
        Pen p(img);
        p.setPen(QPen(QColor(0xDA, 0x2B, 0x37, 200), 1));
        p.setBrush(QColor(0x0B, 0x0D, 0x10, 230));
        // A 15-pixel pill inside an 18-pixel-high image.
        p.drawRoundedRect(QRectF(0.5, 0.5, c.w - 1, 15), 7.5, 7.5);
        p.setFont(Face(10, true));
        p.setPen(QColor(0xEE, 0xF1, 0xF4));
        p.drawText(QRectF(0, 0, c.w, 16), Qt::AlignCenter, QString::fromUtf8(c.text));
    }
}

void Skin::DrawMarkers() {
    // An 18 x 18 balloon: a 17 x 13 body with a tip down to y 17.5; neutral balloons get a grey
    // edge and text, the others a red edge and white text.
    auto balloon = [this](int id, const QString& text, bool neutral) {
        QImage& img = Make(id, 18, 18);
        Pen p(img);
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, 17, 13), 3, 3);
        QPolygonF tip;
        tip << QPointF(6, 13) << QPointF(9, 17.5) << QPointF(12, 13);
        path.addPolygon(tip);
        // simplified merges the body and the tip into one outline, so no line is drawn between
        // them.
        path = path.simplified();
        p.setPen(QPen(neutral ? kEdgeLight : kRed, 1));
        p.setBrush(QColor(0x0B, 0x0D, 0x10, 235));
        p.drawPath(path);
        p.setFont(Face(text.size() > 2 ? 7 : 9, true));
        p.setPen(neutral ? kText : QColor(Qt::white));
        p.drawText(QRectF(0, 0.5, 18, 13), Qt::AlignCenter, text);
    };
    // 475 stands both for silence and for normal speed: a plain dot.
    balloon(475, QString::fromUtf8("●"), true);
    // Volume levels 1 to 10 take ids 476 to 485.
    for (int level = 1; level <= 10; ++level)
        balloon(475 + level, QString::number(level), false);
    const std::pair<int, const char*> speed[] = {{489, ".1"}, {488, ".3"}, {487, ".5"},
                                                 {486, ".7"}, {490, "x2"}, {491, "x4"},
                                                 {492, "x5"}, {493, "x6"}};
    // Each pair gives the marker's id and its text.
    for (const auto& [id, text] : speed)
        balloon(id, QString::fromUtf8(text), false);
}

QImage Skin::AppIcon(int size) const {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    Pen p(img);
    // A 64-unit design scaled to the requested size; no device pixel ratio is set, so size counts
    // device pixels, and 32 gives a scale of 0.5.
    p.scale(size / 64.0, size / 64.0);
    QPointF c(32, 32);
    QLinearGradient body(0, 0, 0, 64);
    body.setColorAt(0, QColor(0x3A, 0x42, 0x4D));
    body.setColorAt(1, QColor(0x12, 0x15, 0x1A));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.setBrush(kInk);
    p.drawEllipse(c, 21, 21);
    QRadialGradient iris(c + QPointF(-4, -4), 18);
    iris.setColorAt(0, kRedGlow);
    iris.setColorAt(1, QColor(0x6A, 0x0E, 0x15));
    p.setBrush(iris);
    p.drawEllipse(c, 14, 14);
    p.setBrush(QColor(255, 255, 255, 180));
    p.drawEllipse(c + QPointF(-5, -5), 3.5, 3.5);
    return img;
}

}  // namespace qirano
