#pragma once
// Puts the camera dialogs behind the main window's buttons: "N/H" opens the
// memory and hardware check, "Info" the version information (and from there
// the firmware update), "환경설정" the settings, "주차모드 설정" the
// parking settings and "A/S" the self-diagnosis.

#include "common/clock.h"
#include "device/devicelink.h"
#include "tav_pcmgrdlg.h"

namespace qirano {

// link and clock must outlive the window.
void AddCameraDialogs(TAV_PCMgrDlg::Options& options, DeviceLink& link, Clock& clock);

// The viewer's clock for dialogs (QTimer on the window thread).
Clock& ViewerClock();

}  // namespace qirano
