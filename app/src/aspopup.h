#pragma once
// "A/S-자가진단": the service self-diagnosis, a modal dialog opened from the
// main window's "A/S" button for one check. The logic is AsDiagnosis.

#include <QDialog>
#include <memory>
#include <optional>

#include "core/asdiagnosis.h"
#include "src/dialogsupport.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qirano {

class AsPopup : public QDialog {
    Q_OBJECT
  public:
    // The working folder of a check is made under the system's temporary folder.
    AsPopup(DeviceLink& link, MessageBoxes& boxes, Clock& clock, QWidget* parent = nullptr);
    ~AsPopup() override;

    void SetDpi(int dpi) { dpi_ = dpi; }
    // The modal run.
    int Run();

    AsDiagnosis& Logic() { return logic_; }

    // "점검시작", "파일 저장", "닫기" and "로그파일파싱", as their buttons run them.
    void StartCheck();
    void SaveReport();
    void CloseFromButton();
    void SplitLogFile();

    // The close box and Escape.
    void reject() override;

  private:
    void Refresh();
    void RefreshBar();
    void TakeInputs();

    std::unique_ptr<WindowThreadBoxes> boxes_;
    AsDiagnosis logic_;
    int dpi_ = 96;
    std::optional<WaitCursor> wait_;
    QLineEdit* name_ = nullptr;
    QLineEdit* product_ = nullptr;
    QLineEdit* barcode_ = nullptr;
    QPlainTextEdit* symptoms_ = nullptr;
    QPushButton* start_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace qirano
