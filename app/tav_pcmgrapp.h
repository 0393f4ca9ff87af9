#pragma once
// The application object: the single-instance rule, then the main window.

#include <QStringList>
#include <memory>

#include "singleinstance.h"

namespace qirano {

class TAV_PCMgrDlg;
class QtMessageBoxes;

class TAV_PCMgrApp {
  public:
    TAV_PCMgrApp();
    ~TAV_PCMgrApp();
    // Runs the viewer with the files named on the command line; returns the
    // process exit code. A QApplication must exist.
    int Run(const QStringList& files);
    TAV_PCMgrDlg* window() const { return window_.get(); }

  private:
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<QtMessageBoxes> boxes_;
    std::unique_ptr<TAV_PCMgrDlg> window_;
};

}  // namespace qirano
