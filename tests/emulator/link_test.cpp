// The viewer's own link over the socket transport, against the emulated
// camera: the two ends agree on every exchange.

#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"
#include "emulator/server.h"
#include "support/camerafixture.h"
#include "support/rawclient.h"

#include <gtest/gtest.h>

namespace qirano::emu {
namespace {

using testing::PatternBytes;

using LinkTest = qirano::testing::CameraTest;

// A recording added before OpenDevice shows up in the link's file list with its name and size.
// Each read through the link must match the camera's own state, and no protocol errors may arise.
TEST_F(LinkTest, LinkReadsVersionListSettingsAndMemorySize) {
    camera->AddRecording(Area::Event, "evt_20111014_093000.mp4", PatternBytes(1234, 1));
    ASSERT_EQ(link->OpenDevice(), 0);
    std::string version;
    ASSERT_EQ(ReadVersionText(*link, boxes, version), 0);
    EXPECT_EQ(version, camera->VersionText());
    std::vector<FileListEntry> list;
    ASSERT_EQ(ReadFileList(*link, boxes, RecordingKind::Event, list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "evt_20111014_093000.mp4");
    EXPECT_EQ(list[0].size, 1234u);
    SettingsRecord rec;
    ASSERT_EQ(ReadSettings(*link, boxes, 0, rec, SettingsReplyCheck::MatchingCode), 0);
    EXPECT_EQ(rec.ToBytes(), camera->Settings(0).ToBytes());
    int32_t mb = 0;
    ASSERT_EQ(ReadMemorySize(*link, mb), 0);
    EXPECT_EQ(mb, 1998);
    int32_t state = -1;
    ASSERT_EQ(ReadRecordState(*link, state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(camera->ProtocolErrors().empty());
}

TEST_F(LinkTest, LinkWritesSettingsAndClockAfterPrepare) {
    ASSERT_EQ(link->OpenDevice(), 0);
    SettingsRecord rec;
    ASSERT_EQ(ReadSettings(*link, boxes, 0, rec), 0);
    rec.buzzerVolume = 9;
    rec.writeMark = 1;
    // Each write is preceded by its own PrepareSettingsWrite, and the camera logs no protocol
    // error for either.
    ASSERT_EQ(PrepareSettingsWrite(*link), 0);
    ASSERT_EQ(WriteSettings(*link, rec), 0);
    ASSERT_EQ(PrepareSettingsWrite(*link), 0);
    ASSERT_EQ(SetCameraClock(*link, "2012/01/02 - 03:04:05\n"), 0);
    EXPECT_EQ(camera->Settings(0).buzzerVolume, 9);
    EXPECT_EQ(camera->ClockWrites(), (std::vector<std::string>{"2012/01/02 - 03:04:05\n"}));
    std::string clock;
    ASSERT_EQ(ReadCameraClock(*link, boxes, clock), 0);
    // Only 18 characters are compared, leaving out the seconds, which may have moved on since the
    // write.
    EXPECT_EQ(clock.substr(0, 18), "2012/01/02 - 03:04");
    ASSERT_EQ(FormatStorage(*link), 0);
    EXPECT_TRUE(camera->ProtocolErrors().empty());
}

TEST_F(LinkTest, LinkOpensTheNewAttachmentAfterAReplug) {
    ASSERT_EQ(link->OpenDevice(), 0);
    // While unplugged, OpenDevice fails with -1. After Plug the link opens the new attachment, and
    // commands work again.
    camera->Unplug(-1);
    EXPECT_EQ(link->OpenDevice(), -1);
    camera->Plug();
    ASSERT_EQ(link->OpenDevice(), 0);
    int32_t state = -1;
    EXPECT_EQ(ReadRecordState(*link, state), 0);
}

}  // namespace
}  // namespace qirano::emu
