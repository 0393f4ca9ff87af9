#pragma once
// "가속도센서 데이터 추출하기": the acceleration export dialog. Chooses a
// recording, then a folder, and writes <file name>.xls there; the work is
// MakeGSensDataExport.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "common/messagebox.h"
#include "core/gsensexport.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qirano {

class MakeGSensData : public QDialog {
    Q_OBJECT
  public:
    // Control ids of the dialog's template.
    static constexpr int kIdChooseFile = 1094;
    static constexpr int kIdSourcePath = 1367;
    static constexpr int kIdExport = 1241;
    static constexpr int kIdProgress = 1371;

    // `boxes` shows the messages; by default the viewer's message boxes.
    explicit MakeGSensData(QWidget* parent = nullptr, MessageBoxes* boxes = nullptr);
    ~MakeGSensData() override;

    // "파일 가져오기" and "데이터 추출하기".
    void ChooseFile();
    void Export();

    // The file and folder choosers (an empty string: cancelled). By default
    // the system's file dialogs; tests replace them.
    void SetFileChooser(std::function<QString()> chooser) { chooseFile_ = std::move(chooser); }
    void SetFolderChooser(std::function<QString()> chooser) { chooseFolder_ = std::move(chooser); }

    const QString& SourcePath() const { return sourcePath_; }
    const QString& SourceName() const { return sourceName_; }
    QProgressBar* Progress() const { return progress_; }

  private:
    QString sourcePath_;
    QString sourceName_;
    std::unique_ptr<MessageBoxes> ownBoxes_;
    MessageBoxes* boxes_;
    std::function<QString()> chooseFile_;
    std::function<QString()> chooseFolder_;
    QLineEdit* pathEdit_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace qirano
