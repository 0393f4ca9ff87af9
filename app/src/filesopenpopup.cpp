/*
 * Open-files dialog around its logic object. It shows tabs of FileUpPage views over the logic's
 * pages, a read-only folder field, and buttons for choosing a folder, adding files and closing.
 * Hooks lets the logic ask for a folder and pass on the paths it adds. Prepare opens the logic,
 * selects the first tab without a tab-change signal, syncs every page and places the dialog. After
 * that, each action calls the logic, syncs the affected page and Refresh copies the folder text;
 * this dialog starts no timer.
 */
#include "src/filesopenpopup.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "src/dialogsupport.h"
#include "src/fileuppage.h"

namespace qirano {

namespace {
// Size at 96 DPI, handed to PlaceForDpi.
constexpr QSize kSize96{360, 448};
}  // namespace

class FilesOpenPopup::Hooks : public FilesOpenHooks {
  public:
    explicit Hooks(FilesOpenPopup& p) : p_(p) {}
    bool ChooseFolder(const std::string& start, std::string& chosen) override {
        const QString from = QString::fromStdString(start);
        // As in the download dialog, an injected chooser replaces the system dialog, and an empty
        // result is a cancel that leaves chosen unchanged.
        const QString folder =
            p_.chooseFolder_
                ? p_.chooseFolder_(from)
                : QFileDialog::getExistingDirectory(&p_, QString::fromUtf8(kMsgChooseSourceFolder),
                                                    from, QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) return false;
        chosen = folder.toStdString();
        return true;
    }
    void FilesAdded(const std::vector<std::string>& paths) override {
        if (p_.filesAdded_) p_.filesAdded_(paths);
    }

  private:
    FilesOpenPopup& p_;
};

FilesOpenPopup::FilesOpenPopup(MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), hooks_(std::make_unique<Hooks>(*this)), logic_(boxes, *hooks_) {
    setWindowTitle(QStringLiteral("파일 열기"));
    setObjectName(QStringLiteral("FilesOpenPopup"));
    tabs_ = new QTabWidget;
    for (size_t t = 0; t < pages_.size(); ++t) {
        pages_[t] = new FileUpPage(logic_.Page(static_cast<int>(t)));
        tabs_->addTab(pages_[t], QString::fromUtf8(kSelectionPages[t].tabCaption));
    }
    folder_ = new QLineEdit;
    folder_->setReadOnly(true);
    folder_->setObjectName(QStringLiteral("folder"));
    auto* choose = new QPushButton(QStringLiteral("디렉토리선택"));
    choose->setObjectName(QStringLiteral("chooseFolder"));
    auto* add = new QPushButton(QStringLiteral("파일 추가"));
    add->setObjectName(QStringLiteral("addFiles"));
    auto* close = new QPushButton(QStringLiteral("닫기"));
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(choose);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addWidget(new QLabel(QStringLiteral("[디렉토리 경로]")));
    layout->addLayout(folderRow);
    layout->addLayout(buttons);

    // Tab changes go straight to the logic's SelectTab; Prepare blocks this signal while it resets
    // to the first tab.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
        logic_.SelectTab(tab);
        Refresh();
    });
    connect(choose, &QPushButton::clicked, this, &FilesOpenPopup::ChooseFolder);
    connect(add, &QPushButton::clicked, this, &FilesOpenPopup::AddFiles);
    // The close button ends the dialog as a reject.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

FilesOpenPopup::~FilesOpenPopup() = default;

void FilesOpenPopup::Prepare() {
    // Open's result is not checked, so Run always reaches exec.
    logic_.Open();
    {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(0);
    }
    for (FileUpPage* page : pages_)
        page->Sync();
    Refresh();
    PlaceForDpi(this, dpi_, kSize96);
}

int FilesOpenPopup::Run() {
    Prepare();
    return exec();
}

void FilesOpenPopup::Refresh() {
    folder_->setText(QString::fromStdString(logic_.FolderField()));
}

void FilesOpenPopup::ChooseFolder() {
    logic_.ChooseFolder();
    // Choosing a folder resyncs only the page of the logic's current tab.
    pages_[static_cast<size_t>(logic_.Tab())]->Sync();
    Refresh();
}

void FilesOpenPopup::AddFiles() {
    // The paths reach the window through the FilesAdded hook; no page is resynced here.
    logic_.AddFiles();
}

}  // namespace qirano
