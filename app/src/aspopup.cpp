/*
 * Builds the self-diagnosis dialog's widgets and connects them to an AsDiagnosis, which holds all
 * of the check's state and decides what the controls show. The dialog copies the typed name and
 * symptoms into the logic before a check or a save, and it redraws every control from the logic's
 * view whenever the logic reports a change. Progress updates can come from the download's worker
 * thread, so they are queued onto the dialog's thread before the bar is touched. Every close
 * request (the button, the close box and Escape) asks the logic first, and the window closes only
 * when it answers Close.
 */
#include "src/aspopup.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "core/devicelog.h"
#include "core/gsensexport.h"

namespace qirano {

namespace {

// The dialog's size, handed to PlaceForDpi together with dpi_ when Run opens the dialog.
constexpr QSize kSize96{430, 560};

// A product text from the camera ends with its line feed; the box shows the
// text alone.
QString BoxText(const std::string& text) {
    // Every trailing line feed is removed, not just one. For example, "ABC\n" is shown as "ABC",
    // while kAsNoInfoText has no line feed and is shown unchanged.
    QString s = QString::fromStdString(text);
    while (s.endsWith(QLatin1Char('\n')))
        s.chop(1);
    return s;
}

}  // namespace

// boxes_ is declared before logic_ in the class, so the wrapper exists when logic_ takes *boxes_
// here. The check's private folders are made under the system temporary folder.
AsPopup::AsPopup(DeviceLink& link, MessageBoxes& boxes, Clock& clock, QWidget* parent)
    : QDialog(parent),
      boxes_(std::make_unique<WindowThreadBoxes>(boxes, this)),
      logic_(link, *boxes_, clock, QDir::tempPath().toStdString()) {
    setWindowTitle(QStringLiteral("A/S-자가진단"));

    name_ = new QLineEdit;
    SetControlId(name_, 1240);
    product_ = new QLineEdit;
    // Product name and barcode come only from the camera through Refresh, so the user cannot edit
    // them.
    product_->setEnabled(false);
    SetControlId(product_, 1506);
    barcode_ = new QLineEdit;
    barcode_->setEnabled(false);
    SetControlId(barcode_, 1507);
    symptoms_ = new QPlainTextEdit;
    SetControlId(symptoms_, 1322);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("1. 사용자 명:"), name_);
    form->addRow(QStringLiteral("2. 제품 명:"), product_);
    form->addRow(QStringLiteral("3. 제품 바코드:"), barcode_);
    form->addRow(new QLabel(QStringLiteral("4. 제품 증상:")));
    form->addRow(symptoms_);

    auto* check = new QGroupBox(QStringLiteral("5. 블랙박스 설정 값 및 상태 점검"));
    auto* checkLayout = new QVBoxLayout(check);
    start_ = new QPushButton;
    SetControlId(start_, 1298);
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    SetControlId(bar_, 1323);
    status_ = new QLabel;
    status_->setWordWrap(true);
    // The status label keeps room for four lines, so multi-line status texts fit without the
    // dialog's layout growing.
    status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 4);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetControlId(status_, 1508);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(start_);
    startRow->addWidget(bar_, 1);
    checkLayout->addLayout(startRow);
    checkLayout->addWidget(status_);

    save_ = new QPushButton(QStringLiteral("파일 저장"));
    SetControlId(save_, 1);
    close_ = new QPushButton(QStringLiteral("닫기"));
    SetControlId(close_, 2);
    auto* split = new QPushButton(QStringLiteral("로그파일파싱"));
    SetControlId(split, 1094);
    // The button is hidden, but its click is still connected to SplitLogFile below.
    split->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(split);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(check);
    layout->addLayout(buttons);

    connect(start_, &QPushButton::clicked, this, &AsPopup::StartCheck);
    connect(save_, &QPushButton::clicked, this, &AsPopup::SaveReport);
    connect(close_, &QPushButton::clicked, this, &AsPopup::CloseFromButton);
    connect(split, &QPushButton::clicked, this, &AsPopup::SplitLogFile);

    // The logic calls this on the thread that drives the dialog, so Refresh can touch the widgets
    // directly.
    logic_.SetChanged([this] { Refresh(); });
    logic_.SetProgressChanged([this] {
        // The download moves the bar from its worker.
        if (QThread::currentThread() == thread())
            RefreshBar();
        else
            QMetaObject::invokeMethod(this, &AsPopup::RefreshBar, Qt::QueuedConnection);
    });
    // The logic's download runs through this call; this is why the progress callback above can be
    // reached from another thread.
    logic_.SetBlockingCall([](const std::function<void()>& f) { RunWithoutFreezing(f); });
    logic_.SetFolderChooser([this](std::string& folder) {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QString::fromUtf8(kMsgExportChooseFolder),
                                              QDir::currentPath(), QFileDialog::ShowDirsOnly);
        // An empty result means the user cancelled; the logic then shows its no-folder message and
        // the dialog stays open.
        if (chosen.isEmpty()) return false;
        folder = chosen.toStdString();
        return true;
    });
    // Shows the initial view (the pending texts and the start caption) before the dialog first
    // appears.
    Refresh();
}

AsPopup::~AsPopup() = default;

int AsPopup::Run() {
    PlaceForDpi(this, dpi_, kSize96);
    return exec();
}

// Runs before both a check and a save, so text typed while the check runs still reaches the saved
// report.
void AsPopup::TakeInputs() {
    logic_.userName = name_->text().toStdString();
    logic_.symptoms = symptoms_->toPlainText().toStdString();
}

void AsPopup::StartCheck() {
    TakeInputs();
    // The wait cursor is held while the logic is Running. If the check fails at once, the change
    // callback from EndCheck has already dropped it through Refresh.
    wait_.emplace();
    logic_.StartCheck();
    Refresh();
}

void AsPopup::SaveReport() {
    TakeInputs();
    if (logic_.Save() == AsDiagnosis::Outcome::Close) accept();
}

void AsPopup::CloseFromButton() {
    // This calls the base class's reject directly, so the button does not go through CloseBox in
    // the override below.
    if (logic_.CloseButton() == AsDiagnosis::Outcome::Close) QDialog::reject();
}

void AsPopup::reject() {
    // The close box and Escape use CloseBox, which also explains a refusal when the report is
    // still unsaved.
    if (logic_.CloseBox() == AsDiagnosis::Outcome::Close) QDialog::reject();
}

void AsPopup::SplitLogFile() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QDir::currentPath(),
                                                      QStringLiteral("DAT (*.dat)"));
    // A cancelled file choice is reported with kMsgFileChoiceError, and nothing is split.
    if (path.isEmpty()) {
        boxes_->Show(kMsgFileChoiceError);
        return;
    }
    // The split output goes to the current directory.
    SplitLog(path.toStdString(), QDir::currentPath().toStdString(), *boxes_);
}

void AsPopup::Refresh() {
    const AsView& v = logic_.View();
    product_->setText(BoxText(v.productName));
    barcode_->setText(BoxText(v.barcode));
    status_->setText(QString::fromStdString(v.status));
    start_->setText(QString::fromStdString(v.startCaption));
    start_->setEnabled(v.startEnabled);
    save_->setEnabled(v.saveEnabled);
    close_->setEnabled(v.closeEnabled);
    RefreshBar();
    // The wait cursor stays for as long as the check runs.
    if (!logic_.Running()) wait_.reset();
}

void AsPopup::RefreshBar() {
    // The range is at least 0..1, because a QProgressBar whose range is 0..0 shows a busy
    // indicator. For example, a ProgressMax of 0 gives a range of 0..1.
    bar_->setRange(0, std::max(logic_.ProgressMax(), 1));
    // The position is clamped into the range. For example, the recording ticks set 0, 100 and 200
    // against a maximum of 300.
    bar_->setValue(std::clamp(logic_.ProgressPosition(), 0, std::max(logic_.ProgressMax(), 1)));
}

}  // namespace qirano
