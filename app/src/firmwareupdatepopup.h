#pragma once
// "펌웨어 업데이트": the modeless firmware and bootloader update window. The
// version dialog creates it with the main window as its owner, so it stays
// open and working after the version dialog has closed; it deletes itself when
// closed, or with its owner. The logic is FirmwareUpdate.

#include <QDialog>
#include <filesystem>

#include "core/firmwareupdate.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qirano {

class FirmwareUpdatePopup : public QDialog {
    Q_OBJECT
  public:
    // workDir holds bl.tmp and fw.tmp; the viewer passes its current directory.
    FirmwareUpdatePopup(DeviceLink& link, MessageBoxes& boxes, std::filesystem::path workDir,
                        QWidget* owner = nullptr);

    FirmwareUpdate& Logic() { return logic_; }
    // "파일 선택": opens the file chooser without blocking; the choice arrives
    // through ChooseFile.
    void OpenFileChooser();
    // The chooser's answer (also the way tests choose a file).
    void ChooseFile(const QString& path);
    // "업데이트 시작".
    void StartUpdate();

  protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void ShowProgress(int n, int rangeMax, const std::string& label);

    FirmwareUpdate logic_;
    QLineEdit* path_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* start_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QFileDialog* chooser_ = nullptr;
    bool running_ = false;
};

}  // namespace qirano
