#pragma once
// "주차녹화 환경설정": the parking-mode settings, opened by the main window's
// "주차모드 설정" button for one modal run. The logic is ParkingConfig.

#include <QDialog>
#include <array>

#include "core/parkingconfig.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QToolButton;

namespace qirano {

class ParkingMode : public QDialog {
    Q_OBJECT
  public:
    ParkingMode(DeviceLink& link, MessageBoxes& boxes, QWidget* parent = nullptr);

    void SetDpi(int dpi) { dpi_ = dpi; }
    // Reads the camera and fills the controls; false when the dialog must not
    // open (the messages were shown).
    bool Prepare();
    // Prepare, then the modal run. QDialog::Rejected when it did not open.
    int Run();

    ParkingConfig& Logic() { return logic_; }

    // The buttons' actions.
    void Save();
    void Reset();

  private:
    void Fill();
    void Take();
    void FillVolt(int box);
    void CommitTyped();

    ParkingConfig logic_;
    int dpi_ = 96;
    std::array<QRadioButton*, 2> autoSwitch_{};
    std::array<QRadioButton*, 2> quality_{};
    QCheckBox* shock_ = nullptr;
    QCheckBox* motion_ = nullptr;
    QSlider* shockSlider_ = nullptr;
    QSlider* motionSlider_ = nullptr;
    QLabel* shockLabel_ = nullptr;
    QLabel* motionLabel_ = nullptr;
    std::array<QCheckBox*, 16> cells_{};
    std::array<QRadioButton*, 2> vehicle_{};
    std::array<QLineEdit*, 4> volts_{};
    std::array<std::array<QToolButton*, 2>, 4> updown_{};
    std::array<QLabel*, 4> voltCaptions_{};
};

}  // namespace qirano
