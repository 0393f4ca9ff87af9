#pragma once
// "블랙박스 환경설정": the camera's everyday settings, the PC clock it sets on
// every save, the storage estimates, the reset to the camera's defaults and
// the advanced settings (SensorHighConfigSet, kept inside it). Created by the
// main window's "환경설정" button for one modal run. The logic is
// SensorConfig.

#include <QDialog>
#include <array>

#include "core/sensorconfig.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace qirano {

class SensorHighConfigSet;
class StorageBar;

class SensorConfigPopup : public QDialog {
    Q_OBJECT
  public:
    SensorConfigPopup(DeviceLink& link, MessageBoxes& boxes, Clock& clock,
                      QWidget* parent = nullptr, SensorConfig::LocalTime localTime = LocalClockNow);
    ~SensorConfigPopup() override;

    void SetDpi(int dpi) { dpi_ = dpi; }
    // Reads the camera and fills the controls; false when the dialog must not
    // open (the messages were shown).
    bool Prepare();
    // Prepare, then the modal run. QDialog::Rejected when it did not open.
    int Run();

    SensorConfig& Logic() { return logic_; }
    SensorHighConfigSet& Advanced() { return *advanced_; }
    StorageBar& Bar() { return *bar_; }

    // The buttons' actions (tests call them as the buttons do).
    void Save();
    void Reset();
    void OpenAdvanced();

    void done(int r) override;

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void Fill();
    void Take();
    void FillCapacity();
    void AdvancedSaved(AdvancedValues& values);
    void EnableDependents();

    SensorConfig logic_;
    SensorHighConfigSet* advanced_ = nullptr;
    int dpi_ = 96;
    QSlider* quality_ = nullptr;
    StorageBar* bar_ = nullptr;
    std::array<QRadioButton*, 2> position_{};
    std::array<QRadioButton*, 2> audio_{};
    QSlider* volume_ = nullptr;
    QLabel* volumeLabel_ = nullptr;
    QSlider* buzzer_ = nullptr;
    QLabel* buzzerLabel_ = nullptr;
    QCheckBox* eventOverwrite_ = nullptr;
    QCheckBox* manualOverwrite_ = nullptr;
    std::array<QRadioButton*, 2> exposure_{};
    std::array<QRadioButton*, 2> highTemp_{};
    std::array<QRadioButton*, 4> sensitivity_{};
    QGroupBox* stepGroup_ = nullptr;
    QSlider* step_ = nullptr;
    QLabel* stepLabel_ = nullptr;
    std::array<QLabel*, 2> stepEnds_{};
    QLineEdit* clockBox_ = nullptr;
    QPushButton* advancedButton_ = nullptr;
};

}  // namespace qirano
