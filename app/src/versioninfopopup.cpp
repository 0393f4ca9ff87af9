/*
 * Builds the version dialog around a VersionInfo object. Prepare asks it to open under a wait
 * cursor and copies its viewer and firmware texts into two read-only boxes, and Run executes the
 * dialog only when that worked. The update button creates one FirmwareUpdatePopup per dialog
 * object, and the firmware box is refreshed from that window's logic when it finishes.
 */
#include "src/versioninfopopup.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "src/dialogsupport.h"
#include "src/firmwareupdatepopup.h"

namespace qirano {

namespace {

constexpr QSize kSize{360, 300};

// Makes a plain-text, read-only box 48 pixels high, tagged with the given control id.
QTextEdit* VersionBox(int id) {
    auto* box = new QTextEdit;
    box->setReadOnly(true);
    box->setAcceptRichText(false);
    box->setFixedHeight(48);
    SetControlId(box, id);
    return box;
}

}  // namespace

VersionInfoPopup::VersionInfoPopup(DeviceLink& link, MessageBoxes& boxes,
                                   std::filesystem::path workDir, QWidget* parent)
    : QDialog(parent),
      logic_(link, boxes),
      link_(link),
      boxes_(boxes),
      workDir_(std::move(workDir)) {
    setWindowTitle(QStringLiteral("펌웨어 업데이트"));
    // Modal to the main window only, so the update window it opens takes input.
    setWindowModality(Qt::WindowModal);

    auto* versions = new QGroupBox(QStringLiteral("버젼 정보"));
    auto* versionLayout = new QVBoxLayout(versions);
    viewerBox_ = VersionBox(1240);
    firmwareBox_ = VersionBox(1241);
    versionLayout->addWidget(new QLabel(QStringLiteral("1. 뷰어 버젼")));
    versionLayout->addWidget(viewerBox_);
    versionLayout->addWidget(new QLabel(QStringLiteral("2. 펌웨어 버전")));
    versionLayout->addWidget(firmwareBox_);

    auto* update = new QGroupBox(QStringLiteral("펌웨어 업데이트"));
    auto* updateLayout = new QHBoxLayout(update);
    auto* start = new QPushButton(QStringLiteral("업데이트 시작"));
    SetControlId(start, 1281);
    updateLayout->addWidget(start);
    updateLayout->addStretch(1);

    auto* ok = new QPushButton(QStringLiteral("확인"));
    SetControlId(ok, 1);
    ok->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(versions);
    layout->addWidget(update);
    layout->addWidget(ok, 0, Qt::AlignRight);

    connect(start, &QPushButton::clicked, this, &VersionInfoPopup::StartFirmwareUpdate);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

bool VersionInfoPopup::Prepare() {
    {
        // The inner scope restores the cursor as soon as Open returns; on a nonzero result the
        // boxes stay unfilled.
        WaitCursor wait;
        if (logic_.Open() != 0) return false;
    }
    viewerBox_->setPlainText(QString::fromStdString(logic_.ViewerBox()));
    firmwareBox_->setPlainText(QString::fromStdString(logic_.FirmwareBox()));
    // The box shows the text as typed, line break included.
    setFixedSize(dpi_ == 120 ? sizeHint() : kSize);
    // The size was fixed just above: the layout's hint at 120 DPI, 360 x 300 at any other value.
    PlaceForDpi(this, dpi_, kSize);
    return true;
}

int VersionInfoPopup::Run() {
    if (!Prepare()) return QDialog::Rejected;
    return exec();
}

void VersionInfoPopup::StartFirmwareUpdate() {
    // The flag is never cleared here, so later clicks only set firmwareDialogOpened.
    // firmwareDialog_ is a QPointer and reads null once that window is deleted.
    if (!firmwareDialogCreated_) {
        firmwareDialogCreated_ = true;
        // The window is parented to this dialog's parent rather than to this dialog, so deleting
        // the version dialog does not delete the update window.
        auto* fw = new FirmwareUpdatePopup(link_, boxes_, workDir_, parentWidget());
        firmwareDialog_ = fw;
        // The new version shows once the update window closes after a success.
        connect(fw, &QDialog::finished, this, [this, fw] {
            if (const auto box = VersionInfo::UpdatedFirmwareBox(fw->Logic()))
                firmwareBox_->setPlainText(QString::fromStdString(*box));
        });
        fw->show();
    }
    firmwareDialogOpened = true;
}

}  // namespace qirano
