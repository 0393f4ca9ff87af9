#pragma once
// "블랙박스 정보": the memory and hardware check, a modal dialog kept by the
// main window and opened from its "N/H" button. The logic is NandHwCheck.

#include <QDialog>
#include <array>

#include "core/nandhwcheck.h"

class QLabel;
class QLineEdit;

namespace qirano {

class NandHwCheckPopup : public QDialog {
    Q_OBJECT
  public:
    NandHwCheckPopup(DeviceLink& link, MessageBoxes& boxes, Clock& clock,
                     QWidget* parent = nullptr);

    // The screen's DPI as the main window passes it before each opening.
    void SetDpi(int dpi) { dpi_ = dpi; }
    // Fetches and fills the fields; false when the dialog must not open (the
    // messages were shown).
    bool Prepare();
    // Prepare, then the modal run. QDialog::Rejected when it did not open.
    int Run();

    NandHwCheck& Logic() { return logic_; }

    void done(int r) override;

  private:
    void Fill();

    NandHwCheck logic_;
    int dpi_ = 96;
    QLabel* sizeLine_ = nullptr;
    std::array<QLabel*, 6> quality_{};
    std::array<QLineEdit*, 5> hardware_{};
    QLineEdit* clock_ = nullptr;
};

}  // namespace qirano
