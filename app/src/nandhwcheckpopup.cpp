/*
 * Shows the black box's memory and hardware information from NandHwCheck in a modal dialog. The
 * constructor lays out labels and read-only fields, tagging them with control ids from the
 * kQualityLines and kHardwareLines tables. Prepare opens the logic under a wait cursor, copies its
 * View into the fields and places the dialog for the DPI. While the dialog is open, the logic's
 * clock callback refreshes the clock field, and done closes the logic however the dialog ends.
 */
#include "src/nandhwcheckpopup.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/dialogsupport.h"

namespace qirano {

namespace {

// This is the size at 96 DPI, handed to PlaceForDpi together with dpi_.
constexpr QSize kSize96{368, 475};

QLineEdit* ReadOnlyField(int id) {
    auto* e = new QLineEdit;
    e->setReadOnly(true);
    SetControlId(e, id);
    return e;
}

}  // namespace

NandHwCheckPopup::NandHwCheckPopup(DeviceLink& link, MessageBoxes& boxes, Clock& clock,
                                   QWidget* parent)
    : QDialog(parent), logic_(link, boxes, clock) {
    setWindowTitle(QStringLiteral("블랙박스 정보"));

    auto* memory =
        new QGroupBox(QStringLiteral("1. 메모리 Full로 사용 후 덮어쓰기까지 걸리는 시간"));
    auto* memoryLayout = new QVBoxLayout(memory);
    sizeLine_ = new QLabel;
    SetControlId(sizeLine_, 1509);
    memoryLayout->addWidget(sizeLine_);
    auto* qualities = new QGroupBox(QStringLiteral("※ 녹화화질에 따른 상시파일 녹화 가능 시간"));
    auto* qualityLayout = new QVBoxLayout(qualities);
    // quality_ holds six slots and hardware_ five; these loops fill as many as the tables list,
    // and Fill later indexes the View's lines by the array sizes.
    for (std::size_t i = 0; i < kQualityLines.size(); ++i) {
        quality_[i] = new QLabel;
        SetControlId(quality_[i], kQualityLines[i].controlId);
        qualityLayout->addWidget(quality_[i]);
    }
    memoryLayout->addWidget(qualities);

    auto* hw = new QGroupBox;
    auto* grid = new QGridLayout(hw);
    for (std::size_t i = 0; i < kHardwareLines.size(); ++i) {
        hardware_[i] = ReadOnlyField(kHardwareLines[i].controlId);
        grid->addWidget(new QLabel(QString::fromUtf8(kHardwareLines[i].caption)),
                        static_cast<int>(i), 0);
        grid->addWidget(hardware_[i], static_cast<int>(i), 1);
    }
    clock_ = ReadOnlyField(1259);
    // Row 5 places the clock after the five hardware rows, 0 to 4.
    grid->addWidget(new QLabel(QStringLiteral("3-2. RTC 값")), 5, 0);
    grid->addWidget(clock_, 5, 1);

    auto* ok = new QPushButton(QStringLiteral("확인"));
    SetControlId(ok, 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memory);
    layout->addWidget(hw);
    layout->addWidget(ok, 0, Qt::AlignRight);

    // Each change reads View again and updates only the clock field.
    logic_.SetClockChanged(
        [this] { clock_->setText(QString::fromStdString(logic_.View().clockText)); });
}

bool NandHwCheckPopup::Prepare() {
    {
        // The block ends the wait cursor as soon as Open returns, on failure as well, before Fill
        // or the caller goes on.
        WaitCursor wait;
        if (logic_.Open() != 0) return false;
    }
    Fill();
    PlaceForDpi(this, dpi_, kSize96);
    return true;
}

int NandHwCheckPopup::Run() {
    // A failed Prepare returns the same value as a cancelled dialog.
    if (!Prepare()) return QDialog::Rejected;
    return exec();
}

void NandHwCheckPopup::Fill() {
    const NandHwView& v = logic_.View();
    sizeLine_->setText(QString::fromStdString(v.sizeLine));
    for (std::size_t i = 0; i < quality_.size(); ++i)
        quality_[i]->setText(QString::fromStdString(v.qualityLines[i]));
    for (std::size_t i = 0; i < hardware_.size(); ++i)
        hardware_[i]->setText(QString::fromStdString(v.hardwareLines[i]));
    clock_->setText(QString::fromStdString(v.clockText));
}

void NandHwCheckPopup::done(int r) {
    // Close runs on every ending, OK, Escape or closing the window, since each goes through done.
    logic_.Close();
    QDialog::done(r);
}

}  // namespace qirano
