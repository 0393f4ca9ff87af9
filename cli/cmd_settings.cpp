// The settings dialogs' save sequences for qirano-cli: the same logic the
// viewer runs (prepare, clock set and check, record write, format after a
// partition change, retries), its messages printed on standard error.

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cameraio.h"
#include "camerasettings.h"
#include "cli.h"
#include "core/parkingconfig.h"
#include "core/sensorconfig.h"
#include "core/settingskeys.h"
#include "device/devicelink.h"

namespace qirano::cli {
namespace {

using json = nlohmann::ordered_json;

// ordered_json keeps the keys in the order SettingsKeyValues yields them. A key that comes twice
// keeps its later value.
json KeysJson(const SettingsRecord& record, CardCapacity capacity) {
    json j = json::object();
    for (const auto& [key, value] : SettingsKeyValues(record, capacity))
        j[key] = value;
    return j;
}

// The record of `kind` and the card size; false when the record is not read.
bool ReadKeys(DeviceLink& link, MessageBoxes& boxes, int kind, json& out) {
    SettingsRecord record{};
    // The kind is cast to uint32_t, and any nonzero result counts as "not read".
    if (ReadDialogSettings(link, boxes, static_cast<uint32_t>(kind), record) != 0) return false;
    int32_t mb = 0;
    // A failed card-size read does not fail the call; the keys are then built with
    // CardCapacity::Unknown.
    const CardCapacity capacity =
        ReadMemorySize(link, mb) == 0 ? CapacityFromMemorySize(mb) : CardCapacity::Unknown;
    out = KeysJson(record, capacity);
    return true;
}

bool Has(const std::vector<KeyGroup>& groups, KeyGroup g) {
    return std::find(groups.begin(), groups.end(), g) != groups.end();
}

// The basic settings' save, with its retries run to their end.
int SaveBasic(DeviceLink& link, StderrMessageBoxes& boxes, const std::vector<std::string>& words,
              const std::vector<KeyGroup>& groups) {
    // SensorConfig's retry timers run on this clock, so they advance only inside clock.Run below.
    LoopClock clock;
    SensorConfig config(link, boxes, clock);
    // The targets start from what the camera holds, so ApplySettings works on top of the values
    // read.
    if (config.Open() != 0) return Fail("camera: the settings could not be read");
    SettingsTargets targets;
    targets.basic = config.controls;
    targets.advanced = config.AdvancedOpening();
    targets.parking = DecodeParkingControls(config.Record());
    std::string error;
    if (!ApplySettings(words, targets, error)) return Fail(error);
    // A partition choice (index 0 or above) is refused before anything is written when the card
    // size is not known.
    if (Has(groups, KeyGroup::Advanced) && targets.advanced.partitionIndex >= 0 &&
        config.Card() == CardCapacity::Unknown)
        return Fail("camera: partitions are known for 2 GB and 4 GB cards only");
    // The parking controls are encoded into the record only when parking keys were given;
    // otherwise its parking part stays as it was read.
    if (Has(groups, KeyGroup::Parking))
        EncodeParkingControls(targets.parking, config.MutableRecord());
    config.controls = targets.basic;
    config.ClockTick();  // the PC clock of this moment
    // With advanced keys the save goes through AdvancedSaved with the advanced targets; otherwise
    // it is a plain Save.
    if (Has(groups, KeyGroup::Advanced)) {
        config.AdvancedSaved(targets.advanced);
    } else {
        config.Save();
    }
    // The retries run on the dialog's own timers. Ticks while the camera is
    // away are not attempts, so a camera that stays away ends the wait.
    const std::int64_t giveUp = clock.NowMs() + std::int64_t{kSaveAttempts + 8} * kSaveRetryMs;
    // Run returns once no retry is pending or the cap is reached. The outcome is judged by
    // SaveSucceeded afterwards, not by which of the two ended the wait.
    clock.Run([&] { return !config.Retrying() || clock.NowMs() >= giveUp; });
    if (!config.SaveSucceeded()) return Fail("camera: the settings were not saved");
    return 0;
}

int SaveParking(DeviceLink& link, StderrMessageBoxes& boxes,
                const std::vector<std::string>& words) {
    // The parking save is one call with no timer loop; a nonzero result is a failure.
    ParkingConfig config(link, boxes);
    if (config.Open() != 0) return Fail("camera: the settings could not be read");
    SettingsTargets targets;
    targets.parking = config.controls;
    std::string error;
    if (!ApplySettings(words, targets, error)) return Fail(error);
    config.controls = targets.parking;
    if (config.Save() != 0) return Fail("camera: the settings were not saved");
    return 0;
}

}  // namespace

int ShowSettingsKeys(int kind) {
    StderrMessageBoxes boxes;
    DeviceLink& link = DeviceLink::Process();
    // A failed open returns 1 with no Fail line of its own.
    if (!OpenCamera(link, boxes)) return 1;
    json keys;
    if (!ReadKeys(link, boxes, kind, keys)) return Fail("camera: the settings could not be read");
    PrintJsonLine(keys);
    return 0;
}

int SetSettings(const std::vector<std::string>& words, bool yes) {
    std::vector<KeyGroup> groups;
    std::string error;
    // The words are checked and sorted into groups before the camera is touched, so a bad key
    // never opens the device.
    if (!CheckSettings(words, groups, error)) return Fail(error);
    // The partition guard also comes before the camera is opened. --yes is needed for it and is
    // handed on to the message boxes.
    for (const std::string& w : words)
        if (w.starts_with("partition=") && !yes)
            return Fail(
                "partition= formats the camera's storage and deletes every recording; "
                "add --yes to go ahead");
    StderrMessageBoxes boxes(yes);
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;
    // Parking keys alone take the parking dialog's save, which leaves the clock.
    const bool basic = Has(groups, KeyGroup::Basic) || Has(groups, KeyGroup::Advanced);
    const int rc = basic ? SaveBasic(link, boxes, words, groups) : SaveParking(link, boxes, words);
    if (rc != 0) return rc;
    json keys;
    // The camera is opened again and record kind 0 is printed. This is best effort: a failure here
    // leaves the exit code at 0, because the save already succeeded.
    if (OpenCamera(link, boxes) && ReadKeys(link, boxes, 0, keys)) PrintJsonLine(keys);
    return 0;
}

int SyncClock() {
    StderrMessageBoxes cliBoxes;
    MessageBoxes& boxes = cliBoxes;
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;
    // The PC time is formatted once and used both to set the clock and to compare, so the
    // difference is measured against the very text that was sent.
    const std::string pc = FormatClockText(LocalClockNow());
    // The || short-circuits: when the prepare step fails, the clock is not set.
    if (PrepareSettingsWrite(link, kSlowReplyTimeoutMs) != 0 ||
        SetCameraClock(link, pc, kSlowReplyTimeoutMs) != 0) {
        link.CloseDevice();
        boxes.Show(kMsgClockApplyFailed);
        return 1;
    }
    std::string camera;
    const int rc = ReadCameraClock(link, boxes, camera);
    // kExchangeNotSent ends with a message and no output. kExchangeNoReply closes the device but
    // still prints the JSON line without a difference; any other nonzero rc also leaves the
    // difference unknown.
    if (rc == kExchangeNotSent) {
        link.CloseDevice();
        boxes.Show(kMsgClockReadFailed);
        return 1;
    }
    if (rc == kExchangeNoReply) link.CloseDevice();
    int64_t difference = 0;
    const bool known = rc == 0 && ClockDifference(pc, camera, difference);
    // Trailing CR and LF characters are stripped, so "abc\r\n" becomes "abc" in the JSON.
    auto line = [](std::string t) {
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
            t.pop_back();
        return t;
    };
    json out = {{"pc", line(pc)}, {"camera", line(camera)}};
    if (known) out["difference"] = difference;
    PrintJsonLine(out);
    // The JSON line is printed first. Exit 1 follows when the difference is unknown or ClockInStep
    // rejects it.
    if (!known || !ClockInStep(difference)) {
        boxes.Show(kMsgClockApplyFailed);
        return 1;
    }
    return 0;
}

}  // namespace qirano::cli
