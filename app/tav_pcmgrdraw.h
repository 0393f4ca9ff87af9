#pragma once
// Where the main window draws what: the areas the playback logic marks for
// repainting, in window pixels.

#include <QRect>
#include <utility>

#include "shell/playback.h"

namespace qirano::draw {

inline const QRect kVideoArea(18, 75, 640, 480);
inline const QRect kListArea(674, 135, 326, 440);
inline const QRect kScrollBarArea(983, 135, 17, 420);
inline const QRect kBarArea(34, 560, 633, 19);
inline const QRect kTimeNameArea(34, 579, 633, 17);
inline const QRect kDigitArea(727, 609, 48, 29);
inline const QRect kCompassArea(837, 585, 83, 83);
inline const QRect kSpeedArea(45, 592, 210, 38);  // the slider with its step marker
inline const QRect kVolumeArea(498, 597, 218, 33);
inline const QRect kCaptionStrip(271, 8, 641, 18);

inline const std::pair<unsigned, QRect> kAreas[] = {
    {PlaybackController::kAreaVideo, kVideoArea},
    {PlaybackController::kAreaList, kListArea},
    {PlaybackController::kAreaScrollBar, kScrollBarArea},
    {PlaybackController::kAreaBar, kBarArea},
    {PlaybackController::kAreaTimeName, kTimeNameArea},
    {PlaybackController::kAreaDigits, kDigitArea},
    {PlaybackController::kAreaCompass, kCompassArea},
    {PlaybackController::kAreaSpeed, kSpeedArea},
    {PlaybackController::kAreaVolume, kVolumeArea},
};

}  // namespace qirano::draw
