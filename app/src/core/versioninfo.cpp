/*
 * Fetches the camera's firmware version text when the version dialog opens and formats the
 * dialog's two text boxes. Open fills the public version fields that FirmwareBox reads, so
 * FirmwareBox shows the no-version message until an Open has parsed a complete version. ViewerBox
 * needs no camera. UpdatedFirmwareBox is static and takes its text from a finished firmware
 * update.
 */
#include "core/versioninfo.h"

#include "core/firmwareimage.h"
#include "core/firmwareupdate.h"
#include "device/devicecommand.h"

namespace qirano {

namespace {

// Upper bound on the payload bytes accepted for the version text.
constexpr std::uint32_t kMaxVersionText = 4096;

std::string TwoLineBox(const std::string& date, const std::string& version) {
    return " - Date: " + date + "\r\n - Version: " + version;
}

}  // namespace

VersionInfo::VersionInfo(DeviceLink& link, MessageBoxes& boxes) : link_(link), boxes_(boxes) {}

int VersionInfo::Open() {
    // Cleared first, so a failed read never leaves an earlier camera's version shown.
    hasFirmwareVersion = false;
    firmwareVersion.clear();
    firmwareDate.clear();
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return -1;
    }
    // Without an answer the dialog still opens, with the error text in its box.
    ReplyHeader header{};
    if (link_.SendCommand(CMD_GET_VERSION, 0, 0) != 0 ||
        link_.ReadReply(header, kReadTimeoutMs) != 0) {
        link_.CloseDevice();
        return 0;
    }
    std::vector<std::uint8_t> payload;
    if (link_.ReadPayload(header, payload, kMaxVersionText, boxes_) != 0) {
        link_.CloseDevice();
        return 0;
    }
    if (header.code != CMD_GET_VERSION) return 0;
    std::string text(payload.begin(), payload.end());
    // Cut at the first NUL; when there is none, find gives npos and min keeps the full length.
    text.resize(std::min(text.find('\0'), text.size()));
    const auto fields = ParseVersionText(text);
    // Only a complete parse sets the fields; otherwise FirmwareBox shows kMsgNoFirmwareVersion.
    if (fields && fields->complete) {
        firmwareVersion = fields->version;
        firmwareDate = fields->date;
        hasFirmwareVersion = true;
    }
    return 0;
}

std::string VersionInfo::ViewerBox() const {
    return TwoLineBox(kViewerDate, kViewerVersion);
}

std::string VersionInfo::FirmwareBox() const {
    return hasFirmwareVersion ? TwoLineBox(firmwareDate, firmwareVersion) : kMsgNoFirmwareVersion;
}

std::optional<std::string> VersionInfo::UpdatedFirmwareBox(const FirmwareUpdate& fw) {
    if (!fw.closed || !fw.updated) return std::nullopt;
    const auto fields = ParseVersionText(fw.imageVersionText);
    if (!fields) return std::nullopt;
    // A single line with spaced fields, unlike the two-line box FirmwareBox builds.
    return "- Date: " + fields->date + "        - Version: " + fields->version;
}

}  // namespace qirano
