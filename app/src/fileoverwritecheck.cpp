/*
 * Modal four-way question. Ask clears the flags, shows the text and runs exec; each button sets
 * its flag through a member pointer and accepts. reject and closeEvent refuse to end the dialog
 * until an answer has been given, showing a warning through the message boxes instead.
 */
#include "src/fileoverwritecheck.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "qtmessageboxes.h"
#include "src/dialogsupport.h"

namespace qirano {

FileOverwriteCheck::FileOverwriteCheck(MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), boxes_(boxes) {
    setWindowTitle(QString::fromUtf8(QtMessageBoxes::Caption()));
    setModal(true);
    auto* picture = new QLabel;
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(35, 37));
    picture->setFixedSize(35, 37);
    text_ = new QLabel;
    SetControlId(text_, kIdText);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(text_, 1);

    auto* buttons = new QHBoxLayout;
    const struct {
        int id;
        const char* caption;
        // Member pointer to the public flag a button sets, so one loop wires all four buttons.
        bool FileOverwriteCheck::*flag;
    } answers[] = {
        {kIdYes, "예", &FileOverwriteCheck::yes},
        {kIdYesToAll, "모두 예", &FileOverwriteCheck::yesToAll},
        {kIdNo, "아니오", &FileOverwriteCheck::no},
        {kIdNoToAll, "모두 아니오", &FileOverwriteCheck::noToAll},
    };
    for (const auto& a : answers) {
        auto* b = new QPushButton(QString::fromUtf8(a.caption));
        SetControlId(b, a.id);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, flag = a.flag] { Answer(this->*flag); });
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

OverwriteAnswer FileOverwriteCheck::Ask(const std::string& text) {
    // Flags are cleared before each run so an answer from the previous question cannot leak into
    // this one.
    yes = yesToAll = no = noToAll = false;
    answered_ = false;
    text_->setText(QString::fromStdString(text));
    adjustSize();
    exec();
    // yesToAll is checked before yes; with no flag set the answer is No.
    if (yesToAll) return OverwriteAnswer::YesToAll;
    if (yes) return OverwriteAnswer::Yes;
    if (noToAll) return OverwriteAnswer::NoToAll;
    return OverwriteAnswer::No;
}

void FileOverwriteCheck::Answer(bool& flag) {
    flag = true;
    answered_ = true;
    // done accepts directly, without passing through reject, so the answer guard does not stop it.
    done(QDialog::Accepted);
}

void FileOverwriteCheck::reject() {
    // Esc and the close box: only an answer ends the question.
    if (!answered_) {
        // The warning is shown and the modal loop keeps running.
        boxes_.Show(kMsgAnswerRequired);
        return;
    }
    QDialog::reject();
}

void FileOverwriteCheck::closeEvent(QCloseEvent* e) {
    if (!answered_) {
        e->ignore();
        boxes_.Show(kMsgAnswerRequired);
        return;
    }
    QDialog::closeEvent(e);
}

}  // namespace qirano
