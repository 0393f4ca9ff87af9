// Every exchange the dialogs and the command line run, against every fault the
// emulated camera injects into its reply: each gives the result (and message)
// it owes, leaves nothing of the reply on the pipe, loses no file the user
// had, and the next exchange goes through.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/asdiagnosis.h"
#include "core/firmwareupdate.h"
#include "device/bch.h"
#include "device/devicecommand.h"
#include "device/settingsrecord.h"
#include "device/transfer.h"
#include "support/camerafixture.h"
#include "support/testimages.h"

namespace qirano {
namespace {

using emu::Area;
using emu::FaultKind;
using testing::MakeImage;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The faults, each on the first reply header of the command an exchange
// waits for. Waits are spared: a dropped or late reply times the host out at
// once, and an unplugged camera comes straight back as a new attachment.
struct FaultCase {
    const char* name;
    FaultKind kind;
    int64_t value;
};
constexpr FaultCase kFaults[] = {
    {"dropped", FaultKind::Drop, -1},
    {"short", FaultKind::Short, 6},
    {"late", FaultKind::Late, -1},
    {"wrong code", FaultKind::WrongCode, 0x7E},
    {"negative status", FaultKind::Status, -5},
    {"extra payload", FaultKind::Extra, 40},
    {"unplug", FaultKind::Unplug, 0},
};
constexpr size_t kFaultCount = std::size(kFaults);

enum Want { Ok, Fails };

std::string CameraText(const std::string& v) {
    return "ORVALENTIS QX-100 VER " + v + "  Oct 12 2011";
}

// Data bits of one sector that the decoder cannot correct.
emu::BitList UncorrectableBits(const std::vector<uint8_t>& data, uint32_t sector) {
    for (uint32_t seed = 1;; ++seed) {
        std::mt19937 rng(seed);
        emu::BitList bits;
        while (bits.size() < 24) {
            const auto b = static_cast<uint16_t>(104 + rng() % 4096);
            if (std::find(bits.begin(), bits.end(), b) == bits.end()) bits.push_back(b);
        }
        uint8_t cw[kCodewordBytes];
        ComputeSectorParity(data.data() + sector * 512, 512, cw);
        std::memcpy(cw + 13, data.data() + sector * 512, 512);
        for (uint16_t b : bits)
            cw[b / 8] ^= static_cast<uint8_t>(1u << (b % 8));
        if (DecodeSector(cw) == -1) return bits;
    }
}

class FaultMatrixTest : public testing::CameraTest {
  protected:
    struct Exchange {
        const char* name;
        uint32_t code;  // the command whose reply the fault hits
        std::array<Want, kFaultCount> want;
        std::function<int()> run;  // 0 when the exchange went through
        // Checks the messages of a case (fault index, result); may be null.
        std::function<void(size_t, int)> messages;
    };

    // The camera as every case finds it.
    void Reset() {
        camera->ClearFaults();
        camera->ClearFlips();
        camera->SetRecordState(emu::kStateIdle);
        camera->SetVersionText(CameraText("1.88"));
        camera->ClearArea(Area::Event);
        recordingId = camera->AddRecording(Area::Event, "evt_20111014_093000.mp4", recording);
        // One uncorrectable sector, so that the download reports its chunk.
        camera->FlipBits(Area::Event, recordingId, 5, UncorrectableBits(recording, 5));
        WriteFile(userFile, userBytes);
        boxes.shown.clear();
        boxes.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    }

    std::vector<std::string> Texts() const { return boxes.Texts(); }

    TempDir dir;
    std::filesystem::path userFile = dir.path() / "evt_20111014_093000.mp4";
    const std::vector<uint8_t> userBytes = std::vector<uint8_t>(5000, 0x42);
    std::vector<uint8_t> recording = [] {
        std::vector<uint8_t> r(100000);
        std::mt19937 rng(16);
        for (auto& b : r)
            b = static_cast<uint8_t>(rng());
        return r;
    }();
    uint32_t recordingId = 0;
};

TEST_F(FaultMatrixTest, EveryExchangeAgainstEveryFault) {
    const std::filesystem::path image = dir.path() / "update.bin";
    WriteFile(image, MakeImage(4096, CameraText("1.90")));
    const std::filesystem::path boot = dir.path() / "boot.bin";
    WriteFile(boot, MakeImage(2048, ""));
    const std::vector<uint8_t> imageBytes = ReadFile(image);
    SettingsRecord written{};
    std::vector<FileListEntry> entries;

    auto open = [&] { return link->OpenDevice() == 0 ? 0 : -1; };
    const std::string u003 = kMsgReportReply;
    const std::string failed = std::string("\n") + kMsgUpdateFailed + "  \n\n[Error Code: ";

    //                            dropped short late  code  status extra unplug
    const Exchange exchanges[] = {
        {"settings read",
         CMD_READ_SETTINGS,
         {Fails, Fails, Fails, Fails, Ok, Ok, Fails},
         [&] {
             SettingsRecord r{};
             return open() ? -1
                           : ReadSettings(*link, boxes, 0, r, SettingsReplyCheck::MatchingCode);
         },
         nullptr},
        {"settings write",
         CMD_WRITE_SETTINGS,
         {Fails, Fails, Fails, Ok, Ok, Ok, Fails},
         [&] {
             written = camera->Settings(0);
             written.writeMark = 1;
             if (open() || PrepareSettingsWrite(*link) != 0) return -1;
             return WriteSettings(*link, written);
         },
         nullptr},
        {"clock write",
         CMD_SET_CLOCK,
         {Fails, Fails, Fails, Ok, Ok, Ok, Fails},
         [&] {
             if (open() || PrepareSettingsWrite(*link) != 0) return -1;
             return SetCameraClock(*link, FormatClockText({2011, 10, 14, 9, 30, 0}));
         },
         nullptr},
        {"clock read",
         CMD_GET_CLOCK,
         {Fails, Fails, Fails, Fails, Ok, Ok, Fails},
         [&] {
             std::string text;
             return open() ? -1 : ReadCameraClock(*link, boxes, text);
         },
         nullptr},
        {"memory size",
         CMD_GET_MEMORY_SIZE,
         {Fails, Fails, Fails, Fails, Ok, Fails, Fails},
         [&] {
             int32_t mb = 0;
             return open() ? -1 : ReadMemorySize(*link, mb);
         },
         nullptr},
        {"version",
         CMD_GET_VERSION,
         {Fails, Fails, Fails, Fails, Ok, Ok, Fails},
         [&] {
             std::string text;
             return open() ? -1 : ReadVersionText(*link, boxes, text);
         },
         nullptr},
        {"recording state",
         CMD_GET_RECORD_STATE,
         // Another code counts as an idle camera; a negative word is read as flags.
         {Fails, Fails, Fails, Ok, Ok, Ok, Fails},
         [&] {
             camera->SetRecordState(emu::kStateRecording);
             return open() ? -1 : RecordingGuard(*link, boxes, kDownloadGuard);
         },
         nullptr},
        {"list",
         CMD_LIST_EVENT_MANUAL,
         // Lists are taken whatever the header's code and status.
         {Fails, Fails, Fails, Ok, Ok, Ok, Fails},
         [&] { return open() ? -1 : ReadFileList(*link, boxes, RecordingKind::Event, entries); },
         nullptr},
        {"download (bad-chunk report)",
         CMD_REPORT_BAD_CHUNK,
         // An unreadable report is shown (-U003) and the recording kept; a
         // refused one keeps it too but fails the download.
         {Ok, Ok, Ok, Ok, Fails, Ok, Ok},
         [&] {
             TransferRequest request;
             request.kind = RecordingKind::Event;
             request.fileId = recordingId;
             request.size = static_cast<uint32_t>(recording.size());
             request.listName = "evt_20111014_093000.mp4";
             request.recordingPath = userFile.string();
             request.sidePath = userFile.string() + ".ecc";
             TransferResult result;
             const int rc = TransferRecording(*link, boxes, nullptr, request, result);
             // Whatever the report's fate, the corrected recording is there.
             EXPECT_EQ(result.savedPath, request.recordingPath);
             EXPECT_EQ(ReadFile(userFile).size(), recording.size());
             return rc == 1 ? 0 : -1;
         },
         [&](size_t fault, int) {
             const bool unreadable = fault == 0 || fault == 1 || fault == 2 || fault == 6;
             EXPECT_EQ(Texts(),
                       unreadable ? std::vector<std::string>{u003} : std::vector<std::string>{});
         }},
        {"format",
         CMD_FORMAT,
         {Fails, Fails, Fails, Fails, Fails, Ok, Fails},
         [&] {
             if (open() || PrepareSettingsWrite(*link) != 0) return -1;
             return FormatStorage(*link);
         },
         nullptr},
        {"quick format",
         CMD_QUICK_FORMAT,
         {Fails, Fails, Fails, Fails, Fails, Ok, Fails},
         [&] { return open() ? -1 : QuickFormat(*link, 3); },
         nullptr},
        {"firmware",
         CMD_WRITE_FIRMWARE,
         {Fails, Fails, Fails, Fails, Fails, Ok, Fails},
         [&] {
             FirmwareUpdate fw(*link, boxes, dir.path());
             fw.Select(image);
             const auto outcome = fw.Run();
             // The file the user chose is never taken.
             EXPECT_EQ(ReadFile(image), imageBytes);
             return outcome == FirmwareUpdate::Outcome::Close && fw.updated ? 0 : -1;
         },
         [&](size_t fault, int rc) {
             const auto texts = Texts();
             ASSERT_FALSE(texts.empty());
             if (rc == 0) {
                 EXPECT_EQ(texts.back(), kMsgUpdateDoneReset);
             } else if (kFaults[fault].kind == FaultKind::WrongCode) {
                 EXPECT_EQ(texts.back(), failed + "0]");
             } else if (kFaults[fault].kind == FaultKind::Status) {
                 EXPECT_EQ(texts.back(), failed + "-5]");
             } else {
                 EXPECT_EQ(texts.size(), 1u);  // the question alone: no answer, no message
             }
         }},
        {"self-diagnosis (the test recording's stop)",
         CMD_STOP_RECORDING,
         // The stop is judged by its status word alone.
         {Fails, Fails, Fails, Ok, Fails, Ok, Fails},
         [&] {
             AsDiagnosis d(*link, boxes, clock, dir.path().string());
             d.SetFolderChooser([&](std::string& folder) {
                 folder = dir.path().string();
                 return true;
             });
             if (d.StartCheck() != 0) return -1;
             clock.Advance(kAsStepMs * kAsSteps + kAsPauseMs + kAsTickMs * kAsTestSeconds);
             if (!d.checkDone()) return -1;
             // The log holds what the camera listed last: its test recording.
             const auto clip = camera->Recordings(Area::Continuous).back();
             EXPECT_EQ(d.testEntry.fileId, clip.id);
             return d.Save() == AsDiagnosis::Outcome::Close ? 0 : -1;
         },
         [&](size_t, int rc) {
             EXPECT_EQ(Texts(), rc == 0 ? std::vector<std::string>{kMsgAsSaved}
                                        : std::vector<std::string>{});
         }},
        {"bootloader",
         CMD_WRITE_BOOTLOADER,
         {Fails, Fails, Fails, Fails, Fails, Ok, Fails},
         [&] {
             FirmwareUpdate fw(*link, boxes, dir.path());
             return fw.UpdateBootloader(boot);
         },
         nullptr},
    };

    for (const Exchange& e : exchanges) {
        for (size_t f = 0; f < kFaultCount; ++f) {
            SCOPED_TRACE(std::string(e.name) + ", " + kFaults[f].name);
            Reset();
            emu::Fault fault;
            fault.kind = kFaults[f].kind;
            fault.command = e.code;
            fault.part = emu::FaultPart::Header;
            fault.value = kFaults[f].value;
            camera->AddFault(fault);
            const int rc = e.run();
            EXPECT_EQ(rc == 0 ? Ok : Fails, e.want[f]) << "result " << rc;
            if (e.messages) e.messages(f, rc);
            link->CloseDevice();
            // An unplugged or updated camera comes back.
            ASSERT_TRUE(camera->WaitPlugged(3000));
            if (e.code != CMD_REPORT_BAD_CHUNK) {
                EXPECT_EQ(ReadFile(userFile), userBytes);
            }

            // The next exchange goes through, and nothing of the last reply
            // was read as its answer or left unread.
            Reset();
            EXPECT_EQ(e.run(), 0) << "the next exchange";
            link->CloseDevice();
            ASSERT_TRUE(camera->WaitPlugged(3000));
            EXPECT_EQ(camera->TakeProtocolErrors(), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace qirano
