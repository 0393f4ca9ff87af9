/*
 * Maps KEY=VALUE words onto the three dialogs' control values, and maps a record back to the same
 * words. A single static table pairs each key's name, group and domain text with a setter. The
 * setter parses the value and writes it into a SettingsTargets only when it parses. ApplyOne
 * splits a word, looks up its key and runs that setter. CheckSettings runs every word against a
 * throwaway target that accepts voltages for either vehicle, while ApplySettings writes into the
 * caller's targets after moving vehicle= words to the front, because the voltage boxes depend on
 * the vehicle then set. SettingsKeyValues decodes a record into the same keys, in table order.
 */
#include "core/settingskeys.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>

namespace qirano {

namespace {

constexpr const char* kPartitionNames[] = {"A", "B", "C"};
constexpr const char* kSensitivityNames[] = {"insensitive", "normal", "sensitive"};

// The whole string must be consumed and fall within [low, high], so "3x", "" and " 3" all fail,
// and out is written only on success; a '+' followed by '-' is not skipped, so "+-3" fails.
bool ParseInt(const std::string& s, int low, int high, int& out) {
    // "+3" as well as "3".
    const char* begin = s.data() + (s.size() > 1 && s[0] == '+' && s[1] != '-' ? 1 : 0);
    int v = 0;
    const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
    // For example, "7" against 1..6 parses but fails the range test, leaving out untouched.
    if (ec != std::errc() || end != s.data() + s.size() || v < low || v > high) return false;
    out = v;
    return true;
}

// One of two words: false for the first, true for the second.
bool ParseChoice(const std::string& s, const char* no, const char* yes, bool& out) {
    // Comparison is exact and case-sensitive, so "On" matches neither word and out stays as it
    // was.
    if (s == no) {
        out = false;
    } else if (s == yes) {
        out = true;
    } else {
        return false;
    }
    return true;
}

// A voltage for a stop or entry box: tenths within the box of the vehicle
// voltage (or of either, when `anyVehicle`); the box it goes to.
bool ParseVoltFor(const std::string& s, bool entry, int vehicle, bool anyVehicle, int& tenths,
                  int& box) {
    double v = 0;
    if (!ParseVolts(s, v)) return false;
    // VoltTenths may reject the parsed value, and that rejection fails the key.
    const std::optional<int> t = VoltTenths(v);
    if (!t) return false;
    // The 12 V boxes are tried before the 24 V ones; with anyVehicle the first box containing the
    // tenths wins, otherwise only the current vehicle's box is considered.
    for (int candidate : {12, 24}) {
        if (!anyVehicle && candidate != vehicle) continue;
        const int b = entry ? EntryBox(candidate) : StopBox(candidate);
        if (*t >= kVoltRanges[b].low && *t <= kVoltRanges[b].high) {
            tenths = *t;
            box = b;
            return true;
        }
    }
    return false;
}

// Shared by every setter: t is the target written, and anyVehicle lets a voltage fit either
// vehicle's boxes instead of only those of t.parking.vehicle.
struct Context {
    SettingsTargets& t;
    bool anyVehicle;
};

using Setter = std::function<bool(const std::string& value, Context& c)>;

// A table row: the description SettingsKeys exposes and the setter ApplyOne calls.
struct Key {
    SettingsKeyInfo info;
    Setter set;
};

// A whole number from low to high.
Setter Ints(int low, int high, std::function<void(SettingsTargets&, int)> put) {
    // put runs only after parsing succeeds, so a rejected value leaves the targets as they were.
    return [low, high, put = std::move(put)](const std::string& v, Context& c) {
        int x = 0;
        if (!ParseInt(v, low, high, x)) return false;
        put(c.t, x);
        return true;
    };
}

// One of two words; the second gives true.
Setter Words(const char* first, const char* second,
             std::function<void(SettingsTargets&, bool)> put) {
    return [first, second, put = std::move(put)](const std::string& v, Context& c) {
        bool x = false;
        if (!ParseChoice(v, first, second, x)) return false;
        put(c.t, x);
        return true;
    };
}

Setter OnOff(std::function<void(SettingsTargets&, bool)> put) {
    return Words("off", "on", std::move(put));
}

// A voltage for the stop or the entry box of the vehicle voltage.
Setter Volts(bool entry) {
    return [=](const std::string& v, Context& c) {
        int tenths = 0, box = 0;
        // The vehicle is read from the target at call time, which is why ApplySettings applies
        // vehicle= words first.
        if (!ParseVoltFor(v, entry, c.t.parking.vehicle, c.anyVehicle, tenths, box)) return false;
        // The stored text is rebuilt from the tenths, so 119 tenths is stored as VoltText(11.9)
        // with 119, in the slot of the box ParseVoltFor chose.
        c.t.parking.volts[box] = {VoltText(tenths / 10.0), tenths};
        return true;
    };
}

const std::vector<Key>& Table() {
    using G = KeyGroup;
    using T = SettingsTargets;
    // Built once on first use; its order is the order SettingsKeys shows and SettingsKeyValues
    // reports. Setters that shift or invert a value (quality stored as 0..5, high-temp and
    // parking-auto stored as 0 for on) must stay in step with the decoding in SettingsKeyValues.
    static const std::vector<Key> keys = {
        {{"quality", G::Basic, "1..6"}, Ints(1, 6, [](T& t, int v) { t.basic.quality = v - 1; })},
        {{"position", G::Basic, "glass|dashboard"},
         Words("glass", "dashboard", [](T& t, bool v) { t.basic.position = v ? 1 : 0; })},
        {{"audio", G::Basic, "on|off"}, OnOff([](T& t, bool v) { t.basic.audio = v; })},
        {{"mic", G::Basic, "normal|high"},
         Words("normal", "high", [](T& t, bool v) { t.basic.volume = v ? 1 : 0; })},
        {{"buzzer", G::Basic, "0..10"}, Ints(0, 10, [](T& t, int v) { t.basic.buzzer = v; })},
        {{"event-overwrite", G::Basic, "on|off"},
         OnOff([](T& t, bool v) { t.basic.eventOverwrite = v; })},
        {{"manual-overwrite", G::Basic, "on|off"},
         OnOff([](T& t, bool v) { t.basic.manualOverwrite = v; })},
        {{"exposure", G::Basic, "on|off"}, OnOff([](T& t, bool v) { t.basic.autoExposure = v; })},
        // Radio 0 is the protection on.
        {{"high-temp", G::Basic, "on|off"},
         OnOff([](T& t, bool v) { t.basic.highTemp = v ? 0 : 1; })},
        {{"gsensor", G::Basic, "insensitive|normal|sensitive|custom:1..10"},
         [](const std::string& v, Context& c) {
             // A preset name gives its index and that index's preset step.
             for (int i = 0; i < 3; ++i) {
                 if (v == kSensitivityNames[i]) {
                     c.t.basic.sensitivity = i;
                     c.t.basic.step = kPresetSteps[i];
                     return true;
                 }
             }
             int step = 0;
             // substr(7) drops the seven characters of "custom:", so "custom:4" gives step 4,
             // while "custom:11" and "custom:" fail.
             if (!v.starts_with("custom:") || !ParseInt(v.substr(7), 1, 10, step)) return false;
             c.t.basic.sensitivity = kCustom;
             c.t.basic.step = step;
             return true;
         }},
        {{"brightness", G::Advanced, "-3..3"},
         Ints(-3, 3, [](T& t, int v) { t.advanced.brightness = v; })},
        {{"contrast", G::Advanced, "-3..3"},
         Ints(-3, 3, [](T& t, int v) { t.advanced.contrast = v; })},
        {{"sharpness", G::Advanced, "-3..3"},
         Ints(-3, 3, [](T& t, int v) { t.advanced.sharpness = v; })},
        {{"partition", G::Advanced, "A|B|C"},
         [](const std::string& v, Context& c) {
             // The name selects the partition index; any other text, including lower case, fails.
             for (int i = 0; i < kPartitionTypeCount; ++i) {
                 if (v == kPartitionNames[i]) {
                     c.t.advanced.partitionIndex = i;
                     return true;
                 }
             }
             return false;
         }},
        {{"parking-auto", G::Parking, "on|off"},
         OnOff([](T& t, bool v) { t.parking.autoSwitch = v ? 0 : 1; })},
        {{"parking-quality", G::Parking, "high|low"},
         Words("high", "low", [](T& t, bool v) { t.parking.quality = v ? 1 : 0; })},
        {{"parking-motion", G::Parking, "on|off"},
         OnOff([](T& t, bool v) { t.parking.motion = v; })},
        {{"shock", G::Parking, "1..10"}, Ints(1, 10, [](T& t, int v) { t.parking.shockStep = v; })},
        {{"motion", G::Parking, "1..10"},
         Ints(1, 10, [](T& t, int v) { t.parking.motionStep = v; })},
        {{"motion-area", G::Parking, "16 of 0|1, row by row from the top-left"},
         [](const std::string& v, Context& c) {
             // Exactly 16 characters, each 0 or 1; character k sets cell k, so "1000000000000000"
             // marks only the first cell.
             if (v.size() != 16 || v.find_first_not_of("01") != std::string::npos) return false;
             for (size_t k = 0; k < 16; ++k)
                 c.t.parking.cells[k] = v[k] == '1';
             return true;
         }},
        {{"vehicle", G::Parking, "12|24"},
         Words("12", "24", [](T& t, bool v) { t.parking.vehicle = v ? 24 : 12; })},
        {{"stop-volt", G::Parking, "11.0..12.0 (12 V) or 22.0..24.0 (24 V)"}, Volts(false)},
        {{"entry-volt", G::Parking, "12.5..12.9 (12 V) or 25.0..25.8 (24 V)"}, Volts(true)},
    };
    return keys;
}

const Key* FindKey(const std::string& name) {
    // Linear search by exact name, giving nullptr for an unknown key.
    for (const Key& k : Table())
        if (name == k.info.name) return &k;
    return nullptr;
}

bool SplitWord(const std::string& word, std::string& key, std::string& value, std::string& error) {
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; an empty value passes
    // here and is left to the setter, but an empty key is refused.
    const size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "not KEY=VALUE: " + word;
        return false;
    }
    key = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

bool ApplyOne(const std::string& word, Context& c, KeyGroup* group, std::string& error) {
    std::string key, value;
    if (!SplitWord(word, key, value, error)) return false;
    const Key* k = FindKey(key);
    if (!k) {
        error = "unknown key " + key;
        return false;
    }
    // For example, "shock=11" yields "shock=11: the value must be 1..10"; a voltage error names
    // the vehicle voltage only while applying to real targets.
    if (!k->set(value, c)) {
        error = key + "=" + value + ": the value must be " + k->info.domain;
        if (key.ends_with("-volt") && !c.anyVehicle)
            error += "; for the " + std::to_string(c.t.parking.vehicle) + " V vehicle";
        return false;
    }
    // The group is reported only when the value was accepted.
    if (group) *group = k->info.group;
    return true;
}

// Normalises a stored voltage text to one decimal place, so a parsed 12 prints as "12.0"; text
// that does not parse is returned as it was.
std::string StripVolt(const std::string& text) {
    double v = 0;
    if (!ParseVolts(text, v)) return text;
    char out[32];
    std::snprintf(out, sizeof out, "%.1f", v);
    return out;
}

}  // namespace

const std::vector<SettingsKeyInfo>& SettingsKeys() {
    // Copies the descriptions out of the table once, on the first call.
    static const std::vector<SettingsKeyInfo> infos = [] {
        std::vector<SettingsKeyInfo> v;
        for (const Key& k : Table())
            v.push_back(k.info);
        return v;
    }();
    return infos;
}

bool CheckSettings(const std::vector<std::string>& words, std::vector<KeyGroup>& groups,
                   std::string& error) {
    groups.clear();
    std::vector<std::string> seen;
    SettingsTargets scratch;
    // Values go into a default scratch target with anyVehicle set, so nothing real changes and a
    // voltage passes if it fits either vehicle's boxes.
    Context c{scratch, true};
    for (const std::string& word : words) {
        KeyGroup g = KeyGroup::Basic;
        // A bad value is reported before a duplicate key, since the value is checked first;
        // ApplyOne has also confirmed that the word holds '=', so the key cut below is non-empty.
        if (!ApplyOne(word, c, &g, error)) return false;
        const std::string key = word.substr(0, word.find('='));
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            error = "key given twice: " + key;
            return false;
        }
        seen.push_back(key);
        // Groups keep the order of first appearance; on failure, groups holds those seen so far.
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
    }
    return true;
}

bool ApplySettings(const std::vector<std::string>& words, SettingsTargets& targets,
                   std::string& error) {
    // The vehicle voltage chooses the boxes the voltages go to.
    std::vector<std::string> ordered = words;
    // stable_partition keeps the relative order of all other words, so only the vehicle= words
    // move.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const std::string& w) { return w.starts_with("vehicle="); });
    Context c{targets, false};
    // Words applied before a failing one stay applied to targets.
    for (const std::string& word : ordered)
        if (!ApplyOne(word, c, nullptr, error)) return false;
    return true;
}

std::vector<std::pair<std::string, std::string>> SettingsKeyValues(const SettingsRecord& record,
                                                                   CardCapacity capacity) {
    const SensorControls b = DecodeSensorControls(record);
    const ParkingControls p = DecodeParkingControls(record);
    auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };
    // A custom sensitivity is shown as "custom:" with its step, and a preset as its name.
    std::string gsensor = b.sensitivity == kCustom ? "custom:" + std::to_string(b.step)
                                                   : kSensitivityNames[b.sensitivity];
    // A negative type, meaning the card and area sizes match no partition type, is reported as
    // "none".
    const int type = FindPartitionType(capacity, record.eventAreaMB, record.manualAreaMB);
    std::string area;
    for (bool cell : p.cells)
        area += cell ? '1' : '0';
    // These reverse the table's setters: quality is shown as the stored value plus one, and
    // high-temp and parking-auto read "on" when stored as 0; the voltages come from the boxes of
    // the recorded vehicle.
    return {
        {"quality", std::to_string(b.quality + 1)},
        {"position", b.position ? "dashboard" : "glass"},
        {"audio", onOff(b.audio)},
        {"mic", b.volume ? "high" : "normal"},
        {"buzzer", std::to_string(b.buzzer)},
        {"event-overwrite", onOff(b.eventOverwrite)},
        {"manual-overwrite", onOff(b.manualOverwrite)},
        {"exposure", onOff(b.autoExposure)},
        {"high-temp", onOff(b.highTemp == 0)},
        {"gsensor", gsensor},
        {"brightness", std::to_string(record.brightness)},
        {"contrast", std::to_string(record.contrast)},
        {"sharpness", std::to_string(record.sharpness)},
        {"partition", type >= 0 ? kPartitionNames[type] : "none"},
        {"parking-auto", onOff(p.autoSwitch == 0)},
        {"parking-quality", p.quality ? "low" : "high"},
        {"parking-motion", onOff(p.motion)},
        {"shock", std::to_string(p.shockStep)},
        {"motion", std::to_string(p.motionStep)},
        {"motion-area", area},
        {"vehicle", std::to_string(p.vehicle)},
        {"stop-volt", StripVolt(p.volts[StopBox(p.vehicle)].text)},
        {"entry-volt", StripVolt(p.volts[EntryBox(p.vehicle)].text)},
    };
}

}  // namespace qirano
