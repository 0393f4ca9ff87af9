#pragma once
// The three-coloured bar of the storage areas (continuous, event, manual)
// that the settings dialogs draw under the quality slider and beside each
// partition type, and the column captions with their colour marks.

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>

namespace qirano {

// Continuous (blue), event (red), manual (green), and the text on them.
inline const std::array<QColor, 3> kStorageColours = {QColor(19, 19, 233), QColor(244, 15, 21),
                                                      QColor(25, 221, 34)};
inline const QColor kStorageText(241, 241, 248);

class StorageBar : public QWidget {
    Q_OBJECT
  public:
    explicit StorageBar(QWidget* parent = nullptr);

    // The continuous segment's share of the width; event and manual halve the rest.
    void SetShare(double continuousShare);
    // The texts written on the three segments (empty: none).
    void SetTexts(const QString& continuous, const QString& event, const QString& manual);
    const std::array<QString, 3>& Texts() const { return texts_; }
    // The segments' rectangles in the widget, left to right.
    std::array<QRect, 3> Segments() const;
    // Where each text is written, on its segment's colour (null: no text).
    std::array<QRect, 3> TextBoxes() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    double share_ = 0.90234375;
    std::array<QString, 3> texts_;
};

// "상시영역", "이벤트영역", "수동영역", each behind a short mark of its colour.
QWidget* StorageCaptions(QWidget* parent = nullptr);

}  // namespace qirano
