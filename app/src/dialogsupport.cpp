/*
 * Qt side of the dialog helpers: controls named by id, a guard for the override cursor, placement
 * by DPI, a wait on a worker thread that keeps a local event loop spinning, and message boxes
 * carried over to a window's thread.
 */
#include "src/dialogsupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <thread>

namespace qirano {

void SetControlId(QWidget* w, int id) {
    w->setObjectName(ControlName(id));
    w->setProperty("controlId", id);
}

QString ControlName(int id) {
    return QStringLiteral("id%1").arg(id);
}

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

void PlaceForDpi(QWidget* dialog, int dpi, QSize size96) {
    // At 120 DPI the layout's own size is kept; otherwise the dialog takes size96, centred on its
    // screen or the primary screen, and with no screen it keeps size96 where it stood.
    if (dpi == 120) {
        dialog->adjustSize();
        return;
    }
    dialog->resize(size96);
    QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desk = screen->availableGeometry();
    dialog->move(desk.center() - QPoint(size96.width() / 2, size96.height() / 2));
}

void RunWithoutFreezing(const std::function<void()>& f) {
    QEventLoop loop;
    std::thread worker([&] {
        f();
        // The quit is queued onto the loop, so if f returns before exec starts, the posted quit
        // still ends exec as soon as it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

MsgAnswer WindowThreadBoxes::Show(const std::string& text, MsgButtons buttons, MsgIcon icon) {
    QObject* window = window_.data();
    if (window == nullptr) return ClosedAnswer(buttons);
    if (QThread::currentThread() == window->thread())
        return closing_ ? ClosedAnswer(buttons) : inner_.Show(text, buttons, icon);
    MsgAnswer answer = ClosedAnswer(buttons);
    // BlockingQueuedConnection holds the worker until the window thread has run the lambda, so
    // answer can be captured by reference and closing_ is read only on the window thread.
    QMetaObject::invokeMethod(
        window,
        [&] {
            if (!closing_) answer = inner_.Show(text, buttons, icon);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace qirano
