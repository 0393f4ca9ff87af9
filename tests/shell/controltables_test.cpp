/*
 * Checks the pure conversions behind the window's controls as tables of inputs and expected
 * outputs. Pointer x is clamped onto each track, speed positions fall into steps that pick a rate
 * factor, and volume positions fall into bands of levels and marker images. Each failing row
 * streams its input.
 */
#include "shell/controltables.h"

#include <gtest/gtest.h>

namespace c = qirano::controls;

// Each pair of cases marks the edges of a band: 0 and 16 give step 1, 17 and 32 give step 2, on up
// to 129 and 142 for step 9. The factor is looked up from the step.
TEST(ControlTables, SpeedPositionsGiveStepsAndFactors) {
    struct Case {
        int pos, step;
        float factor;
    } cases[] = {{0, 1, 0.1f},  {16, 1, 0.1f},  {17, 2, 0.3f},  {32, 2, 0.3f}, {33, 3, 0.5f},
                 {64, 4, 0.7f}, {65, 5, 1.0f},  {71, 5, 1.0f},  {80, 5, 1.0f}, {81, 6, 2.0f},
                 {97, 7, 4.0f}, {128, 8, 5.0f}, {129, 9, 6.0f}, {142, 9, 6.0f}};
    for (const auto& k : cases) {
        EXPECT_EQ(c::SpeedStep(k.pos), k.step) << k.pos;
        EXPECT_FLOAT_EQ(c::SpeedFactor(c::SpeedStep(k.pos)), k.factor) << k.pos;
    }
    // A press on the speed track at x 100.
    EXPECT_EQ(c::SpeedFromX(100), 21);
    // x 100 gives position 21, which lies in the 17 to 32 band.
    EXPECT_EQ(c::SpeedStep(21), 2);
}

// A band of positions shares one level, e.g. 1 through 9 all give 15 and 7282; 75 alone moves the
// marker x to 622.
TEST(ControlTables, VolumePositionsGiveEngineAndWaveOutLevels) {
    struct Case {
        int pos, engine, wave, marker, markerX;
    } cases[] = {{0, 0, 0, 475, 548},       {1, 15, 7282, 476, 555},    {9, 15, 7282, 476, 555},
                 {10, 30, 14372, 477, 562}, {26, 40, 21846, 478, 569},  {34, 50, 29128, 479, 576},
                 {66, 90, 58256, 483, 604}, {67, 100, 65535, 484, 611}, {74, 100, 65535, 484, 611},
                 {75, 100, 65535, 485, 622}};
    for (const auto& k : cases) {
        auto v = c::VolumeFor(k.pos);
        EXPECT_EQ(v.engine, k.engine) << k.pos;
        EXPECT_EQ(v.waveOut, k.wave) << k.pos;
        EXPECT_EQ(v.marker, k.marker) << k.pos;
        EXPECT_EQ(v.markerX, k.markerX) << k.pos;
    }
}

// The rows fit clamped offsets: progress is x minus 47 in 0..590, speed x minus 79 in 0..142,
// volume x minus 557 in 0..75, so x 600 gives 553, 142 and 43.
TEST(ControlTables, PointerPositionsAreLimitedToTheSliders) {
    struct Case {
        int x, progress, speed, volume;
    } cases[] = {{-100, 0, 0, 0},     {46, 0, 0, 0},       {47, 0, 0, 0},       {48, 1, 0, 0},
                 {79, 32, 0, 0},      {80, 33, 1, 0},      {221, 174, 142, 0},  {222, 175, 142, 0},
                 {557, 510, 142, 0},  {600, 553, 142, 43}, {632, 585, 142, 75}, {637, 590, 142, 75},
                 {638, 590, 142, 75}, {5000, 590, 142, 75}};
    for (const auto& k : cases) {
        EXPECT_EQ(c::ProgressFromX(k.x), k.progress) << k.x;
        EXPECT_EQ(c::SpeedFromX(k.x), k.speed) << k.x;
        EXPECT_EQ(c::VolumeFromX(k.x), k.volume) << k.x;
    }
    EXPECT_EQ(c::SpeedThumbX(0), 61);
    EXPECT_EQ(c::SpeedThumbX(71), 141);
    EXPECT_EQ(c::SpeedThumbX(142), 221);
}

TEST(ControlTables, ProgressAndTimeReadouts) {
    // 61 of 125 seconds on the 590-wide bar is 61 * 590 / 125 = 287.9, truncated to 287.
    EXPECT_EQ(c::ProgressFor(61, 125, 0), 287);
    EXPECT_EQ(c::TimeText(61, false), "00:01:01");
    EXPECT_EQ(c::TimeText(125, true), "/00:02:05");
    EXPECT_EQ(c::TimeText(-3, false), "00:00:00");
    // A zero or negative length gives 0, and a second past the length returns the third argument
    // unchanged.
    EXPECT_EQ(c::ProgressFor(10, 0, 300), 0);
    EXPECT_EQ(c::ProgressFor(10, -1, 300), 0);
    EXPECT_EQ(c::ProgressFor(126, 125, 300), 300);  // past the end: unchanged
    EXPECT_EQ(c::ProgressFor(125, 125, 0), 590);
    // 295 of 590 on a 60-second recording gives second 30.
    EXPECT_EQ(c::SeekSecondFor(295, 60), 30);
    EXPECT_EQ(c::SeekSecondFor(590, 7), 7);
    EXPECT_EQ(c::SeekSecondFor(100, 0), 0);
}

// Digits are the hundreds, tens and units of the truncated speed; 1000 and above hold at 9 9 9,
// and negative or NaN give 0 0 0.
TEST(ControlTables, SpeedDigitsStayInsideTheDigitImages) {
    struct Case {
        float speed;
        int h, t, u;
    } cases[] = {{7.9f, 0, 0, 7},     {123.4f, 1, 2, 3}, {0.0f, 0, 0, 0},
                 {99.99f, 0, 9, 9},   {999.5f, 9, 9, 9}, {1000.0f, 9, 9, 9},
                 {54321.0f, 9, 9, 9}, {-12.0f, 0, 0, 0}, {__builtin_nanf(""), 0, 0, 0}};
    for (const auto& k : cases) {
        auto d = c::SpeedDigits(k.speed);
        EXPECT_EQ(d[0], k.h) << k.speed;
        EXPECT_EQ(d[1], k.t) << k.speed;
        EXPECT_EQ(d[2], k.u) << k.speed;
    }
}

// Sixteen 22.5-degree sectors after wrapping into 0..360: -22.5 becomes 337.5, sector 15, and 1e9
// leaves 280, sector 12.
TEST(ControlTables, CompassSectorsWrapAroundTheCircle) {
    struct Case {
        float heading;
        int sector;
    } cases[] = {{0.0f, 0},    {22.4f, 0},   {22.5f, 1},  {180.0f, 8},
                 {359.9f, 15}, {360.0f, 0},  {382.5f, 1}, {-1.0f, 15},
                 {-22.5f, 15}, {-360.0f, 0}, {1e9f, 12},  {__builtin_inff(), 0}};
    for (const auto& k : cases)
        EXPECT_EQ(c::CompassSector(k.heading), k.sector) << k.heading;
}
