#pragma once
// The main window's capture button (1004): the player's current picture as
// a JPEG file in the user's pictures folder + "Qirano/Capture".

#include <QString>
#include <cstdint>
#include <string>

#include "common/messagebox.h"
#include "core/screencapture.h"

namespace qirano {

// The user's pictures folder + "/Qirano/Capture" (not created here).
QString CaptureFolder();

// Creates the capture folder when missing and, with a recording open
// (`recordingPath` not empty), saves `picture` (32-bit B, G, R, unused, rows
// top-down, as the engine keeps it) as "<name>_<mmss>.jpg" there, showing
// "캡쳐를 완료하였습니다." or the failure message through `boxes`.
// Returns 0 saved, 1 no recording open, -1 failure.
int CapturePlayerPicture(const std::string& recordingPath, uint32_t currentSecond,
                         const CapturePicture& picture, MessageBoxes& boxes,
                         std::string* savedPath = nullptr);

}  // namespace qirano
