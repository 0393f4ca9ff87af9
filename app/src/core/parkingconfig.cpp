/*
 * Converts between the settings record's parking fields and the dialog's control values, and
 * carries out the dialog's open, edit, save and reset against the camera. Each of the four voltage
 * boxes holds tenths of a volt and is clamped to its own range from kVoltRanges. Decoding picks
 * the vehicle voltage from the range the stored voltages fall in, and encoding writes back only
 * the active vehicle's pair. Save encodes into record_, so the fields the controls do not cover
 * keep whatever Open or Reset last read.
 */
#include "core/parkingconfig.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/sensorconfig.h"

namespace qirano {

namespace {

// The box's text and up-down at a value in tenths.
VoltBoxState BoxAt(int tenths) {
    // For example, 127 gives the text "12.7 V" with the up-down at 127.
    return {VoltText(tenths / 10.0), tenths};
}

// The box shows a voltage as it is (the reset takes the camera's own).
VoltBoxState BoxOf(float volts, int fallback) {
    const std::optional<int> t = VoltTenths(volts);
    if (!t) return BoxAt(fallback);
    // Unlike BoxAt, this shows the voltage's own text even when it is outside every box's range;
    // only the up-down position is rounded.
    return {VoltText(volts), *t};
}

int StepOfLevel(int32_t level) {
    // Level 1 gives step 10 and level 10 gives step 1; levels outside that range are clamped (0
    // gives 10, 11 and above give 1). The 64-bit subtraction keeps 11 minus the lowest int32 from
    // overflowing.
    return static_cast<int>(std::clamp<int64_t>(11 - int64_t{level}, 1, 10));
}

// The voltage a box gives the record: its text, or its up-down when the text
// is no voltage.
float BoxVolts(const VoltBoxState& box) {
    double v = 0;
    // The text wins over the up-down: "12,4 V" gives 12.4 whatever the position is.
    if (!ParseVolts(box.text, v)) v = box.position / 10.0;
    return static_cast<float>(v);
}

}  // namespace

std::string VoltText(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f V", volts);
    return text;
}

std::optional<int> VoltTenths(double volts) {
    // The bound keeps the rounded result within int range.
    if (!std::isfinite(volts) || std::fabs(volts) > 1.0e6) return std::nullopt;
    // lround rounds halves away from zero, so 12.25 V gives 123.
    return static_cast<int>(std::lround(volts * 10.0));
}

bool ParseVolts(const std::string& text, double& volts) {
    // Bounded: a voltage is a few characters.
    if (text.size() > 32) return false;
    std::string s = text;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.erase(s.begin());
    while (!s.empty() && blank(s.back()))
        s.pop_back();
    // Only a single trailing V is removed, so "12.7 VV" fails the parse.
    if (!s.empty() && (s.back() == 'V' || s.back() == 'v')) s.pop_back();
    while (!s.empty() && blank(s.back()))
        s.pop_back();
    // Turning a comma into a point lets from_chars, which ignores the locale, read "12,7".
    std::replace(s.begin(), s.end(), ',', '.');
    if (s.empty()) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole trimmed text must be the number, so "12.7x" is rejected.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
    volts = v;
    return true;
}

uint32_t MaskOfCells(const std::array<bool, 16>& cells) {
    uint32_t mask = 0;
    // Cell 0 maps to bit 15 (0x8000) and cell 15 maps to bit 0.
    for (int k = 0; k < 16; ++k)
        if (cells[k]) mask |= 1u << (15 - k);
    return mask;
}

std::array<bool, 16> CellsOfMask(uint32_t mask) {
    std::array<bool, 16> cells{};
    // Bits above bit 15 are ignored.
    for (int k = 0; k < 16; ++k)
        cells[k] = (mask >> (15 - k)) & 1u;
    return cells;
}

std::string ParkingStepLabel(int step) {
    char text[32];
    std::snprintf(text, sizeof text, "%d 단계", step);
    return text;
}

ParkingControls DecodeParkingControls(const SettingsRecord& r) {
    ParkingControls c;
    // Any stored value other than 1 reads as 0.
    c.autoSwitch = r.parkingAutoSwitch == 1 ? 1 : 0;
    c.quality = r.parkingQuality == 1 ? 1 : 0;
    // A detect value of 3 sets both boxes, and 0 or any other value sets neither.
    c.shock = r.parkingDetect == 1 || r.parkingDetect == 3;
    c.motion = r.parkingDetect == 2 || r.parkingDetect == 3;
    c.cells = CellsOfMask(r.motionAreaMask);
    c.shockStep = StepOfLevel(r.shockLevel);
    c.motionStep = StepOfLevel(r.motionLevel);
    for (int b = 0; b < 4; ++b)
        c.volts[b] = BoxAt(kVoltRanges[b].fallback);

    // A box of the record's own vehicle shows the stored voltage; the entry
    // voltage decides the vehicle last.
    auto place = [&](float volts, VoltBox box12, VoltBox box24) {
        const std::optional<int> t = VoltTenths(volts);
        // If a voltage is unusable, or it falls outside both ranges, the vehicle is set to 12 and
        // the boxes keep their fallbacks.
        if (!t) {
            c.vehicle = 12;
            return;
        }
        if (*t >= kVoltRanges[box12].low && *t <= kVoltRanges[box12].high) {
            c.volts[box12] = BoxAt(*t);
            c.vehicle = 12;
        } else if (*t >= kVoltRanges[box24].low && *t <= kVoltRanges[box24].high) {
            c.volts[box24] = BoxAt(*t);
            c.vehicle = 24;
        } else {
            c.vehicle = 12;
        }
    };
    place(r.recordStopVolt, kStop12, kStop24);
    // The entry voltage is placed second, so it decides the vehicle. For example, a stop voltage
    // of 23.0 (230, in kStop24) sets 24, and then an entry voltage of 12.7 (127, in kEntry12) sets
    // 12.
    place(r.parkingEntryVolt, kEntry12, kEntry24);
    return c;
}

void EncodeParkingControls(const ParkingControls& c, SettingsRecord& r) {
    r.parkingAutoSwitch = c.autoSwitch;
    r.parkingQuality = c.quality;
    // This is the inverse of the decoding: shock gives 1, motion gives 2, and both give 3.
    r.parkingDetect = (c.shock ? 1 : 0) + (c.motion ? 2 : 0);
    r.reserved152 = 0;
    r.reserved160 = 0;
    // This is the inverse of StepOfLevel: step 10 is stored as level 1.
    r.shockLevel = 11 - std::clamp(c.shockStep, 1, 10);
    r.reserved172 = 0;
    r.motionLevel = 11 - std::clamp(c.motionStep, 1, 10);
    r.motionAreaMask = MaskOfCells(c.cells);
    // Only the active vehicle's two boxes reach the record; whatever the other pair shows is
    // dropped.
    r.recordStopVolt = BoxVolts(c.volts[StopBox(c.vehicle)]);
    r.parkingEntryVolt = BoxVolts(c.volts[EntryBox(c.vehicle)]);
    r.writeMark = 1;
}

// ---- ParkingConfig ----

ParkingConfig::ParkingConfig(DeviceLink& link, MessageBoxes& boxes) : link_(link), boxes_(boxes) {}

int ParkingConfig::Open() {
    SettingsRecord read{};
    if (OpenDialogSettings(link_, boxes_, read) != 0) return -1;
    record_ = read;
    controls = DecodeParkingControls(record_);
    return 0;
}

void ParkingConfig::ChooseVehicle(int vehicle) {
    // Any value other than 24 means 12.
    controls.vehicle = vehicle == 24 ? 24 : 12;
}

void ParkingConfig::StepVolt(int box, int delta) {
    if (box < 0 || box > 3) return;
    const VoltRange& range = kVoltRanges[box];
    // A click at a range's end goes no further; for example, kStop12 at 120 stays at 120 after +1.
    const int next = std::clamp(controls.volts[box].position + delta, range.low, range.high);
    controls.volts[box] = BoxAt(next);
}

void ParkingConfig::TypeVolt(int box, const std::string& text) {
    if (box < 0 || box > 3) return;
    const VoltRange& range = kVoltRanges[box];
    double volts = 0;
    std::optional<int> tenths;
    // A parse that succeeds but gives a voltage VoltTenths rejects also restores the box's last
    // value.
    if (ParseVolts(text, volts)) tenths = VoltTenths(volts);
    // A mistyped voltage could let parking drain the battery: it never
    // leaves the box's range.
    controls.volts[box] = tenths ? BoxAt(std::clamp(*tenths, range.low, range.high))
                                 : BoxAt(controls.volts[box].position);
}

int ParkingConfig::Save() {
    // Encoding comes before the connection check, so record_ holds the controls even when the save
    // then fails.
    EncodeParkingControls(controls, record_);
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return -1;
    }
    int rc = 0;
    Block([&] { rc = PrepareSettingsWrite(link_); });
    if (rc != 0) {
        link_.CloseDevice();
        boxes_.Show(kMsgSettingsWriteFailed);
        return -1;
    }
    Block([&] { rc = WriteSettings(link_, record_); });
    if (rc != 0) {
        link_.CloseDevice();
        // Only a no-reply result from the write gets the parking-specific failure message.
        boxes_.Show(rc == kExchangeNoReply ? kMsgParkingSaveFailed : kMsgSettingsWriteFailed);
        return -1;
    }
    boxes_.Show(kMsgParkingSaved, MsgButtons::Ok, MsgIcon::Information);
    return 0;
}

int ParkingConfig::Reset() {
    if (link_.OpenDevice() == 0) {
        SettingsRecord defaults{};
        if (ReadDialogSettings(link_, boxes_, 2, defaults) != 0) return -1;
        record_ = defaults;
    } else {
        // Without a connection, the message is shown and the reset goes on from the record already
        // held; Save then runs into the same connection check.
        ShowNotConnected(link_, boxes_, kMsgNotConnectedAtStart);
    }
    ParkingControls c = DecodeParkingControls(record_);
    c.autoSwitch = 0;
    c.shock = true;
    c.motion = true;
    c.cells.fill(true);
    c.vehicle = 12;
    // The 12 V boxes show the record's voltages as they are, even outside their ranges, while the
    // 24 V boxes take their fallbacks.
    c.volts[kStop12] = BoxOf(record_.recordStopVolt, kVoltRanges[kStop12].fallback);
    c.volts[kEntry12] = BoxOf(record_.parkingEntryVolt, kVoltRanges[kEntry12].fallback);
    c.volts[kStop24] = BoxAt(kVoltRanges[kStop24].fallback);
    c.volts[kEntry24] = BoxAt(kVoltRanges[kEntry24].fallback);
    controls = c;
    // Reset's result is Save's result.
    return Save();
}

}  // namespace qirano
