/*
 * Creates and runs the acceleration graph window: an AccelGraph fills the LineChart's model, and
 * the chart then redraws whole (Changed) after new data, or only its cursor (CursorMoved) after a
 * position change. Follow is the usual entry point: it reloads the data when asked to, or when
 * AccelGraph reports that the length has arrived, and then moves the cursor. Closing marks the
 * window hidden and sends UM_GAUGE_CLOSED to the owner, if the owner still exists.
 */
#include "src/gsensorview.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>

#include "viewerevents.h"

namespace qirano {

AccelGraphView::AccelGraphView(QObject* owner, std::vector<SensorSample> samples, int lengthSeconds,
                               int currentSecond)
    : QWidget(nullptr, Qt::Window), owner_(owner), chart_(new LineChart(this)) {
    setWindowTitle(QString::fromUtf8(kGraphTitle));
    // The icon is borrowed only when the owner is a widget.
    if (auto* w = qobject_cast<QWidget*>(owner)) setWindowIcon(w->windowIcon());
    // Shown beside the main window without taking the keyboard from it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the chart covers the whole window
    graph_.Create(chart_->model(), std::move(samples), lengthSeconds, currentSecond);
    chart_->Changed();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1280 by 1024 desk at the origin is assumed; AccelGraphPlace
    // gives the offset on that desk, and the size is always kGraphWidth by kGraphHeight.
    const QRect desk = screen ? screen->geometry() : QRect(0, 0, 1280, 1024);
    const ChartPixel at = AccelGraphPlace(desk.width(), desk.height());
    setGeometry(desk.x() + at.x, desk.y() + at.y, kGraphWidth, kGraphHeight);
    chart_->setGeometry(rect());
}

void AccelGraphView::SetData(std::vector<SensorSample> samples, int lengthSeconds) {
    graph_.SetData(std::move(samples), lengthSeconds);
}

void AccelGraphView::Reload() {
    graph_.Reload(chart_->model());
    chart_->Changed();
}

void AccelGraphView::SetPosition(int second) {
    graph_.SetPosition(chart_->model(), second);
    chart_->CursorMoved();
}

void AccelGraphView::Show(int state) {
    if (state == showState_) return;
    // Show toggles rather than sets: any state that differs from showState_ flips it. For example,
    // Show(3) while the window is hidden shows it.
    showState_ = showState_ == kHidden ? kShown : kHidden;
    setVisible(showState_ == kShown);
}

void AccelGraphView::Follow(const EnginePort& engine, bool full) {
    if (full || graph_.LengthArrived(engine.lengthWholeSeconds())) {
        SetData(engine.SensorSamples(), engine.lengthWholeSeconds());
        Reload();
    }
    SetPosition(engine.currentSecond());
}

void AccelGraphView::closeEvent(QCloseEvent* e) {
    // The main window deletes the view when it hears of the closing.
    showState_ = kHidden;
    e->accept();
    if (owner_) {
        WindowMessage closed(UM_GAUGE_CLOSED);
        // sendEvent delivers at once, inside this closeEvent; because owner_ is a QPointer, a
        // destroyed owner is skipped.
        QCoreApplication::sendEvent(owner_, &closed);
    }
}

void AccelGraphView::resizeEvent(QResizeEvent* e) {
    chart_->setGeometry(QRect(QPoint(0, 0), e->size()));
}

void AccelGraphView::wheelEvent(QWheelEvent* e) {
    // Turns are handed to the chart as they come, without the collecting of partial notches that
    // the chart's own wheelEvent does.
    chart_->OnMouseWheel(e->angleDelta().y(), e->globalPosition().toPoint());
    QWidget::wheelEvent(e);
}

}  // namespace qirano
