/*
 * Tests the sensor and recording settings dialog, first through free helpers for capacity
 * estimates, partition rows, labels and the PC-to-camera clock difference, then through a
 * SensorConfig run against the emulated camera. Open reads record 0, prepares the settings and
 * asks for the card size. Save prepares, sets the camera clock to the PC time, reads it back,
 * prepares again, writes the record and only then reports the clock check. A save that cannot
 * reach the camera starts a retry series driven by the fake clock's 2500 ms timer. An advanced
 * save can repartition the card, asking first and then formatting, and Reset loads defaults record
 * 1 and saves it.
 */
#include "core/sensorconfig.h"

#include <gtest/gtest.h>

#include "device/devicecommand.h"
#include "support/camerafixture.h"

namespace qirano {
namespace {

using Texts = std::vector<std::string>;

// Without the camera: the estimates, the labels and the clock arithmetic.
TEST(SensorConfigTables, CapacityEstimates) {
    // Estimates depend on quality, card and partition type, and an unknown card or type -1 gives
    // empty texts. The continuous share depends only on the type here, the same on both cards:
    // 0.90234375 for type 0 and 0.853515625 for types 1 and 2. The texts are compared exactly, so
    // their padding is part of the result.
    const struct {
        int quality;
        CardCapacity card;
        int type;
        const char* continuous;
        const char* event;
        const char* manual;
        double share;
    } cases[] = {
        {0, CardCapacity::Card2GB, 0, "약 359분", "약 50건", "약 50건", 0.90234375},
        {3, CardCapacity::Card2GB, 0, "약 128분", "약 20건", "약 20건", 0.90234375},
        {0, CardCapacity::Card2GB, 1, "약 339분", "약100건", " 약 50건", 0.853515625},
        {0, CardCapacity::Card4GB, 1, "약 689분", "약200건", "약100건", 0.853515625},
        {5, CardCapacity::Card2GB, 2, "약 89분", "약 21건", "약 21건", 0.853515625},
        {4, CardCapacity::Card4GB, 2, "약 202분", "약 50건", "약 50건", 0.853515625},
        {1, CardCapacity::Unknown, 0, "", "", "", 0.90234375},
        {1, CardCapacity::Card2GB, -1, "", "", "", 0.90234375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + " " + std::to_string(c.type));
        const CapacityView v = EstimateCapacity(c.quality, c.card, c.type);
        EXPECT_EQ(v.continuous, c.continuous);
        EXPECT_EQ(v.event, c.event);
        EXPECT_EQ(v.manual, c.manual);
        EXPECT_EQ(v.continuousShare, c.share);
    }
}

TEST(SensorConfigTables, TooltipsAndLabels) {
    // Index p gives the tooltip of step p+1.
    const Texts tips = {"1 step(0.6Mbps)", "2 step(1.0Mbps)", "3 step(1.4Mbps)",
                        "4 step(1.8Mbps)", "5 step(2.1Mbps)", "6 step(2.4Mbps)"};
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(QualityTooltip(p), tips[p]);
    // Positive values carry a plus sign, and each label is padded with one space on both sides.
    EXPECT_EQ(PictureSliderLabel(-2), " -2 ");
    EXPECT_EQ(PictureSliderLabel(0), " 0 ");
    EXPECT_EQ(PictureSliderLabel(3), " +3 ");
}

TEST(SensorConfigTables, PartitionRowsAsDrawn) {
    const struct {
        CardCapacity card;
        int type;
        PartitionRowText want;
    } cases[] = {
        {CardCapacity::Card2GB, 0, {"1.79GB", "100MB", "100MB"}},
        {CardCapacity::Card2GB, 1, {"1.69GB", "200MB", "100MB"}},
        {CardCapacity::Card2GB, 2, {"1.69GB", "150MB", "150MB"}},
        {CardCapacity::Card4GB, 0, {"3.65GB", "200MB", "200MB"}},
        {CardCapacity::Card4GB, 1, {"3.45GB", "400MB", "200MB"}},
        {CardCapacity::Card4GB, 2, {"3.45GB", "300MB", "300MB"}},
        {CardCapacity::Unknown, 0, {"", "", ""}},
    };
    for (const auto& c : cases) {
        const PartitionRowText got = PartitionRow(c.card, c.type);
        EXPECT_EQ(got.continuous, c.want.continuous);
        EXPECT_EQ(got.event, c.want.event);
        EXPECT_EQ(got.manual, c.want.manual);
    }
}

// The difference is camera minus PC in seconds, carried across a day and a month end; an empty
// camera text returns false.
TEST(SensorConfigTables, ClockDifference) {
    const struct {
        const char* pc;
        const char* camera;
        bool known;
        int64_t difference;
    } cases[] = {
        {"2011/10/12 - 23:59:59\n", "2011/10/13 - 00:00:05\n", true, 6},
        {"2011/10/31 - 23:59:59\n", "2011/11/01 - 00:00:05\n", true, 6},
        {"2011/10/12 - 13:00:00\n", "2011/10/12 - 13:00:59\n", true, 59},
        {"2011/10/12 - 13:00:00\n", "2011/10/12 - 13:01:00\n", true, 60},
        {"2011/10/12 - 13:00:00\n", "2011/10/12 - 12:59:59\n", true, -1},
        {"2011/10/12 - 00:00:00\n", "2011/10/12 - 00:00:05\n", true, 5},
        // A text without '-' counts 0 seconds, a cut text stops where it ends.
        {"2011/10/12 - 13:00:00\n", "2011/10/12", true, -13 * 3600},
        {"2011/10/12 - 13:00:00\n", "2011/10/12 - 13:0", true, 0},
        {"2011/10/12 - 13:00:00\n", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        // The value starts non-zero, so a zero result has to come from ClockDifference itself.
        int64_t d = 12345;
        EXPECT_EQ(ClockDifference(c.pc, c.camera, d), c.known);
        if (c.known) {
            EXPECT_EQ(d, c.difference);
        }
    }
    // The clock is in step only from 0 to 59 seconds ahead, so a camera one second behind fails.
    EXPECT_TRUE(ClockInStep(0));
    EXPECT_TRUE(ClockInStep(59));
    EXPECT_FALSE(ClockInStep(60));
    EXPECT_FALSE(ClockInStep(-1));
}

class SensorConfigTest : public testing::CameraTest {
  protected:
    // The edit goes into record 0 on the camera before the dialog is made.
    void SetRecord(const std::function<void(SettingsRecord&)>& change) {
        SettingsRecord r = camera->Settings(0);
        change(r);
        camera->SetSettings(0, r);
    }
    std::unique_ptr<SensorConfig> Make() {
        // The PC time is read from pcTime through the lambda, so a test sets it by changing that
        // field, and the fixture's fake clock drives every timer.
        return std::make_unique<SensorConfig>(*link, boxes, clock, [this] { return pcTime; });
    }
    std::unique_ptr<SensorConfig> Opened() {
        auto c = Make();
        EXPECT_EQ(c->Open(), 0);
        return c;
    }
    // The record the camera received last, as bytes.
    std::vector<uint8_t> Written() {
        const auto all = camera->WrittenSettings();
        return all.empty() ? std::vector<uint8_t>{} : all.back().ToBytes();
    }
    // What a save of unchanged controls writes: the record read, with the
    // fields the dialog owns encoded back and its reserved words and mark set.
    static SettingsRecord Expected(SettingsRecord r) {
        r.reserved120 = 0;
        r.reserved124 = 0;
        r.writeMark = 1;
        return r;
    }
    // The time the PC clock reports until a test changes it.
    CameraClock pcTime{2011, 10, 12, 13, 45, 30};
};

// Open sends the read, a prepare and the memory-size query in that order, and shows no box.
TEST_F(SensorConfigTest, OpensWithTheCamerasRecordCardAndClock) {
    auto c = Opened();
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{CMD_READ_SETTINGS, CMD_PREPARE_SETTINGS,
                                              CMD_GET_MEMORY_SIZE}));
    EXPECT_EQ(c->controls.quality, 3);  // 1800 kbit/s
    EXPECT_EQ(c->controls.sensitivity, kNormal);
    EXPECT_EQ(c->controls.step, 4);
    EXPECT_FALSE(c->CustomSensitivity());
    EXPECT_TRUE(c->controls.audio);
    EXPECT_EQ(c->VolumeLabel(), "보통");
    EXPECT_EQ(c->BuzzerLabel(), " 50 ");
    EXPECT_EQ(c->StepLabel(), "4 Step");
    // The emulated camera reports a 2 GB card and a record on partition 0, and its estimate at
    // quality 3 matches the capacity table.
    EXPECT_EQ(c->Card(), CardCapacity::Card2GB);
    EXPECT_EQ(c->PartitionIndex(), 0);
    EXPECT_EQ(c->Capacity().continuous, "약 128분");
    // The clock box shows the PC time in the same text form the camera is sent.
    EXPECT_EQ(c->ClockText(), "2011/10/12 - 13:45:30\n");
    EXPECT_TRUE(boxes.Texts().empty());
}

// The box, and the callback with it, only changes when the shown second changes, so 300 ms within
// one second causes nothing.
TEST_F(SensorConfigTest, ClockBoxFollowsThePcClockOncePerSecond) {
    auto c = Opened();
    int changes = 0;
    c->SetClockChanged([&] { ++changes; });
    c->StartClock();
    clock.Advance(300);
    EXPECT_EQ(changes, 0);  // the same second is not shown again
    pcTime.second = 31;
    clock.Advance(100);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(c->ClockText(), "2011/10/12 - 13:45:31\n");
    // Close stops the clock timer.
    c->Close();
    EXPECT_EQ(clock.ActiveTimers(), 0);
}

// Fields that open in a control and come back as the control says.
TEST_F(SensorConfigTest, FieldsRoundTripThroughTheControls) {
    // Each case sets one field, checks how it opens, then checks what the save writes. Custom
    // levels open as steps, 5 as step 6 and -3 as step 8, and 5 is written back as -5. Values with
    // no control fall back, so bitrate 1234 is saved as 600 and micVolume 9 as 8.
    const struct {
        const char* name;
        std::function<void(SettingsRecord&)> set;
        std::function<void(const SensorConfig&)> check;
        std::function<bool(const SettingsRecord&)> written;
    } cases[] = {
        {"gSensorLevel 5", [](SettingsRecord& r) { r.gSensorLevel = 5; },
         [](const SensorConfig& c) {
             EXPECT_EQ(c.controls.sensitivity, kCustom);
             EXPECT_EQ(c.controls.step, 6);
             EXPECT_TRUE(c.CustomSensitivity());
         },
         [](const SettingsRecord& r) { return r.gSensorLevel == -5; }},
        {"gSensorLevel -3", [](SettingsRecord& r) { r.gSensorLevel = -3; },
         [](const SensorConfig& c) {
             EXPECT_EQ(c.controls.sensitivity, kCustom);
             EXPECT_EQ(c.controls.step, 8);
             EXPECT_EQ(c.StepLabel(), "8 Step");
         },
         [](const SettingsRecord& r) { return r.gSensorLevel == -3; }},
        {"gSensorLevel 7", [](SettingsRecord& r) { r.gSensorLevel = 7; },
         [](const SensorConfig& c) { EXPECT_EQ(c.controls.sensitivity, kNormal); },
         [](const SettingsRecord& r) { return r.gSensorLevel == 7; }},
        {"unknown bitrate", [](SettingsRecord& r) { r.videoBitrate = 1234; },
         [](const SensorConfig& c) { EXPECT_EQ(c.controls.quality, 0); },
         [](const SettingsRecord& r) { return r.videoBitrate == 600; }},
        {"micVolume 9", [](SettingsRecord& r) { r.micVolume = 9; },
         [](const SensorConfig& c) {
             // micVolume 9 matches no position, so the slider opens at 0 with no label, and
             // position 0 writes 8; position 1 writes 10, as a later test shows.
             EXPECT_EQ(c.controls.volume, 0);
             EXPECT_EQ(c.VolumeLabel(), "");
         },
         [](const SettingsRecord& r) { return r.micVolume == 8; }},
        {"micVolume 10", [](SettingsRecord& r) { r.micVolume = 10; },
         [](const SensorConfig& c) { EXPECT_EQ(c.VolumeLabel(), "높음"); },
         [](const SettingsRecord& r) { return r.micVolume == 10; }},
        {"buzzerVolume -1", [](SettingsRecord& r) { r.buzzerVolume = -1; },
         [](const SensorConfig& c) { EXPECT_EQ(c.controls.buzzer, 10); },
         [](const SettingsRecord& r) { return r.buzzerVolume == 10; }},
        {"autoExposure 2", [](SettingsRecord& r) { r.autoExposure = 2; },
         [](const SensorConfig& c) { EXPECT_FALSE(c.controls.autoExposure); },
         [](const SettingsRecord& r) { return r.autoExposure == 0; }},
    };
    // SetRecord edits the record the previous case's save left on the camera, so each case checks
    // only its own field.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SetRecord(k.set);
        auto c = Opened();
        k.check(*c);
        ASSERT_EQ(c->Save(), 0);
        const auto written = camera->WrittenSettings();
        ASSERT_FALSE(written.empty());
        EXPECT_TRUE(k.written(written.back()));
    }
}

// A save sets the clock before the record: prepare, set and read the clock, prepare again, then
// write.
TEST_F(SensorConfigTest, SaveSetsTheClockAndWritesTheRecordAsRead) {
    // A non-zero reserved word shows that the zero in the written record comes from the save.
    SetRecord([](SettingsRecord& r) { r.reserved120 = 77; });
    const SettingsRecord read = camera->Settings(0);
    auto c = Opened();
    camera->ClearLog();
    ASSERT_EQ(c->Save(), 0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{CMD_PREPARE_SETTINGS, CMD_SET_CLOCK, CMD_GET_CLOCK,
                                              CMD_PREPARE_SETTINGS, CMD_WRITE_SETTINGS}));
    EXPECT_EQ(camera->ClockWrites(), Texts{"2011/10/12 - 13:45:30\n"});
    // The written bytes match the record read except for the reserved words set to zero and the
    // mark set.
    EXPECT_EQ(Written(), Expected(read).ToBytes());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, kMsgSettingsSaved);
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    EXPECT_TRUE(c->SaveSucceeded());
    EXPECT_FALSE(c->Retrying());
}

// Quality 5 writes 2400, the bitrate its tooltip names; volume 1 writes 10; and the sensitive
// preset gives step 9 and writes gSensorLevel 2.
TEST_F(SensorConfigTest, EditedControlsAreEncoded) {
    auto c = Opened();
    c->controls.quality = 5;
    c->controls.position = 1;
    c->controls.audio = false;
    c->controls.volume = 1;
    c->controls.buzzer = 0;
    c->controls.eventOverwrite = false;
    c->controls.manualOverwrite = false;
    c->controls.autoExposure = false;
    c->ChooseSensitivity(kSensitive);
    EXPECT_EQ(c->controls.step, 9);
    EXPECT_EQ(c->StepLabel(), "9 Step");
    // Choosing high-temperature protection raises a warning box.
    c->ChooseHighTemp(1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgHighTempWarning});
    EXPECT_EQ(c->controls.highTemp, 1);  // the warning changes nothing
    ASSERT_EQ(c->Save(), 0);
    const SettingsRecord w = camera->WrittenSettings().back();
    EXPECT_EQ(w.videoBitrate, 2400);
    EXPECT_EQ(w.cameraPosition, 1);
    EXPECT_EQ(w.audioRecording, 0);
    EXPECT_EQ(w.micVolume, 10);
    EXPECT_EQ(w.buzzerVolume, 0);
    EXPECT_EQ(w.eventOverwrite, 0);
    EXPECT_EQ(w.manualOverwrite, 0);
    EXPECT_EQ(w.autoExposure, 0);
    EXPECT_EQ(w.gSensorLevel, 2);
    EXPECT_EQ(w.highTempProtect, 1);
    EXPECT_EQ(camera->Settings(0).gSensorLevel, 2);  // the camera keeps what was written
}

// Opened from buzzer 0, the label shows " 0 ", but after the slider is released at 0 it shows "
// Off "; other releases show the position times ten.
TEST_F(SensorConfigTest, BuzzerLabelAtZeroReadsDifferentlyBeforeAndAfterTheSlider) {
    SetRecord([](SettingsRecord& r) { r.buzzerVolume = 0; });
    auto c = Opened();
    EXPECT_EQ(c->BuzzerLabel(), " 0 ");
    c->controls.buzzer = 3;
    c->BuzzerReleased();
    EXPECT_EQ(c->BuzzerLabel(), " 30 ");
    c->controls.buzzer = 0;
    c->BuzzerReleased();
    EXPECT_EQ(c->BuzzerLabel(), " Off ");
    c->controls.volume = 1;
    // Releasing the volume slider refreshes its label, and releasing the quality slider refreshes
    // the estimate, here to the quality-0 figure of the table test.
    c->VolumeReleased();
    EXPECT_EQ(c->VolumeLabel(), "높음");
    c->controls.quality = 0;
    c->QualityReleased();
    EXPECT_EQ(c->Capacity().continuous, "약 359분");
}

// The PC clock is one second before midnight; a difference of 6 is in step, so the save succeeds.
TEST_F(SensorConfigTest, ClockCheckAcrossMidnightPasses) {
    pcTime = {2011, 10, 12, 23, 59, 59};
    camera->SetClockSkew(6);  // the camera answers 00:00:05 of the next day
    auto c = Opened();
    ASSERT_EQ(c->Save(), 0);
    // CameraClockText keeps the camera's answer for display.
    EXPECT_EQ(c->CameraClockText().substr(0, 18), "2011/10/13 - 00:00");
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsSaved});
}

// A camera 60 seconds ahead or 5 behind fails the check. The record is still written once, the
// clock message follows, and no retry starts.
TEST_F(SensorConfigTest, CameraClockAheadOrBehindFailsTheCheckAfterTheWrite) {
    for (int64_t skew : {60, -5}) {
        SCOPED_TRACE(skew);
        boxes.shown.clear();
        camera->ClearLog();
        camera->SetClockSkew(skew);
        auto c = Opened();
        EXPECT_EQ(c->Save(), -1);
        EXPECT_EQ(camera->WrittenSettings().size(), 1u);
        EXPECT_EQ(boxes.Texts(), Texts{kMsgClockCheckFailed});
        EXPECT_FALSE(c->Retrying());
    }
}

// A clock answer with the wrong code leaves CameraClockText empty, so ClockDifference has nothing
// to compare and the check fails after the record is written.
TEST_F(SensorConfigTest, ClockAnswerWithoutAClockFailsTheCheck) {
    camera->AddFault({.kind = emu::FaultKind::WrongCode,
                      .command = CMD_GET_CLOCK,
                      .part = emu::FaultPart::Header,
                      .value = 0x24});
    auto c = Opened();
    EXPECT_EQ(c->Save(), -1);
    EXPECT_EQ(c->CameraClockText(), "");
    EXPECT_EQ(camera->WrittenSettings().size(), 1u);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgClockCheckFailed});
}

// SaveAdvanced hands back the values by reference, so a test sees what AdvancedSaved puts back
// into them, such as the partition after a No.
class PartitionTest : public SensorConfigTest {
  protected:
    // Opens on a card of `mb` holding the sizes given, saves the advanced
    // dialog with partition `type`, answering the question with `answer`.
    std::unique_ptr<SensorConfig> SaveAdvanced(int32_t mb, int32_t event, int32_t manual, int type,
                                               MsgAnswer answer, AdvancedValues& values) {
        camera->SetMemorySize(mb);
        SetRecord([&](SettingsRecord& r) {
            r.eventAreaMB = event;
            r.manualAreaMB = manual;
        });
        auto c = Opened();
        // AdvancedOpening supplies the values the advanced dialog opens with; only partition and
        // brightness are changed.
        values = c->AdvancedOpening();
        values.partitionIndex = type;
        values.brightness = -2;
        // The scripted answer replies to the repartition question if one is asked.
        boxes.answers = {answer};
        c->AdvancedSaved(values);
        return c;
    }
};

// 1998 MB with 100 and 100 is a 2 GB card on type 0. Saving type 0 again asks nothing, formats
// nothing and keeps the recording, while the brightness is still saved.
TEST_F(PartitionTest, UnchangedPartitionAsksNothing) {
    camera->AddRecording(emu::Area::Event, "evt_1.mp4", std::vector<uint8_t>(100, 1));
    AdvancedValues v;
    auto c = SaveAdvanced(1998, 100, 100, 0, MsgAnswer::Yes, v);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsSaved});
    const SettingsRecord w = camera->WrittenSettings().back();
    EXPECT_EQ(w.formatPending, 0);
    EXPECT_EQ(w.brightness, -2);
    EXPECT_FALSE(Received(CMD_FORMAT));
    EXPECT_EQ(camera->Recordings(emu::Area::Event).size(), 1u);
}

// 4046 MB with 200 and 200 is a 4 GB card on type 0. Type 1 asks a yes-no question, and Yes writes
// 400 and 200 with formatPending 1, formats the card and leaves the camera's own record with the
// flag at 0.
TEST_F(PartitionTest, YesWritesTheNewSizesAndFormats) {
    camera->AddRecording(emu::Area::Event, "evt_1.mp4", std::vector<uint8_t>(100, 1));
    AdvancedValues v;
    auto c = SaveAdvanced(4046, 200, 200, 1, MsgAnswer::Yes, v);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgPartitionChanged, kMsgFormatDone, kMsgSettingsSaved}));
    EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes.shown[1].icon, MsgIcon::Information);
    const SettingsRecord w = camera->WrittenSettings().back();
    EXPECT_EQ(w.eventAreaMB, 400);
    EXPECT_EQ(w.manualAreaMB, 200);
    EXPECT_EQ(w.formatPending, 1);
    EXPECT_TRUE(Received(CMD_FORMAT));
    EXPECT_EQ(camera->Recordings(emu::Area::Event).size(), 0u);
    EXPECT_EQ(camera->Settings(0).formatPending, 0);
    EXPECT_EQ(c->PartitionIndex(), 1);
    // The estimate follows the new partition.
    EXPECT_EQ(c->Capacity().event, "약 80건");
    // The next save writes the format as done.
    ASSERT_EQ(c->Save(), 0);
    EXPECT_EQ(camera->WrittenSettings().back().formatPending, 0);
}

// No keeps the stored sizes and sets the partition in the values back to 0.
TEST_F(PartitionTest, NoKeepsTheSizesAndPutsTheRadioBack) {
    AdvancedValues v;
    auto c = SaveAdvanced(4046, 200, 200, 1, MsgAnswer::No, v);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgPartitionChanged, kMsgSettingsSaved}));
    EXPECT_EQ(v.partitionIndex, 0);
    EXPECT_EQ(c->PartitionIndex(), 0);
    const SettingsRecord w = camera->WrittenSettings().back();
    EXPECT_EQ(w.eventAreaMB, 200);
    EXPECT_EQ(w.manualAreaMB, 200);
    EXPECT_EQ(w.formatPending, 0);
    EXPECT_EQ(w.brightness, -2);  // the picture settings are saved all the same
    EXPECT_FALSE(Received(CMD_FORMAT));
}

// 2000 MB maps to no known card, so there is no partition index and no estimate, and the stored
// 120 and 80 are written back unchanged.
TEST_F(PartitionTest, CardOfAnotherSizeKeepsTheStoredSizes) {
    AdvancedValues v;
    auto c = SaveAdvanced(2000, 120, 80, -1, MsgAnswer::Yes, v);
    EXPECT_EQ(c->Card(), CardCapacity::Unknown);
    EXPECT_EQ(c->PartitionIndex(), -1);
    EXPECT_EQ(c->Capacity().continuous, "");
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsSaved});
    const SettingsRecord w = camera->WrittenSettings().back();
    EXPECT_EQ(w.eventAreaMB, 120);
    EXPECT_EQ(w.manualAreaMB, 80);
    // Even a type chosen anyhow has no sizes on such a card.
    boxes.shown.clear();
    v.partitionIndex = 2;
    c->AdvancedSaved(v);
    EXPECT_EQ(camera->WrittenSettings().back().eventAreaMB, 120);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsSaved});
}

// When the camera's recording state cannot be read, the card is not formatted. The record goes out
// with formatPending 1, the message says formatting comes later, and the save does not count as a
// success.
TEST_F(PartitionTest, CameraThatDoesNotAnswerTheStateQuestionIsNotFormatted) {
    camera->AddFault({.kind = emu::FaultKind::WrongCode,
                      .command = CMD_GET_RECORD_STATE,
                      .part = emu::FaultPart::Header,
                      .value = 0x51});
    AdvancedValues v;
    auto c = SaveAdvanced(1998, 100, 100, 2, MsgAnswer::Yes, v);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgPartitionChanged, kMsgSettingsSavedFormatLater}));
    EXPECT_EQ(boxes.shown[1].icon, MsgIcon::Information);
    EXPECT_FALSE(Received(CMD_FORMAT));
    EXPECT_EQ(camera->WrittenSettings().back().formatPending, 1);
    EXPECT_FALSE(c->SaveSucceeded());
    EXPECT_EQ(c->Record().formatPending, 1);  // the next save tries again
}

// A camera that is recording is sent stop-recording right before the format, with no second
// question, and the format-done box has no icon.
TEST_F(PartitionTest, RecordingCameraIsStoppedAndFormattedWithoutAsking) {
    camera->SetRecordState(emu::kStateRecording);
    AdvancedValues v;
    auto c = SaveAdvanced(1998, 100, 100, 1, MsgAnswer::Yes, v);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgPartitionChanged, kMsgFormatDone, kMsgSettingsSaved}));
    EXPECT_EQ(boxes.shown[1].icon, MsgIcon::None);
    auto codes = Codes();
    const auto stop = std::find(codes.begin(), codes.end(), CMD_STOP_RECORDING);
    ASSERT_NE(stop, codes.end());
    EXPECT_EQ(stop[1], CMD_FORMAT);
}

// A format answered with status -1 shows the failure message instead of the saved message, and the
// pending flag stays on.
TEST_F(PartitionTest, RefusedFormatSaysSo) {
    camera->AddFault({.kind = emu::FaultKind::Status,
                      .command = CMD_FORMAT,
                      .part = emu::FaultPart::Header,
                      .value = -1});
    AdvancedValues v;
    auto c = SaveAdvanced(1998, 100, 100, 1, MsgAnswer::Yes, v);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgPartitionChanged, kMsgFormatFailed}));
    EXPECT_EQ(c->Record().formatPending, 1);
}

// A format command that cannot be sent gets its own message.
TEST_F(PartitionTest, FormatCommandThatCannotBeSentSaysSo) {
    camera->AddFault({.kind = emu::FaultKind::WriteError,
                      .command = CMD_FORMAT,
                      .part = emu::FaultPart::Write,
                      .value = kUsbErrorIo});
    AdvancedValues v;
    auto c = SaveAdvanced(1998, 100, 100, 1, MsgAnswer::Yes, v);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgPartitionChanged, kMsgFormatNotSent}));
}

// The card holds 400 and 200, type 1 on 4 GB. Reset loads defaults record 1, whose gSensorLevel -4
// opens as the sensitive preset and is written back as 2, and whose autoExposure 5 is written as
// 1. The area sizes come from the card's current partition, not from the defaults.
TEST_F(SensorConfigTest, ResetWritesTheDefaultsWithTheCardsPartition) {
    camera->SetMemorySize(4046);
    SetRecord([](SettingsRecord& r) {
        r.eventAreaMB = 400;
        r.manualAreaMB = 200;
    });
    SettingsRecord defaults = camera->Settings(1);
    defaults.gSensorLevel = -4;
    defaults.autoExposure = 5;
    camera->SetSettings(1, defaults);
    auto c = Opened();
    camera->ClearLog();
    ASSERT_EQ(c->Reset(), 0);
    EXPECT_TRUE(c->DefaultsLoaded());
    EXPECT_EQ(c->controls.sensitivity, kSensitive);
    EXPECT_EQ(c->StepLabel(), "9 Step");
    EXPECT_TRUE(c->controls.autoExposure);  // any value but 0 after a reset
    EXPECT_EQ(c->PartitionIndex(), 1);
    EXPECT_EQ(Codes().front(), CMD_READ_SETTINGS);
    EXPECT_EQ(camera->Commands().front().param1, 1u);
    SettingsRecord want = Expected(defaults);
    want.eventAreaMB = 400;
    want.manualAreaMB = 200;
    want.gSensorLevel = 2;
    want.autoExposure = 1;
    EXPECT_EQ(Written(), want.ToBytes());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsSaved});
}

// After an unplug, Reset shows both not-connected texts and loads no defaults.
TEST_F(SensorConfigTest, ResetWithoutACameraSaysSoTwice) {
    auto c = Opened();
    camera->Unplug();
    EXPECT_EQ(c->Reset(), -1);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgNotConnectedAtStart, kMsgNotConnected}));
    EXPECT_FALSE(c->DefaultsLoaded());
}

// A 200-byte settings answer stops Open before the prepare command is sent.
TEST_F(SensorConfigTest, ShortRecordDoesNotOpenTheDialog) {
    emu::CameraConfig shortRecord;
    shortRecord.settingsPayloadSize = 200;
    StartCamera(shortRecord);
    auto c = Make();
    EXPECT_EQ(c->Open(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsUnavailable});
    EXPECT_FALSE(Received(CMD_PREPARE_SETTINGS));
}

// A 200-byte answer to the defaults read ends Reset without writing anything or marking the
// defaults as loaded.
TEST_F(SensorConfigTest, ShortDefaultsEndTheReset) {
    auto c = Opened();
    camera->AddFault({.kind = emu::FaultKind::Length,
                      .command = CMD_READ_SETTINGS,
                      .part = emu::FaultPart::Header,
                      .value = 200});
    camera->AddFault({.kind = emu::FaultKind::Short,
                      .command = CMD_READ_SETTINGS,
                      .part = emu::FaultPart::Payload,
                      .value = 200});
    EXPECT_EQ(c->Reset(), -1);
    EXPECT_FALSE(c->DefaultsLoaded());
    EXPECT_TRUE(camera->WrittenSettings().empty());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsUnavailable});
}

// A memory-size answer with the wrong code fails Open with a box that has no icon, while a missing
// camera gets the information box.
TEST_F(SensorConfigTest, OpeningFailures) {
    {
        camera->AddFault({.kind = emu::FaultKind::WrongCode,
                          .command = CMD_GET_MEMORY_SIZE,
                          .part = emu::FaultPart::Header,
                          .value = 0x24});
        auto c = Make();
        EXPECT_EQ(c->Open(), -1);
        EXPECT_EQ(boxes.Texts(), Texts{kMsgMemorySizeFailed});
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::None);
    }
    boxes.shown.clear();
    camera->Unplug();
    auto c = Make();
    EXPECT_EQ(c->Open(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsUnavailable});
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
}

// Each step of the save that fails, and what the user is told.
TEST_F(SensorConfigTest, SaveFailuresAndTheirMessages) {
    // Each case puts one fault on a save step. A clock write that cannot be sent ends quietly, and
    // clock read failures show their message without a retry. A clock write or record write that
    // goes unanswered shows nothing and starts a retry series.
    const struct {
        const char* name;
        emu::Fault fault;
        Texts messages;
        MsgIcon icon;
        bool retrying;
    } cases[] = {
        {"clock write not sent",
         {.kind = emu::FaultKind::WriteError,
          .command = CMD_SET_CLOCK,
          .part = emu::FaultPart::Write,
          .index = 1,
          .value = kUsbErrorIo},
         {},
         MsgIcon::None,
         false},
        {"clock read not sent",
         {.kind = emu::FaultKind::WriteError,
          .command = CMD_GET_CLOCK,
          .part = emu::FaultPart::Write,
          .value = kUsbErrorIo},
         {kMsgClockReadFailed},
         MsgIcon::None,
         false},
        {"clock read unanswered",
         {.kind = emu::FaultKind::Unplug,
          .command = CMD_GET_CLOCK,
          .part = emu::FaultPart::Header,
          .value = 0},
         {kMsgClockApplyFailed},
         MsgIcon::Information,
         false},
        {"clock write unanswered",
         {.kind = emu::FaultKind::Unplug,
          .command = CMD_SET_CLOCK,
          .part = emu::FaultPart::Header,
          .value = 0},
         {},
         MsgIcon::None,
         true},
        {"record write unanswered",
         {.kind = emu::FaultKind::Unplug,
          .command = CMD_WRITE_SETTINGS,
          .part = emu::FaultPart::Header,
          .value = 0},
         {},
         MsgIcon::None,
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StartCamera({});
        boxes.shown.clear();
        auto c = Opened();
        camera->AddFault(k.fault);
        EXPECT_EQ(c->Save(), -1);
        EXPECT_EQ(boxes.Texts(), k.messages);
        if (!k.messages.empty()) {
            EXPECT_EQ(boxes.shown.back().icon, k.icon);
        }
        EXPECT_EQ(c->Retrying(), k.retrying);
        // Every path must release the link.
        EXPECT_FALSE(link->InUse());
    }
}

// The clock answer claims a 64 MiB payload, which the dialog cannot take. The allocation message
// comes first, then the clock failure, and the record is never written.
TEST_F(SensorConfigTest, ClockTextTooLargeToTakeSaysSo) {
    auto c = Opened();
    camera->AddFault({.kind = emu::FaultKind::Length,
                      .command = CMD_GET_CLOCK,
                      .part = emu::FaultPart::Header,
                      .value = 64 << 20});
    EXPECT_EQ(c->Save(), -1);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgPayloadAlloc, kMsgClockApplyFailed}));
    EXPECT_TRUE(camera->WrittenSettings().empty());
    // The clock text the camera sent stays unread: the next command clears it.
    camera->ClearLog();
}

// A save with no camera is reported once and does not start retries.
TEST_F(SensorConfigTest, SaveWithoutACameraSaysSoAndDoesNotRetry) {
    auto c = Opened();
    camera->Unplug();
    EXPECT_EQ(c->Save(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNotConnected});
    EXPECT_FALSE(c->Retrying());
}

// Retries run on the fixture's fake clock, so Advance decides exactly when each tick lands.
class RetryTest : public SensorConfigTest {
  protected:
    // The next `n` settings preparations cannot be sent.
    void FailPreparations(int n) {
        camera->AddFault({.kind = emu::FaultKind::WriteError,
                          .command = CMD_PREPARE_SETTINGS,
                          .part = emu::FaultPart::Write,
                          .value = kUsbErrorIo,
                          .times = n});
    }
};

// Four failures cover the save and three retries. Ticks fall every 2500 ms: nothing at 2499, the
// first at 2500 and two more by 7500, after which the series stops with the write-failed message
// and later ticks count nothing.
TEST_F(RetryTest, ThreeCountedAttemptsThenTheFailureMessage) {
    auto c = Opened();
    FailPreparations(4);
    EXPECT_EQ(c->Save(), -1);
    EXPECT_TRUE(c->Retrying());
    EXPECT_TRUE(boxes.Texts().empty());
    clock.Advance(2499);
    EXPECT_EQ(c->RetryCount(), 0);
    clock.Advance(1);
    EXPECT_EQ(c->RetryCount(), 1);
    clock.Advance(5000);
    EXPECT_EQ(c->RetryCount(), 3);
    EXPECT_FALSE(c->Retrying());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsWriteFailed});
    clock.Advance(10000);
    EXPECT_EQ(c->RetryCount(), 3);
    EXPECT_TRUE(camera->WrittenSettings().empty());

    // A later failure starts a new series from zero.
    FailPreparations(1);
    boxes.shown.clear();
    // With one failure, the save fails, and the first retry at 2500 ms succeeds and ends the
    // series with the saved message.
    EXPECT_EQ(c->Save(), -1);
    EXPECT_TRUE(c->Retrying());
    EXPECT_EQ(c->RetryCount(), 0);
    clock.Advance(2500);
    EXPECT_EQ(c->RetryCount(), 1);
    EXPECT_FALSE(c->Retrying());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsSaved});
    EXPECT_EQ(camera->WrittenSettings().size(), 1u);
}

// With two failures, the first retry fails too and the second, at 5000 ms, succeeds, so the count
// stops at 2.
TEST_F(RetryTest, SeriesEndsAtTheFirstSuccess) {
    auto c = Opened();
    FailPreparations(2);
    c->Save();
    clock.Advance(2500);
    EXPECT_TRUE(c->Retrying());
    clock.Advance(2500);
    EXPECT_FALSE(c->Retrying());
    EXPECT_EQ(c->RetryCount(), 2);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsSaved});
    EXPECT_EQ(camera->WrittenSettings().size(), 1u);
}

// 7500 ms unplugged spans three ticks, none of them counted; once the camera is plugged back in,
// one tick saves.
TEST_F(RetryTest, TicksWithoutACameraAreNotCounted) {
    auto c = Opened();
    FailPreparations(1);
    c->Save();
    camera->Unplug();
    clock.Advance(7500);
    EXPECT_EQ(c->RetryCount(), 0);
    EXPECT_TRUE(c->Retrying());
    camera->Plug();
    // The reconnect must be seen before the next tick is taken.
    ASSERT_TRUE(camera->WaitPlugged(2000));
    clock.Advance(2500);
    EXPECT_EQ(c->RetryCount(), 1);
    EXPECT_FALSE(c->Retrying());
    EXPECT_EQ(boxes.Texts(), Texts{kMsgSettingsSaved});
}

// Message boxes are modal and the timers run beneath them: a tick that comes
// while an attempt is still showing its message is dropped.
class BoxesWithTicks : public ScriptedMessageBoxes {
  public:
    // The box is shown first, and then underBox runs, as a timer tick would while the box is up.
    MsgAnswer Show(const std::string& text, MsgButtons buttons, MsgIcon icon) override {
        const MsgAnswer a = ScriptedMessageBoxes::Show(text, buttons, icon);
        if (underBox) underBox();
        return a;
    }
    // Set by a test to the ticks that land under a box; left empty, nothing runs.
    std::function<void()> underBox;
};

// The first save loses its prepare, so the series starts; every later attempt writes the record
// and fails the clock check with a box. Four boxes appear, three clock messages and the final
// write-failed, and the two ticks fired under each box are ignored. So ignored reaches 4 and three
// records are written.
TEST_F(RetryTest, TicksUnderAMessageBoxAreIgnored) {
    BoxesWithTicks slow;
    SensorConfig c(*link, slow, clock, [this] { return pcTime; });
    ASSERT_EQ(c.Open(), 0);
    int ignored = 0;
    slow.underBox = [&] {
        const int before = c.RetryCount();
        c.RetryTick();
        c.RetryTick();
        if (c.RetryCount() == before) ++ignored;
    };
    FailPreparations(1);
    camera->SetClockSkew(120);  // every attempt ends with the clock message
    c.Save();
    clock.Advance(2500);
    EXPECT_EQ(c.RetryCount(), 1);
    EXPECT_EQ(slow.Texts(), Texts{kMsgClockCheckFailed});
    clock.Advance(5000);
    EXPECT_EQ(c.RetryCount(), 3);
    EXPECT_EQ(slow.Texts(), (Texts{kMsgClockCheckFailed, kMsgClockCheckFailed, kMsgClockCheckFailed,
                                   kMsgSettingsWriteFailed}));
    EXPECT_EQ(ignored, 4);
    EXPECT_FALSE(c.Retrying());
    EXPECT_EQ(camera->WrittenSettings().size(), 3u);
}

// An advanced save that cannot prepare returns -1 and starts the same series, and the retry writes
// its contrast.
TEST_F(RetryTest, AdvancedSaveThatCannotPrepareStartsTheSeries) {
    auto c = Opened();
    AdvancedValues v = c->AdvancedOpening();
    v.contrast = 3;
    FailPreparations(1);
    EXPECT_EQ(c->AdvancedSaved(v), -1);
    EXPECT_TRUE(c->Retrying());
    clock.Advance(2500);
    EXPECT_FALSE(c->Retrying());
    EXPECT_EQ(camera->WrittenSettings().back().contrast, 3);
}

// The clock timer and the retry timer both run; Close stops both, so no retry writes after it.
TEST_F(RetryTest, ClosingStopsEveryTimer) {
    auto c = Opened();
    c->StartClock();
    FailPreparations(1);
    c->Save();
    EXPECT_EQ(clock.ActiveTimers(), 2);
    c->Close();
    EXPECT_EQ(clock.ActiveTimers(), 0);
    clock.Advance(10000);
    EXPECT_TRUE(camera->WrittenSettings().empty());
}

}  // namespace
}  // namespace qirano
