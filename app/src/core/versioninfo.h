#pragma once
// Version information: the logic under VersionInfoPopup. Reads the camera's
// version text once when the dialog opens and prepares the two boxes.
// (The layering of dialog logic is described in firmwareupdate.h.)

#include <optional>
#include <string>

#include "common/messagebox.h"
#include "device/devicelink.h"

namespace qirano {

class FirmwareUpdate;

inline constexpr const char* kViewerVersion = "01.04.04";
inline constexpr const char* kViewerDate = "Oct 12 2011";
inline constexpr const char* kMsgNoFirmwareVersion =
    "오류: 블랙박스 펌웨어 정보를 가져오지 못하였습니니다.";

class VersionInfo {
  public:
    VersionInfo(DeviceLink& link, MessageBoxes& boxes);

    // Opening: 0 opens the dialog, -1 (no camera) does not.
    int Open();

    // Box 1240 and box 1241.
    std::string ViewerBox() const;
    std::string FirmwareBox() const;

    // Box 1241 after an update: the image's date and version once the update
    // dialog reports both closed and updated; none otherwise.
    static std::optional<std::string> UpdatedFirmwareBox(const FirmwareUpdate& fw);

    bool hasFirmwareVersion = false;
    std::string firmwareVersion;  // 5 characters
    std::string firmwareDate;     // 11 characters

  private:
    DeviceLink& link_;
    MessageBoxes& boxes_;
};

}  // namespace qirano
