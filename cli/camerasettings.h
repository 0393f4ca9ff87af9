#pragma once
// qirano-cli camera settings … and camera clock sync: the settings dialogs'
// own sequences on the command line (cmd_settings.cpp).

#include <string>
#include <vector>

namespace qirano::cli {

// The settings of record kind 0, 1 or 2 as KEY=VALUE keys, one JSON object.
int ShowSettingsKeys(int kind);
// Checks every KEY=VALUE before anything is sent, then saves them as the
// dialogs do. `yes` answers the partition change (which formats the camera).
int SetSettings(const std::vector<std::string>& words, bool yes);
// Sets the camera clock from the PC clock and reads it back.
int SyncClock();

}  // namespace qirano::cli
