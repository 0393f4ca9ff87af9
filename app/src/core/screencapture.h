#pragma once
// The capture button's work without Qt: the capture file's name, the
// folders, the picture's conversion to the encoder's pixels, the JPEG file
// and the result message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/messagebox.h"

namespace qirano {

inline constexpr char kMsgCaptureDone[] = "캡쳐를 완료하였습니다.";  // STR 110
inline constexpr char kMsgCaptureFailed[] =
    "오류 발생으로 캡쳐를 완료하지 못하였습니다.";  // STR 111

// The player's picture: 32-bit pixels B, G, R, unused, rows top-down.
struct CapturePicture {
    const uint8_t* data = nullptr;
    size_t size = 0;       // bytes at data
    uint32_t width = 640;  // the capture is 640 x 480 unless the picture says otherwise
    uint32_t height = 480;
    uint32_t stride = 0;  // bytes per row; 0: width * 4
};

// The recording's name from its kind prefix ("inf_", "evt_", "man_", "pak_",
// "moe_", "imp_", the first of them in this order found after the path's
// first character) to the end of the path, less the last four characters;
// the whole path less four characters when none is found.
std::string CaptureBaseName(const std::string& recordingPath);

// "<base>_<m><m><s><s>.jpg" for the second `second` (minutes s / 600 and
// (s / 60) % 10, so from 100 minutes on the minutes take three digits).
// Only the last component of the base name is kept, so the file always lands
// in the capture folder.
std::string CaptureFileName(const std::string& recordingPath, uint32_t second);

// Creates the capture folder (and its parents) when missing; then, with a
// recording open (`recordingPath` not empty), writes the picture as a JPEG
// in it and shows STR 110 (information icon) or, when there is no picture yet
// or the file cannot be written, STR 111. Bytes a short picture lacks are
// black. Returns 0 written, 1 no recording open, -1 failure.
int CaptureFrame(const std::string& captureFolder, const std::string& recordingPath,
                 uint32_t currentSecond, const CapturePicture& picture, MessageBoxes& boxes,
                 std::string* savedPath = nullptr);

}  // namespace qirano
