/*
 * Saves the current video frame as a JPEG in the capture folder, named after the recording and the
 * playback second. CaptureFrame creates the folder, checks that a picture exists, converts its
 * 32-bit rows into bottom-up 24-bit pixels and hands them to JpegWriter. Every outcome except a
 * missing recording path shows a message.
 */
#include "core/screencapture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/recordingname.h"
#include "core/jpegwriter.h"

namespace qirano {

std::string CaptureBaseName(const std::string& recordingPath) {
    const std::string rest = recordingPath.substr(FirstPrefixPos(recordingPath));
    // Takes the text from FirstPrefixPos on and drops its last four characters; a text of four
    // characters or fewer gives an empty name.
    return rest.size() > 4 ? rest.substr(0, rest.size() - 4) : std::string();
}

std::string CaptureFileName(const std::string& recordingPath, uint32_t second) {
    std::string base = CaptureBaseName(recordingPath);
    const size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    char suffix[48];
    // The four fields are tens of minutes, minutes, tens of seconds and seconds. For example,
    // second 754 gives 1, 12 % 10 = 2, 34 / 10 = 3 and 4, so the suffix is "_1234.jpg". From 6000
    // seconds on, the first field has more than one digit.
    std::snprintf(suffix, sizeof suffix, "_%u%u%u%u.jpg", second / 600, (second / 60) % 10,
                  (second % 60) / 10, second % 10);
    return base + suffix;
}

namespace {

// 24-bit blue-green-red rows bottom-up, as the encoder takes them.
std::vector<uint8_t> ToBottomUp24(const CapturePicture& p, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3, 0);
    // A stride of 0 means the rows are packed at exactly four bytes per pixel.
    const size_t stride = p.stride != 0 ? p.stride : static_cast<size_t>(width) * 4;
    // Missing data or a stride shorter than a row gives an all-black buffer.
    if (p.data == nullptr || stride < static_cast<size_t>(width) * 4) return out;
    for (uint32_t row = 0; row < height; ++row) {
        const size_t begin = row * stride;
        if (begin >= p.size) break;
        // Rows that start past the end of the data stay black, and a cut-off row copies only its
        // whole pixels.
        const size_t avail = std::min<size_t>((p.size - begin) / 4, width);
        const uint8_t* src = p.data + begin;
        // Source row 0 becomes the last output row.
        uint8_t* dst = out.data() + static_cast<size_t>(height - 1 - row) * width * 3;
        for (size_t x = 0; x < avail; ++x) {
            // The first three bytes of each four-byte pixel are kept in order and the fourth is
            // dropped.
            dst[x * 3] = src[x * 4];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return out;
}

}  // namespace

int CaptureFrame(const std::string& captureFolder, const std::string& recordingPath,
                 uint32_t currentSecond, const CapturePicture& picture, MessageBoxes& boxes,
                 std::string* savedPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Errors are taken into ec and ignored, so an existing folder is no failure.
    if (!captureFolder.empty()) fs::create_directories(captureFolder, ec);  // may exist
    // With no recording the function returns 1 and shows no message.
    if (recordingPath.empty()) return 1;
    // No picture yet (the first frames not decoded, or a file that never
    // decodes): a black file would only look like a capture.
    if (picture.data == nullptr || picture.size == 0) {
        boxes.Show(kMsgCaptureFailed);
        return -1;
    }

    // A zero dimension falls back to 640 by 480.
    const uint32_t width = picture.width != 0 ? picture.width : 640;
    const uint32_t height = picture.height != 0 ? picture.height : 480;
    const fs::path file = fs::path(captureFolder) / CaptureFileName(recordingPath, currentSecond);
    JpegWriter writer;
    // A side larger than the writer's limit skips encoding and shows the failure message.
    bool ok = width <= static_cast<uint32_t>(JpegWriter::kMaxSide) &&
              height <= static_cast<uint32_t>(JpegWriter::kMaxSide);
    if (ok) {
        const std::vector<uint8_t> pixels = ToBottomUp24(picture, width, height);
        BitmapHeader header{static_cast<int32_t>(width), static_cast<int32_t>(height), 24, 0};
        ok = writer.SetImage(header, pixels.data(), pixels.size()) == 0 &&
             writer.Write(file.string());
    }
    if (!ok) {
        boxes.Show(kMsgCaptureFailed);
        return -1;
    }
    // savedPath is written only after a successful save.
    if (savedPath != nullptr) *savedPath = file.string();
    boxes.Show(kMsgCaptureDone, MsgButtons::Ok, MsgIcon::Information);
    return 0;
}

}  // namespace qirano
