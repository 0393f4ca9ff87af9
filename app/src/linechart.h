#pragma once
// LineChart: series as polylines over a grid, with captions, labels, a legend
// and a vertical cursor, on black. The wheel zooms about the pointer, a drag
// with the left button moves the zoomed picture.
//
// The picture without the cursor is kept and drawn again only when the data,
// the size or the view changes; moving the cursor repaints the two strips it
// leaves and enters, each as the kept picture with the cursor over it.

#include <QImage>
#include <QWidget>

#include "core/linechartmodel.h"
#include "src/linechartpaint.h"

namespace qirano {

class LineChart : public QWidget {
    Q_OBJECT
  public:
    explicit LineChart(QWidget* parent = nullptr);

    // Data, ranges, steps, captions and the cursor; after changing them call
    // Changed(), or CursorMoved() when only the cursor changed.
    LineChartModel& model() { return model_; }
    const LineChartModel& model() const { return model_; }
    void Changed();
    void CursorMoved();

    void SetCursor(float x);
    void SetCursorColor(uint32_t colour);
    void SetCursorWidth(int pixels);
    // A wheel turn (120 a notch) at a point on the screen; a parent passes
    // on the turns it receives.
    void OnMouseWheel(int delta, QPoint globalPos);

    // The kept picture without the cursor (drawn first if due).
    const QImage& Picture();
    // How often the kept picture was drawn (tests, benchmarks).
    int pictureDraws() const { return pictureDraws_; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    QRect CursorArea() const;

    LineChartModel model_;
    ChartFonts fonts_;
    QImage picture_;
    uint64_t pictureRevision_ = 0;
    qreal pictureRatio_ = 0;
    int pictureDraws_ = 0;
    // The cursor as last asked to be shown: its area and colour.
    QRect shownCursorArea_;
    uint32_t shownCursorColour_ = 0;
    int wheelRest_ = 0;  // turns smaller than a notch (touchpads) add up
};

}  // namespace qirano
