/*
 * Runs a firmware update against the camera over DeviceLink, with every question and error going
 * through MessageBoxes. Run splits a selected package into working copies and sends the bootloader
 * first when there is one. It then reads the firmware image and hands it to CheckImage, which
 * validates checksum and trailer, compares the image's version with the camera's, and asks whether
 * to go up or down. Transfer sends the image in pieces with progress callbacks and reads the
 * camera's final report, relying on the threshold flags CheckImage set to choose the forced
 * command and the closing message.
 */
#include "core/firmwareupdate.h"

#include <algorithm>
#include <cstdio>

#include "device/devicecommand.h"

namespace qirano {

namespace {

// Longest version answer kept; the camera sends a short line.
constexpr std::uint32_t kMaxVersionText = 4096;

std::string TextUpToNul(const std::vector<std::uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    // Stops at the first NUL so padding after the camera's text is dropped; with no NUL the whole
    // payload is kept.
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// Passes every message on and notes whether a Yes/No question was answered
// with something other than Yes, which is how the recording guard's
// "declined" differs from its failed exchanges.
class DeclineWatcher : public MessageBoxes {
  public:
    explicit DeclineWatcher(MessageBoxes& inner) : inner_(inner) {}
    MsgAnswer Show(const std::string& text, MsgButtons buttons, MsgIcon icon) override {
        const MsgAnswer a = inner_.Show(text, buttons, icon);
        // Only Yes/No questions count, and once set, declined stays set for the watcher's life.
        if (buttons == MsgButtons::YesNo && a != MsgAnswer::Yes) declined = true;
        return a;
    }
    bool declined = false;

  private:
    MessageBoxes& inner_;
};

// Removes bl.tmp and fw.tmp when the update ends, on every path.
class TempFilesGuard {
  public:
    explicit TempFilesGuard(const std::filesystem::path& dir) : dir_(dir) {}
    // Removal errors go into an error code, so the destructor never throws.
    ~TempFilesGuard() { RemoveTempFiles(dir_); }

  private:
    std::filesystem::path dir_;
};

}  // namespace

std::string ProgressLabel(int n, std::uint32_t size) {
    // Guards the division below; an empty image reads as complete.
    if (size == 0) return "100%";
    // The pieces are counted against the exact size / 512, not the bar's
    // rounded range, so a 1300-byte image reads 39, 78 and 118 %.
    const double pieces = static_cast<double>(size) / kImagePieceSize;
    // The int cast truncates toward zero.
    return std::to_string(static_cast<int>(n / pieces * 100.0)) + "%";
}

FirmwareUpdate::FirmwareUpdate(DeviceLink& link, MessageBoxes& boxes, std::filesystem::path workDir)
    : link_(link), boxes_(boxes), workDir_(std::move(workDir)) {}

int FirmwareUpdate::ReadCameraVersion() {
    // Cleared first so a failed read never leaves an earlier camera's text behind.
    cameraVersionText.reset();
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return -1;
    }
    // A failed exchange counts as no answer at all, not as an answer without
    // text: the image is then refused instead of being sent unchecked.
    if (link_.SendCommand(CMD_GET_VERSION, 0, 0) != 0) {
        link_.CloseDevice();
        return -1;
    }
    ReplyHeader header{};
    if (link_.ReadReply(header, kReadTimeoutMs) != 0) {
        link_.CloseDevice();
        return -1;
    }
    if (header.code != CMD_GET_VERSION) {
        // Take what it announced off the pipe, however long, so the next
        // exchange starts clean.
        if (link_.DiscardReply() != 0) link_.CloseDevice();
        boxes_.Show(kMsgVersionCode);
        return -1;
    }
    // 0: the camera answered but sent no text, so CheckImage skips the comparison and accepts the
    // image.
    if (header.length == 0) return 0;
    std::vector<std::uint8_t> payload;
    if (link_.ReadPayload(header, payload, kMaxVersionText, boxes_) != 0) {
        link_.CloseDevice();
        return -1;
    }
    cameraVersionText = TextUpToNul(payload);
    // 1: cameraVersionText holds the camera's answer.
    return 1;
}

int FirmwareUpdate::CheckImage(std::span<const std::uint8_t> image) {
    // Cleared on every call, so a rejected image leaves no flag set for Transfer.
    olderImageBelowThreshold = false;
    bothAtOrAboveThreshold = false;
    // Cheapest checks first: checksum, trailer and its version, and only then is the camera asked.
    if (ByteSum(image) != 0) return 0;
    const auto trailer = ImageTrailerText(image);
    if (!trailer) return 0;
    const auto iv = ParseVersionText(*trailer);
    if (!iv) return 0;
    imageVersionText = *trailer;

    const int camera = ReadCameraVersion();
    if (camera == 0) return 1;
    if (camera < 0) return 0;
    const auto cv = ParseVersionText(*cameraVersionText);
    // A camera answer without a readable version makes the image count as invalid (0).
    if (!cv) return 0;

    const bool bothAtOrAbove = cv->number >= kVersionThreshold && iv->number >= kVersionThreshold;
    // Exact comparison of the two parsed floats; an equal version closes the dialog (-1) after
    // showing the camera's date.
    if (iv->number == cv->number) {
        boxes_.Show(std::string(kMsgSameVersion) + cv->date, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }
    // Newer image: No returns -1 with bothAtOrAboveThreshold still false; Yes sets it so Transfer
    // picks the reset message.
    if (iv->number > cv->number) {
        olderImageBelowThreshold = false;
        const std::string q = cv->version + " " + kMsgAskNewer;
        if (boxes_.Show(q, MsgButtons::YesNo, MsgIcon::Question) != MsgAnswer::Yes) return -1;
        bothAtOrAboveThreshold = bothAtOrAbove;
        return 1;
    }
    // 1.50 onto a 1.90 camera sets this flag, making Transfer send the forced write; 1.90 onto
    // 2.00 does not.
    olderImageBelowThreshold = iv->number < kVersionThreshold;
    // An older image at or above 1.88 (2.00 -> 1.90) gets the reset warning
    // too: the camera resets after every update, downgrades included.
    bothAtOrAboveThreshold = bothAtOrAbove;
    const std::string q = std::string(kMsgCameraNewest) + "\n" + iv->version + " " + kMsgAskOlder;
    return boxes_.Show(q, MsgButtons::YesNo, MsgIcon::Question) == MsgAnswer::Yes ? 1 : -1;
}

int FirmwareUpdate::UpdateBootloader(const std::filesystem::path& blPath) {
    std::vector<std::uint8_t> image;
    // Unreadable files map to kBootCannotOpen and an empty one to kBootEmptyFile without a
    // message; only size and checksum problems show one.
    switch (ReadWholeFile(blPath, kMaxImageSize, image)) {
        case ReadResult::CannotOpen:
        case ReadResult::ReadFailed:
            return kBootCannotOpen;
        case ReadResult::TooLarge:
            boxes_.Show(kMsgBootTooLarge);
            return -1;
        case ReadResult::Ok:
            break;
    }
    if (image.empty()) return kBootEmptyFile;
    if (ByteSum(image) != 0) {
        boxes_.Show(kMsgBootChecksum);
        return -1;
    }
    if (link_.OpenDevice() != 0) {
        link_.CloseDevice();
        return -1;
    }
    DeclineWatcher watcher(boxes_);
    // The watcher tells a user's No in the guard (kBootDeclined, after which Run closes without
    // the firmware step) from a failed exchange (-1).
    if (RecordingGuard(link_, watcher, kFirmwareGuard) != 0)
        return watcher.declined ? kBootDeclined : -1;

    const auto size = static_cast<std::uint32_t>(image.size());
    // The command announces the byte count; the data follows in one SendData of the whole image.
    if (link_.SendCommand(CMD_WRITE_BOOTLOADER, kBootloaderConfirm, size) != 0) {
        link_.CloseDevice();
        return -1;
    }
    int result = -1;
    Block([&] {
        if (link_.SendData(image.data(), size) != static_cast<int>(size)) return;
        ReplyHeader header{};
        if (link_.ReadReply(header, kReportTimeoutMs) != 0) return;
        // A reply to another command is no confirmation, whatever its status.
        if (header.code == CMD_WRITE_BOOTLOADER) result = header.status < 0 ? header.status : 0;
    });
    // The link is closed on every failure, including a camera status of exactly -1, and stays open
    // otherwise.
    if (result == -1) link_.CloseDevice();
    return result;
}

FirmwareUpdate::Outcome FirmwareUpdate::Run() {
    // The guard deletes bl.tmp and fw.tmp on every return below, success included.
    TempFilesGuard temps(workDir_);
    std::filesystem::path imagePath = selectedPath_;

    if (!selectedPath_.empty()) {
        const int split = SplitPackage(selectedPath_, workDir_);
        if (split < 0) {
            // A damaged package is never sent whole as if it were an image.
            updated = false;
            boxes_.Show(kMsgInvalidFile);
            return Outcome::StayOpen;
        }
        if (split > 0) {
            const auto bl = workDir_ / kBootloaderTempName;
            // A split that found no FIRM section still leaves an empty fw.tmp, which is then read
            // as the image and fails CheckImage as invalid, since an empty image has no trailer.
            if (std::filesystem::exists(bl)) {
                const int r = UpdateBootloader(bl);
                if (r == kBootDeclined) return Outcome::Close;
                // A failed bootloader write is reported, but the firmware step still runs.
                if (r < 0) boxes_.Show(kMsgBootFailed);
            }
            if (std::filesystem::exists(workDir_ / kFirmwareTempName))
                imagePath = workDir_ / kFirmwareTempName;
        }
    }

    std::vector<std::uint8_t> image;
    const ReadResult read =
        imagePath.empty() ? ReadResult::CannotOpen : ReadWholeFile(imagePath, kMaxImageSize, image);
    if (read == ReadResult::CannotOpen || read == ReadResult::ReadFailed) {
        boxes_.Show(kMsgFirmwareFileMissing);
        return Outcome::Close;
    }
    if (read == ReadResult::TooLarge) {
        updated = false;
        boxes_.Show(kMsgInvalidFile);
        return Outcome::StayOpen;
    }
    // 0 (invalid) keeps the dialog open for another choice; -1 (same version or declined) closes
    // it.
    switch (CheckImage(image)) {
        case 0:
            updated = false;
            boxes_.Show(kMsgInvalidFile);
            return Outcome::StayOpen;
        case -1:
            return Outcome::Close;
        default:
            break;
    }
    return Transfer(image, imagePath);
}

FirmwareUpdate::Outcome FirmwareUpdate::Transfer(const std::vector<std::uint8_t>& image,
                                                 const std::filesystem::path& sent) {
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return Outcome::StayOpen;
    }
    const auto size = static_cast<std::uint32_t>(image.size());
    // Truncated: 1300 bytes gives a range of 2 although three pieces go out, so the last progress
    // call passes n = 3.
    const int rangeMax = static_cast<int>(size / kImagePieceSize);
    if (progress_) progress_(0, rangeMax, "");
    // A guard refusal closes the dialog without a message from here.
    if (RecordingGuard(link_, boxes_, kFirmwareGuard) != 0) return Outcome::Close;

    const bool forced = olderImageBelowThreshold;
    // The forced command carries the confirm word where the normal one sends 0.
    const std::uint32_t code = forced ? CMD_WRITE_FIRMWARE_FORCED : CMD_WRITE_FIRMWARE;
    if (link_.SendCommand(code, forced ? kForcedFirmwareConfirm : 0, size) != 0) {
        link_.CloseDevice();
        return Outcome::StayOpen;
    }
    int n = 0;
    for (std::uint32_t at = 0; at < size; at += kImagePieceSize) {
        // The last piece is the remainder: 1300 bytes go as 512, 512 and 276.
        const std::uint32_t piece = std::min(kImagePieceSize, size - at);
        if (link_.SendData(image.data() + at, piece) != static_cast<int>(piece)) {
            link_.CloseDevice();
            if (progress_) progress_(0, rangeMax, "");
            boxes_.Show(kMsgImageWrite);
            return Outcome::Close;
        }
        ++n;
        if (progress_) progress_(n, rangeMax, ProgressLabel(n, size));
    }

    ReplyHeader header{};
    int readRc = -1;
    Block([&] { readRc = link_.ReadReply(header, kReportTimeoutMs); });
    if (readRc != 0) {
        link_.CloseDevice();
        if (progress_) progress_(0, rangeMax, "");
        return Outcome::StayOpen;
    }
    // A report for another command fails just like a negative status; the message is cut to the
    // 256-byte buffer if longer.
    if (header.code != code || header.status < 0) {
        if (progress_) progress_(0, rangeMax, "");
        char text[256];
        std::snprintf(text, sizeof text, "\n%s  \n\n[Error Code: %ld]", kMsgUpdateFailed,
                      static_cast<long>(header.status));
        boxes_.Show(text);
        return Outcome::StayOpen;
    }

    // Only our own working copy goes; an image the user chose stays where it was, so the
    // same file can update the next camera.
    if (sent == workDir_ / kFirmwareTempName) {
        std::error_code ec;
        std::filesystem::remove(sent, ec);
    }
    // updated and closed report the outcome to the caller, and the flag just used is cleared so
    // the next run starts fresh.
    updated = true;
    const char* done = kMsgUpdateDone;
    // A forced write gets the plain done message.
    if (forced) {
        olderImageBelowThreshold = false;
    } else if (bothAtOrAboveThreshold) {
        bothAtOrAboveThreshold = false;
        done = kMsgUpdateDoneReset;
    }
    boxes_.Show(done, MsgButtons::Ok, MsgIcon::Information);
    closed = true;
    return Outcome::Close;
}

}  // namespace qirano
