#pragma once
// The window's pictures, drawn at start-up instead of loaded from resources:
// each image keeps the number and the size of the bitmap it stands for.
// Transparent parts are real alpha, not a colour key.

#include <QImage>
#include <QSize>
#include <map>

namespace qirano {

class Skin {
  public:
    // dpr is the screen's device pixel ratio; images are drawn at that many
    // device pixels per window pixel so they stay sharp on scaled screens.
    explicit Skin(qreal dpr = 1.0);

    // The image of a bitmap number, or a null image for an unknown number.
    const QImage& Image(int id) const;
    // The size in window pixels, or an empty size.
    QSize SizeOf(int id) const;
    qreal dpr() const { return dpr_; }
    int Count() const { return static_cast<int>(images_.size()); }
    const std::map<int, QImage>& All() const { return images_; }

    // Icon group 5 of the window.
    QImage AppIcon(int size) const;

    // Bitmap numbers that the window uses by name.
    enum : int {
        kBackground = 411,
        kSplash = 494,
        kSplashFrame0 = 363,
        kSplashText0 = 371,
        kBarCap = 181,
        kBarFill = 182,
        kBarRightCap = 183,
        kProgressThumb = 184,
        kVolumeMuted = 192,
        kVolumeOn = 193,
        kSliderThumb = 194,
        kSpeedSlow = 413,
        kSpeedFast = 415,
        kScrollBack = 399,
        kArrowUp = 511,
        kArrowUpPressed = 512,
        kArrowDown = 507,
        kArrowDownPressed = 510,
        kDigit0 = 243,
        kCompass0 = 441,
        kNameMarker = 457,
    };

  private:
    QImage& Make(int id, int w, int h);
    void DrawBackground();
    void DrawSplash();
    void DrawButtons();
    void DrawSmallParts();
    void DrawDigits();
    void DrawCompass();
    void DrawKindIcons();
    void DrawCaptions();
    void DrawMarkers();

    qreal dpr_;
    std::map<int, QImage> images_;
};

}  // namespace qirano
