#include "src/cameradialogs.h"

#include <filesystem>
#include <system_error>

#include "qtclock.h"
#include "src/aspopup.h"
#include "src/nandhwcheckpopup.h"
#include "src/parkingmode.h"
#include "src/sensorconfigpopup.h"
#include "src/versioninfopopup.h"

namespace qirano {

void AddCameraDialogs(TAV_PCMgrDlg::Options& options, DeviceLink& link, Clock& clock) {
    options.dialogs[TAV_PCMgrDlg::kNandHw] = [&link, &clock](TAV_PCMgrDlg& w) {
        // Kept by the window between openings; every opening fetches anew.
        auto* popup = w.findChild<NandHwCheckPopup*>(QString(), Qt::FindDirectChildrenOnly);
        if (!popup) popup = new NandHwCheckPopup(link, w.boxes(), clock, &w);
        popup->SetDpi(w.dpi());
        popup->Run();
    };
    // Settings and parking settings: a new dialog for each opening.
    options.dialogs[TAV_PCMgrDlg::kUsb] = [&link, &clock](TAV_PCMgrDlg& w) {
        SensorConfigPopup popup(link, w.boxes(), clock, &w);
        popup.SetDpi(w.dpi());
        popup.Run();
    };
    options.dialogs[TAV_PCMgrDlg::kParking] = [&link](TAV_PCMgrDlg& w) {
        ParkingMode popup(link, w.boxes(), &w);
        popup.SetDpi(w.dpi());
        popup.Run();
    };
    // The self-diagnosis: one check per opening.
    options.dialogs[TAV_PCMgrDlg::kAs] = [&link, &clock](TAV_PCMgrDlg& w) {
        AsPopup popup(link, w.boxes(), clock, &w);
        popup.SetDpi(w.dpi());
        popup.Run();
    };
    options.dialogs[TAV_PCMgrDlg::kInfo] = [&link](TAV_PCMgrDlg& w) {
        // The update's temporary files go to the current directory.
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::current_path(ec);
        if (ec) dir = ".";
        VersionInfoPopup popup(link, w.boxes(), dir, &w);
        popup.SetDpi(w.dpi());
        popup.Run();
    };
}

Clock& ViewerClock() {
    static QtClock clock;
    return clock;
}

}  // namespace qirano
