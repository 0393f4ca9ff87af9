/*
 * Drives NandHwCheck against the emulated camera. Open asks for the memory size, reads the
 * settings record and fills a view with a storage size line, quality lines and five hardware
 * lines, then starts a clock refresh on the fake clock. The tests change the card size, the event
 * area and the hardware states through settings record 0, inject faults into single replies, and
 * check Open's result, the messages shown, whether the refresh is running and how many timers
 * remain.
 */
#include "core/nandhwcheck.h"

#include <gtest/gtest.h>

#include "device/devicecommand.h"
#include "support/camerafixture.h"

namespace qirano {
namespace {

using Texts = std::vector<std::string>;

class NandHwCheckTest : public testing::CameraTest {
  protected:
    // Rewrites settings record 0 with the given event area and the five states in the order GPS,
    // G-sensor, RTC, audio and CMOS; the default of all 1 gives the first status text for each.
    void SetRecord(std::int32_t eventAreaMB, std::array<std::int32_t, 5> states = {1, 1, 1, 1, 1}) {
        SettingsRecord r = camera->Settings(0);
        r.eventAreaMB = eventAreaMB;
        r.gpsState = states[0];
        r.gSensorState = states[1];
        r.rtcState = states[2];
        r.audioState = states[3];
        r.cmosState = states[4];
        camera->SetSettings(0, r);
    }
};

TEST_F(NandHwCheckTest, StorageAndQualityLinesFollowCardAndEventArea) {
    struct Case {
        std::int32_t memory;
        std::int32_t eventArea;
        const char* sizeLine;
        const char* first;
        const char* last;
    } cases[] = {
        {1998, 150, "[전체 크기: 2GB]", "a. 최저화질: 약 339분", "f. 최고화질: 약 89분"},
        {1998, 100, "[전체 크기: 2GB]", "a. 최저화질: 약 359분", "f. 최고화질: 약 94분"},
        {4046, 200, "[전체 크기: 4GB]", "a. 최저화질: 약 729분", "f. 최고화질: 약 191분"},
        {4046, 400, "[전체 크기: 4GB]", "a. 최저화질: 약 689분", "f. 최고화질: 약 181분"},
        {1998, 120, "[전체 크기: 2GB]", "", ""},
        {2000, 100, "", "", ""},
    };
    // The 2000 MB row is not a known card, so every line is empty; the 1998 MB row with event area
    // 120 keeps its size line but has no quality lines. On the same card, a larger event area
    // gives fewer minutes.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.memory) + " MB, event area " + std::to_string(c.eventArea));
        camera->SetMemorySize(c.memory);
        SetRecord(c.eventArea);
        NandHwCheck check(*link, boxes, clock);
        ASSERT_EQ(check.Open(), 0);
        EXPECT_EQ(check.View().sizeLine, c.sizeLine);
        EXPECT_EQ(check.View().qualityLines.front(), c.first);
        EXPECT_EQ(check.View().qualityLines.back(), c.last);
        // The hardware lines are filled whatever the card.
        EXPECT_EQ(check.View().hardwareLines[0], "장치 있음 / 동작 함");
        EXPECT_EQ(check.memoryMB, c.memory);
        EXPECT_EQ(check.settings.size(), 264u);
        EXPECT_EQ(check.memoryInfo.size(), 32u);
    }
    EXPECT_EQ(boxes.Texts(), Texts{});
}

// The states are 1, 0, -1, 7 and -100; 7 gets the same text as 0, and -100 the same as -1.
TEST_F(NandHwCheckTest, EachHardwareLineShowsItsOwnStatusWord) {
    SetRecord(100, {1, 0, -1, 7, -100});
    NandHwCheck check(*link, boxes, clock);
    ASSERT_EQ(check.Open(), 0);
    const std::array<std::string, 5> want = {"장치 있음 / 동작 함", "장치 없음",
                                             "장치 있음 / 동작 안함", "장치 없음",
                                             "장치 있음 / 동작 안함"};
    EXPECT_EQ(check.View().hardwareLines, want);
}

// An announced length of 4 on the memory-size reply counts as a failure: Open returns -1 after two
// messages, starts no refresh and never reads the settings.
TEST_F(NandHwCheckTest, MemorySizeReplyWithALengthIsAFailure) {
    camera->AddFault({.kind = emu::FaultKind::Length,
                      .command = CMD_GET_MEMORY_SIZE,
                      .part = emu::FaultPart::Header,
                      .value = 4});
    NandHwCheck check(*link, boxes, clock);
    EXPECT_EQ(check.Open(), -1);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgMemorySizeFailed, kMsgHwInfoFailed}));
    EXPECT_EQ(boxes.shown.back().icon, MsgIcon::Information);
    EXPECT_FALSE(check.Refreshing());
    EXPECT_FALSE(Received(CMD_READ_SETTINGS));
}

TEST_F(NandHwCheckTest, MemorySizeReplyWithAnotherCodeIsAFailure) {
    camera->AddFault({.kind = emu::FaultKind::WrongCode,
                      .command = CMD_GET_MEMORY_SIZE,
                      .part = emu::FaultPart::Header,
                      .value = 0x24});
    NandHwCheck check(*link, boxes, clock);
    EXPECT_EQ(check.Open(), -1);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgMemorySizeFailed, kMsgHwInfoFailed}));
}

// Only the failure message appears, and no timer is left running.
TEST_F(NandHwCheckTest, NoCameraMeansTheDialogDoesNotOpen) {
    camera->Unplug();
    NandHwCheck check(*link, boxes, clock);
    EXPECT_EQ(check.Open(), -1);
    ASSERT_EQ(boxes.Texts(), Texts{kMsgHwInfoFailed});
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(clock.ActiveTimers(), 0);
}

// The inner block runs first with no scripted answer, so the guard question is declined and
// neither the stop nor the memory-size request is sent.
TEST_F(NandHwCheckTest, RecordingCameraIsStoppedOnlyWithConsent) {
    camera->SetRecordState(emu::kStateRecording);
    {
        NandHwCheck check(*link, boxes, clock);
        EXPECT_EQ(check.Open(), -1);  // the default answer is No
        EXPECT_EQ(boxes.Texts(), (Texts{kMemoryCheckGuard.question, kMsgHwInfoFailed}));
        EXPECT_FALSE(Received(CMD_STOP_RECORDING));
        EXPECT_FALSE(Received(CMD_GET_MEMORY_SIZE));
    }
    boxes.shown.clear();
    boxes.answers = {MsgAnswer::Yes};
    // A second check with Yes stops recording and opens normally.
    NandHwCheck check(*link, boxes, clock);
    EXPECT_EQ(check.Open(), 0);
    EXPECT_EQ(boxes.Texts(), (Texts{kMemoryCheckGuard.question, kMemoryCheckGuard.stopped}));
    EXPECT_EQ(camera->RecordState() & 6, 0);
}

// The text stays empty until the first tick at 1000, and 999 is not enough. Three more seconds
// give three more changes; Close removes the timer, so later advances change nothing.
TEST_F(NandHwCheckTest, ClockIsRefreshedEverySecondWhileOpen) {
    camera->SetClock({2011, 10, 12, 10, 0, 0});
    NandHwCheck check(*link, boxes, clock);
    int changes = 0;
    check.SetClockChanged([&] { ++changes; });
    ASSERT_EQ(check.Open(), 0);
    EXPECT_EQ(check.View().clockText, "");
    clock.Advance(999);
    EXPECT_EQ(changes, 0);
    clock.Advance(1);
    EXPECT_EQ(changes, 1);
    CameraClock read;
    ASSERT_TRUE(ParseClockText(check.View().clockText, read)) << check.View().clockText;
    EXPECT_EQ(check.View().clockText.back(), read.second % 10 + '0');  // no line feed kept
    EXPECT_EQ(read.year, 2011);
    EXPECT_EQ(read.month, 10);
    EXPECT_EQ(read.day, 12);
    clock.Advance(3000);
    EXPECT_EQ(changes, 4);
    check.Close();
    EXPECT_EQ(clock.ActiveTimers(), 0);
    clock.Advance(5000);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(boxes.Texts(), Texts{});
}

// After the unplug, the first tick shows kMsgClockLost once and stops the refresh; later seconds
// add no message.
TEST_F(NandHwCheckTest, ClockRefreshStopsWhenTheCameraIsGone) {
    NandHwCheck check(*link, boxes, clock);
    ASSERT_EQ(check.Open(), 0);
    camera->Unplug();
    clock.Advance(1000);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgClockLost});
    EXPECT_FALSE(check.Refreshing());
    clock.Advance(5000);
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// A write error on one clock request shows kMsgClockReadFailed but keeps the timer; the next tick
// fills the text and adds no second message.
TEST_F(NandHwCheckTest, FailedClockRequestKeepsTheRefreshRunning) {
    NandHwCheck check(*link, boxes, clock);
    ASSERT_EQ(check.Open(), 0);
    camera->AddFault({.kind = emu::FaultKind::WriteError,
                      .command = CMD_GET_CLOCK,
                      .part = emu::FaultPart::Write,
                      .value = -1});
    clock.Advance(1000);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgClockReadFailed});
    EXPECT_TRUE(check.Refreshing());
    clock.Advance(1000);
    EXPECT_NE(check.View().clockText, "");
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// A clock reply announcing 512 MiB shows kMsgPayloadAlloc and leaves the text empty, but the
// refresh keeps running.
TEST_F(NandHwCheckTest, ClockReplyAnnouncingTooMuchShowsU010AndKeepsRefreshing) {
    NandHwCheck check(*link, boxes, clock);
    ASSERT_EQ(check.Open(), 0);
    camera->AddFault({.kind = emu::FaultKind::Length,
                      .command = CMD_GET_CLOCK,
                      .part = emu::FaultPart::Header,
                      .value = 512 * 1024 * 1024});
    clock.Advance(1000);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgPayloadAlloc});
    EXPECT_EQ(check.View().clockText, "");
    EXPECT_TRUE(check.Refreshing());
}

// A wrong code on one reply leaves the text empty for that tick, and the next tick fills it.
TEST_F(NandHwCheckTest, ClockReplyWithAnotherCodeIsNotShown) {
    NandHwCheck check(*link, boxes, clock);
    ASSERT_EQ(check.Open(), 0);
    camera->AddFault({.kind = emu::FaultKind::WrongCode,
                      .command = CMD_GET_CLOCK,
                      .part = emu::FaultPart::Header,
                      .value = 0x21});
    clock.Advance(1000);
    EXPECT_EQ(check.View().clockText, "");
    clock.Advance(1000);
    EXPECT_NE(check.View().clockText, "");
}

// A 100-byte settings reply still lets Open succeed, but no settings are kept, so the size and
// hardware lines stay empty.
TEST_F(NandHwCheckTest, ShortSettingsReplyLeavesTheFieldsEmpty) {
    emu::CameraConfig config;
    config.settingsPayloadSize = 100;
    StartCamera(config);
    NandHwCheck check(*link, boxes, clock);
    ASSERT_EQ(check.Open(), 0);
    EXPECT_TRUE(check.settings.empty());
    EXPECT_EQ(check.View().sizeLine, "");
    EXPECT_EQ(check.View().hardwareLines[0], "");
}

}  // namespace
}  // namespace qirano
