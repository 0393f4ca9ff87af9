#pragma once
// The one question the viewer asks the camera at start: is it recording?

#include <cstdint>

#include "common/messagebox.h"
#include "device/devicelink.h"

namespace qirano {

// Without a camera it says so once; a recording camera gets a warning and is
// left recording; a camera that stays silent delays the start by at most
// `timeoutMs` and says nothing.
void StartupCameraCheck(DeviceLink& link, MessageBoxes& boxes, uint32_t timeoutMs = 10000);

}  // namespace qirano
