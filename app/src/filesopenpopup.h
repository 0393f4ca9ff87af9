#pragma once
// "파일 열기": adds recordings already on the computer to the main window's
// list, one kind per tab. A modal dialog kept by the main window and opened
// from its "파일열기" button. The logic is FilesOpen.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/filesopen.h"

class QLineEdit;
class QTabWidget;

namespace qirano {

class FileUpPage;

class FilesOpenPopup : public QDialog {
    Q_OBJECT
  public:
    explicit FilesOpenPopup(MessageBoxes& boxes, QWidget* parent = nullptr);
    ~FilesOpenPopup() override;

    void SetDpi(int dpi) { dpi_ = dpi; }
    // The chosen paths go here (UM_FILES_ADDED (n, 2)).
    void SetFilesAdded(std::function<void(const std::vector<std::string>&)> f) {
        filesAdded_ = std::move(f);
    }
    // The folder browser; by default the system's. An empty answer: cancelled.
    void SetFolderChooser(std::function<QString(const QString& start)> f) {
        chooseFolder_ = std::move(f);
    }

    // Empty pages, then the modal run.
    void Prepare();
    int Run();

    FilesOpen& Logic() { return logic_; }
    FileUpPage* Page(int tab) const { return pages_[static_cast<size_t>(tab)]; }

    // "디렉토리선택" and "파일 추가".
    void ChooseFolder();
    void AddFiles();

  private:
    class Hooks;
    void Refresh();

    std::unique_ptr<Hooks> hooks_;
    FilesOpen logic_;
    int dpi_ = 96;
    std::function<void(const std::vector<std::string>&)> filesAdded_;
    std::function<QString(const QString&)> chooseFolder_;
    QTabWidget* tabs_ = nullptr;
    std::array<FileUpPage*, 3> pages_{};
    QLineEdit* folder_ = nullptr;
};

}  // namespace qirano
