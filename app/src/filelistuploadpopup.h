#pragma once
// "파일 다운로드": takes recordings off the camera. A modal dialog kept by the
// main window and opened from its "파일 다운로드" button; the batch runs on a
// worker thread while the window keeps painting and the stop button stays
// live. The logic is FileListUpload.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "core/filelistupload.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace qirano {

class WindowThreadBoxes;

class FileOverwriteCheck;
class FileUpPage;

class FileListUploadPopup : public QDialog {
    Q_OBJECT
  public:
    // How often the bars follow the worker.
    static constexpr int kRefreshMs = 50;

    // `boxes` may be used by the worker: the popup shows its messages on the
    // window thread.
    FileListUploadPopup(DeviceLink& link, MessageBoxes& boxes, Clock& clock,
                        QWidget* parent = nullptr);
    ~FileListUploadPopup() override;

    void SetDpi(int dpi) { dpi_ = dpi; }
    // The saved paths of a finished batch go here (UM_FILES_ADDED (n, 1)).
    void SetFilesAdded(std::function<void(const std::vector<std::string>&)> f) {
        filesAdded_ = std::move(f);
    }
    // The folder browser; by default the system's. An empty answer: cancelled.
    void SetFolderChooser(std::function<QString(const QString& start)> f) {
        chooseFolder_ = std::move(f);
    }
    // "Data Sampling"; by default the acceleration export dialog.
    void SetExportOpener(std::function<void()> f) { openExport_ = std::move(f); }

    // Opening: the guard, then the pages. False when the dialog must not open.
    bool Prepare();
    // Prepare, then the modal run. QDialog::Rejected when it did not open.
    int Run();

    FileListUpload& Logic() { return logic_; }
    FileUpPage* Page(int tab) const { return pages_[static_cast<size_t>(tab)]; }
    FileOverwriteCheck* OverwriteCheck() const { return overwrite_; }
    // Brings the bars, the labels and the controls in line with the logic.
    void Refresh();

    // The buttons, for the main window's tests.
    void Fetch();
    void ClearList();
    void Download();
    void Stop();
    void Format();

  public slots:
    // Every way of closing comes here; refused while a batch runs.
    void done(int r) override;

  private:
    class Hooks;
    void OnTab(int tab);
    void SetBatchControls(bool running);

    std::unique_ptr<WindowThreadBoxes> windowBoxes_;
    std::unique_ptr<Hooks> hooks_;
    FileListUpload logic_;
    Clock& clock_;
    std::unique_ptr<RepeatingTimer> refresh_;
    uint64_t shownVersion_ = ~uint64_t(0);
    int dpi_ = 96;
    bool busyCursor_ = false;
    std::function<void(const std::vector<std::string>&)> filesAdded_;
    std::function<QString(const QString&)> chooseFolder_;
    std::function<void()> openExport_;

    QTabWidget* tabs_ = nullptr;
    std::array<FileUpPage*, 3> pages_{};
    QPushButton* fetch_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QProgressBar* fileBar_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLabel* fileName_ = nullptr;
    QProgressBar* overallBar_ = nullptr;
    QLabel* overallLabel_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* stop_ = nullptr;
    QComboBox* formatArea_ = nullptr;
    QPushButton* formatStart_ = nullptr;
    QPushButton* sampling_ = nullptr;
    QPushButton* ok_ = nullptr;
    FileOverwriteCheck* overwrite_ = nullptr;
};

// The download folder as the viewer keeps it ("DirPath").
std::string LoadDownloadFolder();
void StoreDownloadFolder(const std::string& folder);

}  // namespace qirano
