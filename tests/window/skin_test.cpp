/*
 * Checks the skin's bitmaps against a table of id ranges and their sizes in window pixels. At each
 * device pixel ratio, every id must report its logical size and hold an image that wide times the
 * ratio, and an unknown id gives a null image. The digit images and neighbouring compass images
 * must differ, and chosen pixels must have the expected alpha.
 */
#include "skin.h"

#include <gtest/gtest.h>

#include <QColor>
#include <vector>

using qirano::Skin;

namespace {

// One row covers the ids first through last inclusive, all of size w by h.
struct Size {
    int first, last, w, h;
};

// Every bitmap the window draws, with its size in window pixels.
const std::vector<Size> kSizes = {
    {411, 411, 1020, 698}, {494, 494, 440, 300}, {363, 370, 58, 58},  {371, 373, 70, 19},
    {181, 181, 4, 4},      {182, 182, 1, 4},     {183, 183, 4, 4},    {184, 184, 27, 15},
    {192, 193, 20, 19},    {194, 194, 18, 11},   {413, 413, 15, 16},  {415, 415, 15, 16},
    {399, 399, 17, 419},   {507, 507, 17, 16},   {510, 512, 17, 16},  {243, 252, 16, 29},
    {441, 456, 83, 83},    {457, 457, 11, 11},   {466, 474, 64, 14},  {523, 531, 64, 14},
    {475, 493, 18, 18},    {405, 407, 36, 26},   {402, 404, 36, 26},  {375, 377, 73, 24},
    {378, 380, 63, 24},    {381, 383, 88, 24},   {384, 386, 112, 24}, {387, 398, 70, 24},
    {350, 351, 64, 22},    {459, 459, 64, 22},   {178, 178, 64, 22},  {180, 180, 64, 22},
    {458, 458, 64, 22},    {264, 265, 64, 22},   {460, 460, 64, 22},  {417, 440, 51, 51},
    {188, 188, 58, 59},    {190, 190, 58, 59},   {461, 461, 58, 59},  {498, 499, 100, 18},
    {520, 520, 100, 18},   {501, 501, 140, 18},  {502, 503, 46, 18},  {504, 504, 95, 18},
    {519, 519, 84, 18},
};

}  // namespace

TEST(Skin, EveryImageHasItsStatedSizeAtBothScreenResolutions) {
    for (qreal dpr : {1.0, 1.25}) {
        Skin skin(dpr);
        for (const auto& s : kSizes)
            for (int id = s.first; id <= s.last; ++id) {
                EXPECT_EQ(skin.SizeOf(id), QSize(s.w, s.h)) << id << " at " << dpr;
                // For example, at 1.25 an image stated as 17 wide must be qRound(21.25) = 21
                // pixels wide.
                EXPECT_EQ(skin.Image(id).width(), qRound(s.w * dpr)) << id;
            }
        EXPECT_TRUE(skin.Image(12345).isNull());
    }
}

TEST(Skin, DigitsAndCompassSectorsDiffer) {
    Skin skin;
    // All 45 pairs of the ten digits are compared.
    for (int a = 0; a < 10; ++a)
        for (int b = a + 1; b < 10; ++b)
            EXPECT_NE(skin.Image(Skin::kDigit0 + a), skin.Image(Skin::kDigit0 + b)) << a << b;
    // Each compass sector is compared only with the next one. The % 16 wraps sector 15 round to
    // sector 0.
    for (int a = 0; a < 16; ++a)
        EXPECT_NE(skin.Image(Skin::kCompass0 + a), skin.Image(Skin::kCompass0 + (a + 1) % 16));
}

TEST(Skin, TransparentPartsAreTransparent) {
    Skin skin;
    // Corners of the round buttons and of the kind icons show the panel behind.
    for (int id : {420, 423, 426, 184, 194, 473, 467})
        EXPECT_EQ(qAlpha(skin.Image(id).pixel(0, 0)), 0) << id;
    // The background is opaque everywhere.
    const QImage& bg = skin.Image(Skin::kBackground);
    // The two opposite corners and one inner point must all be fully opaque.
    for (QPoint p : {QPoint(0, 0), QPoint(1019, 697), QPoint(500, 300)})
        EXPECT_EQ(qAlpha(bg.pixel(p)), 255);
}
