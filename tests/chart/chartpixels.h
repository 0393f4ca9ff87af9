#pragma once
// Reading a drawn chart back: colours, and where text was drawn.

#include <QImage>
#include <QRect>
#include <cstdint>

namespace qirano::test {

// 0x00BBGGRR as the chart writes colours, to 0xAARRGGBB as QImage reads them.
inline QRgb Rgb(uint32_t bbggrr) {
    return qRgb(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

inline bool Is(const QImage& im, int x, int y, uint32_t bbggrr) {
    return im.rect().contains(x, y) && im.pixel(x, y) == Rgb(bbggrr);
}

// Text is drawn in light grey, smoothed at its edges: any grey pixel brighter
// than the grid counts.
inline bool IsText(QRgb p) {
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) > 0x48;
}

inline int CountText(const QImage& im, const QRect& area) {
    int n = 0;
    const QRect r = area & im.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (IsText(im.pixel(x, y))) ++n;
    return n;
}

}  // namespace qirano::test
