/*
 * Exercises FirmwareUpdate against an emulated camera from the shared CameraTest fixture, with
 * message-box answers scripted in boxes. Each test writes an image or package into a temp
 * directory, selects it, calls Run and then checks the returned Outcome, the message texts in the
 * order shown, the commands and bytes the camera received, the progress steps and the updated and
 * closed flags. MakeImage builds images with a version trailer in the camera's own format, and
 * MakePackage joins a boot section and a firmware section into one file. TearDown then checks that
 * no temporary file remains in the work directory after any test.
 */
#include "core/firmwareupdate.h"

#include <gtest/gtest.h>

#include "core/versioninfo.h"
#include "device/devicecommand.h"
#include "support/camerafixture.h"
#include "support/testimages.h"

namespace qirano {
namespace {

using Texts = std::vector<std::string>;
using testing::MakeImage;
using testing::MakePackage;
using testing::TempDir;
using testing::WriteFile;

// The camera's own kind of version text.
std::string CameraText(const std::string& v, const std::string& date = "Oct 12 2011") {
    // Builds a version text the way the camera sends it: maker and model, "VER ", the version, two
    // spaces and the date; the trailer tests change one of these parts at a time.
    return "ORVALENTIS QX-100 VER " + v + "  " + date;
}
// Gives the image a trailer dated Oct 14 2011, not the camera's default Oct 12 2011, so a test can
// tell which side a shown date came from; sumTo is passed straight to MakeImage, and the checksum
// tests use 1 to spoil an image.
std::vector<std::uint8_t> Image(const std::string& v, std::size_t size = 4096,
                                std::uint8_t sumTo = 0) {
    return MakeImage(size, CameraText(v, "Oct 14 2011"), sumTo);
}

class FirmwareUpdateTest : public testing::CameraTest {
  protected:
    // update is built only after CameraTest::SetUp, so that link and boxes already exist. Its
    // temporaries go under work, kept apart from the user's file under files, so TearDown can
    // check work alone.
    void SetUp() override {
        CameraTest::SetUp();
        update = std::make_unique<FirmwareUpdate>(*link, boxes, work.path());
    }

    // Writes the file, selects it and runs the update.
    FirmwareUpdate::Outcome RunWith(const std::vector<std::uint8_t>& file) {
        WriteFile(File(), file);
        update->Select(File());
        // The callback is set on every call and appends to the shared progress vector, so a test
        // that runs twice sees the steps of both runs.
        update->SetProgress([this](int n, int max, const std::string& label) {
            progress.push_back({n, max, label});
        });
        return update->Run();
    }
    std::filesystem::path File() const { return files.path() / "update.bin"; }
    // Counts the plain and the forced write alike; tests that expect nothing to be flashed assert
    // that it is false.
    bool FirmwareSent() {
        return Received(CMD_WRITE_FIRMWARE) || Received(CMD_WRITE_FIRMWARE_FORCED);
    }

    void TearDown() override {
        // Whatever happened, no temporary file is left behind.
        EXPECT_FALSE(std::filesystem::exists(work.path() / "bl.tmp"));
        EXPECT_FALSE(std::filesystem::exists(work.path() / "fw.tmp"));
        CameraTest::TearDown();
    }

    // One progress call: n pieces sent, the bar's range max and the percentage label; the
    // defaulted == lets whole sequences be compared at once.
    struct Step {
        int n, max;
        std::string label;
        bool operator==(const Step&) const = default;
    };
    TempDir files, work;
    std::unique_ptr<FirmwareUpdate> update;
    std::vector<Step> progress;
};

// One row of the version table: the camera and image versions, the expected question, the write
// command with its param1, and the success text.
struct VersionCase {
    const char* camera;
    const char* image;
    std::string question;
    std::uint32_t code;
    std::uint32_t param1;
    const char* done;
};

TEST_F(FirmwareUpdateTest, VersionsChooseTheQuestionTheCommandAndTheSuccessText) {
    const VersionCase cases[] = {
        {"1.88", "1.90", std::string("1.88  ") + kMsgAskNewer, CMD_WRITE_FIRMWARE, 0,
         kMsgUpdateDoneReset},
        {"1.88", "1.80", std::string(kMsgCameraNewest) + "\n1.80  " + kMsgAskOlder,
         CMD_WRITE_FIRMWARE_FORCED, kForcedFirmwareConfirm, kMsgUpdateDone},
        // A downgrade between versions at or above 1.88 still resets the camera.
        {"2.00", "1.90", std::string(kMsgCameraNewest) + "\n1.90  " + kMsgAskOlder,
         CMD_WRITE_FIRMWARE, 0, kMsgUpdateDoneReset},
        {"1.80", "1.85", std::string("1.80  ") + kMsgAskNewer, CMD_WRITE_FIRMWARE, 0,
         kMsgUpdateDone},
    };
    // Across the rows the success text follows the image: both 1.90 images give
    // kMsgUpdateDoneReset, while 1.80 and 1.85 give kMsgUpdateDone. Only the downgrade to 1.80
    // uses the forced command with kForcedFirmwareConfirm; the downgrade from 2.00 to 1.90 uses
    // the plain one with param1 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " -> " + c.image);
        // Each row restarts the camera and clears the shown boxes, so commands and messages from
        // earlier rows are not counted, and a fresh local FirmwareUpdate starts with its flags
        // clear.
        StartCamera({});
        camera->SetVersionText(CameraText(c.camera));
        boxes.shown.clear();
        boxes.answers = {MsgAnswer::Yes};
        FirmwareUpdate fw(*link, boxes, work.path());
        const auto image = Image(c.image);
        WriteFile(File(), image);
        fw.Select(File());
        EXPECT_EQ(fw.Run(), FirmwareUpdate::Outcome::Close);
        ASSERT_EQ(boxes.shown.size(), 2u);
        EXPECT_EQ(boxes.shown[0].text, c.question);
        EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Question);
        EXPECT_EQ(boxes.shown[1].text, c.done);
        EXPECT_EQ(boxes.shown[1].icon, MsgIcon::Information);
        bool found = false;
        // Every command with the row's code must carry its param1 and the full image size in
        // param2; found makes sure at least one such command was sent.
        for (const auto& cmd : camera->Commands())
            if (cmd.code == c.code) {
                found = true;
                EXPECT_EQ(cmd.param1, c.param1);
                EXPECT_EQ(cmd.param2, image.size());
            }
        EXPECT_TRUE(found);
        EXPECT_EQ(camera->ReceivedFirmware(), image);
        EXPECT_TRUE(fw.updated);
        EXPECT_TRUE(fw.closed);
        EXPECT_FALSE(fw.olderImageBelowThreshold);
        EXPECT_FALSE(fw.bothAtOrAboveThreshold);
        // The user's own image is kept after the update.
        EXPECT_TRUE(std::filesystem::exists(File()));
    }
}

// No answers are scripted, so the question gets the default answer; the test treats that as
// declining and expects no write.
TEST_F(FirmwareUpdateTest, DecliningTheQuestionSendsNothing) {
    camera->SetVersionText(CameraText("1.88"));
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), Texts{std::string("1.88  ") + kMsgAskNewer});
    EXPECT_FALSE(FirmwareSent());
    EXPECT_FALSE(update->updated);
    EXPECT_TRUE(std::filesystem::exists(File()));
}

// With equal versions the message ends with the camera's own date from its version text, not the
// image's Oct 14 2011.
TEST_F(FirmwareUpdateTest, EqualVersionsShowTheCameraDateAndSendNothing) {
    camera->SetVersionText(CameraText("1.88", "Oct 12 2011"));
    EXPECT_EQ(RunWith(Image("1.88")), FirmwareUpdate::Outcome::Close);
    ASSERT_EQ(boxes.Texts(), Texts{std::string(kMsgSameVersion) + "Oct 12 2011"});
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    EXPECT_FALSE(FirmwareSent());
}

// Codes() stays empty, so the bad checksum is caught before the camera is even asked for its
// version.
TEST_F(FirmwareUpdateTest, ChecksumOffByOneIsRefusedBeforeAnythingIsSent) {
    EXPECT_EQ(RunWith(Image("1.90", 4096, 1)), FirmwareUpdate::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgInvalidFile});
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{});
    EXPECT_FALSE(update->updated);
}

// The cases are a trailer without "VER ", a misspelled maker name, a 150-byte image with an empty
// trailer text, and an empty file. Boxes are cleared per case, so each must show exactly one
// invalid-file message.
TEST_F(FirmwareUpdateTest, TrailersThatAreNotValidAreRefused) {
    const std::vector<std::vector<std::uint8_t>> files = {
        MakeImage(4096, "ORVALENTIS QX-100 1.90  Oct 14 2011"),  // no "VER "
        MakeImage(4096, "ORVALENTIX QX-100 VER 1.90  Oct 14 2011"),
        MakeImage(150, ""),
        {},
    };
    for (const auto& f : files) {
        boxes.shown.clear();
        EXPECT_EQ(RunWith(f), FirmwareUpdate::Outcome::StayOpen);
        EXPECT_EQ(boxes.Texts(), Texts{kMsgInvalidFile});
    }
    EXPECT_FALSE(FirmwareSent());
}

TEST_F(FirmwareUpdateTest, ImageSmallerThanTheTrailerWindowIsReadWithinItsBounds) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Yes};
    // At 120 bytes the whole image is shorter than the trailer window, yet the version must still
    // be found and the full 120 bytes sent.
    const auto small = MakeImage(120, CameraText("1.90"));
    EXPECT_EQ(RunWith(small), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(camera->ReceivedFirmware(), small);
    // Under one piece: the bar's range is 0, and the label counts the one
    // piece against 120 / 512 of one.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (Step{1, 0, "426%"}));
}

TEST_F(FirmwareUpdateTest, ImageOverOneMebibyteIsRefused) {
    // One byte over kMaxImageSize is refused before any command is sent.
    EXPECT_EQ(RunWith(Image("1.90", kMaxImageSize + 1)), FirmwareUpdate::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgInvalidFile});
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{});
}

TEST_F(FirmwareUpdateTest, ImageOf1024BytesGoesInTwoPieces) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Yes};
    const auto image = Image("1.90", 1024);
    EXPECT_EQ(RunWith(image), FirmwareUpdate::Outcome::Close);
    // A step {0, 2, ""} comes before any piece; each 512-byte piece then adds one: 1 * 512 * 100 /
    // 1024 = 50%, then 100%.
    EXPECT_EQ(progress, (std::vector<Step>{{0, 2, ""}, {1, 2, "50%"}, {2, 2, "100%"}}));
    EXPECT_EQ(camera->ReceivedFirmware(), image);
}

TEST_F(FirmwareUpdateTest, LastPieceIsShorter) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Yes};
    // 1300 bytes is two full 512-byte pieces and a 276-byte tail.
    const auto image = Image("1.90", 1300);
    EXPECT_EQ(RunWith(image), FirmwareUpdate::Outcome::Close);
    // 1300 / 512 = 2 in the range, but the label counts against 2.54 pieces:
    // the third piece passes 100%.
    EXPECT_EQ(progress,
              (std::vector<Step>{{0, 2, ""}, {1, 2, "39%"}, {2, 2, "78%"}, {3, 2, "118%"}}));
    EXPECT_EQ(camera->ReceivedFirmware(), image);
}

TEST(FirmwareProgressLabel, CountsPiecesAgainstTheExactSize) {
    const struct {
        int n;
        std::uint32_t size;
        const char* label;
    } cases[] = {
        {1, 1300, "39%"},         {2, 1300, "78%"}, {3, 1300, "118%"}, {1, 1024, "50%"},
        {2, 1024, "100%"},        {1, 120, "426%"}, {1, 512, "100%"},  {2047, 0x100000, "99%"},
        {2048, 0x100000, "100%"}, {1, 0, "100%"},
    };
    // Every expected label equals n * 512 * 100 / size with the fraction dropped: 2047 * 51200 /
    // 1048576 = 99.95 gives 99%, and 120 bytes gives 426%. A size of 0 gives 100% rather than
    // dividing.
    for (const auto& c : cases)
        EXPECT_EQ(ProgressLabel(c.n, c.size), c.label) << c.n << " of " << c.size;
}

// Running with no file selected and running with a path that does not exist both close the dialog
// after the same missing-file message.
TEST_F(FirmwareUpdateTest, NoFileChosenOrMissingFileClosesTheDialog) {
    EXPECT_EQ(update->Run(), FirmwareUpdate::Outcome::Close);
    update->Select(files.path() / "gone.bin");
    EXPECT_EQ(update->Run(), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgFirmwareFileMissing, kMsgFirmwareFileMissing}));
}

TEST_F(FirmwareUpdateTest, WriteFailingPartWayShowsU008AndClaimsNothing) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Yes};
    // The fault hits the plain write command's write step at index 3 and returns -1, so the
    // transfer stops after it has begun.
    camera->AddFault({.kind = emu::FaultKind::WriteError,
                      .command = CMD_WRITE_FIRMWARE,
                      .part = emu::FaultPart::Write,
                      .index = 3,
                      .value = -1});
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts().back(), kMsgImageWrite);
    EXPECT_FALSE(update->updated);
    EXPECT_FALSE(update->closed);
    EXPECT_EQ(progress.back().n, 0);  // the bar no longer shows progress
    EXPECT_TRUE(std::filesystem::exists(File()));
    // The emulator records no completed firmware update, which agrees with updated staying false.
    EXPECT_EQ(camera->FirmwareUpdates(), 0);
}

// A status of -2 in the reply header keeps the dialog open and is printed into the failure text,
// in a box with no icon.
TEST_F(FirmwareUpdateTest, NegativeStatusIsShownAsTheErrorCode) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Yes};
    camera->AddFault({.kind = emu::FaultKind::Status,
                      .command = CMD_WRITE_FIRMWARE,
                      .part = emu::FaultPart::Header,
                      .value = -2});
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts().back(),
              std::string("\n") + kMsgUpdateFailed + "  \n\n[Error Code: -2]");
    EXPECT_EQ(boxes.shown.back().icon, MsgIcon::None);
    EXPECT_FALSE(update->updated);
    EXPECT_TRUE(std::filesystem::exists(File()));
}

// The version reply carries code 0x23 instead of the expected one; the wrong-code message is
// followed by the invalid-file one, and no write follows.
TEST_F(FirmwareUpdateTest, CameraVersionWithAnotherCodeShowsU006) {
    camera->AddFault({.kind = emu::FaultKind::WrongCode,
                      .command = CMD_GET_VERSION,
                      .part = emu::FaultPart::Header,
                      .value = 0x23});
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgVersionCode, kMsgInvalidFile}));
    EXPECT_FALSE(FirmwareSent());
    // The text that came with the wrong code does not spoil the next attempt.
    boxes.shown.clear();
    boxes.answers = {MsgAnswer::Yes};
    // The second run expects the normal question with 1.88, so the injected fault must touch only
    // the first version reply.
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), (Texts{std::string("1.88  ") + kMsgAskNewer, kMsgUpdateDoneReset}));
}

// A camera version text without "VER " draws the same invalid-file message as a bad image trailer.
TEST_F(FirmwareUpdateTest, CameraVersionWithoutVerIsNotValid) {
    camera->SetVersionText("ORVALENTIS QX-100 1.88  Oct 12 2011");
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgInvalidFile});
    EXPECT_FALSE(FirmwareSent());
}

TEST_F(FirmwareUpdateTest, CameraWithoutVersionTextIsUpdatedWithoutComparing) {
    // A version reply that announces no text.
    camera->AddFault({.kind = emu::FaultKind::Length,
                      .command = CMD_GET_VERSION,
                      .part = emu::FaultPart::Header,
                      .value = 0});
    // Dropping the payload as well leaves no text at all; the update then skips the question and
    // shows kMsgUpdateDone without the reset wording.
    camera->AddFault({.kind = emu::FaultKind::Drop,
                      .command = CMD_GET_VERSION,
                      .part = emu::FaultPart::Payload});
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgUpdateDone});
    EXPECT_TRUE(Received(CMD_WRITE_FIRMWARE));
}

// With the camera unplugged, the not-connected message comes first and then the invalid-file one,
// and the dialog stays open.
TEST_F(FirmwareUpdateTest, NoCameraRefusesTheFile) {
    camera->Unplug();
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgNotConnected, kMsgInvalidFile}));
}

// The answers are used in order: Yes to the version question, then No to the recording guard,
// which then shows its cancelled text.
TEST_F(FirmwareUpdateTest, RecordingCameraThatStaysRecordingCancelsTheUpdate) {
    camera->SetVersionText(CameraText("1.88"));
    camera->SetRecordState(emu::kStateRecording);
    boxes.answers = {MsgAnswer::Yes, MsgAnswer::No};
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), (Texts{std::string("1.88  ") + kMsgAskNewer, kFirmwareGuard.question,
                                    kFirmwareGuard.cancelled}));
    EXPECT_FALSE(FirmwareSent());
}

// Yes to both lets the guard stop recording, show its stopped text and go on to write.
TEST_F(FirmwareUpdateTest, RecordingCameraIsStoppedWithConsentAndThenUpdated) {
    camera->SetVersionText(CameraText("1.88"));
    camera->SetRecordState(emu::kStateRecording);
    boxes.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    EXPECT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), (Texts{std::string("1.88  ") + kMsgAskNewer, kFirmwareGuard.question,
                                    kFirmwareGuard.stopped, kMsgUpdateDoneReset}));
    EXPECT_TRUE(update->updated);
}

// The two Ok answers go to the boot-size and boot-failed messages and the Yes to the version
// question; the boot section is never sent, but the firmware section still is.
TEST_F(FirmwareUpdateTest, BootSectionOverOneMebibyteIsNotSentButTheFirmwareIs) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::Yes};
    const auto firm = Image("1.90", 2048);
    EXPECT_EQ(RunWith(MakePackage(MakeImage(kMaxImageSize + 1, ""), firm)),
              FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgBootTooLarge, kMsgBootFailed,
                                    std::string("1.88  ") + kMsgAskNewer, kMsgUpdateDoneReset}));
    EXPECT_FALSE(Received(CMD_WRITE_BOOTLOADER));
    EXPECT_EQ(camera->ReceivedFirmware(), firm);
}

TEST_F(FirmwareUpdateTest, PackageUpdatesBootloaderThenFirmware) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Yes};
    const auto boot = MakeImage(700, "");
    const auto firm = Image("1.90", 2048);
    EXPECT_EQ(RunWith(MakePackage(boot, firm)), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), (Texts{std::string("1.88  ") + kMsgAskNewer, kMsgUpdateDoneReset}));
    EXPECT_EQ(camera->ReceivedBootloader(), boot);
    EXPECT_EQ(camera->ReceivedFirmware(), firm);
    // Each bootloader write must carry kBootloaderConfirm and the boot section's size, 700.
    for (const auto& c : camera->Commands())
        if (c.code == CMD_WRITE_BOOTLOADER) {
            EXPECT_EQ(c.param1, kBootloaderConfirm);
            EXPECT_EQ(c.param2, boot.size());
        }
    // The package itself stays; only its firmware section was sent.
    EXPECT_TRUE(std::filesystem::exists(File()));
}

// MakeImage's last argument 1 spoils the boot section's checksum, so kMsgBootChecksum comes before
// kMsgBootFailed and no bootloader command is sent.
TEST_F(FirmwareUpdateTest, PackageWhoseBootSectionFailsStillUpdatesTheFirmware) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::Yes};
    auto boot = MakeImage(700, "", 1);
    const auto firm = Image("1.90", 2048);
    EXPECT_EQ(RunWith(MakePackage(boot, firm)), FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgBootChecksum, kMsgBootFailed,
                                    std::string("1.88  ") + kMsgAskNewer, kMsgUpdateDoneReset}));
    EXPECT_FALSE(Received(CMD_WRITE_BOOTLOADER));
    EXPECT_EQ(camera->ReceivedFirmware(), firm);
}

// Here the bootloader is sent and refused with status -5, so kMsgBootFailed is the first text
// shown, and a single Ok covers it.
TEST_F(FirmwareUpdateTest, BootloaderRefusedByTheCameraStillUpdatesTheFirmware) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Ok, MsgAnswer::Yes};
    camera->AddFault({.kind = emu::FaultKind::Status,
                      .command = CMD_WRITE_BOOTLOADER,
                      .part = emu::FaultPart::Header,
                      .value = -5});
    EXPECT_EQ(RunWith(MakePackage(MakeImage(700, ""), Image("1.90", 2048))),
              FirmwareUpdate::Outcome::Close);
    EXPECT_EQ(boxes.Texts().front(), kMsgBootFailed);
    EXPECT_TRUE(update->updated);
}

// The boot section is written to the camera before the empty firmware section is found invalid; no
// answers are scripted because no question is reached.
TEST_F(FirmwareUpdateTest, PackageEndingAfterItsBootSectionIsNotAValidFirmware) {
    boxes.answers = {};
    const auto boot = MakeImage(700, "");
    EXPECT_EQ(RunWith(MakePackage(boot, {})), FirmwareUpdate::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgInvalidFile});
    EXPECT_EQ(camera->ReceivedBootloader(), boot);
    EXPECT_FALSE(FirmwareSent());
}

TEST_F(FirmwareUpdateTest, DamagedPackageIsRefusedWithoutSendingAnything) {
    auto pkg = MakePackage(MakeImage(700, ""), Image("1.90", 2048));
    pkg[708] = 0xFF;  // the FIRM length now reaches far past the file
    pkg[711] = 0x7F;
    EXPECT_EQ(RunWith(pkg), FirmwareUpdate::Outcome::StayOpen);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgInvalidFile});
    // Unlike the package with an empty firmware section, nothing at all is sent here, so the
    // section lengths are checked before any write.
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{});
}

TEST_F(FirmwareUpdateTest, CameraComesBackWithTheNewVersionAfterItsReset) {
    camera->SetVersionText(CameraText("1.88"));
    boxes.answers = {MsgAnswer::Yes};
    ASSERT_EQ(RunWith(Image("1.90")), FirmwareUpdate::Outcome::Close);
    // The update ends in a camera reset; the test waits, with 5000 as the limit, for the emulated
    // camera to be plugged in again.
    ASSERT_TRUE(camera->WaitPlugged(5000));
    VersionInfo info(*link, boxes);
    ASSERT_EQ(info.Open(), 0);
    // Both boxes show the image's date, Oct 14 2011, and version 1.90. UpdatedFirmwareBox builds
    // its text from the finished FirmwareUpdate and puts spaces where FirmwareBox has a line
    // break.
    EXPECT_EQ(info.FirmwareBox(), " - Date: Oct 14 2011\r\n - Version: 1.90 ");
    EXPECT_EQ(VersionInfo::UpdatedFirmwareBox(*update),
              "- Date: Oct 14 2011        - Version: 1.90 ");
}

}  // namespace
}  // namespace qirano
