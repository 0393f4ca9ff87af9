#include "viewerwiring.h"

#include <QCoreApplication>

#include "cameradialogs.h"
#include "capture.h"
#include "devicelink.h"
#include "playerengineport.h"
#include "startupcheck.h"
#include "windowprint.h"

namespace qirano {

TAV_PCMgrDlg::Options ViewerOptions(MessageBoxes& boxes) {
    TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    o.libraryPath = (QCoreApplication::applicationDirPath() + QStringLiteral("/liborvaplayer.so"))
                        .toStdString();
    o.makeEngine = [](QObject* owner) -> std::unique_ptr<EnginePort> {
        return std::make_unique<PlayerEnginePort>(owner);
    };
    o.cameraCheck = [](MessageBoxes& b) { StartupCameraCheck(DeviceLink::Process(), b); };
    AddCameraDialogs(o, DeviceLink::Process(), ViewerClock());
    o.dialogs[TAV_PCMgrDlg::kCapture] = [](TAV_PCMgrDlg& w) {
        // Only a recording that is open gives a picture to save.
        const QImage& pic = w.picture();
        std::string path = (w.playing() && w.engine()) ? w.currentPath() : std::string();
        CapturePicture picture;
        if (!pic.isNull()) {
            picture.data = pic.constBits();
            picture.size = static_cast<size_t>(pic.sizeInBytes());
            picture.width = static_cast<uint32_t>(pic.width());
            picture.height = static_cast<uint32_t>(pic.height());
            picture.stride = static_cast<uint32_t>(pic.bytesPerLine());
        }
        int second = w.engine() ? w.engine()->currentSecond() : 0;
        CapturePlayerPicture(path, static_cast<uint32_t>(second < 0 ? 0 : second), picture,
                             w.boxes());
    };
    o.dialogs[TAV_PCMgrDlg::kPrint] = [](TAV_PCMgrDlg& w) { PrintWindow(&w); };
    return o;
}

}  // namespace qirano
