// Recording and side-data replies: chunk tags and sizes, real BCH parity for
// every sector, and the bit flips of worn flash.

#include "device/bch.h"
#include "emulator/camera.h"
#include "emulator/server.h"
#include "support/bitflips.h"
#include "support/rawclient.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace qirano::emu {
namespace {

using testing::PatternBytes;
using testing::RawClient;
using Reply = RawClient::Reply;

// What one fetch received. `announced` is the recording header's length, `tags` holds one entry
// per chunk, `data` is all chunks joined, and `sideChunkSizes` keeps each side reply's full
// length.
struct Served {
    uint32_t announced = 0;
    std::vector<uint32_t> tags;
    std::vector<uint8_t> data;
    std::vector<uint8_t> records;  // side data without the filler
    std::vector<uint32_t> sideChunkSizes;
};

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cam.Start(), 0);
        client = std::make_unique<RawClient>(cam.SocketPath());
        ASSERT_TRUE(client->HelloOk());
    }

    // Runs 0x12/0x15 as the transfer does; false on any unexpected answer.
    bool FetchSide(Area area, uint32_t id, Served& s) {
        // Continuous uses 0x12 (0x11 for the recording); the other areas use 0x15 (0x14).
        // Parameter 1 is 1 only for Event, so Manual and Continuous both send 0.
        uint32_t code = area == Area::Continuous ? 0x12 : 0x15;
        uint32_t p1 = area == Area::Event ? 1 : 0;
        // The command announces 4 parameter bytes, and the file id follows as one little-endian
        // word.
        if (client->Command(code, p1, 4) != 12 || client->SendU32(id) != 4) return false;
        // Side data arrives as header and payload pairs until a header with length 0 ends it.
        for (;;) {
            Reply r;
            if (!client->ReadHeader(r) || r.code != code || r.status != 0) return false;
            if (r.length == 0) return true;
            std::vector<uint8_t> b;
            // Every side chunk ends in 1152 bytes of filler, which are dropped. A chunk of 1024 *
            // 16 + 1152 bytes adds 16384 bytes of records.
            if (client->Read(b, 32768) != int(r.length) || r.length < 1152) return false;
            s.sideChunkSizes.push_back(r.length);
            s.records.insert(s.records.end(), b.begin(), b.end() - 1152);
        }
    }
    // Runs 0x11/0x14: header, then tag and chunk pairs.
    bool FetchRecording(Area area, uint32_t id, Served& s) {
        uint32_t code = area == Area::Continuous ? 0x11 : 0x14;
        uint32_t p1 = area == Area::Event ? 1 : 0;
        Reply r;
        if (client->Command(code, p1, 4) != 12 || client->SendU32(id) != 4 ||
            !client->ReadHeader(r))
            return false;
        if (r.code != code || r.status != 0) return false;
        // One header announces the whole length. After it, each chunk is a 4-byte tag followed by
        // min(65536, bytes left). For example, 3 * 65536 + 700 gives three full chunks and one of
        // 700, so four tags.
        s.announced = r.length;
        while (s.data.size() < s.announced) {
            std::vector<uint8_t> tag, chunk;
            if (client->Read(tag, 4) != 4) return false;
            s.tags.push_back(GetU32LE(tag.data()));
            uint32_t want = std::min<uint32_t>(65536, s.announced - uint32_t(s.data.size()));
            // The read may take up to 65536 bytes but must return exactly `want`, because each
            // chunk is its own transfer.
            if (client->Read(chunk, 65536) != int(want)) return false;
            s.data.insert(s.data.end(), chunk.begin(), chunk.end());
        }
        return true;
    }
    // Pairs every sector with its record as the viewer does and decodes it.
    // Returns the decode results; `out` gets the corrected bytes.
    std::vector<int> Decode(const Served& s, std::vector<uint8_t>& out) {
        std::vector<int> results;
        out.clear();
        std::vector<uint8_t> sector;
        // i * 512 < size includes a final short sector. Sector i is paired with record i, 16 bytes
        // each, and the results here are 0 for clean, 1 for corrected and -1 for uncorrectable.
        for (size_t i = 0; i * 512 < s.data.size(); ++i) {
            results.push_back(qirano::testing::DecodeWithSide(s.data, s.records, i, &sector));
            out.insert(out.end(), sector.begin(), sector.end());
        }
        return results;
    }

    // Whatever a test provokes on purpose it takes; anything left is a fault
    // of the host side.
    void TearDown() override { EXPECT_EQ(cam.ProtocolErrors(), std::vector<std::string>{}); }
    // Each test gets a fresh server and a client that has already completed its hello.
    CameraServer cam;
    std::unique_ptr<RawClient> client;
};

TEST_F(TransferTest, RecordingComesInTaggedChunksOfAtMost64KiB) {
    struct Case {
        size_t size;
        size_t chunks;
    } cases[] = {{3 * 65536, 3}, {3 * 65536 + 700, 4}, {300, 1}, {0, 0}};
    for (const Case& c : cases) {
        auto bytes = PatternBytes(c.size, uint32_t(c.size));
        uint32_t id = cam.AddRecording(Area::Event, "evt_x.mp4", bytes);
        Served s;
        ASSERT_TRUE(FetchRecording(Area::Event, id, s)) << c.size;
        EXPECT_EQ(s.announced, c.size);
        EXPECT_EQ(s.data, bytes);
        ASSERT_EQ(s.tags.size(), c.chunks);
        for (size_t k = 0; k < c.chunks; ++k) {
            EXPECT_EQ(s.tags[k], cam.ChunkTag(Area::Event, id, uint32_t(k)));
            EXPECT_NE(s.tags[k], 0u);
        }
    }
    EXPECT_TRUE(cam.ProtocolErrors().empty());
}

TEST_F(TransferTest, EverySectorDecodesCleanAgainstItsSideRecord) {
    // A final short sector is paired with parity over 0xFF padding.
    auto bytes = PatternBytes(1024 * 512 + 3 * 512 + 100, 9);
    uint32_t id = cam.AddRecording(Area::Continuous, "inf_x.mp4", bytes);
    Served s;
    ASSERT_TRUE(FetchSide(Area::Continuous, id, s));
    ASSERT_TRUE(FetchRecording(Area::Continuous, id, s));
    size_t sectors = (bytes.size() + 511) / 512;
    EXPECT_EQ(s.records.size(), sectors * 16);
    // 1024 records in a full side chunk, the rest in a second one.
    EXPECT_EQ(s.sideChunkSizes, (std::vector<uint32_t>{1024 * 16 + 1152, 4 * 16 + 1152}));
    std::vector<uint8_t> out;
    for (int r : Decode(s, out))
        ASSERT_EQ(r, 0);
    EXPECT_EQ(out, bytes);
}

TEST_F(TransferTest, ManualAreaIsReadWithParamZero) {
    auto bytes = PatternBytes(5000, 5);
    // An Event recording with different bytes also exists, so getting `bytes` back shows that
    // parameter 0 selected the Manual area.
    cam.AddRecording(Area::Event, "evt_x.mp4", PatternBytes(5000, 6));
    uint32_t id = cam.AddRecording(Area::Manual, "man_x.mp4", bytes);
    Served s;
    ASSERT_TRUE(FetchSide(Area::Manual, id, s));
    ASSERT_TRUE(FetchRecording(Area::Manual, id, s));
    EXPECT_EQ(s.data, bytes);
}

TEST_F(TransferTest, UnknownFileFailsWithNegativeStatus) {
    Reply r;
    // Id 99 was never added. The reply keeps the code, gives a negative status and has no payload,
    // and the noted error names area 0 for this continuous read.
    ASSERT_EQ(client->Command(0x11, 0, 4), 12);
    ASSERT_EQ(client->SendU32(99), 4);
    ASSERT_TRUE(client->ReadHeader(r));
    EXPECT_EQ(r.code, 0x11u);
    EXPECT_LT(r.status, 0);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"read of unknown file 99 in area 0"});
}

TEST_F(TransferTest, FlippedBitsAreCorrectableUpToEightAndNotBeyond) {
    auto bytes = PatternBytes(8 * 512, 11);
    uint32_t id = cam.AddRecording(Area::Continuous, "inf_x.mp4", bytes);
    // Each sector's bits are numbered with 104 parity bits first, then 4096 data bits, up to bit
    // 4199 (104 + 512 * 8 - 1).
    cam.FlipBits(Area::Continuous, id, 1, {0});          // a parity bit
    cam.FlipBits(Area::Continuous, id, 2, {104, 4199});  // first and last data bits
    cam.FlipBits(Area::Continuous, id, 3, {5, 300, 900, 1500, 2000, 2600, 3300, 4100});
    BitList many;
    // Twelve flips at 200, 297, … 1267 in sector 5, more than decode.
    for (int b = 200; b < 200 + 12 * 97; b += 97)
        many.push_back(static_cast<uint16_t>(b));
    cam.FlipBits(Area::Continuous, id, 5, many);
    Served s;
    ASSERT_TRUE(FetchSide(Area::Continuous, id, s));
    ASSERT_TRUE(FetchRecording(Area::Continuous, id, s));
    // The flips are on the wire, not in the recording.
    EXPECT_NE(s.data, bytes);
    std::vector<uint8_t> out;
    // Sectors 0, 4, 6 and 7 are untouched and give 0; sectors 1, 2 and 3 are corrected and give 1;
    // sector 5 gives -1.
    EXPECT_EQ(Decode(s, out), (std::vector<int>{0, 1, 1, 1, 0, -1, 0, 0}));
    std::vector<uint8_t> expect = bytes;
    // For the uncorrectable sector, the decoded output equals the flipped bytes as served, so the
    // expectation copies them from s.data.
    for (size_t i = 5 * 512; i < 6 * 512; ++i)
        expect[i] = s.data[i];
    EXPECT_EQ(out, expect);
}

TEST_F(TransferTest, FlipPatternHitsOneSectorInEachPeriod) {
    auto bytes = PatternBytes(1000 * 512, 12);
    uint32_t id = cam.AddRecording(Area::Continuous, "inf_x.mp4", bytes);
    // With a period of 100, sectors 50, 150, … 950 are hit, 10 of the 1000, and each one corrects.
    // After ClearFlips a fresh fetch is byte-identical again.
    cam.SetFlipPattern(100, 1);
    Served s;
    ASSERT_TRUE(FetchSide(Area::Continuous, id, s));
    ASSERT_TRUE(FetchRecording(Area::Continuous, id, s));
    std::vector<uint8_t> out;
    auto results = Decode(s, out);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], i % 100 == 50 ? 1 : 0) << i;
    EXPECT_EQ(out, bytes);
    cam.ClearFlips();
    Served clean;
    ASSERT_TRUE(FetchRecording(Area::Continuous, id, clean));
    EXPECT_EQ(clean.data, bytes);
}

TEST_F(TransferTest, RecordingOfAFileIsStreamedFromIt) {
    qirano::testing::TempDir dir;
    auto bytes = PatternBytes(200000, 13);
    const std::string path = dir.Write("rec.mp4", bytes);
    // The recording is read from the file and served under the given list name. Every sector
    // decodes clean against the side data computed for it.
    uint32_t id = cam.AddRecordingFile(Area::Event, path, "evt_20111014_093000.mp4");
    ASSERT_NE(id, 0u);
    Served s;
    ASSERT_TRUE(FetchSide(Area::Event, id, s));
    ASSERT_TRUE(FetchRecording(Area::Event, id, s));
    std::vector<uint8_t> out;
    for (int r : Decode(s, out))
        ASSERT_EQ(r, 0);
    EXPECT_EQ(out, bytes);
    std::filesystem::remove(path);
    // Once the file is gone, adding it again returns 0 instead of an id.
    EXPECT_EQ(cam.AddRecordingFile(Area::Event, path), 0u);
}

}  // namespace
}  // namespace qirano::emu
