#include "viewerwiring.h"

#include <QCoreApplication>

#include "cameradialogs.h"
#include "devicelink.h"
#include "playerengineport.h"
#include "startupcheck.h"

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
    return o;
}

}  // namespace qirano
