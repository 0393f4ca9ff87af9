// The link, the exchanges, the transfer and qirano-cli against the emulated
// camera, over the socket transport's real wire protocol.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "device/bch.h"
#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"
#include "device/transfer.h"
#include "emulator/server.h"
#include "support/bitflips.h"
#include "support/camerafixture.h"
#include "support/files.h"
#include "support/tempdir.h"
#include "support/testbytes.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;
using emu::Area;

using testing::ApplyBits;
using testing::DataBits;
using testing::RandomBytes;
using testing::ReadFile;
using testing::UncorrectableBits;

// The base fixture supplies the emulated camera, the link and the message boxes; this one adds a
// fresh temporary folder and keeps the last transfer's request and result for the assertions.
class CameraTest : public testing::CameraTest {
  protected:
    // Downloads recording `id` of the event area into dir/name.
    int Get(uint32_t id, RecordingKind kind = RecordingKind::Event) {
        // Opens the device and reads the list of `kind`. It fills the request from the matching
        // entry's size and name and derives both paths inside dir. An id missing from the list
        // fails the test and returns 0, a value no test accepts.
        std::vector<FileListEntry> entries;
        EXPECT_EQ(link->OpenDevice(), 0);
        EXPECT_EQ(ReadFileList(*link, boxes, kind, entries), 0);
        for (const auto& e : entries) {
            if (e.fileId != id) continue;
            request.kind = kind;
            request.fileId = id;
            request.size = e.size;
            request.listName = e.name;
            EXPECT_TRUE(RecordingPaths(dir.path().string(), kind, e.name, 1, request.recordingPath,
                                       request.sidePath));
            // The size in the request is the list's size, which the recording reply is checked
            // against in the bad-reply cases below.
            return TransferRecording(*link, boxes, nullptr, request, result);
        }
        ADD_FAILURE() << "no entry " << id;
        return 0;
    }

    // Sorted names of everything in dir, so a test can prove that no partial or side file was left
    // behind.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempDir dir;
    TransferRequest request;
    TransferResult result;
};

TEST_F(CameraTest, CorrectableErrorsInManySectorsComeOutByteIdentical) {
    const auto original = RandomBytes(2 * 1024 * 1024 + 3000, 21);
    const uint32_t id = camera->AddRecording(Area::Event, "evt_20111014_093000.mp4", original);
    camera->SetFlipPattern(3, 8);  // a third of all sectors carry eight flipped bits
    ASSERT_EQ(Get(id), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
    // 2 MiB plus 3000 bytes is 2100152 bytes; rounding up to whole 512-byte sectors gives 4102.
    const uint64_t sectors = (original.size() + 511) / 512;
    EXPECT_EQ(result.sectors, sectors);
    // With every third sector flipped, 4102 sectors give (4102 + 1) / 3 = 1367 corrected ones.
    EXPECT_EQ(result.corrected, (sectors + 1) / 3);
    EXPECT_TRUE(result.uncorrectableTags.empty());
    // Only uncorrectable chunks are reported, so when every sector was corrected no report reaches
    // the camera.
    EXPECT_TRUE(camera->ReportedChunks().empty());
    EXPECT_EQ(Files(), std::vector<std::string>{"evt_20111014_093000.mp4"});
    EXPECT_EQ(camera->ProtocolErrors(), std::vector<std::string>{});
}

TEST_F(CameraTest, UncorrectableSectorsAreWrittenAsReceivedAndReportedOncePerChunk) {
    auto original = RandomBytes(4 * 65536 + 100, 22);
    const uint32_t id = camera->AddRecording(Area::Continuous, "0001.mp4", original);
    std::vector<uint8_t> received = original;
    // A chunk is 128 sectors here: sectors 3 and 5 fall in chunk 0 and sector 260 in chunk 2.
    for (uint32_t sector : {3u, 5u, 2 * 128 + 4u}) {
        const auto bits = UncorrectableBits(original, sector, sector);
        camera->FlipBits(Area::Continuous, id, sector, bits);
        // The expected bytes get the same flips, because uncorrectable sectors are written as they
        // arrived.
        ApplyBits(received, sector, bits);
    }
    camera->FlipBits(Area::Continuous, id, 7, DataBits(2, 1));  // correctable beside them
    ASSERT_EQ(Get(id, RecordingKind::Continuous), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), received);
    // Two bad sectors in chunk 0 still yield one tag: a chunk is reported once, in chunk order.
    const std::vector<uint32_t> tags = {camera->ChunkTag(Area::Continuous, id, 0),
                                        camera->ChunkTag(Area::Continuous, id, 2)};
    EXPECT_EQ(result.uncorrectableTags, tags);
    EXPECT_EQ(camera->ReportedChunks(), tags);
    EXPECT_EQ(result.corrected, 1u);
    EXPECT_EQ(result.uncorrectable, 3u);
    // A list name without a kind prefix is kept as the file name.
    EXPECT_EQ(fs::path(request.recordingPath).filename(), "0001.mp4");
}

TEST_F(CameraTest, AtMostTwentyChunksAreReported) {
    auto original = RandomBytes(25 * 65536, 23);
    const uint32_t id = camera->AddRecording(Area::Event, "evt_many.mp4", original);
    // Each of the 25 chunks gets one uncorrectable sector, at offset 9 within it.
    for (uint32_t chunk = 0; chunk < 25; ++chunk)
        camera->FlipBits(Area::Event, id, chunk * 128 + 9,
                         UncorrectableBits(original, chunk * 128 + 9, chunk));
    ASSERT_EQ(Get(id), 1);
    std::vector<uint32_t> first20;
    for (uint32_t chunk = 0; chunk < 20; ++chunk)
        first20.push_back(camera->ChunkTag(Area::Event, id, chunk));
    // The report stops after the first 20 chunk tags, while the uncorrectable count still covers
    // all 25 sectors.
    EXPECT_EQ(camera->ReportedChunks(), first20);
    EXPECT_EQ(result.uncorrectable, 25u);
}

TEST_F(CameraTest, UnplugDuringTheRecordingLeavesNoFileAndReplugOpensAgain) {
    const auto original = RandomBytes(5 * 65536, 24);
    const uint32_t id = camera->AddRecording(Area::Event, "evt_unplug.mp4", original);
    // The camera drops the connection while streaming chunk 2 of the recording.
    emu::Fault unplug;
    unplug.kind = emu::FaultKind::Unplug;
    unplug.command = CMD_READ_EVENT_MANUAL;
    unplug.part = emu::FaultPart::Chunk;
    unplug.index = 2;
    unplug.value = -1;
    camera->AddFault(unplug);
    EXPECT_EQ(Get(id), -1);
    EXPECT_TRUE(result.savedPath.empty());
    EXPECT_EQ(Files(), std::vector<std::string>{});
    // The device stays unreachable until the emulator is plugged in again.
    EXPECT_EQ(link->OpenDevice(), -1);
    camera->Plug();
    ASSERT_EQ(Get(id), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
}

TEST_F(CameraTest, BadRepliesDuringATransfer) {
    checkProtocol = false;  // the host gives up on broken replies mid-exchange
    const auto original = RandomBytes(3 * 65536 + 777, 25);
    struct Case {
        const char* name;
        emu::Fault fault;
        int want;
    };
    // Builds one fault: what kind, which command's reply, which part of it, at which index, and
    // with what value.
    auto F = [](emu::FaultKind kind, uint32_t cmd, emu::FaultPart part, uint32_t index,
                int64_t value) {
        emu::Fault f;
        f.kind = kind;
        f.command = cmd;
        f.part = part;
        f.index = index;
        f.value = value;
        return f;
    };
    using K = emu::FaultKind;
    using P = emu::FaultPart;
    // Each case lists the transfer result it expects: 1 keeps the recording, -1 fails it. Faults
    // on 0x15 concern the side data and end in 1; faults on the recording reply itself end in -1.
    const Case cases[] = {
        {"short chunk", F(K::Short, 0x14, P::Chunk, 1, 1000), -1},
        {"dropped chunk tag", F(K::Drop, 0x14, P::ChunkTag, 1, 0), -1},
        {"side records missing", F(K::SideRecords, 0x15, P::Header, 0, -40), 1},
        {"side records extra", F(K::SideRecords, 0x15, P::Header, 0, 300), 1},
        {"short side chunk", F(K::Short, 0x15, P::Payload, 0, 5000), 1},
        // Side headers are not examined: the payload is taken for one, and the
        // recording still arrives whole, its sectors written as received.
        {"dropped side header", F(K::Drop, 0x15, P::Header, 0, 0), 1},
        {"dropped recording header", F(K::Drop, 0x14, P::Header, 0, 0), -1},
        {"wrong-length side header", F(K::Length, 0x15, P::Header, 0, 0x7FFFFFFF), 1},
        // A refused report is advice only: the corrected recording is kept.
        {"negative status on a report", F(K::Status, 0x31, P::Header, 0, -1), -1},
        // The recording reply must announce the list's size; the chunks the
        // camera streams anyway are read away, so the next case's list is clean.
        {"refused recording", F(K::Status, 0x14, P::Header, 0, -1), -1},
        {"recording longer than listed", F(K::Length, 0x14, P::Header, 0, 1 << 20), -1},
        {"recording shorter than listed", F(K::Length, 0x14, P::Header, 0, 4096), -1},
    };
    // Each case starts from an emptied event area and a new recording, with no faults or flips
    // left over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera->ClearFaults();
        camera->ClearFlips();
        camera->ClearArea(Area::Event);
        const uint32_t id = camera->AddRecording(Area::Event, "evt_bad.mp4", original);
        // One uncorrectable sector so that a report is made.
        camera->FlipBits(Area::Event, id, 300, UncorrectableBits(original, 300, 5));
        camera->AddFault(c.fault);
        const int rc = Get(id);
        EXPECT_EQ(rc, c.want);
        // A recording is on disk after a success and also after a refused report; its size must
        // still be the original's. It is removed so the folder check below holds for every case.
        if (rc == 1 || result.failure == TransferFailure::ReportRefused) {
            EXPECT_EQ(ReadFile(request.recordingPath).size(), original.size());
            fs::remove(request.recordingPath);
        }
        EXPECT_EQ(Files(), std::vector<std::string>{});
        // Plugging in again each round keeps a case that dropped the connection from spoiling the
        // next one.
        camera->Plug();
    }
    // Nothing of the last refusal is left in the pipe.
    camera->ClearFaults();
    camera->ClearFlips();
    // A clean transfer after the loop shows that the last case left nothing behind on the link.
    const uint32_t id = camera->AddRecording(Area::Event, "evt_after.mp4", original);
    ASSERT_EQ(Get(id), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
}

TEST_F(CameraTest, TagZeroIsNeverReported) {
    const auto original = RandomBytes(2 * 65536, 26);
    const uint32_t id = camera->AddRecording(Area::Event, "evt_tag0.mp4", original);
    // Sector 10 lies in chunk 0 and sector 140 in chunk 1, so both chunks hold an uncorrectable
    // sector.
    camera->FlipBits(Area::Event, id, 10, UncorrectableBits(original, 10, 1));
    camera->FlipBits(Area::Event, id, 140, UncorrectableBits(original, 140, 2));
    emu::Fault zero;
    zero.kind = emu::FaultKind::WrongCode;
    zero.command = CMD_READ_EVENT_MANUAL;
    zero.part = emu::FaultPart::ChunkTag;
    zero.index = 0;
    zero.value = 0;
    // Chunk 0 arrives with tag 0, which is why only chunk 1's tag may be reported.
    camera->AddFault(zero);
    ASSERT_EQ(Get(id), 1);
    EXPECT_EQ(camera->ReportedChunks(),
              std::vector<uint32_t>{camera->ChunkTag(Area::Event, id, 1)});
}

TEST_F(CameraTest, SettingsExchangesRoundTrip) {
    ASSERT_EQ(link->OpenDevice(), 0);
    SettingsRecord current{};
    // Kind 0 is read with the reply-code check and compared with the emulator's current record;
    // kind 1 is checked against the emulator's second record.
    ASSERT_EQ(ReadSettings(*link, boxes, 0, current, SettingsReplyCheck::MatchingCode), 0);
    EXPECT_EQ(current.ToBytes(), camera->Settings(0).ToBytes());
    SettingsRecord defaults{};
    ASSERT_EQ(ReadSettings(*link, boxes, 1, defaults), 0);
    EXPECT_EQ(defaults.ToBytes(), camera->Settings(1).ToBytes());

    SettingsRecord changed = current;
    changed.brightness = 2;
    changed.writeMark = 1;
    // Each write exchange here follows a PrepareSettingsWrite: the settings record, the clock and
    // the format alike.
    ASSERT_EQ(PrepareSettingsWrite(*link, kSlowReplyTimeoutMs), 0);
    ASSERT_EQ(WriteSettings(*link, changed, kSlowReplyTimeoutMs), 0);
    ASSERT_FALSE(camera->WrittenSettings().empty());
    EXPECT_EQ(camera->WrittenSettings().back().ToBytes(), changed.ToBytes());

    const std::string text = FormatClockText({2026, 12, 13, 1, 2, 3});
    ASSERT_EQ(PrepareSettingsWrite(*link), 0);
    ASSERT_EQ(SetCameraClock(*link, text), 0);
    // The clock is read back as text and parsed, so the year shows the write really landed.
    std::string back;
    ASSERT_EQ(ReadCameraClock(*link, boxes, back), 0);
    CameraClock parsed;
    ASSERT_TRUE(ParseClockText(back, parsed));
    EXPECT_EQ(parsed.year, 2026);
    int32_t mb = 0;
    ASSERT_EQ(ReadMemorySize(*link, mb), 0);
    EXPECT_EQ(CapacityFromMemorySize(mb), CardCapacity::Card2GB);
    ASSERT_EQ(PrepareSettingsWrite(*link), 0);
    EXPECT_EQ(FormatStorage(*link), 0);
    EXPECT_EQ(camera->ProtocolErrors(), std::vector<std::string>{});
}

TEST_F(CameraTest, BadSettingsReplies) {
    ASSERT_EQ(link->OpenDevice(), 0);
    emu::Fault f;
    f.command = CMD_READ_SETTINGS;
    f.kind = emu::FaultKind::WrongCode;
    f.value = 0x99;
    camera->AddFault(f);
    SettingsRecord r{};
    // A reply carrying code 0x99 is refused by the matching-code check.
    EXPECT_EQ(ReadSettings(*link, boxes, 0, r, SettingsReplyCheck::MatchingCode), -1);

    f.kind = emu::FaultKind::Length;  // megabytes announced: refused, not allocated
    f.value = 64 << 20;
    camera->AddFault(f);
    link->CloseDevice();
    ASSERT_EQ(link->OpenDevice(), 0);
    EXPECT_EQ(ReadSettings(*link, boxes, 0, r), -1);
    // The length refusal shows exactly one message box, the allocation message.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgPayloadAlloc});

    emu::Fault size;
    size.command = CMD_GET_MEMORY_SIZE;
    size.kind = emu::FaultKind::Length;
    size.value = 4;
    camera->AddFault(size);
    camera->Unplug(0);  // a fresh connection after the unread payload above
    ASSERT_TRUE(camera->WaitPlugged(2000));
    ASSERT_EQ(link->OpenDevice(), 0);
    int32_t mb = 0;
    // A memory-size reply whose announced length is 4 gives kExchangeRefused rather than -1.
    EXPECT_EQ(ReadMemorySize(*link, mb), kExchangeRefused);
}

TEST_F(CameraTest, RecordingGuardStopsTheCamera) {
    camera->SetRecordState(emu::kStateRecording);
    // The user answers Yes, so the guard shows its question and then the stopped notice, and the
    // camera leaves its recording state.
    boxes.answers = {MsgAnswer::Yes};
    ASSERT_EQ(link->OpenDevice(), 0);
    EXPECT_EQ(RecordingGuard(*link, boxes, kDownloadGuard), 0);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{kDownloadGuard.question, kDownloadGuard.stopped}));
    EXPECT_FALSE(IsRecordingState(camera->RecordState()));
}

// qirano-cli over the socket.
struct CliRun {
    // Stays -1 when the pipe cannot be opened or the child does not exit normally.
    int status = -1;
    std::string out;
};

// Runs qirano-cli; its standard error goes to `err` when given, else nowhere.
CliRun RunCli(const std::string& address, const std::string& args,
              const fs::path& err = "/dev/null") {
    // The caller quotes its own arguments; only the address, the program path and the stderr file
    // are quoted here. Each run truncates the stderr file.
    const std::string cmd =
        "QIRANO_CAMERA='" + address + "' '" QIRANO_CLI "' " + args + " 2>'" + err.string() + "'";
    CliRun run;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return run;
    char buf[4096];
    size_t n;
    // All of standard output is read before pclose, so the child never blocks on a full pipe.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        run.out.append(buf, n);
    const int rc = ::pclose(p);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return run;
}

// Each output line must be one JSON document; a line that is not JSON throws and fails the test.
std::vector<nlohmann::json> Lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST_F(CameraTest, CliStateVersionSettingsListAndGet) {
    const auto original = RandomBytes(300 * 1024 + 5, 27);
    camera->AddRecording(Area::Manual, "man_first.mp4", RandomBytes(1000, 1));
    const uint32_t id = camera->AddRecording(Area::Manual, "man_20111014_093000.mp4", original);
    camera->SetFlipPattern(10, 4);
    camera->SetRecordState(emu::kStateEventRecording);

    auto state = RunCli(camera->Address(), "camera state");
    ASSERT_EQ(state.status, 0);
    // An event-recording camera is reported as recording, with status 4.
    EXPECT_EQ(nlohmann::json::parse(state.out),
              (nlohmann::json{{"recording", true}, {"status", 4}}));

    auto version = RunCli(camera->Address(), "camera version");
    ASSERT_EQ(version.status, 0);
    EXPECT_EQ(nlohmann::json::parse(version.out)["text"], camera->VersionText());

    auto settings = RunCli(camera->Address(), "camera settings --kind 2 --fields");
    ASSERT_EQ(settings.status, 0);
    const auto fields = nlohmann::json::parse(settings.out);
    // --fields prints one member per settings field of the chosen record, here kind 2.
    EXPECT_EQ(fields.size(), SettingsFields().size());
    EXPECT_EQ(fields["writeMark"], camera->Settings(2).writeMark);
    EXPECT_EQ(fields["shockLevel"], camera->Settings(2).shockLevel);

    // A recording camera lists nothing unless the user lets it be stopped.
    auto refused = RunCli(camera->Address(), "camera list manual");
    // Without --stop-recording the list is refused, nothing is printed and the camera keeps
    // recording.
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(camera->RecordState(), emu::kStateEventRecording);
    auto list = RunCli(camera->Address(), "camera list manual --stop-recording");
    ASSERT_EQ(list.status, 0);
    EXPECT_EQ(camera->RecordState(), 0);
    // The prefix check pins the member order of each line: name, size, then id.
    EXPECT_EQ(list.out.rfind("{\"name\":\"man_first.mp4\",\"size\":1000,\"id\":", 0), 0u)
        << list.out;
    const auto entries = Lines(list.out);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1],
              (nlohmann::json{
                  {"name", "man_20111014_093000.mp4"}, {"size", original.size()}, {"id", id}}));

    const fs::path out = dir.path() / "got.mp4";
    auto get = RunCli(camera->Address(),
                      "camera get manual " + std::to_string(id) + " -o '" + out.string() + "'");
    ASSERT_EQ(get.status, 0);
    const auto report = nlohmann::json::parse(get.out);
    EXPECT_EQ(report["result"], 1);
    EXPECT_EQ(report["uncorrectable"], nlohmann::json::array());
    // Sectors are the file size rounded up to whole 512-byte sectors.
    EXPECT_EQ(report["sectors"], (original.size() + 511) / 512);
    EXPECT_GT(report["corrected"].get<int>(), 0);
    EXPECT_EQ(ReadFile(out), original);
    // Only the -o file is written; no side file is left in the folder.
    EXPECT_EQ(Files(), std::vector<std::string>{"got.mp4"});

    auto missing = RunCli(camera->Address(), "camera get manual 999999 -o '" +
                                                 (dir.path() / "none.mp4").string() + "'");
    EXPECT_NE(missing.status, 0);
    // An address whose socket does not exist must fail as well.
    auto absent = RunCli("unix:" + (dir.path() / "no.sock").string(), "camera state");
    EXPECT_NE(absent.status, 0);
}

// The self-diagnosis from a terminal, against a camera whose test recording
// is a generated sample: refused while the camera records unless the user
// lets it be stopped; then the report and the log land in the folder.
TEST_F(CameraTest, CliDiagnoseSavesTheReportAndTheLog) {
    // A second emulator whose test recording is read from a sample file, so the log can be
    // compared with that file byte for byte.
    emu::CameraConfig config;
    config.testClipPath = QIRANO_SAMPLES_DIR "/inf_20111014_090000.mp4";
    emu::CameraServer clipCamera(config);
    ASSERT_EQ(clipCamera.Start(), 0);
    clipCamera.SetRecordState(emu::kStateRecording);
    const fs::path out = dir.path() / "report";
    const fs::path err = dir.path() / "err.txt";
    // The %d in the symptoms must come out literally in the report.
    const std::string args =
        "camera diagnose --name '홍길동' --symptoms '가끔 50%d 멈춤' -o '" + out.string() + "'";

    auto refused = RunCli(clipCamera.Address(), args, err);
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
    const auto errBytes = ReadFile(err);
    // The refusal line goes to standard error, which is why this run passes `err`.
    EXPECT_NE(std::string(errBytes.begin(), errBytes.end())
                  .find("qirano-cli: camera: 영상 녹화 중이므로 블랙박스 점검이 취소되었습니다.\n"),
              std::string::npos);
    EXPECT_EQ(clipCamera.RecordState(), emu::kStateRecording);

    auto run = RunCli(clipCamera.Address(), args + " --stop-recording");
    ASSERT_EQ(run.status, 0);
    const auto result = nlohmann::json::parse(run.out);
    EXPECT_EQ(result["report"], (out / "DebugReport.txt").string());
    const auto clip = ReadFile(config.testClipPath);
    EXPECT_EQ(result["recording"]["bytes"], clip.size());
    EXPECT_EQ(clipCamera.RecordState(), 0);

    const auto reportBytes = ReadFile(out / "DebugReport.txt");
    const std::string report(reportBytes.begin(), reportBytes.end());
    // The report uses CRLF line ends and begins with its time header.
    EXPECT_EQ(report.rfind("A/S 정보 기록 시간: ", 0), 0u) << report;
    EXPECT_NE(report.find("\r\n1. 사용자 명: 홍길동\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\n4. 제품 증상:\r\n가끔 50%d 멈춤\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\n5.CMOS 상태: 장치 있음 / 동작 함\r\n"), std::string::npos);

    // The log: the recording as the camera made it, then the report with
    // plain line feeds.
    const auto log = ReadFile(out / "DebugTLog.dat");
    // Layout of the log: "RECF", a little-endian length, the clip, then "HCLG", a length and the
    // report text. Each length counts its own eight header bytes, so a clip of N bytes gives N + 8
    // and the second tag starts at offset N + 8.
    ASSERT_GE(log.size(), 16 + clip.size());
    auto le32 = [&](size_t at) {
        return uint32_t(log[at]) | uint32_t(log[at + 1]) << 8 | uint32_t(log[at + 2]) << 16 |
               uint32_t(log[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(log.begin(), log.begin() + 4), "RECF");
    EXPECT_EQ(le32(4), clip.size() + 8);
    EXPECT_TRUE(std::equal(clip.begin(), clip.end(), log.begin() + 8));
    const size_t h = 8 + clip.size();
    EXPECT_EQ(std::string(log.begin() + h, log.begin() + h + 4), "HCLG");
    EXPECT_EQ(le32(h + 4), log.size() - h);
    std::string text(log.begin() + h + 8, log.end());
    std::string crlf;
    // The log holds the report with LF line ends; turning each LF into CRLF must give the saved
    // report exactly.
    for (char ch : text)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(crlf, report);
    EXPECT_EQ(clipCamera.ProtocolErrors(), std::vector<std::string>{});
    clipCamera.Stop();
}

// The error line says why, as the link saw it.
TEST_F(CameraTest, CliErrorLineCarriesTheCause) {
    const fs::path err = dir.path() / "err.txt";
    // Each RunCli call truncates `err`, so this reads only the latest run's standard error.
    auto stderrText = [&] {
        const auto bytes = ReadFile(err);
        return std::string(bytes.begin(), bytes.end());
    };
    RunCli("unix:" + (dir.path() / "no.sock").string(), "camera state", err);
    EXPECT_NE(stderrText().find("qirano-cli: camera: not connected: no camera found\n"),
              std::string::npos)
        << stderrText();

    emu::Fault drop;
    drop.kind = emu::FaultKind::Drop;
    drop.command = 0x13;
    drop.value = -1;
    // The reply to 0x13 is withheld, so the host times out and says which command it was waiting
    // on.
    camera->AddFault(drop);
    EXPECT_NE(RunCli(camera->Address(), "camera list event", err).status, 0);
    EXPECT_NE(stderrText().find("qirano-cli: camera: the file list could not be read: reading "
                                "the reply of 0x13: timed out\n"),
              std::string::npos)
        << stderrText();

    emu::Fault code;
    code.kind = emu::FaultKind::WrongCode;
    code.command = 0x00;
    // The reply to version request 0x00 comes back as if for 0x21, which the host reports as out
    // of step.
    code.value = 0x21;
    camera->AddFault(code);
    EXPECT_NE(RunCli(camera->Address(), "camera version", err).status, 0);
    EXPECT_NE(stderrText().find("camera: no answer to the version request: out of step: a reply "
                                "to 0x21 came for 0x0\n"),
              std::string::npos)
        << stderrText();
    // Each line once: the link's own log stays quiet when the error line says it.
    const std::string text = stderrText();
    // The cause appears only in the CLI's error line, never in a separate link log line.
    EXPECT_EQ(text.find("camera link:"), std::string::npos) << text;
}

// The settings keys: shown, set through the dialogs' sequences, refused
// before anything reaches the camera->
TEST_F(CameraTest, CliSettingsKeysAndClock) {
    auto shown = RunCli(camera->Address(), "camera settings");
    ASSERT_EQ(shown.status, 0);
    const auto keys = nlohmann::json::parse(shown.out);
    EXPECT_EQ(keys["quality"], "4");
    EXPECT_EQ(keys["partition"], "A");
    EXPECT_EQ(keys["gsensor"], "normal");

    auto set = RunCli(camera->Address(),
                      "camera settings set quality=6 gsensor=custom:3 shock=8 vehicle=24 "
                      "stop-volt=23,5 entry-volt=25.2 motion-area=0000001000000000");
    ASSERT_EQ(set.status, 0);
    EXPECT_EQ(nlohmann::json::parse(set.out)["gsensor"], "custom:3");
    SettingsRecord r = camera->Settings(0);
    // Quality 6 is stored as a bitrate of 2400; quality 5 below gives 2100.
    EXPECT_EQ(r.videoBitrate, 2400);
    EXPECT_EQ(r.gSensorLevel, -8);
    EXPECT_EQ(r.shockLevel, 3);
    EXPECT_EQ(r.recordStopVolt, 23.5f);
    EXPECT_EQ(r.parkingEntryVolt, 25.2f);
    EXPECT_EQ(r.motionAreaMask, 0x0200u);
    EXPECT_EQ(r.writeMark, 1);
    ASSERT_EQ(camera->ClockWrites().size(), 1u);  // the basic save sets the clock

    // A camera that misses the first exchange of the save gets it again on
    // the dialog's retry timer, 2.5 s later, and the command still succeeds.
    emu::Fault missed;
    missed.kind = emu::FaultKind::Drop;
    missed.command = CMD_PREPARE_SETTINGS;
    missed.value = -1;
    // skip=1 lets the first prepare, made by the read before the save, pass; the second one is
    // dropped and the retry has to succeed.
    missed.skip = 1;  // the read before the save prepares too
    camera->AddFault(missed);
    ASSERT_EQ(RunCli(camera->Address(), "camera settings set quality=5").status, 0);
    EXPECT_EQ(camera->Settings(0).videoBitrate, 2100);
    EXPECT_EQ(camera->ClockWrites().size(), 2u);

    // Parking keys alone: the parking save, without the clock.
    ASSERT_EQ(RunCli(camera->Address(), "camera settings set parking-quality=low").status, 0);
    EXPECT_EQ(camera->Settings(0).parkingQuality, 1);
    // A parking-only save does not write the clock, so the count stays 2.
    EXPECT_EQ(camera->ClockWrites().size(), 2u);

    // Refused before anything is sent.
    const size_t sent = camera->Commands().size();
    for (const char* bad : {"quality=7", "colour=red", "partition=B", "stop-volt=5.0",
                            "shock=3 shock=4", "motion-area=101"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(RunCli(camera->Address(), std::string("camera settings set ") + bad).status, 0);
    }
    EXPECT_EQ(camera->Commands().size(), sent);

    // A partition change formats the camera, so it needs --yes.
    camera->AddRecording(Area::Event, "evt_x.mp4", RandomBytes(100, 3));
    // Changing the partition formats the camera: the event area is empty afterwards.
    ASSERT_EQ(RunCli(camera->Address(), "camera settings set partition=B --yes").status, 0);
    EXPECT_EQ(camera->Settings(0).eventAreaMB, 200);
    EXPECT_TRUE(camera->Recordings(Area::Event).empty());

    auto sync = RunCli(camera->Address(), "camera clock sync");
    ASSERT_EQ(sync.status, 0);
    const auto clock = nlohmann::json::parse(sync.out);
    EXPECT_EQ(clock["difference"], 0);
    camera->SetClockSkew(90);
    // With a 90-second skew, clock sync exits nonzero.
    EXPECT_NE(RunCli(camera->Address(), "camera clock sync").status, 0);
}

TEST_F(CameraTest, CliGetFailsWhenTheCameraGoesAway) {
    const auto original = RandomBytes(4 * 65536, 28);
    const uint32_t id = camera->AddRecording(Area::Event, "evt_x.mp4", original);
    emu::Fault unplug;
    unplug.kind = emu::FaultKind::Unplug;
    unplug.command = CMD_READ_EVENT_MANUAL;
    unplug.part = emu::FaultPart::Chunk;
    unplug.index = 1;
    unplug.value = -1;
    camera->AddFault(unplug);
    const fs::path out = dir.path() / "x.mp4";
    auto get = RunCli(camera->Address(),
                      "camera get event " + std::to_string(id) + " -o '" + out.string() + "'");
    // A failed get still prints its JSON report, with result -1, and exits with 1; no partial file
    // is left.
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(nlohmann::json::parse(get.out)["result"], -1);
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// Unlike Lines, keeps each line as plain text.
std::vector<std::string> TextLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST_F(CameraTest, CliDownload) {
    std::map<std::string, std::vector<uint8_t>> originals;
    std::map<std::string, uint32_t> ids;
    for (const char* name : {"evt_1.mp4", "evt_2.mp4", "evt_3.mp4"}) {
        // The seed is each name's digit character, so each file gets different bytes.
        originals[name] = RandomBytes(150000, uint32_t(name[4]));
        ids[name] = camera->AddRecording(Area::Event, name, originals[name]);
    }
    SettingsRecord r = camera->Settings(0);
    r.rtcState = 1;
    camera->SetSettings(0, r);
    // Correctable errors are spread over the recordings, so every download has sectors to correct.
    camera->SetFlipPattern(7, 5);
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    const std::string o = " -o '" + out.string() + "'";
    const std::string d = out.string() + "/";
    const std::string id2 = std::to_string(ids["evt_2.mp4"]);
    struct Case {
        const char* title;
        std::string args;
        // The cases run in order and share one output folder, so each later case sees the files
        // the earlier ones saved.
        bool refuseRecording;  // the camera refuses the first recording asked for
        int status;
        std::vector<std::string> lines;
        bool recording = false;  // the camera records when asked
    };
    // The second case saves all three recordings, newest first; the third skips them all. The
    // fourth names one id twice but saves it once, overwriting the file.
    const Case cases[] = {
        {"a recording camera sends nothing unless told to stop",
         "event --all" + o,
         false,
         1,
         {},
         true},
        {"all, in the dialog's order",
         "event --all" + o,
         false,
         0,
         {"saved " + d + "evt_3.mp4", "saved " + d + "evt_2.mp4", "saved " + d + "evt_1.mp4"}},
        {"existing files are skipped",
         "event --all" + o,
         false,
         0,
         {"skipped " + d + "evt_3.mp4 (exists)", "skipped " + d + "evt_2.mp4 (exists)",
          "skipped " + d + "evt_1.mp4 (exists)"}},
        {"one id, replacing, once the recording is stopped",
         "event " + id2 + " " + id2 + o + " --overwrite yes --stop-recording",
         false,
         0,
         {"saved " + d + "evt_2.mp4"},
         true},
        {"an id the camera does not list",
         "event 999999" + o,
         false,
         1,
         {"failed 999999: no such recording in the event list"}},
        {"a refused recording fails",
         "event " + id2 + o + " --overwrite yes",
         true,
         1,
         {"failed evt_2.mp4: the camera refused the recording"}},
        {"no ids and no --all", "event" + o, false, 1, {}},
        {"both ids and --all", "event --all " + id2 + o, false, 1, {}},
        {"a folder that is not there",
         "event --all -o '" + (dir.path() / "no").string() + "'",
         false,
         1,
         {}},
        {"an unknown area", "parking --all" + o, false, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        camera->ClearFaults();
        if (c.refuseRecording) {
            emu::Fault refuse;
            refuse.kind = emu::FaultKind::Status;
            refuse.command = CMD_READ_EVENT_MANUAL;
            refuse.part = emu::FaultPart::Header;
            refuse.value = -1;
            camera->AddFault(refuse);
        }
        // The record state is set anew for each case, since a case that stops the camera would
        // otherwise leave it idle.
        camera->SetRecordState(c.recording ? emu::kStateRecording : emu::kStateIdle);
        const auto run = RunCli(camera->Address(), "camera download " + c.args);
        // -1: any failure status (the option parser's own).
        if (c.status < 0) {
            EXPECT_GT(run.status, 0);
        } else {
            EXPECT_EQ(run.status, c.status);
        }
        EXPECT_EQ(TextLines(run.out), c.lines);
        if (c.recording) {
            // A recording camera is stopped only when the run succeeds; otherwise it is left
            // recording.
            EXPECT_EQ(camera->RecordState(), c.status == 0 ? 0 : emu::kStateRecording);
        }
    }
    // After all cases each file must match its original, and the folder must hold exactly the
    // three recordings.
    for (const auto& [name, bytes] : originals)
        EXPECT_EQ(ReadFile(out / name), bytes) << name;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"evt_1.mp4", "evt_2.mp4", "evt_3.mp4"}));
}

TEST_F(CameraTest, CliFormat) {
    struct Case {
        const char* title;
        std::string args;
        int32_t state;
        int status;
        std::array<bool, 3> emptied;  // continuous, event, manual
    };
    // The emptied flags are in the order continuous, event, manual, the same order in which the
    // areas are filled and checked below.
    const Case cases[] = {
        {"refused without --yes", "event", emu::kStateIdle, 1, {false, false, false}},
        {"one area", "event --yes", emu::kStateIdle, 0, {false, true, false}},
        {"every area", "all --yes", emu::kStateIdle, 0, {true, true, true}},
        {"a recording camera is left alone",
         "manual --yes",
         emu::kStateRecording,
         1,
         {false, false, false}},
        {"unless told to stop it",
         "manual --yes --stop-recording",
         emu::kStateRecording,
         0,
         {false, false, true}},
        {"an unknown area", "parking --yes", emu::kStateIdle, -1, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each area is emptied and given one recording, so every case can see which areas a format
        // cleared.
        for (Area a : {Area::Continuous, Area::Event, Area::Manual}) {
            camera->ClearArea(a);
            camera->AddRecording(a, "x.mp4", RandomBytes(100, 1));
        }
        camera->SetRecordState(c.state);
        const auto run = RunCli(camera->Address(), "camera format " + c.args);
        if (c.status < 0) {
            EXPECT_GT(run.status, 0);
        } else {
            EXPECT_EQ(run.status, c.status);
        }
        // Only a successful format prints output; every failed case must print nothing.
        if (c.status == 0) {
            EXPECT_EQ(nlohmann::json::parse(run.out)["formatted"], true);
        } else {
            EXPECT_EQ(run.out, "");
        }
        // Counts through the areas in the same order as the emptied flags.
        int a = 0;
        for (Area area : {Area::Continuous, Area::Event, Area::Manual})
            EXPECT_EQ(camera->Recordings(area).empty(), c.emptied[size_t(a++)]);
    }
}

}  // namespace
}  // namespace qirano
