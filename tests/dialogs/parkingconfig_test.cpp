/*
 * Checks the parking dialog at two levels: free functions that turn the motion-area mask into
 * sixteen grid cells and back and label the sensitivity steps, and a ParkingConfig whose controls
 * are typed, stepped and saved. The ParkingTest fixture works in three steps: SetRecord seeds
 * record 0 of the emulated camera, Opened opens a dialog on it, and Written reads back the last
 * record the camera received. Open fills the controls from the record. Save encodes the controls
 * and sends a prepare command, then a write command. Reset loads the defaults record before
 * saving, and each failure path is matched to the message the user sees.
 */
#include "core/parkingconfig.h"

#include <gtest/gtest.h>

#include "core/sensorconfig.h"
#include "device/devicecommand.h"
#include "support/camerafixture.h"

namespace qirano {
namespace {

using Texts = std::vector<std::string>;

// Bits 0 and 15 are the only ones set in 0x8001, and they come out as cells 0 and 15 alone, so the
// corners keep their index.
TEST(ParkingTables, CellsAndMask) {
    const auto corners = CellsOfMask(0x8001);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(corners[k], k == 0 || k == 15) << k;
    // Cell index 6 comes back as bit 9 (0x0200), not bit 6, so away from the corners the cell
    // order and the bit order differ.
    std::array<bool, 16> one{};
    one[1 * 4 + 2] = true;  // row 2, column 3
    EXPECT_EQ(MaskOfCells(one), 0x0200u);
    EXPECT_EQ(MaskOfCells(CellsOfMask(0xFFFF1234u)), 0x1234u);  // bits 16 .. 31 are not cells
    // The step label is compared as exact text, spacing included.
    EXPECT_EQ(ParkingStepLabel(3), "3 단계");
}

// Typed voltages: a point or a comma, an optional V, held within the box.
TEST(ParkingTables, TypedVoltages) {
    // Each row is one TypeVolt call: the box, the text typed, the text the box then shows, and its
    // up-down position, which is the shown voltage times ten. Text that is not one number ("abc",
    // empty, "11.5.5", an overflow or "nan") leaves the box at its 11.2 V fallback. A number
    // outside the box is held at the nearer end, so "5.0" shows 11.0 V and "13" in kEntry12 shows
    // 12.9 V. "11.84" keeps one decimal and shows 11.8 V.
    const struct {
        int box;
        const char* typed;
        const char* shown;
        int position;
    } cases[] = {
        {kStop12, "11.5", "11.5 V", 115},    {kStop12, "11,7", "11.7 V", 117},
        {kStop12, " 11.8V ", "11.8 V", 118}, {kStop12, "11.84 V", "11.8 V", 118},
        {kStop12, "5.0", "11.0 V", 110},     {kStop12, "1.2", "11.0 V", 110},
        {kStop12, "12", "12.0 V", 120},      {kStop12, "120", "12.0 V", 120},
        {kStop12, "-3", "11.0 V", 110},      {kEntry12, "12,9", "12.9 V", 129},
        {kEntry12, "13", "12.9 V", 129},     {kStop24, "23.0", "23.0 V", 230},
        {kEntry24, "25", "25.0 V", 250},     {kEntry24, "26", "25.8 V", 258},
        {kStop12, "abc", "11.2 V", 112},     {kStop12, "", "11.2 V", 112},
        {kStop12, "1e400", "11.2 V", 112},   {kStop12, "nan", "11.2 V", 112},
        {kStop12, "11.5.5", "11.2 V", 112},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A dialog on a record of another vehicle: every box at its fallback.
        SettingsRecord r{};
        // A zero record holds no voltage inside any box, so every box opens at its fallback; the
        // assert pins the kStop12 fallback that the bad-text rows expect.
        ParkingControls controls = DecodeParkingControls(r);
        ASSERT_EQ(controls.volts[kStop12].text, "11.2 V");
        // Any box raised here closes at once through ClosedAnswer, so no row waits on a user.
        struct NoBoxes : MessageBoxes {
            MsgAnswer Show(const std::string&, MsgButtons b, MsgIcon) override {
                return ClosedAnswer(b);
            }
        } none;
        // TypeVolt needs no camera, so the dialog is built on a link with no device.
        DeviceLink unused(nullptr);
        ParkingConfig p(unused, none);
        // Copying in the decoded controls starts every row from the same fallbacks.
        p.controls = controls;
        p.TypeVolt(c.box, c.typed);
        EXPECT_EQ(p.controls.volts[c.box].text, c.shown);
        EXPECT_EQ(p.controls.volts[c.box].position, c.position);
    }
}

class ParkingTest : public testing::CameraTest {
  protected:
    // The change goes into record 0 on the camera before any dialog opens, so Open reads it.
    void SetRecord(const std::function<void(SettingsRecord&)>& change) {
        SettingsRecord r = camera->Settings(0);
        change(r);
        camera->SetSettings(0, r);
    }
    // A failing Open is reported, but the dialog is still returned to the test.
    std::unique_ptr<ParkingConfig> Opened() {
        auto p = std::make_unique<ParkingConfig>(*link, boxes);
        EXPECT_EQ(p->Open(), 0);
        return p;
    }
    // When nothing was written, a default record comes back, so the field checks fail instead of
    // reading past an empty list.
    SettingsRecord Written() {
        const auto all = camera->WrittenSettings();
        return all.empty() ? SettingsRecord{} : all.back();
    }
};

// Each stored voltage lands in whichever box of its kind holds it, and every other box shows its
// fallback: 11.2, 12.7, 22.4 or 25.4 V. In these rows the vehicle follows the entry voltage. So
// stop 11.5 with entry 25.4 opens as 24 V, with 11.5 placed in the 12 V stop box, and the save
// writes the 22.4 fallback of the 24 V stop box. A stop of 13.0 fits no box and is saved as 11.2.
TEST_F(ParkingTest, VehicleVoltageFromTheStoredVoltages) {
    const struct {
        float stop, entry;
        int vehicle;
        const char* stop12;
        const char* entry12;
        const char* stop24;
        const char* entry24;
        float writtenStop, writtenEntry;
    } cases[] = {
        {11.5f, 12.7f, 12, "11.5 V", "12.7 V", "22.4 V", "25.4 V", 11.5f, 12.7f},
        {23.0f, 25.4f, 24, "11.2 V", "12.7 V", "23.0 V", "25.4 V", 23.0f, 25.4f},
        {11.5f, 25.4f, 24, "11.5 V", "12.7 V", "22.4 V", "25.4 V", 22.4f, 25.4f},
        {13.0f, 12.7f, 12, "11.2 V", "12.7 V", "22.4 V", "25.4 V", 11.2f, 12.7f},
        {11.0f, 12.9f, 12, "11.0 V", "12.9 V", "22.4 V", "25.4 V", 11.0f, 12.9f},
        {0.0f, 0.0f, 12, "11.2 V", "12.7 V", "22.4 V", "25.4 V", 11.2f, 12.7f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stop) + " / " + std::to_string(c.entry));
        SetRecord([&](SettingsRecord& r) {
            r.recordStopVolt = c.stop;
            r.parkingEntryVolt = c.entry;
        });
        auto p = Opened();
        EXPECT_EQ(p->controls.vehicle, c.vehicle);
        EXPECT_EQ(p->controls.volts[kStop12].text, c.stop12);
        EXPECT_EQ(p->controls.volts[kEntry12].text, c.entry12);
        EXPECT_EQ(p->controls.volts[kStop24].text, c.stop24);
        EXPECT_EQ(p->controls.volts[kEntry24].text, c.entry24);
        // Only the stop box of the chosen vehicle is enabled.
        EXPECT_TRUE(p->BoxEnabled(StopBox(c.vehicle)));
        EXPECT_FALSE(p->BoxEnabled(StopBox(c.vehicle == 12 ? 24 : 12)));
        // Save writes the pair from the chosen vehicle's boxes, whatever the other boxes hold.
        ASSERT_EQ(p->Save(), 0);
        EXPECT_EQ(Written().recordStopVolt, c.writtenStop);
        EXPECT_EQ(Written().parkingEntryVolt, c.writtenEntry);
    }
}

// Each StepVolt moves 0.1 V and holds at the box ends. From 12.0 a step up stays at 12.0, and of
// fifteen steps down, ten reach 11.0 and the last five change nothing.
TEST_F(ParkingTest, UpDownHoldsAtTheEndsOfTheRange) {
    SetRecord([](SettingsRecord& r) {
        r.recordStopVolt = 12.0f;
        r.parkingEntryVolt = 12.7f;
    });
    auto p = Opened();
    p->StepVolt(kStop12, +1);
    EXPECT_EQ(p->controls.volts[kStop12].text, "12.0 V");
    for (int i = 0; i < 15; ++i)
        p->StepVolt(kStop12, -1);
    EXPECT_EQ(p->controls.volts[kStop12].text, "11.0 V");
    EXPECT_EQ(p->controls.volts[kStop12].position, 110);
    p->StepVolt(kStop12, +1);
    EXPECT_EQ(p->controls.volts[kStop12].text, "11.1 V");
    // Typing moves the up-down too.
    p->TypeVolt(kEntry12, "12.5");
    // If typing had left the up-down at its old 12.7, this step would show 12.8 V instead of 12.6
    // V.
    p->StepVolt(kEntry12, +1);
    EXPECT_EQ(p->controls.volts[kEntry12].text, "12.6 V");
}

// Typed text is held to its box before Save encodes it: "5.0" saves as 11.0, and a comma is read
// as a decimal point.
TEST_F(ParkingTest, MistypedVoltagesAreSavedWithinTheirRange) {
    auto p = Opened();
    p->ChooseVehicle(12);
    p->TypeVolt(kStop12, "5.0");
    p->TypeVolt(kEntry12, "12,6");
    ASSERT_EQ(p->Save(), 0);
    EXPECT_EQ(Written().recordStopVolt, 11.0f);
    EXPECT_EQ(Written().parkingEntryVolt, 12.6f);
    // With 24 V chosen, Save takes the 24 V boxes: "2.4" is held at 22.0, the low end of the 24 V
    // stop box, and the untouched 24 V entry box writes 25.4.
    p->ChooseVehicle(24);
    p->TypeVolt(kStop24, "2.4");
    ASSERT_EQ(p->Save(), 0);
    EXPECT_EQ(Written().recordStopVolt, 22.0f);
    EXPECT_EQ(Written().parkingEntryVolt, 25.4f);
}

// Every level and step pair in this file sums to 11: shockLevel 8 opens as step 3, motionLevel 2
// as step 9, and a later test saves step 10 as level 1. parkingDetect 1 opens with shock on and
// motion off.
TEST_F(ParkingTest, FieldsRoundTripAndTheRestStaysAsRead) {
    SetRecord([](SettingsRecord& r) {
        r.motionAreaMask = 0x8001;
        r.shockLevel = 8;
        r.motionLevel = 2;
        r.parkingDetect = 1;
        r.parkingQuality = 1;
        r.parkingAutoSwitch = 1;
        r.recordStopVolt = 11.5f;
        r.parkingEntryVolt = 12.7f;
    });
    // The record is taken before the dialog opens, as the baseline the written bytes must match.
    const SettingsRecord read = camera->Settings(0);
    auto p = Opened();
    EXPECT_TRUE(p->controls.cells[0]);
    EXPECT_TRUE(p->controls.cells[15]);
    EXPECT_EQ(std::count(p->controls.cells.begin(), p->controls.cells.end(), true), 2);
    EXPECT_EQ(p->controls.shockStep, 3);
    EXPECT_EQ(ParkingStepLabel(p->controls.shockStep), "3 단계");
    EXPECT_EQ(p->controls.motionStep, 9);
    EXPECT_TRUE(p->controls.shock);
    EXPECT_FALSE(p->controls.motion);
    EXPECT_EQ(p->controls.quality, 1);
    EXPECT_EQ(p->controls.autoSwitch, 1);
    // Clearing the log leaves only the save's own commands for Codes.
    camera->ClearLog();
    ASSERT_EQ(p->Save(), 0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{CMD_PREPARE_SETTINGS, CMD_WRITE_SETTINGS}));
    SettingsRecord want = read;
    // The write matches the record read byte for byte except for three reserved words set to zero
    // and writeMark set to 1, so fields the dialog does not show survive a save.
    want.reserved152 = want.reserved160 = want.reserved172 = 0;
    want.writeMark = 1;
    EXPECT_EQ(Written().ToBytes(), want.ToBytes());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgParkingSaved});
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    // A parking save writes no clock.
    EXPECT_TRUE(camera->ClockWrites().empty());
}

TEST_F(ParkingTest, OneCellSavesItsBit) {
    auto p = Opened();
    p->controls.cells.fill(false);
    p->controls.cells[6] = true;  // row 2, column 3
    p->controls.motion = true;
    p->controls.shockStep = 10;
    ASSERT_EQ(p->Save(), 0);
    // Cell 6 saves as 0x0200, the same bit the table test gives. Motion on leads to parkingDetect
    // 3, and step 10 saves as level 1.
    EXPECT_EQ(Written().motionAreaMask, 0x0200u);
    EXPECT_EQ(Written().parkingDetect, 3);
    EXPECT_EQ(Written().shockLevel, 1);
    // The camera keeps the written mask as record 0.
    EXPECT_EQ(camera->Settings(0).motionAreaMask, 0x0200u);
}

// Reset reads defaults record 2, puts it in the controls and saves it at once. Whatever the
// defaults say, it forces auto switch off, both detections on and the full motion area, while
// quality and voltages come from the defaults.
TEST_F(ParkingTest, ResetTakesTheParkingDefaultsAndSaves) {
    SettingsRecord defaults = camera->Settings(2);
    defaults.recordStopVolt = 11.6f;
    defaults.parkingEntryVolt = 12.2f;  // outside its box: taken as it is
    defaults.parkingAutoSwitch = 1;
    defaults.parkingQuality = 1;
    defaults.motionAreaMask = 0x0FF0;
    defaults.parkingDetect = 0;
    camera->SetSettings(2, defaults);
    auto p = Opened();
    // Clearing the log makes the first logged command the reset's own read, whose first parameter
    // names record 2.
    camera->ClearLog();
    ASSERT_EQ(p->Reset(), 0);
    EXPECT_EQ(camera->Commands().front().code, CMD_READ_SETTINGS);
    EXPECT_EQ(camera->Commands().front().param1, 2u);
    EXPECT_EQ(p->controls.autoSwitch, 0);
    EXPECT_EQ(p->controls.quality, 1);
    EXPECT_TRUE(p->controls.shock);
    EXPECT_TRUE(p->controls.motion);
    EXPECT_EQ(p->controls.vehicle, 12);
    EXPECT_EQ(p->controls.volts[kStop12], (VoltBoxState{"11.6 V", 116}));
    EXPECT_EQ(p->controls.volts[kEntry12], (VoltBoxState{"12.2 V", 122}));
    EXPECT_EQ(p->controls.volts[kStop24], (VoltBoxState{"22.4 V", 224}));
    EXPECT_EQ(p->controls.volts[kEntry24], (VoltBoxState{"25.4 V", 254}));
    SettingsRecord want = defaults;
    want.parkingAutoSwitch = 0;
    want.parkingDetect = 3;
    want.motionAreaMask = 0xFFFF;
    want.reserved152 = want.reserved160 = want.reserved172 = 0;
    want.writeMark = 1;
    EXPECT_EQ(Written().ToBytes(), want.ToBytes());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgParkingSaved});
}

// With the camera unplugged after opening, Reset returns -1 and shows both not-connected texts,
// the start text first.
TEST_F(ParkingTest, ResetWithoutACameraSaysSoTwice) {
    auto p = Opened();
    camera->Unplug();
    EXPECT_EQ(p->Reset(), -1);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgNotConnectedAtStart, kMsgNotConnected}));
}

// The two faults cut the answer to the defaults read to 100 bytes; Reset then stops before
// touching the controls or writing anything.
TEST_F(ParkingTest, ShortDefaultsEndTheReset) {
    auto p = Opened();
    const ParkingControls before = p->controls;
    camera->AddFault({.kind = emu::FaultKind::Length,
                      .command = CMD_READ_SETTINGS,
                      .part = emu::FaultPart::Header,
                      .value = 100});
    camera->AddFault({.kind = emu::FaultKind::Short,
                      .command = CMD_READ_SETTINGS,
                      .part = emu::FaultPart::Payload,
                      .value = 100});
    EXPECT_EQ(p->Reset(), -1);
    EXPECT_EQ(p->controls, before);
    EXPECT_TRUE(camera->WrittenSettings().empty());
}

// Opening fails the same way with no camera and with a settings answer of only 263 bytes: Open
// returns -1 and one box shows the unavailable text.
TEST_F(ParkingTest, OpeningFailures) {
    {
        camera->Unplug();
        ParkingConfig p(*link, boxes);
        EXPECT_EQ(p.Open(), -1);
        EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsUnavailable});
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    }
    // Clearing the boxes lets the second half see only its own message.
    boxes.shown.clear();
    emu::CameraConfig shortRecord;
    shortRecord.settingsPayloadSize = 263;
    StartCamera(shortRecord);
    ParkingConfig p(*link, boxes);
    EXPECT_EQ(p.Open(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsUnavailable});
}

// A prepare that fails and a record that cannot be sent share the write-failed text. Only a record
// that was sent but not answered gets the parking-specific text. Every case must leave the link
// free.
TEST_F(ParkingTest, SaveFailuresAndTheirMessages) {
    const struct {
        const char* name;
        emu::Fault fault;
        const char* message;
    } cases[] = {
        {"preparation not sent",
         {.kind = emu::FaultKind::WriteError,
          .command = CMD_PREPARE_SETTINGS,
          .part = emu::FaultPart::Write,
          .value = kUsbErrorIo},
         kMsgSettingsWriteFailed},
        {"preparation unanswered",
         {.kind = emu::FaultKind::Unplug,
          .command = CMD_PREPARE_SETTINGS,
          .part = emu::FaultPart::Header,
          .value = 0},
         kMsgSettingsWriteFailed},
        {"record not sent",
         {.kind = emu::FaultKind::WriteError,
          .command = CMD_WRITE_SETTINGS,
          .part = emu::FaultPart::Write,
          .value = kUsbErrorIo},
         kMsgSettingsWriteFailed},
        {"record unanswered",
         {.kind = emu::FaultKind::Unplug,
          .command = CMD_WRITE_SETTINGS,
          .part = emu::FaultPart::Header,
          .value = 0},
         kMsgParkingSaveFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new camera, so one case's fault cannot reach the next.
        StartCamera({});
        boxes.shown.clear();
        auto p = Opened();
        camera->AddFault(c.fault);
        EXPECT_EQ(p->Save(), -1);
        EXPECT_EQ(boxes.Texts(), Texts{c.message});
        EXPECT_FALSE(link->InUse());
    }
    StartCamera({});
    boxes.shown.clear();
    auto p = Opened();
    // When the camera is unplugged before Save, the only message is not-connected.
    camera->Unplug();
    EXPECT_EQ(p->Save(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNotConnected});
}

}  // namespace
}  // namespace qirano
