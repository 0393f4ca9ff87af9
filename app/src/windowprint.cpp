/*
 * Prints the main window on one landscape page. PrintWindow grabs the window before the print
 * dialog opens, then hands the grab and the chosen printer to PrintWindowPicture, which draws it
 * over the page.
 */
#include "src/windowprint.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

namespace qirano {

namespace {
constexpr int kWindowWidth = 1020;
constexpr int kWindowHeight = 698;
}  // namespace

QPixmap GrabWindow(QWidget* window) {
    return window != nullptr ? window->grab() : QPixmap();
}

bool PrintWindowPicture(const QPixmap& picture, QPrinter& printer) {
    if (picture.isNull()) return false;
    // Saved so that the landscape forced for this page does not change the printer's orientation
    // for later use.
    const QPageLayout::Orientation chosen = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("TAV"));
    bool ok = false;
    {
        QPainter painter;
        if (painter.begin(&printer)) {
            // Device pixels of the grab: a high-DPI screen grabs more pixels
            // per window pixel.
            const qreal ratio = picture.devicePixelRatio();
            // At a ratio of 2 the source is 2040 x 1396. The intersection keeps it inside a
            // smaller picture, and drawPixmap scales it to fill the page.
            const QRect source(0, 0, qRound(kWindowWidth * ratio), qRound(kWindowHeight * ratio));
            const QRect page(0, 0, printer.width(), printer.height());
            painter.drawPixmap(page, picture,
                               source.intersected(QRect(QPoint(0, 0), picture.size())));
            ok = painter.end();
        }
    }
    printer.setPageOrientation(chosen);
    return ok;
}

int PrintWindow(QWidget* window) {
    const QPixmap picture = GrabWindow(window);
    if (picture.isNull()) return -1;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, window);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() != QDialog::Accepted) return 1;
    return PrintWindowPicture(picture, printer) ? 0 : -1;
}

}  // namespace qirano
