/*
 * Tests the version dialog logic against the emulated camera that the CameraTest fixture supplies,
 * together with its link and the recorder of message boxes. Open asks the camera for its version
 * text and fills the firmware box from the part after VER. Faulty or missing text only leaves
 * hasFirmwareVersion false, while a missing camera makes Open fail. UpdatedFirmwareBox builds a
 * one-line form from a FirmwareUpdate only after a successful update window has closed.
 */
#include "core/versioninfo.h"

#include <gtest/gtest.h>

#include "core/firmwareupdate.h"
#include "device/devicecommand.h"
#include "support/camerafixture.h"

namespace qirano {
namespace {

using Texts = std::vector<std::string>;

class VersionInfoTest : public testing::CameraTest {};

TEST_F(VersionInfoTest, ShowsBothVersionsInTheTwoLineForm) {
    camera->SetVersionText("ORVALENTIS QX-100 VER 1.88  Oct 12 2011");
    VersionInfo info(*link, boxes);
    ASSERT_EQ(info.Open(), 0);
    EXPECT_TRUE(info.hasFirmwareVersion);
    // The viewer box shows the program's own version, and the firmware box shows the number that
    // follows VER. The two lines are joined with CR LF.
    EXPECT_EQ(info.ViewerBox(), " - Date: Oct 12 2011\r\n - Version: 01.04.04");
    EXPECT_EQ(info.FirmwareBox(), " - Date: Oct 12 2011\r\n - Version: 1.88 ");
    EXPECT_EQ(boxes.Texts(), Texts{});
}

TEST_F(VersionInfoTest, VersionTextWithoutVerOrCutShortIsAnError) {
    for (const char* text :
         {"ORVALENTIS QX-100 1.88  Oct 12 2011", "ORVALENTIS VER 1.88  Oct", "VER 1.8", ""}) {
        SCOPED_TRACE(text);
        camera->SetVersionText(text);
        VersionInfo info(*link, boxes);
        // Bad text still opens the dialog with 0 and no message box, and only the firmware box
        // reports the failure.
        ASSERT_EQ(info.Open(), 0);
        EXPECT_FALSE(info.hasFirmwareVersion);
        EXPECT_EQ(info.FirmwareBox(), kMsgNoFirmwareVersion);
    }
    EXPECT_EQ(boxes.Texts(), Texts{});
}

TEST_F(VersionInfoTest, ReplyWithAnotherCodeGivesNoVersion) {
    camera->AddFault({.kind = emu::FaultKind::WrongCode,
                      .command = CMD_GET_VERSION,
                      .part = emu::FaultPart::Header,
                      .value = 0x23});
    VersionInfo info(*link, boxes);
    ASSERT_EQ(info.Open(), 0);
    EXPECT_FALSE(info.hasFirmwareVersion);
}

TEST_F(VersionInfoTest, NoCameraMeansNoDialog) {
    camera->Unplug();
    VersionInfo info(*link, boxes);
    // Without a camera, Open returns -1 after a single not-connected message box.
    EXPECT_EQ(info.Open(), -1);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNotConnected});
}

TEST_F(VersionInfoTest, NewVersionShowsOnlyAfterTheUpdateDialogClosedWithSuccess) {
    FirmwareUpdate fw(*link, boxes, ".");
    fw.imageVersionText = "ORVALENTIS QX-100 VER 1.90  Oct 14 2011";
    // This stays empty until updated is set and the window is also marked closed, and a window
    // closed without an update stays empty as well.
    EXPECT_FALSE(VersionInfo::UpdatedFirmwareBox(fw));
    fw.updated = true;
    EXPECT_FALSE(VersionInfo::UpdatedFirmwareBox(fw));
    fw.MarkClosed();
    EXPECT_EQ(VersionInfo::UpdatedFirmwareBox(fw), "- Date: Oct 14 2011        - Version: 1.90 ");
    FirmwareUpdate notUpdated(*link, boxes, ".");
    notUpdated.MarkClosed();
    EXPECT_FALSE(VersionInfo::UpdatedFirmwareBox(notUpdated));
}

}  // namespace
}  // namespace qirano
