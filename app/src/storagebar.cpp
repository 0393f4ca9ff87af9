/*
 * Paints a bar split into three coloured segments: continuous takes share_ of the width, and event
 * and manual halve the rest. Segments computes the split, TextBoxes places the texts on it from
 * right to left, and paintEvent fills the segments first and then each text's box, so a box wider
 * than its segment covers its left neighbour in its own colour. StorageCaptions builds the
 * matching legend row.
 */
#include "src/storagebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace qirano {

namespace {

QFont BarFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.2);
    return f;
}

constexpr const char* kCaptions[3] = {"상시영역", "이벤트영역", "수동영역"};

class ColourMark : public QWidget {
  public:
    explicit ColourMark(const QColor& colour) : colour_(colour) { setFixedSize(12, 4); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), colour_);
    }

  private:
    QColor colour_;
};

}  // namespace

StorageBar::StorageBar(QWidget* parent) : QWidget(parent) {
    setFont(BarFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Out-of-range shares are clamped, so 1.5 gives a full-width continuous segment and the other two
// get zero width.
void StorageBar::SetShare(double continuousShare) {
    share_ = std::clamp(continuousShare, 0.0, 1.0);
    update();
}

void StorageBar::SetTexts(const QString& continuous, const QString& event, const QString& manual) {
    texts_ = {continuous, event, manual};
    update();
}

std::array<QRect, 3> StorageBar::Segments() const {
    const int w = width();
    // Truncation toward zero: at width 240 and share 0.9, first is 216 and second is 216 + 12 =
    // 228, giving widths 216, 12 and 12. An odd remainder goes to the manual segment.
    const int first = static_cast<int>(w * share_);
    const int second = first + (w - first) / 2;
    return {QRect(0, 0, first, height()), QRect(first, 0, second - first, height()),
            QRect(second, 0, w - second, height())};
}

QSize StorageBar::sizeHint() const {
    return {240, fontMetrics().height() + 6};
}

std::array<QRect, 3> StorageBar::TextBoxes() const {
    const auto segments = Segments();
    std::array<QRect, 3> boxes;
    int rightEnd = width();
    // Right to left: a text wider than its segment keeps its colour around it
    // and leans left over its neighbour, so every count stays readable.
    for (int i = 2; i >= 0; --i) {
        if (texts_[i].isEmpty()) continue;
        const int w = fontMetrics().horizontalAdvance(texts_[i]) + 6;
        if (w <= segments[i].width()) {
            boxes[i] = QRect(segments[i].center().x() - w / 2, 0, w, height());
        } else {
            // right() is the segment's last pixel, so +1 is its end. With manual at 228..239 and a
            // 30-pixel text, the box runs 210..239, and rightEnd 210 then caps the event text's
            // box.
            const int right = std::min(rightEnd, segments[i].right() + 1);
            boxes[i] = QRect(std::max(0, right - w), 0, w, height());
        }
        rightEnd = boxes[i].left();
    }
    return boxes;
}

void StorageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto segments = Segments();
    for (int i = 0; i < 3; ++i)
        p.fillRect(segments[i], kStorageColours[i]);
    const auto boxes = TextBoxes();
    p.setPen(kStorageText);
    for (int i = 0; i < 3; ++i) {
        if (boxes[i].isNull()) continue;
        p.fillRect(boxes[i], kStorageColours[i]);
        p.drawText(boxes[i], Qt::AlignCenter, texts_[i]);
    }
}

QWidget* StorageCaptions(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        layout->addWidget(new ColourMark(kStorageColours[i]), 0, Qt::AlignVCenter);
        auto* caption = new QLabel(QString::fromUtf8(kCaptions[i]));
        caption->setFont(BarFont());
        layout->addWidget(caption);
        layout->addSpacing(8);
    }
    layout->addStretch(1);
    return row;
}

}  // namespace qirano
