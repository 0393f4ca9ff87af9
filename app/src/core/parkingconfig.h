#pragma once
// The parking-mode settings: the logic under ParkingMode ("주차녹화
// 환경설정"). It reads the settings record, shows the parking fields as
// control values, and writes the record back with them; the reset takes the
// camera's parking defaults. No clock, no recording-state question.
// (The layering of dialog logic is described in firmwareupdate.h.)

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/messagebox.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"

namespace qirano {

inline constexpr const char* kMsgParkingSaveFailed =
    "주차모드관련 환경변수 값 설정이 실패하였습니다.";
inline constexpr const char* kMsgParkingSaved = "주차모드관련 환경변수 값 설정을 완료하였습니다.";

// The four voltage boxes, each with its range in tenths of a volt and the
// value it shows when the record's voltage is not one of its own.
enum VoltBox : int { kStop12 = 0, kEntry12 = 1, kStop24 = 2, kEntry24 = 3 };
struct VoltRange {
    int low, high, fallback;
};
inline constexpr std::array<VoltRange, 4> kVoltRanges = {
    {{110, 120, 112}, {125, 129, 127}, {220, 240, 224}, {250, 258, 254}}};
// The boxes of a vehicle voltage (12 or 24): stop, entry.
inline constexpr VoltBox StopBox(int vehicle) {
    return vehicle == 24 ? kStop24 : kStop12;
}
inline constexpr VoltBox EntryBox(int vehicle) {
    return vehicle == 24 ? kEntry24 : kEntry12;
}

// "%.1f V".
std::string VoltText(double volts);
// Tenths of a volt, rounded as the dialog counts them (volts × 10 + 0.5,
// truncated); none for a voltage no box could hold.
std::optional<int> VoltTenths(double volts);
// A typed or shown voltage: a decimal number with a point or a comma, an
// optional "V" after it; whatever the desktop's locale.
bool ParseVolts(const std::string& text, double& volts);

// One box: its text and the position of its up-down, in tenths.
struct VoltBoxState {
    std::string text;
    int position = 0;
    friend bool operator==(const VoltBoxState&, const VoltBoxState&) = default;
};

struct ParkingControls {
    int autoSwitch = 0;   // 0 "사용함", 1 "사용안함"
    int quality = 0;      // 0 "고화질", 1 "저화질"
    bool shock = false;   // "충격감지": shown, not changeable
    bool motion = false;  // "움직임 감지"
    int shockStep = 1;    // 1 .. 10
    int motionStep = 1;
    std::array<bool, 16> cells{};  // row by row from the top-left
    int vehicle = 12;              // 12 or 24
    std::array<VoltBoxState, 4> volts{};
    friend bool operator==(const ParkingControls&, const ParkingControls&) = default;
};

// The dialog's opening: the record's parking fields as control values, the
// vehicle voltage decided by the stored voltages (the entry voltage wins).
ParkingControls DecodeParkingControls(const SettingsRecord& record);
// The save's encoding: the parking fields, the voltages of the active pair
// from their boxes' texts, the reserved words 152, 160, 172 as 0 and the
// write mark; every other field stays.
void EncodeParkingControls(const ParkingControls& controls, SettingsRecord& record);
// The cell mask: cell k is bit 15 - k.
uint32_t MaskOfCells(const std::array<bool, 16>& cells);
std::array<bool, 16> CellsOfMask(uint32_t mask);
// "%d 단계".
std::string ParkingStepLabel(int step);

class ParkingConfig {
  public:
    using BlockingCall = std::function<void(const std::function<void()>&)>;

    ParkingConfig(DeviceLink& link, MessageBoxes& boxes);

    // Runs blocking camera waits; the default calls them in place.
    void SetBlockingCall(BlockingCall b) { blocking_ = std::move(b); }

    // Opening: 0 when the dialog opens, -1 when it does not (the messages
    // were shown).
    int Open();
    // "저장": 0 when the camera took the record.
    int Save();
    // "설정값 초기화": the parking defaults into the controls, then a save.
    int Reset();

    // The vehicle voltage radio: 12 or 24.
    void ChooseVehicle(int vehicle);
    bool BoxEnabled(int box) const {
        return box == StopBox(controls.vehicle) || box == EntryBox(controls.vehicle);
    }
    // An up-down click: one tenth up (+1) or down (-1), held at the range's ends.
    void StepVolt(int box, int delta);
    // Text typed into a box, taken when the user leaves it: a voltage outside
    // the box's range is held at its nearest end, text that is no voltage
    // gives the box its last value back. The box then shows "%.1f V".
    void TypeVolt(int box, const std::string& text);

    ParkingControls controls;
    const SettingsRecord& Record() const { return record_; }

  private:
    void Block(const std::function<void()>& f) { blocking_ ? blocking_(f) : f(); }

    DeviceLink& link_;
    MessageBoxes& boxes_;
    BlockingCall blocking_;
    SettingsRecord record_{};
};

}  // namespace qirano
