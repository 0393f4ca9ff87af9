/*
 * Registers the download and folder-open dialogs as the window's dialog callbacks. Each callback
 * reuses the popup already parented to the window or creates one, forwards its saved paths to the
 * window as a FilesAdded event, passes on the window's DPI and runs the popup modally.
 */
#include "src/filedialogs.h"

#include <QCoreApplication>

#include "src/filelistuploadpopup.h"
#include "src/filesopenpopup.h"
#include "viewerevents.h"

namespace qirano {

namespace {

// The dialog's own child of the window, kept between openings.
template <typename Popup, typename Make>
Popup* Kept(TAV_PCMgrDlg& w, Make make) {
    // Only direct children are searched, so each window has one popup per type. The first call
    // creates it with the window as parent, and later calls find that same popup again, keeping
    // its state between openings.
    auto* popup = w.findChild<Popup*>(QString(), Qt::FindDirectChildrenOnly);
    return popup ? popup : make();
}

// UM_FILES_ADDED (n, source), sent on the window thread.
void SendFilesAdded(TAV_PCMgrDlg& w, int source, const std::vector<std::string>& paths) {
    FilesAddedMessage message(source, paths);
    // sendEvent delivers synchronously, so the stack message outlives its handling, and the window
    // has already seen the paths when this returns.
    QCoreApplication::sendEvent(&w, &message);
}

}  // namespace

void AddFileDialogs(TAV_PCMgrDlg::Options& options, DeviceLink& link, Clock& clock) {
    options.dialogs[TAV_PCMgrDlg::kDownload] = [&link, &clock](TAV_PCMgrDlg& w) {
        auto* popup = Kept<FileListUploadPopup>(w, [&] {
            auto* p = new FileListUploadPopup(link, w.boxes(), clock, &w);
            p->SetFilesAdded([&w](const std::vector<std::string>& paths) {
                SendFilesAdded(w, kFromDownloadDialog, paths);
            });
            return p;
        });
        popup->SetDpi(w.dpi());
        popup->Run();
    };
    options.dialogs[TAV_PCMgrDlg::kOpenFiles] = [](TAV_PCMgrDlg& w) {
        auto* popup = Kept<FilesOpenPopup>(w, [&] {
            auto* p = new FilesOpenPopup(w.boxes(), &w);
            p->SetFilesAdded([&w](const std::vector<std::string>& paths) {
                SendFilesAdded(w, kFromOpenDialog, paths);
            });
            return p;
        });
        popup->SetDpi(w.dpi());
        popup->Run();
    };
}

}  // namespace qirano
