#pragma once
// "Qirano PC Viewer": the four-way question the download asks for every
// target file that already exists. It cannot be closed without an answer.

#include <QDialog>

#include "common/messagebox.h"
#include "core/filelistupload.h"

class QLabel;

namespace qirano {

class FileOverwriteCheck : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIdText = 1343;
    static constexpr int kIdYes = 1094;
    static constexpr int kIdYesToAll = 1241;
    static constexpr int kIdNo = 1096;
    static constexpr int kIdNoToAll = 1298;

    explicit FileOverwriteCheck(MessageBoxes& boxes, QWidget* parent = nullptr);

    // Sets the text, runs modally and returns the answer.
    OverwriteAnswer Ask(const std::string& text);

    // The four answer flags of the last run.
    bool yes = false, yesToAll = false, no = false, noToAll = false;

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void Answer(bool& flag);

    MessageBoxes& boxes_;
    QLabel* text_ = nullptr;
    bool answered_ = false;
};

}  // namespace qirano
