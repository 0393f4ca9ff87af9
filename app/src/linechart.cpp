/*
 * Draws a LineChartModel as a widget and keeps the picture without the cursor in picture_. That
 * picture is drawn again only when the model's revision or the device pixel ratio changes, or when
 * none exists yet. Each paint copies the needed part of the kept picture and draws the cursor over
 * it. Changed repaints everything and CursorMoved only the old and new cursor areas; both record
 * the area and colour now shown, so the next move knows what to clear. Wheel and left-button drags
 * go to the model, and a repaint follows only when its revision changed.
 */
#include "src/linechart.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>

namespace qirano {

LineChart::LineChart(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted from the kept picture: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    // The model starts at the widget's first size; resizeEvent keeps the two in step after that.
    model_.Resize(width(), height());
}

void LineChart::Changed() {
    update();
    shownCursorArea_ = CursorArea();
    shownCursorColour_ = model_.cursorColour();
}

QRect LineChart::CursorArea() const {
    auto c = model_.Cursor();
    if (!c) return {};
    // The area is the line's bounding box grown by width + 1 on every side and clipped to the
    // widget. For example, a cursor of width 2 from (50, 200) to (50, 20) gives x 47 to 53 and y
    // 17 to 203 before clipping.
    const int pad = c->width + 1;
    QRect r(QPoint(std::min(c->line.a.x, c->line.b.x), std::min(c->line.a.y, c->line.b.y)),
            QPoint(std::max(c->line.a.x, c->line.b.x), std::max(c->line.a.y, c->line.b.y)));
    return r.adjusted(-pad, -pad, pad, pad) & rect();
}

void LineChart::CursorMoved() {
    // Only the strips the cursor leaves and enters are painted again.
    const QRect now = CursorArea();
    // An unchanged area and colour need no repaint.
    if (now == shownCursorArea_ && model_.cursorColour() == shownCursorColour_) return;
    // The old area is repainted too, so the picture covers the place the cursor left.
    update(shownCursorArea_);
    update(now);
    shownCursorArea_ = now;
    shownCursorColour_ = model_.cursorColour();
}

void LineChart::SetCursor(float x) {
    model_.SetCursor(x);
    CursorMoved();
}

void LineChart::SetCursorColor(uint32_t colour) {
    model_.SetCursorColor(colour);
    CursorMoved();
}

void LineChart::SetCursorWidth(int pixels) {
    model_.SetCursorWidth(pixels);
    CursorMoved();
}

void LineChart::OnMouseWheel(int delta, QPoint globalPos) {
    const QPoint m = mapFromGlobal(globalPos);
    const uint64_t before = model_.revision();
    model_.Wheel(delta, {m.x(), m.y()});
    // The model's revision tells whether the turn changed the view; a turn with no effect causes
    // no repaint.
    if (model_.revision() != before) Changed();
}

const QImage& LineChart::Picture() {
    const qreal ratio = devicePixelRatioF();
    if (pictureRevision_ != model_.revision() || pictureRatio_ != ratio || picture_.isNull()) {
        // The size is in device pixels; for example, 400 by 300 at ratio 1.5 gives 600 by 450. A
        // new image is at least 1 by 1, so a zero-sized widget still gets one.
        const QSize size = this->size() * ratio;
        if (picture_.size() != size)
            picture_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        picture_.setDevicePixelRatio(ratio);
        QPainter p(&picture_);
        PaintChartPicture(p, model_.LayoutPicture(fonts_), fonts_);
        pictureRevision_ = model_.revision();
        pictureRatio_ = ratio;
        ++pictureDraws_;
    }
    return picture_;
}

void LineChart::paintEvent(QPaintEvent* e) {
    const QImage& picture = Picture();
    QPainter p(this);
    const QRect r = e->rect();
    const qreal ratio = picture.devicePixelRatio();
    // The dirty rectangle is in logical pixels, so the source is scaled by the ratio to copy the
    // matching device pixels.
    p.drawImage(r, picture,
                QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    if (auto c = model_.Cursor()) PaintChartCursor(p, *c);
}

void LineChart::resizeEvent(QResizeEvent* e) {
    model_.Resize(e->size().width(), e->size().height());
    Changed();
}

void LineChart::wheelEvent(QWheelEvent* e) {
    // A notch is 120; smaller turns add up until they make one.
    wheelRest_ += e->angleDelta().y();
    // Integer division keeps whole notches only: three turns of 50 make 150, one notch of 120 is
    // passed on and 30 stays for later. A total of -50 gives 0 and is kept as it is.
    const int whole = wheelRest_ / 120 * 120;
    wheelRest_ -= whole;
    if (whole != 0) OnMouseWheel(whole, e->globalPosition().toPoint());
    e->accept();
}

void LineChart::mousePressEvent(QMouseEvent* e) {
    // Only the left button starts a drag; other buttons get the default handling.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    model_.Press({p.x(), p.y()});  // the widget holds the mouse until release
}

void LineChart::mouseMoveEvent(QMouseEvent* e) {
    // Moves count only while the left button is held and the model reports a drag.
    if (!(e->buttons() & Qt::LeftButton) || !model_.dragging()) return;
    const QPoint p = e->position().toPoint();
    const uint64_t before = model_.revision();
    model_.DragTo({p.x(), p.y()});
    if (model_.revision() != before) Changed();
}

void LineChart::mouseReleaseEvent(QMouseEvent* e) {
    // Any left release ends the model's drag, even one that did not start over the widget.
    if (e->button() == Qt::LeftButton) model_.Release();
    QWidget::mouseReleaseEvent(e);
}

}  // namespace qirano
