#pragma once
// Version information ("펌웨어 업데이트" with the group "버젼 정보"): a modal
// dialog from the main window's "Info" button. Shows the viewer's and the
// camera's versions and opens the firmware update window, at most once per
// opening. The logic is VersionInfo.

#include <QDialog>
#include <QPointer>
#include <filesystem>

#include "core/versioninfo.h"
#include "src/firmwareupdatepopup.h"

class QTextEdit;

namespace qirano {

class VersionInfoPopup : public QDialog {
    Q_OBJECT
  public:
    // The parent (the main window) owns the firmware update window, so that
    // window outlives this dialog; workDir holds its temporary files.
    VersionInfoPopup(DeviceLink& link, MessageBoxes& boxes, std::filesystem::path workDir,
                     QWidget* parent = nullptr);

    void SetDpi(int dpi) { dpi_ = dpi; }
    // Reads the camera's version; false when the dialog must not open.
    bool Prepare();
    int Run();

    // "업데이트 시작".
    void StartFirmwareUpdate();

    VersionInfo& Logic() { return logic_; }
    FirmwareUpdatePopup* FirmwareDialog() const { return firmwareDialog_; }
    bool firmwareDialogOpened = false;

  private:
    VersionInfo logic_;
    DeviceLink& link_;
    MessageBoxes& boxes_;
    std::filesystem::path workDir_;
    int dpi_ = 96;
    bool firmwareDialogCreated_ = false;
    QPointer<FirmwareUpdatePopup> firmwareDialog_;
    QTextEdit* viewerBox_ = nullptr;
    QTextEdit* firmwareBox_ = nullptr;
};

}  // namespace qirano
