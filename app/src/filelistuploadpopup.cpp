/*
 * Download dialog around FileListUpload. The constructor builds the tabs, bars and buttons and
 * routes each button to a logic call followed by Refresh. Hooks turns the logic's callbacks into
 * Qt actions: folder browsing, the overwrite question, work posted to the dialog's thread, batch
 * control state and cursors. Prepare opens the logic and starts a repeating timer that copies the
 * progress snapshot into the widgets; done and the destructor stop that timer. Messages go through
 * WindowThreadBoxes, and members are declared so windowBoxes_ and hooks_ exist before logic_ takes
 * references to them.
 */
#include "src/filelistuploadpopup.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include "src/dialogsupport.h"
#include "src/fileoverwritecheck.h"
#include "src/fileuppage.h"
#include "src/makegsensdata.h"

namespace qirano {

namespace {

// Size at 96 DPI, handed to PlaceForDpi.
constexpr QSize kSize96{360, 660};
// A folder longer than this in the settings is not a folder the viewer wrote.
constexpr qsizetype kMaxStoredFolder = 4096;

const QString kDirPathKey = QStringLiteral("00.00/DirPath");

}  // namespace

std::string LoadDownloadFolder() {
    QSettings s(QStringLiteral("Orvalentis"), QStringLiteral("VizuzUze Videvu"));
    const QString folder = s.value(kDirPathKey).toString();
    // An unset key reads as empty; a stored value longer than kMaxStoredFolder characters also
    // comes back empty, meaning no saved folder.
    return folder.size() > kMaxStoredFolder ? std::string() : folder.toStdString();
}

void StoreDownloadFolder(const std::string& folder) {
    // An empty folder is never written, so the last real choice stays in the settings.
    if (folder.empty()) return;
    QSettings s(QStringLiteral("Orvalentis"), QStringLiteral("VizuzUze Videvu"));
    s.setValue(kDirPathKey, QString::fromStdString(folder));
}

class FileListUploadPopup::Hooks : public DownloadHooks {
  public:
    explicit Hooks(FileListUploadPopup& p) : p_(p) {}
    bool ChooseFolder(const std::string& start, std::string& chosen) override {
        const QString from = QString::fromStdString(start);
        // An injected chooser replaces the system dialog; an empty result from either counts as
        // cancel and leaves chosen untouched.
        const QString folder = p_.chooseFolder_ ? p_.chooseFolder_(from)
                                                : QFileDialog::getExistingDirectory(
                                                      &p_, QString::fromUtf8(kMsgChooseSaveFolder),
                                                      from, QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) return false;
        chosen = folder.toStdString();
        return true;
    }
    OverwriteAnswer AskOverwrite(const std::string& text) override {
        // The dialog's FileOverwriteCheck blocks in its own modal loop until one of its four
        // buttons is pressed.
        return p_.overwrite_->Ask(text);
    }
    void FilesAdded(const std::vector<std::string>& paths) override {
        if (p_.filesAdded_) p_.filesAdded_(paths);
    }
    void StoreFolder(const std::string& folder) override { StoreDownloadFolder(folder); }
    void PostToWindow(std::function<void()> f) override {
        // Queued, so f runs later on the dialog's thread whatever thread calls; calls still queued
        // when the dialog is destroyed are discarded with it.
        QMetaObject::invokeMethod(&p_, std::move(f), Qt::QueuedConnection);
    }
    void BatchRunning(bool running) override { p_.SetBatchControls(running); }
    void Busy(bool busy) override {
        // Calls must pair: each true pushes a wait cursor onto Qt's override stack and each false
        // pops one.
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }

  private:
    FileListUploadPopup& p_;
};

FileListUploadPopup::FileListUploadPopup(DeviceLink& link, MessageBoxes& boxes, Clock& clock,
                                         QWidget* parent)
    : QDialog(parent),
      windowBoxes_(std::make_unique<WindowThreadBoxes>(boxes, this)),
      hooks_(std::make_unique<Hooks>(*this)),
      logic_(link, *windowBoxes_, *hooks_),
      clock_(clock) {
    setWindowTitle(QStringLiteral("파일 다운로드"));
    setObjectName(QStringLiteral("FileListUploadPopup"));

    tabs_ = new QTabWidget;
    // One FileUpPage per page of the logic, captioned from kSelectionPages at the same index.
    for (size_t t = 0; t < pages_.size(); ++t) {
        pages_[t] = new FileUpPage(logic_.Page(static_cast<int>(t)));
        tabs_->addTab(pages_[t], QString::fromUtf8(kSelectionPages[t].tabCaption));
    }
    fetch_ = new QPushButton(QStringLiteral("파일목록 가져오기"));
    fetch_->setObjectName(QStringLiteral("fetch"));
    clear_ = new QPushButton(QStringLiteral("파일목록 모두삭제"));
    clear_->setObjectName(QStringLiteral("clearList"));
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(fetch_);
    listButtons->addWidget(clear_);

    folder_ = new QLineEdit;
    folder_->setReadOnly(true);
    folder_->setObjectName(QStringLiteral("folder"));

    // Each bar starts at range 0..1 with value 0 until the first Refresh applies a snapshot.
    const auto bar = [](const char* name) {
        auto* b = new QProgressBar;
        b->setObjectName(QString::fromUtf8(name));
        b->setTextVisible(false);
        b->setRange(0, 1);
        b->setValue(0);
        return b;
    };
    const auto label = [](const char* name) {
        auto* l = new QLabel;
        l->setObjectName(QString::fromUtf8(name));
        return l;
    };
    fileBar_ = bar("fileBar");
    fileLabel_ = label("fileLabel");
    fileName_ = label("fileName");
    overallBar_ = bar("overallBar");
    overallLabel_ = label("overallLabel");
    fileLabel_->setMinimumWidth(40);
    overallLabel_->setMinimumWidth(40);

    download_ = new QPushButton(QStringLiteral("선택파일 다운로드"));
    download_->setObjectName(QStringLiteral("download"));
    stop_ = new QPushButton(QStringLiteral("다운로드 중단"));
    stop_->setObjectName(QStringLiteral("stop"));
    auto* batchButtons = new QHBoxLayout;
    batchButtons->addWidget(download_);
    batchButtons->addWidget(stop_);

    auto* progress = new QGridLayout;
    progress->addWidget(new QLabel(QStringLiteral("[파일 저장위치]")), 0, 0, 1, 2);
    progress->addWidget(folder_, 1, 0, 1, 2);
    progress->addWidget(new QLabel(QStringLiteral("# 파일 다운로드 진행률:")), 2, 0, 1, 2);
    progress->addWidget(fileBar_, 3, 0);
    progress->addWidget(fileLabel_, 3, 1);
    progress->addWidget(fileName_, 4, 0, 1, 2);
    progress->addWidget(new QLabel(QStringLiteral("# 전체파일 다운로드 진행률:")), 5, 0, 1, 2);
    progress->addWidget(overallBar_, 6, 0);
    progress->addWidget(overallLabel_, 6, 1);
    progress->setColumnStretch(0, 1);

    auto* format = new QGroupBox(QStringLiteral("빠른 포맷"));
    formatArea_ = new QComboBox;
    formatArea_->setObjectName(QStringLiteral("formatArea"));
    for (const char* area : kFormatAreas)
        formatArea_->addItem(QString::fromUtf8(area));
    formatStart_ = new QPushButton(QStringLiteral("포맷 시작"));
    formatStart_->setObjectName(QStringLiteral("formatStart"));
    auto* formatLayout = new QHBoxLayout(format);
    formatLayout->addWidget(formatArea_, 1);
    formatLayout->addWidget(formatStart_);

    auto* sensor = new QGroupBox(QStringLiteral("가속도 센서"));
    sampling_ = new QPushButton(QStringLiteral("Data Sampling"));
    sampling_->setObjectName(QStringLiteral("dataSampling"));
    auto* sensorLayout = new QHBoxLayout(sensor);
    sensorLayout->addWidget(sampling_);
    auto* groups = new QVBoxLayout;
    groups->addWidget(format);
    groups->addWidget(sensor);

    ok_ = new QPushButton(QStringLiteral("확  인"));
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(listButtons);
    layout->addLayout(progress);
    layout->addLayout(batchButtons);
    layout->addLayout(groups);
    layout->addWidget(ok_, 0, Qt::AlignRight);

    // Parented to the dialog and given windowBoxes_, so its answer-required warning takes the same
    // thread routing as the logic's messages.
    overwrite_ = new FileOverwriteCheck(*windowBoxes_, this);

    connect(tabs_, &QTabWidget::currentChanged, this, &FileListUploadPopup::OnTab);
    connect(fetch_, &QPushButton::clicked, this, &FileListUploadPopup::Fetch);
    connect(clear_, &QPushButton::clicked, this, &FileListUploadPopup::ClearList);
    connect(download_, &QPushButton::clicked, this, &FileListUploadPopup::Download);
    connect(stop_, &QPushButton::clicked, this, &FileListUploadPopup::Stop);
    connect(formatStart_, &QPushButton::clicked, this, &FileListUploadPopup::Format);
    // An injected opener replaces the acceleration export; otherwise MakeGSensData runs modally on
    // the stack.
    connect(sampling_, &QPushButton::clicked, this, [this] {
        if (openExport_) {
            openExport_();
            return;
        }
        MakeGSensData exportDialog(this);
        exportDialog.exec();
    });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

FileListUploadPopup::~FileListUploadPopup() {
    // Polling stops first so Refresh is not called while the logic is being torn down.
    refresh_.reset();
    // A batch still running (the program ends) stops after its file without
    // a word; the worker may be waiting on this window, so the window keeps
    // answering until the worker's last call. Its end, posted here, is dropped.
    windowBoxes_->SetClosing();
    // After Abandon, the window thread pumps non-input events in 10 ms slices until WorkerEnded,
    // serving any call the worker waits on, then WaitBatch; a busy cursor still pushed by
    // SetBatchControls is popped last.
    logic_.Abandon();
    while (!logic_.WorkerEnded())
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    logic_.WaitBatch();
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

bool FileListUploadPopup::Prepare() {
    // A nonzero result from Open leaves the dialog closed and the rest of the opening undone.
    if (logic_.Open(LoadDownloadFolder()) != 0) return false;
    for (FileUpPage* page : pages_)
        page->Sync();
    {
        // Blocking tab signals keeps OnTab from calling SelectTab while the tab is reset to the
        // first one.
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(0);
    }
    formatArea_->setCurrentIndex(0);
    // The all-ones version makes the next Refresh treat any snapshot carrying another version as
    // new and redraw the bars.
    shownVersion_ = ~uint64_t(0);
    SetBatchControls(false);
    Refresh();
    PlaceForDpi(this, dpi_, kSize96);
    // Polls every kRefreshMs until done or the destructor resets it; a later opening replaces the
    // previous timer, destroying the old one.
    refresh_ = clock_.Every(kRefreshMs, [this] { Refresh(); });
    return true;
}

int FileListUploadPopup::Run() {
    if (!Prepare()) return QDialog::Rejected;
    return exec();
}

void FileListUploadPopup::Refresh() {
    const DownloadView v = logic_.Progress().Snapshot();
    // Bars and labels are rewritten only when the snapshot version changes; the fetch button and
    // folder text are updated on every call.
    if (v.version != shownVersion_) {
        shownVersion_ = v.version;
        // The maximum is raised to at least 1 so the range never collapses to 0..0, and the value
        // is clamped into it: filePos 7 with fileMax 5 shows 5, fileMax 0 gives range 0..1.
        fileBar_->setRange(0, std::max(v.fileMax, 1));
        fileBar_->setValue(std::clamp(v.filePos, 0, std::max(v.fileMax, 1)));
        fileLabel_->setText(QString::fromStdString(v.fileLabel));
        fileName_->setText(QString::fromStdString(v.fileNameLine));
        overallBar_->setRange(0, std::max(v.overallMax, 1));
        overallBar_->setValue(std::clamp(v.overallPos, 0, std::max(v.overallMax, 1)));
        overallLabel_->setText(QString::fromStdString(v.overallLabel));
    }
    fetch_->setEnabled(logic_.FetchEnabled());
    folder_->setText(QString::fromStdString(logic_.FolderField()));
}

void FileListUploadPopup::SetBatchControls(bool running) {
    // While a batch runs, every control listed here is disabled and only stop takes clicks; when
    // running is false they come back and stop is disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{ok_, download_, clear_, tabs_, formatStart_,
                                                      sampling_, formatArea_})
        w->setEnabled(!running);
    stop_->setEnabled(running);
    // The busy cursor, not the wait cursor: the stop button takes clicks.
    if (running != busyCursor_) {
        busyCursor_ = running;
        if (running)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    Refresh();
}

void FileListUploadPopup::OnTab(int tab) {
    logic_.SelectTab(tab);
    Refresh();
}

void FileListUploadPopup::Fetch() {
    logic_.FetchList();
    // Only the current tab's page is resynced here; Format resyncs all three.
    pages_[static_cast<size_t>(logic_.Tab())]->Sync();
    Refresh();
}

void FileListUploadPopup::ClearList() {
    logic_.ClearList();
    pages_[static_cast<size_t>(logic_.Tab())]->Sync();
    Refresh();
}

void FileListUploadPopup::Download() {
    logic_.StartDownload();
    Refresh();
}

void FileListUploadPopup::Stop() {
    // No Refresh here; the timer keeps the bars and controls following the logic.
    logic_.RequestStop();
}

void FileListUploadPopup::Format() {
    logic_.QuickFormatSelection(formatArea_->currentIndex());
    for (FileUpPage* page : pages_)
        page->Sync();
    Refresh();
}

void FileListUploadPopup::done(int r) {
    // A false RequestClose keeps the dialog open; otherwise polling stops before the modal loop
    // ends.
    if (!logic_.RequestClose()) return;
    refresh_.reset();
    QDialog::done(r);
}

}  // namespace qirano
