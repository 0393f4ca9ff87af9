#pragma once
// The camera settings as KEY=VALUE words, in the domains of the settings
// dialogs' own controls (quality steps, radios, sliders, the area grid, the
// voltage boxes): what qirano-cli shows and sets.

#include <string>
#include <utility>
#include <vector>

#include "core/parkingconfig.h"
#include "core/sensorconfig.h"

namespace qirano {

// Which dialog a key belongs to; the save that writes it follows.
enum class KeyGroup { Basic, Advanced, Parking };

struct SettingsKeyInfo {
    const char* name;
    KeyGroup group;
    const char* domain;  // for help and errors: "1..6", "glass|dashboard"
};
// Every key, in the order they are shown.
const std::vector<SettingsKeyInfo>& SettingsKeys();

// What the keys change: the three dialogs' control values.
struct SettingsTargets {
    SensorControls basic;
    AdvancedValues advanced;
    ParkingControls parking;
};

// Checks words without a camera: every key known and given once, every value
// in its key's domain (a voltage within the boxes of either vehicle voltage).
// False with a one-line reason. `groups` gets the groups present.
bool CheckSettings(const std::vector<std::string>& words, std::vector<KeyGroup>& groups,
                   std::string& error);
// Applies checked words to the controls read from the camera, the vehicle
// voltage first; a voltage must fit the boxes of the vehicle voltage then
// chosen. False with a reason on the first that does not fit.
bool ApplySettings(const std::vector<std::string>& words, SettingsTargets& targets,
                   std::string& error);

// The keys and their values for a record (partition "A", "B", "C", or
// "none" for a card of another size or sizes of no type).
std::vector<std::pair<std::string, std::string>> SettingsKeyValues(const SettingsRecord& record,
                                                                   CardCapacity capacity);

}  // namespace qirano
