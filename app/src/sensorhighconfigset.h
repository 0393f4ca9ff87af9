#pragma once
// "블랙박스 고급환경 설정": brightness, contrast, sharpness and the storage
// partition type. A modal child of the basic settings dialog, which it lives
// in; it has no camera traffic of its own: "설정 값 저장" hands its values to
// the parent (the message 0x870), which asks about a partition change and
// saves them with its own save.

#include <QDialog>
#include <array>
#include <functional>

#include "core/sensorconfig.h"

class QLabel;
class QRadioButton;
class QSlider;

namespace qirano {

class StorageBar;

class SensorHighConfigSet : public QDialog {
    Q_OBJECT
  public:
    // `save` is the parent's handler of the dialog's save: it takes the
    // values and may put the partition radio back in them.
    using SaveHandler = std::function<void(AdvancedValues&)>;
    SensorHighConfigSet(SaveHandler save, QWidget* parent = nullptr);

    void SetDpi(int dpi) { dpi_ = dpi; }
    // Shows `values` on the controls (before each opening).
    void Load(const AdvancedValues& values);
    // The controls' values.
    AdvancedValues Values() const;
    // "설정 값 저장".
    void Save();
    // The parent's service after a declined partition change.
    void SetPartition(int partitionIndex);
    // Load, then the modal run.
    int Run(const AdvancedValues& values);

  private:
    void SliderReleased(int which);

    SaveHandler save_;
    int dpi_ = 96;
    AdvancedValues loaded_;
    std::array<QSlider*, 3> sliders_{};
    std::array<QLabel*, 3> labels_{};
    std::array<QRadioButton*, 2> codec_{};
    std::array<QRadioButton*, 3> partitions_{};
    std::array<StorageBar*, 3> bars_{};
};

}  // namespace qirano
