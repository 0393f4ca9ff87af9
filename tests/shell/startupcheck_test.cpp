// The start-up question to the emulated camera over its socket.
#include "shell/startupcheck.h"

#include <gtest/gtest.h>

#include <chrono>

#include "device/devicelink.h"
#include "device/transport.h"
#include "emulator/camera.h"
#include "emulator/server.h"
#include "support/scriptedmessageboxes.h"

namespace {

using qirano::MsgIcon;
using qirano::ScriptedMessageBoxes;

// The exact message text the check must show, compared as a whole.
const char* kRecording =
    "블랙박스 영상 녹화 중 입니다.\n\n녹화 중에는 기능 동작의 제약으로 수행 도중 오류가 발생할 수 "
    "있습니다.";

class StartupCheck : public ::testing::Test {
  protected:
    // A camera that fails to start ends the test here, before any link is made.
    void SetUp() override { ASSERT_EQ(camera.Start(), 0); }
    // Anything the camera saw as misuse is a fault of the start-up check.
    void TearDown() override { EXPECT_EQ(camera.ProtocolErrors(), std::vector<std::string>{}); }
    // Opens a new link on the camera's socket for each check.
    qirano::DeviceLink Link() {
        return qirano::DeviceLink(qirano::MakeSocketTransport(camera.SocketPath()));
    }
    // Counts the received commands whose code is 0x50, the start-up question.
    int Count0x50() {
        int n = 0;
        for (const auto& c : camera.Commands())
            n += c.code == 0x50;
        return n;
    }
    qirano::emu::CameraServer camera;
    ScriptedMessageBoxes boxes;
};

TEST_F(StartupCheck, IdleCameraStartsWithoutAMessage) {
    auto link = Link();
    qirano::StartupCameraCheck(link, boxes);
    EXPECT_TRUE(boxes.shown.empty());
    // The question is asked once, and no message box is shown.
    EXPECT_EQ(Count0x50(), 1);
    EXPECT_TRUE(camera.ProtocolErrors().empty());
}

TEST_F(StartupCheck, RecordingCameraIsReportedAndLeftRecording) {
    // States kStateRecording, kStateEventRecording and 6 each count as recording. Each pass clears
    // the camera's log and the boxes and opens a new link, so counts do not carry over between
    // passes.
    for (int32_t state : {qirano::emu::kStateRecording, qirano::emu::kStateEventRecording, 6}) {
        camera.SetRecordState(state);
        camera.ClearLog();
        boxes.shown.clear();
        auto link = Link();
        qirano::StartupCameraCheck(link, boxes);
        ASSERT_EQ(boxes.shown.size(), 1u) << state;
        EXPECT_EQ(boxes.shown[0].text, kRecording);
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
        // The check only reports the state; it never changes the camera's recording state.
        EXPECT_EQ(camera.RecordState(), state);
        for (const auto& c : camera.Commands())
            EXPECT_EQ(c.code, 0x50u) << "only the question";
    }
}

TEST_F(StartupCheck, OtherStateBitsAreNotRecording) {
    // State 1 is not treated as recording, so no message box is shown.
    camera.SetRecordState(1);
    auto link = Link();
    qirano::StartupCameraCheck(link, boxes);
    EXPECT_TRUE(boxes.shown.empty());
}

// The fault drops command 0x50's header, so the camera never answers. With a 600 ms timeout the
// check must take at least 550 ms and well under 5 s, and it shows nothing even though the camera
// is recording.
TEST_F(StartupCheck, SilentCameraDelaysTheStartByTheTimeoutOnly) {
    camera.SetRecordState(qirano::emu::kStateRecording);
    qirano::emu::Fault drop;
    drop.kind = qirano::emu::FaultKind::Drop;
    drop.command = 0x50;
    drop.part = qirano::emu::FaultPart::Header;
    camera.AddFault(drop);
    auto link = Link();
    auto start = std::chrono::steady_clock::now();
    qirano::StartupCameraCheck(link, boxes, 600);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 550);
    EXPECT_LT(ms, 5000);
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
