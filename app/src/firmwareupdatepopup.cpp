/*
 * Builds the firmware update window and drives one FirmwareUpdate run from it. The file chooser
 * opens without blocking and hands its answer to ChooseFile, which gives the path to the logic.
 * StartUpdate then runs the logic to its end in one call; progress comes back through
 * ShowProgress, and the logic's blocking calls go through RunWithoutFreezing. While a run lasts,
 * running_ makes the window ignore its own close and, through an application-wide event filter,
 * the close of any widget that is not a dialog. A Close outcome ends the window with accept or
 * reject, depending on whether the logic was marked closed.
 */
#include "src/firmwareupdatepopup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/dialogsupport.h"

namespace qirano {

FirmwareUpdatePopup::FirmwareUpdatePopup(DeviceLink& link, MessageBoxes& boxes,
                                         std::filesystem::path workDir, QWidget* owner)
    : QDialog(nullptr), logic_(link, boxes, std::move(workDir)) {
    setWindowTitle(QStringLiteral("펌웨어 업데이트"));
    // Closing deletes the window, so no pointer to it may be used after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // A top-level window of its own: a window-modal version dialog over the
    // main window does not block it. The owner still ends it.
    if (owner) connect(owner, &QObject::destroyed, this, [this] { delete this; });

    choose_ = new QPushButton(QStringLiteral("파일 선택"));
    SetControlId(choose_, 1282);
    path_ = new QLineEdit;
    path_->setReadOnly(true);
    SetControlId(path_, 1283);
    start_ = new QPushButton(QStringLiteral("업데이트 시작"));
    SetControlId(start_, 1241);

    auto* progressBox = new QGroupBox(QStringLiteral("[업데이트 진행률:          ]"));
    auto* progressLayout = new QHBoxLayout(progressBox);
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    // A range of 0 to 1 at 0 shows an empty bar until the first report; a 0 to 0 range would show
    // a busy bar.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    SetControlId(bar_, 1286);
    percent_ = new QLabel;
    percent_->setMinimumWidth(48);
    SetControlId(percent_, 1289);
    progressLayout->addWidget(bar_, 1);
    progressLayout->addWidget(percent_);

    auto* ok = new QPushButton(QStringLiteral("확인"));
    SetControlId(ok, 1);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    SetControlId(close, 2);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(path_, 1);
    fileRow->addWidget(choose_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(progressBox);
    layout->addLayout(buttons);
    resize(420, sizeHint().height());

    connect(choose_, &QPushButton::clicked, this, &FirmwareUpdatePopup::OpenFileChooser);
    connect(start_, &QPushButton::clicked, this, &FirmwareUpdatePopup::StartUpdate);
    // "확인" marks the logic closed before accepting, as a close through closeEvent does.
    connect(ok, &QPushButton::clicked, this, [this] {
        logic_.MarkClosed();
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    logic_.SetProgress([this](int n, int rangeMax, const std::string& label) {
        ShowProgress(n, rangeMax, label);
    });
    logic_.SetBlockingCall([](const std::function<void()>& f) { RunWithoutFreezing(f); });
}

void FirmwareUpdatePopup::OpenFileChooser() {
    // The previous choice is cleared before the chooser opens, so a cancelled chooser leaves no
    // file selected.
    logic_.ClearSelection();
    path_->clear();
    // The chooser is made once and kept as a child. Later clicks reopen the same one, and its
    // fileSelected connection is made only once, so one choice calls ChooseFile once.
    if (!chooser_) {
        chooser_ = new QFileDialog(this, QStringLiteral("파일 선택"));
        chooser_->setFileMode(QFileDialog::ExistingFile);
        chooser_->setNameFilter(QStringLiteral("*.bin (*.bin)"));
        chooser_->setOption(QFileDialog::DontUseNativeDialog);
        connect(chooser_, &QFileDialog::fileSelected, this, &FirmwareUpdatePopup::ChooseFile);
    }
    chooser_->open();
}

void FirmwareUpdatePopup::ChooseFile(const QString& path) {
    logic_.Select(std::filesystem::path(path.toStdString()));
    path_->setText(path);
}

void FirmwareUpdatePopup::StartUpdate() {
    // A second call while running is refused; the disabled buttons alone do not stop a direct
    // call.
    if (running_) return;
    running_ = true;
    choose_->setEnabled(false);
    start_->setEnabled(false);
    // Windows keep painting during the update; the main window may not close
    // meanwhile, as it would end this one in the middle of the image.
    qApp->installEventFilter(this);
    FirmwareUpdate::Outcome outcome;
    {
        // The wait cursor is scoped to the run, so it is gone before the window is accepted or
        // rejected below.
        WaitCursor wait;
        outcome = logic_.Run();
    }
    // The filter is removed and the buttons are enabled again whatever the outcome.
    qApp->removeEventFilter(this);
    running_ = false;
    choose_->setEnabled(true);
    start_->setEnabled(true);
    // Only a Close outcome ends the window: accept if the logic was marked closed, reject
    // otherwise. Any other outcome leaves it open for another try.
    if (outcome == FirmwareUpdate::Outcome::Close) {
        if (logic_.closed)
            accept();
        else
            reject();
    }
}

void FirmwareUpdatePopup::ShowProgress(int n, int rangeMax, const std::string& label) {
    // rangeMax is raised to at least 1 so the bar never gets a 0 to 0 range, and n is capped at
    // that maximum; for example, n 7 with rangeMax 5 shows a full bar.
    bar_->setRange(0, std::max(rangeMax, 1));
    bar_->setValue(std::min(n, std::max(rangeMax, 1)));
    percent_->setText(QString::fromStdString(label));
    // Keep the window painted between pieces; input waits until the end so no
    // other camera exchange can start in the middle of the image.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool FirmwareUpdatePopup::eventFilter(QObject* watched, QEvent* e) {
    // Dialogs (the message boxes of the update among them) close as usual.
    if (running_ && e->type() == QEvent::Close && watched->isWidgetType() &&
        !qobject_cast<QDialog*>(watched)) {
        // The close is refused and consumed, so it does not reach the widget.
        e->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void FirmwareUpdatePopup::closeEvent(QCloseEvent* e) {
    // A close from the title bar is refused while running; otherwise the logic is marked closed
    // before the default handling.
    if (running_) {
        e->ignore();
        return;
    }
    logic_.MarkClosed();
    QDialog::closeEvent(e);
}

}  // namespace qirano
