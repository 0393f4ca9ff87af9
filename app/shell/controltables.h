#pragma once
// The arithmetic of the playback controls and readouts: slider tables,
// pointer-to-position rules, the progress bar, the time text, the speed
// digits and the compass sector. Plain functions so they can be tested alone.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace qirano::controls {

constexpr int kSpeedMax = 142;
constexpr int kSpeedNormal = 71;
constexpr int kVolumeMax = 75;
constexpr int kProgressMax = 590;

// Speed slider position 0..142 to step 1..9.
inline int SpeedStep(int pos) {
    if (pos <= 16) return 1;
    if (pos >= 129) return 9;
    return 2 + (pos - 17) / 16;
}

inline float SpeedFactor(int step) {
    static constexpr std::array<float, 9> kFactors = {0.1f, 0.3f, 0.5f, 0.7f, 1.0f,
                                                      2.0f, 4.0f, 5.0f, 6.0f};
    if (step < 1) step = 1;
    if (step > 9) step = 9;
    return kFactors[static_cast<std::size_t>(step - 1)];
}

struct VolumeLevel {
    int engine;   // 0..100, what the player is told
    int waveOut;  // 0..65535 per channel
    int marker;   // bitmap of the level marker
    int markerX;  // its x; y is 597
};

inline VolumeLevel VolumeFor(int pos) {
    struct Row {
        int last;
        VolumeLevel level;
    };
    static constexpr std::array<Row, 11> kRows = {{
        {0, {0, 0, 475, 548}},
        {9, {15, 7282, 476, 555}},
        {18, {30, 14372, 477, 562}},
        {26, {40, 21846, 478, 569}},
        {34, {50, 29128, 479, 576}},
        {42, {60, 36410, 480, 583}},
        {50, {70, 43692, 481, 590}},
        {58, {80, 50974, 482, 597}},
        {66, {90, 58256, 483, 604}},
        {74, {100, 65535, 484, 611}},
        {75, {100, 65535, 485, 622}},
    }};
    for (const auto& r : kRows)
        if (pos <= r.last) return r.level;
    return kRows.back().level;
}

// Step marker above the speed slider: bitmap and x for steps 1..9 (y is 597).
inline std::array<int, 2> SpeedMarker(int step) {
    static constexpr std::array<int, 9> kImages = {489, 488, 487, 486, 475, 490, 491, 492, 493};
    static constexpr std::array<int, 9> kX = {70, 90, 110, 130, 141, 152, 172, 192, 212};
    if (step < 1) step = 1;
    if (step > 9) step = 9;
    auto i = static_cast<std::size_t>(step - 1);
    return {kImages[i], kX[i]};
}

// Pointer x to slider values.
inline int ProgressFromX(int x) {
    if (x <= 46) return 0;
    if (x >= 638) return kProgressMax;
    return x - 47;
}
inline int SpeedFromX(int x) {
    if (x <= 78) return 0;
    if (x >= 222) return kSpeedMax;
    return x - 79;
}
inline int VolumeFromX(int x) {
    if (x <= 556) return 0;
    if (x >= 633) return kVolumeMax;
    return x - 557;
}

inline int SpeedThumbX(int pos) {
    if (pos <= 0) return 61;
    if (pos >= kSpeedMax) return 221;
    return pos + 70;
}

// Bar position for a second of a total; totals of 0 or less keep the bar at 0.
inline int ProgressFor(int second, int total, int previous) {
    if (total <= 0) return 0;
    if (second > total) return previous;
    if (second < 0) return 0;
    return static_cast<int>(static_cast<int64_t>(second) * kProgressMax / total);
}

// Absolute seek target of a bar position.
inline int SeekSecondFor(int progressX, int total) {
    if (total <= 0) return 0;
    return static_cast<int>(static_cast<int64_t>(progressX) * total / kProgressMax);
}

// "00:MM:SS"; a negative second reads 0. Minutes past 99 print more digits.
inline std::string TimeText(int second, bool total) {
    int minutes = second / 60;
    int seconds = second % 60;
    if (seconds < 0) seconds = 0;
    if (minutes < 0) minutes = 0;
    return std::string(total ? "/" : "") + "00:" + std::to_string(minutes / 10) +
           std::to_string(minutes % 10) + ":" + std::to_string(seconds / 10) +
           std::to_string(seconds % 10);
}

// Speed digits (hundreds, tens, units). Speeds beyond what three digit images
// can show are clamped to 0..999 rather than indexing a missing image.
inline std::array<int, 3> SpeedDigits(float speed) {
    long s = 0;
    if (std::isfinite(speed)) {
        if (speed >= 999.0f)
            s = 999;
        else if (speed > 0.0f)
            s = static_cast<long>(speed);
    }
    return {static_cast<int>(s / 100), static_cast<int>((s % 100) / 10), static_cast<int>(s % 10)};
}

// Compass sector 0..15 of a heading; headings outside 0..360 are wrapped.
inline int CompassSector(float heading) {
    if (!std::isfinite(heading)) return 0;
    double h = std::fmod(static_cast<double>(heading), 360.0);
    if (h < 0) h += 360.0;
    int k = static_cast<int>(h / 22.5);
    return k > 15 ? 0 : k;
}

}  // namespace qirano::controls
