#pragma once
// Wires the main window to the real parts of the program: the engine over
// the player library, the camera link and its dialogs, capture, printing and
// the map window.

#include "tav_pcmgrdlg.h"

namespace qirano {

TAV_PCMgrDlg::Options ViewerOptions(MessageBoxes& boxes);

}  // namespace qirano
