/*
 * Builds the main window's Options from the program's real services: the player engine and its
 * library path, the start-up camera check, the camera and file dialogs, capture, printing and the
 * map host.
 */
#include "viewerwiring.h"

#include <QCoreApplication>
#include "device/devicelink.h"
#include "map/mapwiring.h"
#include "playerengineport.h"
#include "shell/startupcheck.h"
#include "src/cameradialogs.h"
#include "src/capture.h"
#include "src/filedialogs.h"
#include "src/windowprint.h"
#include "zvex/zvexadap.h"

namespace qirano {

TAV_PCMgrDlg::Options ViewerOptions(MessageBoxes& boxes) {
    TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    o.libraryPath = DefaultPlayerLibraryPath();
    o.makeEngine = [](QObject* owner) -> std::unique_ptr<EnginePort> {
        return std::make_unique<PlayerEnginePort>(owner);
    };
    o.cameraCheck = [](MessageBoxes& b) { StartupCameraCheck(DeviceLink::Process(), b); };
    AddCameraDialogs(o, DeviceLink::Process(), ViewerClock());
    AddFileDialogs(o, DeviceLink::Process(), ViewerClock());
    o.dialogs[TAV_PCMgrDlg::kCapture] = [](TAV_PCMgrDlg& w) {
        // Only a recording that is open gives a picture to save.
        const PlaybackController& pb = w.playback();
        const VideoPicture& pic = pb.picture();
        // The path is empty unless a recording plays with an engine, yet the picture is filled
        // whenever the playback holds one; a negative second is saved as 0.
        std::string path = (pb.playing() && pb.engine()) ? pb.currentPath() : std::string();
        CapturePicture picture;
        if (!pic.Empty()) {
            picture.data = pic.pixels.data();
            picture.size = pic.pixels.size();
            picture.width = pic.width;
            picture.height = pic.height;
            picture.stride = pic.stride;
        }
        int second = pb.second();
        CapturePlayerPicture(path, static_cast<uint32_t>(second < 0 ? 0 : second), picture,
                             w.boxes());
    };
    // The lambda keeps a reference to `boxes`, which must outlive every map host it makes.
    o.makeMap = [&boxes](TAV_PCMgrDlg& w) { return MakeViewerMapHost(w, boxes, ViewerClock()); };
    o.dialogs[TAV_PCMgrDlg::kPrint] = [](TAV_PCMgrDlg& w) { PrintWindow(&w); };
    return o;
}

}  // namespace qirano
