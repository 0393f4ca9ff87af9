// The generator's sample recordings served from a storage folder and taken
// off with the viewer's own transfer: byte-identical after correction, and
// the uncorrectable chunks reported back to the camera.

#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/transfer.h"
#include "emulator/server.h"
#include "support/files.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qirano::emu {
namespace {

namespace fs = std::filesystem;

// SetUp asserts that the generated samples exist, loads them as storage, starts the server and
// only then connects a DeviceLink to its socket. Any failed step ends the test before the body
// runs.
class SamplesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(fs::path(QIRANO_SAMPLES_DIR) / "evt_20111014_093000.mp4"))
            << "no sample recordings in " << QIRANO_SAMPLES_DIR;
        ASSERT_GT(cam.LoadStorage(QIRANO_SAMPLES_DIR), 0);
        ASSERT_EQ(cam.Start(), 0);
        link = std::make_unique<DeviceLink>(MakeSocketTransport(cam.SocketPath()));
    }
    void TearDown() override { EXPECT_EQ(cam.ProtocolErrors(), std::vector<std::string>{}); }
    // Finds the sample by name in the camera's list and transfers it.
    int Transfer(RecordingKind kind, const std::string& name, TransferResult& result,
                 FileListEntry& entry) {
        // Any failure before the transfer itself returns -2. Otherwise it returns
        // TransferRecording's result, which the tests expect to be 1 on success.
        if (link->OpenDevice() != 0) return -2;
        std::vector<FileListEntry> list;
        if (ReadFileList(*link, boxes, kind, list) != 0) return -2;
        // If several entries share the name, the last one wins. If none matches, `entry` is left
        // as passed in, and the fileId check below turns that into -2.
        for (const auto& e : list)
            if (e.name == name) entry = e;
        if (entry.fileId == 0) return -2;
        TransferRequest req;
        req.kind = kind;
        req.fileId = entry.fileId;
        req.size = entry.size;
        req.listName = entry.name;
        // The side file goes next to the output as name.ecc. Whether it remains afterwards is
        // checked by the tests.
        req.sidePath = (out.path() / (name + ".ecc")).string();
        req.recordingPath = (out.path() / name).string();
        return TransferRecording(*link, boxes, nullptr, req, result);
    }

    CameraServer cam;
    std::unique_ptr<DeviceLink> link;
    ScriptedMessageBoxes boxes;
    qirano::testing::TempDir out;
};

TEST_F(SamplesTest, SampleFolderFillsAllThreeAreas) {
    for (Area a : {Area::Continuous, Area::Event, Area::Manual})
        EXPECT_FALSE(cam.Recordings(a).empty()) << int(a);
    // Event entries may come from three prefixes, evt_, moe_ or imp_.
    for (const Recording& r : cam.Recordings(Area::Event))
        EXPECT_TRUE(r.name.starts_with("evt_") || r.name.starts_with("moe_") ||
                    r.name.starts_with("imp_"))
            << r.name;
}

TEST_F(SamplesTest, CorrectableFlipsComeOutByteIdentical) {
    // The expected count below takes exactly the sectors whose index modulo 7 is 3 as the ones
    // corrected.
    cam.SetFlipPattern(7, 8);
    TransferResult result;
    FileListEntry entry;
    ASSERT_EQ(Transfer(RecordingKind::Event, "evt_20111014_093000.mp4", result, entry), 1);
    fs::path src = fs::path(QIRANO_SAMPLES_DIR) / "evt_20111014_093000.mp4";
    EXPECT_EQ(qirano::testing::ReadFile(out.path() / "evt_20111014_093000.mp4"),
              qirano::testing::ReadFile(src));
    uint64_t flipped = 0;
    // (size + 511) / 512 rounds up so a final partial sector counts. For example, 1025 bytes gives
    // 3 sectors.
    for (uint32_t sector = 0; sector < (entry.size + 511) / 512; ++sector)
        flipped += sector % 7 == 3;
    EXPECT_EQ(result.corrected, flipped);
    EXPECT_TRUE(result.uncorrectableTags.empty());
    EXPECT_TRUE(cam.ReportedChunks().empty());
    // With nothing uncorrectable, no .ecc side file remains in the output folder.
    EXPECT_FALSE(fs::exists(out.path() / "evt_20111014_093000.mp4.ecc"));
    EXPECT_TRUE(cam.ProtocolErrors().empty());
}

// Served from generated samples, the camera's test recording is the shortest
// continuous one: a real camera-shaped MP4, last in the list, with its side data.
TEST_F(SamplesTest, TestRecordingIsTheShortestContinuousSample) {
    fs::path shortest;
    uint32_t shortestSize = 0;
    for (const Recording& r : cam.Recordings(Area::Continuous)) {
        // Only recordings backed by a file count; among those the smallest size wins.
        if (!r.path.empty() && (shortest.empty() || r.size < shortestSize)) {
            shortest = r.path;
            shortestSize = r.size;
        }
    }
    ASSERT_FALSE(shortest.empty());
    ASSERT_EQ(link->OpenDevice(), 0);
    ReplyHeader r{};
    // Starting and then stopping recording, each with status 0, makes the camera put its test
    // recording last in the continuous list. That entry must match the shortest sample in both
    // size and bytes.
    for (uint32_t code : {CMD_START_RECORDING, CMD_STOP_RECORDING}) {
        ASSERT_EQ(link->SendCommand(code, 0, 0), 0);
        ASSERT_EQ(link->ReadReply(r), 0);
        EXPECT_EQ(r.status, 0);
    }
    std::vector<FileListEntry> list;
    ASSERT_EQ(ReadFileList(*link, boxes, RecordingKind::Continuous, list), 0);
    ASSERT_FALSE(list.empty());
    const std::string name = list.back().name;
    TransferResult result;
    FileListEntry entry;
    ASSERT_EQ(Transfer(RecordingKind::Continuous, name, result, entry), 1);
    EXPECT_EQ(entry.size, shortestSize);
    EXPECT_EQ(qirano::testing::ReadFile(out.path() / name), qirano::testing::ReadFile(shortest));
}

TEST_F(SamplesTest, UncorrectableSectorsAreReportedByTheirChunkTags) {
    const std::string name = "man_20111014_094500.mp4";
    uint32_t id = 0;
    for (const Recording& r : cam.Recordings(Area::Manual))
        if (r.name == name) id = r.id;
    ASSERT_NE(id, 0u);
    BitList twelve;
    // Twelve flips at bits 300, 601, … 3611, one every 301 bits. That is more than the eight per
    // sector that still decode in the transfer tests.
    for (int b = 300; b < 300 + 12 * 301; b += 301)
        twelve.push_back(static_cast<uint16_t>(b));
    // Two sectors in chunk 1, one in chunk 3.
    for (uint32_t sector : {130u, 200u, 400u})
        cam.FlipBits(Area::Manual, id, sector, twelve);
    TransferResult result;
    FileListEntry entry;
    ASSERT_EQ(Transfer(RecordingKind::Manual, name, result, entry), 1);
    // Chunk k covers sectors 128k to 128k+127 (65536 / 512), so sectors 130 and 200 fall in chunk
    // 1 and sector 400 in chunk 3. Chunk 1 is reported once even though it holds two bad sectors,
    // while the uncorrectable count is per sector: 3.
    std::vector<uint32_t> tags = {cam.ChunkTag(Area::Manual, id, 1),
                                  cam.ChunkTag(Area::Manual, id, 3)};
    EXPECT_EQ(result.uncorrectableTags, tags);
    // The tags the transfer returned are the same ones the camera received as reports, in the same
    // order.
    EXPECT_EQ(cam.ReportedChunks(), tags);
    EXPECT_EQ(result.uncorrectable, 3u);
    EXPECT_TRUE(cam.ProtocolErrors().empty());
}

}  // namespace
}  // namespace qirano::emu
