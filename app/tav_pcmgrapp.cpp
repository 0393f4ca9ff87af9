/*
 * Starts the viewer. Only the first process builds the main window; a later one shows a notice,
 * hands its files to the first and exits with 0. The first process connects the instance's raise
 * requests to the window, then initialises, shows and fills the window before entering the event
 * loop.
 */
#include "tav_pcmgrapp.h"

#include <QApplication>
#include <QFileInfo>

#include "qtmessageboxes.h"
#include "tav_pcmgrdlg.h"
#include "viewerwiring.h"

namespace qirano {

TAV_PCMgrApp::TAV_PCMgrApp() = default;
TAV_PCMgrApp::~TAV_PCMgrApp() = default;

int TAV_PCMgrApp::Run(const QStringList& files) {
    // Paths are made absolute first, so they still name the same files when handed to another
    // process.
    QStringList absolute;
    for (const QString& f : files)
        absolute << QFileInfo(f).absoluteFilePath();

    boxes_ = std::make_unique<QtMessageBoxes>();
    instance_ = std::make_unique<SingleInstance>();
    switch (instance_->Acquire()) {
        case SingleInstance::Result::First:
            break;
        case SingleInstance::Result::AlreadyRunning:
            boxes_->Show("동일한 프로그램이 이미 실행 중 입니다.", MsgButtons::Ok,
                         MsgIcon::Information);
            instance_->NotifyFirst(absolute);
            return 0;
        case SingleInstance::Result::Failed:
            boxes_->Show("프로그램 실행에 실패 하였습니다.", MsgButtons::Ok, MsgIcon::Exclamation);
            return 0;
    }

    window_ = std::make_unique<TAV_PCMgrDlg>(ViewerOptions(*boxes_));
    boxes_->SetParent(window_.get());
    TAV_PCMgrDlg* w = window_.get();
    QObject::connect(instance_.get(), &SingleInstance::raiseRequested, w,
                     [w](const QStringList& more) {
                         // A minimised window is restored before it is raised.
                         if (w->isMinimized()) w->showNormal();
                         w->raise();
                         w->activateWindow();
                         std::vector<std::string> paths;
                         for (const QString& f : more)
                             paths.push_back(f.toStdString());
                         w->AddDroppedPaths(paths);
                     });
    w->Initialise();
    w->show();
    std::vector<std::string> paths;
    for (const QString& f : absolute)
        paths.push_back(f.toStdString());
    w->AddDroppedPaths(paths);
    int code = QApplication::exec();
    // The window is destroyed here, while the QApplication still exists.
    window_.reset();
    return code;
}

}  // namespace qirano
