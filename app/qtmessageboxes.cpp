/*
 * Shows one modal QMessageBox for the viewer's neutral button and icon choices and maps the
 * pressed button back to MsgAnswer. Yes is the default for YesNo and Ok otherwise; Escape means
 * Cancel for OkCancel and No for YesNo.
 */
#include "qtmessageboxes.h"

#include <QMessageBox>

namespace qirano {

MsgAnswer QtMessageBoxes::Show(const std::string& text, MsgButtons buttons, MsgIcon icon) {
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
        case MsgIcon::None:
            break;
        case MsgIcon::Information:
            qicon = QMessageBox::Information;
            break;
        case MsgIcon::Question:
            qicon = QMessageBox::Question;
            break;
        case MsgIcon::Exclamation:
            // There is no Qt icon named Exclamation, so it shows as Warning.
            qicon = QMessageBox::Warning;
            break;
    }
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    QMessageBox::StandardButton def = QMessageBox::Ok;
    switch (buttons) {
        case MsgButtons::Ok:
            break;
        case MsgButtons::OkCancel:
            set = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MsgButtons::YesNo:
            set = QMessageBox::Yes | QMessageBox::No;
            def = QMessageBox::Yes;
            break;
    }
    QMessageBox box(qicon, QString::fromUtf8(Caption()), QString::fromStdString(text), set,
                    parent_.data());
    box.setDefaultButton(def);
    if (buttons == MsgButtons::OkCancel) box.setEscapeButton(QMessageBox::Cancel);
    if (buttons == MsgButtons::YesNo) box.setEscapeButton(QMessageBox::No);
    // Closing the box with Escape or the title bar counts as the negative answer.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MsgAnswer::Ok;
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        case QMessageBox::Cancel:
            return MsgAnswer::Cancel;
        default:
            break;
    }
    // Any other result of exec is settled by ClosedAnswer for the button set in use.
    return ClosedAnswer(buttons);
}

}  // namespace qirano
