#pragma once
// Puts the recording dialogs behind the main window's buttons: "파일 다운로드"
// opens the download from the camera, "파일열기" the folder dialog. Both hand
// their files to the window with UM_FILES_ADDED.

#include "common/clock.h"
#include "device/devicelink.h"
#include "tav_pcmgrdlg.h"

namespace qirano {

// link and clock must outlive the window.
void AddFileDialogs(TAV_PCMgrDlg::Options& options, DeviceLink& link, Clock& clock);

}  // namespace qirano
