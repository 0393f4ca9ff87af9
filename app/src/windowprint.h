#pragma once
// The main window's print button (1003): the window as shown, on one
// landscape page, through the system print dialog; the document is "TAV".

#include <QPixmap>

class QPrinter;
class QWidget;

namespace qirano {

// Grabs the window, then shows the print dialog (no page range, selection or
// print-to-file choices). Returns 0 printed, 1 cancelled, -1 failure.
int PrintWindow(QWidget* window);

// The window's picture as it is shown now.
QPixmap GrabWindow(QWidget* window);

// Prints the top-left 1020 x 698 pixels of `picture` stretched over the
// whole printable area of one landscape page of `printer`, as document
// "TAV". The printer's orientation is restored afterwards. False when the
// printer cannot start.
bool PrintWindowPicture(const QPixmap& picture, QPrinter& printer);

}  // namespace qirano
