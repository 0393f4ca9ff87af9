/*
 * Drives TransferRecording against a scripted camera: side data (16 bytes per 512-byte sector, 13
 * of parity) arrives first, then the recording in tagged chunks. Received sectors are repaired
 * from the side data, and the tags of chunks that could not be repaired are sent back in 0x31
 * frames. CameraScript turns a recording, its side records and chosen flips into queued replies.
 * The TransferTest fixture gives each test a temporary folder, a link sharing one script and a
 * request naming the target, and Run plays the camera and then queues report replies. Further
 * tests cover progress arithmetic and how camera names become paths inside the folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "device/bch.h"
#include "device/transfer.h"
#include "support/bitflips.h"
#include "support/files.h"
#include "support/scriptedmessageboxes.h"
#include "support/scriptedtransport.h"
#include "support/tempdir.h"
#include "support/testbytes.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;

using testing::DecodeWithSide;
using testing::FlipRandomBits;
using testing::RandomBytes;
using testing::ReadFile;

// The side records of a recording: 13 parity bytes and 3 unused bytes per sector.
std::vector<uint8_t> SideRecords(const std::vector<uint8_t>& data) {
    // One 16-byte record per sector, with a short final sector also counted: 1300 bytes give 3
    // sectors and 48 bytes of records.
    std::vector<uint8_t> side;
    for (size_t off = 0; off < data.size(); off += 512) {
        uint8_t parity[13];
        // The last sector may be shorter than 512 bytes, so its length is clamped.
        ComputeSectorParity(data.data() + off, std::min<size_t>(512, data.size() - off), parity);
        side.insert(side.end(), parity, parity + 13);
        side.insert(side.end(), {0xA1, 0xB2, 0xC3});
    }
    return side;
}

// Scripts the camera's side of one transfer.
struct CameraScript {
    std::vector<uint8_t> side;             // side records to send
    std::vector<uint8_t> received;         // recording as the camera sends it (with flips)
    // Each side reply holds sideChunk - kSideFiller record bytes followed by filler.
    uint32_t sideChunk = kSideBufferSize;  // bytes per side reply, filler included
    // By default chunk c carries tag c+100, so chunk 1 is 101 and chunk 3 is 103.
    std::function<uint32_t(size_t)> tagOf = [](size_t c) { return uint32_t(c + 100); };
    uint32_t dataCode = 0x11;
    uint32_t sideCode = 0x12;
    int32_t dataStatus = 0;
    int64_t dataLength = -1;  // announced in the recording reply; -1: the true length

    void Play(ScriptedTransport::Script& s) const {
        const size_t perChunk = sideChunk - kSideFiller;
        for (size_t off = 0; off < side.size(); off += perChunk) {
            const size_t n = std::min(perChunk, side.size() - off);
            std::vector<uint8_t> b(side.begin() + off, side.begin() + off + n);
            // Pads each reply with 0xEE filler after its records.
            b.resize(n + kSideFiller, 0xEE);
            s.Header(sideCode, 0, static_cast<uint32_t>(b.size()));
            s.Bytes(std::move(b));
        }
        // An empty side reply ends the side phase.
        s.Header(sideCode, 0, 0);
        // Announces either the real recording length or the forced dataLength, under the chosen
        // status.
        s.Header(dataCode, dataStatus,
                 static_cast<uint32_t>(dataLength < 0 ? int64_t(received.size()) : dataLength));
        // The chunks follow the header unasked: a check that the pipe is quiet sees them.
        for (size_t off = 0, c = 0; off < received.size(); off += kChunkSize, ++c) {
            std::vector<uint8_t> tag(4);
            // Each chunk is two reads: a 4-byte little-endian tag, then up to kChunkSize data
            // bytes.
            PutU32LE(tag.data(), tagOf(c));
            s.Stale(std::move(tag));
            const size_t n = std::min<size_t>(kChunkSize, received.size() - off);
            s.Stale(std::vector<uint8_t>(received.begin() + off, received.begin() + off + n));
        }
    }
};

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fixture's file id 0x1234 shows up on the wire as the payload 34 12 00 00.
        request.recordingPath = (dir.path() / "evt_20111014_093000.mp4").string();
        request.sidePath = request.recordingPath + ".ecc";
        request.listName = "evt_20111014_093000.mp4";
        request.fileId = 0x1234;
    }

    // Plays the camera's side, then `reports` good answers to 0x31.
    int Run(const CameraScript& cam, int reports = 0) {
        cam.Play(*script);
        for (int i = 0; i < reports; ++i)
            script->Header(0x31, 0, 0);
        // The listed size is set to what the camera sends, so the length check passes unless a
        // test changes it.
        request.size = static_cast<uint32_t>(cam.received.size());
        return TransferRecording(link, boxes, nullptr, request, result);
    }

    // Nothing but the recording (or nothing at all) is left in the folder.
    void ExpectOnly(std::vector<std::string> names) {
        std::vector<std::string> have;
        for (const auto& e : fs::directory_iterator(dir.path()))
            have.push_back(e.path().filename().string());
        std::sort(have.begin(), have.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(have, names);
    }

    // Report frames are the 12-byte writes with code 0x31; their param1 holds the reported tag.
    std::vector<uint32_t> Reported() const {
        std::vector<uint32_t> tags;
        for (const auto& w : script->writes)
            if (w.size() == 12 && GetU32LE(w.data()) == 0x31)
                tags.push_back(GetU32LE(w.data() + 4));
        return tags;
    }

    testing::TempDir dir;
    std::shared_ptr<ScriptedTransport::Script> script =
        std::make_shared<ScriptedTransport::Script>();
    // Declared after script, which its initialiser reads.
    DeviceLink link{std::make_unique<ScriptedTransport>(script)};
    ScriptedMessageBoxes boxes;
    TransferRequest request;
    TransferResult result;
};

// 5 chunks plus 1000 bytes make 642 sectors at 128 sectors per chunk. Flipping 1 to 8 bits in
// every third sector touches sectors 0, 3 … 639, which is 214 = (642+2)/3, and all of them must
// come out repaired.
TEST_F(TransferTest, CorrectableErrorsInManySectorsComeOutByteIdentical) {
    const auto original = RandomBytes(5 * kChunkSize + 1000, 1);
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.received = original;
    const size_t sectors = (original.size() + 511) / 512;
    for (size_t s = 0; s < sectors; s += 3)
        FlipRandomBits(cam.received, s, 1 + int(s % 8), uint32_t(s));
    EXPECT_EQ(Run(cam), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
    EXPECT_EQ(result.savedPath, request.recordingPath);
    EXPECT_EQ(result.sectors, sectors);
    EXPECT_EQ(result.corrected, (sectors + 2) / 3);
    EXPECT_TRUE(result.uncorrectableTags.empty());
    EXPECT_TRUE(boxes.shown.empty());
    ExpectOnly({"evt_20111014_093000.mp4"});
    // Side data asked first, then the recording, each with the file identifier.
    ASSERT_GE(script->writes.size(), 4u);
    // writes[0] is the side command 0x12, writes[1] its 4-byte file id payload, and writes[2] the
    // recording command 0x11.
    EXPECT_EQ(GetU32LE(script->writes[0].data()), 0x12u);
    EXPECT_EQ(script->writes[1], (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
    EXPECT_EQ(GetU32LE(script->writes[2].data()), 0x11u);
    EXPECT_EQ(Reported(), std::vector<uint32_t>{});
}

TEST_F(TransferTest, UncorrectableSectorsAreWrittenAsReceivedAndTheirTagsReportedOnce) {
    const auto original = RandomBytes(4 * kChunkSize, 2);
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.received = original;
    // Two bad sectors in chunk 1, one in chunk 3.
    std::vector<size_t> bad = {130, 200, 3 * 128 + 5};
    // Re-flips with new seeds until DecodeWithSide reports -1, so each chosen sector is certainly
    // beyond repair.
    for (size_t s : bad) {
        uint32_t seed = uint32_t(s);
        auto trial = cam.received;
        do {
            trial = cam.received;
            FlipRandomBits(trial, s, 20, seed++);
        } while (DecodeWithSide(trial, cam.side, s) != -1);
        cam.received = trial;
    }
    // Chunk 1 holds two bad sectors but its tag is reported once, giving two reports, so two
    // report replies are queued.
    EXPECT_EQ(Run(cam, 2), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), cam.received);
    EXPECT_EQ(result.uncorrectableTags, (std::vector<uint32_t>{101, 103}));
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{101, 103}));
    EXPECT_EQ(result.uncorrectable, 3u);
    // The transfer's final read, on the second report reply, waits 100000 ms.
    EXPECT_EQ(script->readTimeouts.back(), 100000u);
}

// 25 chunks, all bad. Chunk 2's tag is 0 and is skipped, so the reported tags are 1, 2 and 4
// through 21; reporting stops at 20 tags, leaving chunks 21 to 24 unreported.
TEST_F(TransferTest, AtMostTwentyTagsAndNeverTagZero) {
    // A side file of 0xFF records: every sector is uncorrectable.
    const auto original = RandomBytes(25 * kChunkSize, 3);
    CameraScript cam;
    cam.side.assign(SideRecords(original).size(), 0xFF);
    cam.received = original;
    cam.tagOf = [](size_t c) { return c == 2 ? 0u : uint32_t(c + 1); };
    EXPECT_EQ(Run(cam, 20), 1);
    std::vector<uint32_t> want = {1, 2};
    for (uint32_t t = 4; t <= 21; ++t)
        want.push_back(t);
    EXPECT_EQ(result.uncorrectableTags, want);
    EXPECT_EQ(Reported(), want);
    // With no flips, writing sectors as received still gives the original bytes.
    EXPECT_EQ(ReadFile(request.recordingPath), original);
}

TEST_F(TransferTest, BrokenRecordingPhaseReturnsFailureAndLeavesNoRecording) {
    {
        std::ofstream old(request.recordingPath, std::ios::binary);
        old << "an earlier download";
    }
    const auto original = RandomBytes(3 * kChunkSize, 4);
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.received = original;
    cam.Play(*script);
    // The camera is unplugged after the second chunk.
    script->reads.resize(script->reads.size() - 2);
    request.size = static_cast<uint32_t>(original.size());
    EXPECT_EQ(TransferRecording(link, boxes, nullptr, request, result), -1);
    EXPECT_TRUE(result.savedPath.empty());
    EXPECT_EQ(result.bytes, 2 * kChunkSize);
    // The link must be released after a failed transfer.
    EXPECT_FALSE(link.InUse());
    std::ifstream old(request.recordingPath);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "an earlier download");
    ExpectOnly({"evt_20111014_093000.mp4"});
}

TEST_F(TransferTest, ShortChunkIsABrokenTransfer) {
    const auto original = RandomBytes(2 * kChunkSize, 5);
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.received = original;
    cam.Play(*script);
    // The final chunk's data read is cut to 1000 bytes. The transfer fails and no file is created,
    // as there was none before.
    script->reads.back().bytes.resize(1000);
    request.size = static_cast<uint32_t>(original.size());
    EXPECT_EQ(TransferRecording(link, boxes, nullptr, request, result), -1);
    ExpectOnly({});
}

TEST_F(TransferTest, SideChunkLargerThanTheBufferIsReadInPieces) {
    const auto original = RandomBytes(3 * kChunkSize + 700, 6);
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.sideChunk = 5000 + 3 * kSideBufferSize;  // one reply for all of it
    cam.received = original;
    FlipRandomBits(cam.received, 7, 8, 7);
    // 3 chunks plus 700 bytes fill sectors 0 to 384 and leave 188 bytes in sector 385.
    FlipRandomBits(cam.received, 385, 3, 8);  // the last, short sector
    EXPECT_EQ(Run(cam), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
    EXPECT_EQ(result.corrected, 2u);
    EXPECT_TRUE(result.uncorrectableTags.empty());
}

TEST_F(TransferTest, SideChunksOfFillerOnlyContributeNothing) {
    const auto original = RandomBytes(kChunkSize + 512, 15);
    // Two replies that hold filler only (1152 and 500 bytes) before the records.
    script->Header(0x12, 0, kSideFiller);
    script->Bytes(std::vector<uint8_t>(kSideFiller, 0x11));
    script->Header(0x12, 0, 500);
    script->Bytes(std::vector<uint8_t>(500, 0x22));
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.received = original;
    // Sector 128 is the first sector of chunk 1.
    FlipRandomBits(cam.received, 128, 4, 16);
    EXPECT_EQ(Run(cam), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
    EXPECT_EQ(result.corrected, 1u);
}

TEST_F(TransferTest, SideFileShorterThanTheRecording) {
    const auto original = RandomBytes(2 * kChunkSize, 8);
    CameraScript cam;
    cam.side = SideRecords(original);
    // 256 sectors; removing 53 bytes drops records 253 to 255 and cuts 252's. The four sectors 252
    // to 255 are uncorrectable and all lie in chunk 1, so one tag (101) is reported.
    cam.side.resize(cam.side.size() - 16 * 3 - 5);  // last three records missing, one partial
    cam.received = original;
    EXPECT_EQ(Run(cam, 1), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
    EXPECT_EQ(result.uncorrectable, 4u);
    EXPECT_EQ(result.uncorrectableTags, std::vector<uint32_t>{101});
}

TEST_F(TransferTest, SideFileLongerThanTheRecording) {
    const auto original = RandomBytes(kChunkSize / 2, 9);
    CameraScript cam;
    cam.side = SideRecords(original);
    // Surplus side bytes beyond the last sector's record are ignored.
    cam.side.resize(cam.side.size() + 5000, 0x42);
    cam.received = original;
    EXPECT_EQ(Run(cam), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
}

// Seen from the file-name line, which comes after the side phase and before
// the recording is created: the side data is then the one file of the folder.
struct SideFileSize : TransferProgress {
    fs::path dir;
    std::string name;
    std::uintmax_t size = 0;
    // Keeps the name and size of the last entry the folder lists; at this point that is the side
    // working file only.
    void FileNameLine(const std::string&) override {
        for (const auto& e : fs::directory_iterator(dir)) {
            name = e.path().filename().string();
            size = e.file_size();
        }
    }
};

TEST_F(TransferTest, SideDataBeyondWhatTheRecordingCanUseIsNotKept) {
    // A camera that goes on sending side data (here 4 MiB more than 16 bytes
    // per sector) must not fill the disk; the records that count still work.
    const auto original = RandomBytes(2 * kChunkSize + 300, 17);
    CameraScript cam;
    cam.side = SideRecords(original);
    // 4 MiB of extra 0x42 bytes after the real records.
    cam.side.resize(cam.side.size() + (4u << 20), 0x42);
    cam.received = original;
    FlipRandomBits(cam.received, 3, 6, 18);
    FlipRandomBits(cam.received, 256, 2, 19);  // the last, short sector
    cam.Play(*script);
    request.size = static_cast<uint32_t>(original.size());
    SideFileSize seen;
    seen.dir = dir.path();
    EXPECT_EQ(TransferRecording(link, boxes, &seen, request, result), 1);
    // 2 chunks plus 300 bytes are 257 sectors, so only 4112 bytes of side data stay on disk.
    EXPECT_EQ(seen.size, ((original.size() + 511) / 512) * 16);
    // A hidden working file beside the target.
    EXPECT_EQ(seen.name.rfind(".evt_20111014_093000.mp4.ecc.", 0), 0u) << seen.name;
    EXPECT_EQ(ReadFile(request.recordingPath), original);
    EXPECT_EQ(result.corrected, 2u);
    // The side working file is gone once the recording is saved.
    ExpectOnly({"evt_20111014_093000.mp4"});
}

// 300 bytes form one short sector that is still repaired from its record.
TEST_F(TransferTest, RecordingShorterThanOneSector) {
    const auto original = RandomBytes(300, 10);
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.received = original;
    FlipRandomBits(cam.received, 0, 5, 11);
    EXPECT_EQ(Run(cam), 1);
    EXPECT_EQ(ReadFile(request.recordingPath), original);
    EXPECT_EQ(result.sectors, 1u);
    EXPECT_EQ(result.corrected, 1u);
}

// Both kinds use the side code 0x15 and data code 0x14 here, and param1 marks the kind: 1 for
// Event, 0 for Manual. The side frame announces the 4-byte file id.
TEST_F(TransferTest, EventAndManualUseTheirCommands) {
    const auto original = RandomBytes(1024, 12);
    for (auto kind : {RecordingKind::Event, RecordingKind::Manual}) {
        // Clears the writes from the previous kind so that writes[0] and writes[2] belong to this
        // run.
        script->writes.clear();
        CameraScript cam;
        cam.side = SideRecords(original);
        cam.received = original;
        cam.sideCode = 0x15;
        cam.dataCode = 0x14;
        request.kind = kind;
        EXPECT_EQ(Run(cam), 1);
        const uint32_t param1 = kind == RecordingKind::Event ? 1 : 0;
        EXPECT_EQ(GetU32LE(script->writes[0].data()), 0x15u);
        EXPECT_EQ(GetU32LE(script->writes[0].data() + 4), param1);
        EXPECT_EQ(GetU32LE(script->writes[0].data() + 8), 4u);
        EXPECT_EQ(GetU32LE(script->writes[2].data()), 0x14u);
        EXPECT_EQ(GetU32LE(script->writes[2].data() + 4), param1);
    }
}

TEST_F(TransferTest, ReportReplies) {
    const auto original = RandomBytes(kChunkSize * 2, 13);
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int32_t>> replies;  // code 0: no reply
        int want;
        std::vector<std::string> texts;
        size_t reports;  // 0x31 frames sent
    };
    const Case cases[] = {
        // The report is advice: the corrected recording stays, the result is -1.
        {"negative status fails and keeps the recording", {{0x31, -3}}, -1, {}, 1},
        {"negative status under another code is ignored", {{0x30, -3}, {0x31, 0}}, 1, {}, 2},
        {"missing reply: -U003 and the next tag", {{0, 0}, {0x31, 0}}, 1, {kMsgReportReply}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script->reads.clear();
        script->writes.clear();
        boxes.shown.clear();
        CameraScript cam;
        cam.side = SideRecords(original);
        // Only sector 0's record remains, so both chunks hold uncorrectable sectors and up to two
        // tags (100, 101) are reported.
        cam.side.resize(16);  // every sector but the first is uncorrectable
        cam.received = original;
        cam.Play(*script);
        for (const auto& [code, status] : c.replies) {
            // Code 0 stands for a transport timeout instead of a reply header.
            if (code) {
                script->Header(code, status, 0);
            } else {
                script->Error(kUsbErrorTimeout);
            }
        }
        request.size = static_cast<uint32_t>(original.size());
        EXPECT_EQ(TransferRecording(link, boxes, nullptr, request, result), c.want);
        EXPECT_EQ(boxes.Texts(), c.texts);
        EXPECT_EQ(Reported().size(), c.reports);
        EXPECT_EQ(result.failure,
                  c.want == 1 ? TransferFailure::None : TransferFailure::ReportRefused);
        EXPECT_EQ(result.savedPath, request.recordingPath);
        EXPECT_EQ(ReadFile(request.recordingPath), original);
        ExpectOnly({"evt_20111014_093000.mp4"});
        // The fixture is shared by all cases, so the recording is removed before the next one.
        fs::remove(request.recordingPath);
    }
}

TEST_F(TransferTest, RecordingReplyMustAnnounceTheListedSize) {
    // A refusal or a length other than the list's is no recording: nothing is
    // written, an earlier file stays, and whatever the camera streams after the
    // header is read away so the next exchange starts clean.
    const auto original = RandomBytes(2 * kChunkSize + 700, 20);
    const uint32_t size = static_cast<uint32_t>(original.size());
    struct Case {
        const char* name;
        int32_t status;
        int64_t length;
        bool streams;  // the camera sends chunks after the header
        TransferFailure why;
    };
    // A negative status, or status 0 with length 0, counts as Refused; any other length than
    // request.size is LengthMismatch. With streams set, queued chunks follow the header, and
    // reads.empty() below proves they were drained.
    const Case cases[] = {
        {"refused", -1, 0, false, TransferFailure::Refused},
        {"zero length", 0, 0, false, TransferFailure::Refused},
        {"refused with a length", -1, size, true, TransferFailure::Refused},
        {"twice the size", 0, int64_t(size) * 2, true, TransferFailure::LengthMismatch},
        {"one byte less", 0, size - 1, true, TransferFailure::LengthMismatch},
        {"4 GiB - 1", 0, 0xFFFFFFFF, true, TransferFailure::LengthMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script->reads.clear();
        script->writes.clear();
        {
            std::ofstream old(request.recordingPath, std::ios::binary);
            old << "an earlier download";
        }
        CameraScript cam;
        cam.side = SideRecords(original);
        // Without streaming, received stays empty and only the header is queued.
        if (c.streams) cam.received = original;
        cam.dataStatus = c.status;
        cam.dataLength = c.length;
        cam.Play(*script);
        request.size = size;
        EXPECT_EQ(TransferRecording(link, boxes, nullptr, request, result), -1);
        EXPECT_EQ(result.failure, c.why);
        EXPECT_TRUE(result.savedPath.empty());
        EXPECT_EQ(result.bytes, 0u);
        EXPECT_TRUE(script->reads.empty());
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(Reported(), std::vector<uint32_t>{});
        std::ifstream old(request.recordingPath);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "an earlier download");
        ExpectOnly({"evt_20111014_093000.mp4"});
    }
}

TEST_F(TransferTest, WorkingFilesNeverReplaceOtherFiles) {
    // The camera lists X and X.ecc (and X.part): X.ecc was downloaded first; the
    // download of X must leave both alone.
    const std::string x = request.recordingPath;
    // Existing files named X.ecc and X.part must survive, since the working files use other,
    // hidden names.
    for (const std::string& other : {x + ".ecc", x + ".part"}) {
        std::ofstream f(other, std::ios::binary);
        f << "recording " << other;
    }
    const auto original = RandomBytes(kChunkSize + 100, 23);
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.received = original;
    FlipRandomBits(cam.received, 5, 4, 24);
    EXPECT_EQ(Run(cam), 1);
    EXPECT_EQ(ReadFile(x), original);
    for (const std::string& other : {x + ".ecc", x + ".part"}) {
        std::ifstream f(other);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "recording " + other);
    }
    ExpectOnly(
        {"evt_20111014_093000.mp4", "evt_20111014_093000.mp4.ecc", "evt_20111014_093000.mp4.part"});
}

TEST_F(TransferTest, NoCameraShowsTheMessage) {
    // With no camera attached, the not-connected message is shown and no file is made.
    script->attached = false;
    EXPECT_EQ(TransferRecording(link, boxes, nullptr, request, result), -1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgNotConnected});
    ExpectOnly({});
}

TEST_F(TransferTest, BadCameraRepliesEndCleanly) {
    // Each script is cut or bent at one place; none may crash or leave files.
    const auto original = RandomBytes(kChunkSize + 512, 14);
    CameraScript cam;
    cam.side = SideRecords(original);
    cam.received = original;
    cam.Play(*script);
    const auto full = script->reads;
    // Tries every prefix of the script from no reads to all but the last; each must end in -1 with
    // an empty folder.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        script->reads.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        request.size = static_cast<uint32_t>(original.size());
        const int rc = TransferRecording(link, boxes, nullptr, request, result);
        EXPECT_EQ(rc, -1);
        ExpectOnly({});
    }
    // A side reply announcing 4 GiB that then stops: the side phase ends and
    // the transfer fails on the recording command's missing reply.
    script->reads.clear();
    // request.size is still set from the loop above.
    script->Header(0x12, 0, 0xFFFFFFFFu);
    script->Bytes(std::vector<uint8_t>(100, 1));
    EXPECT_EQ(TransferRecording(link, boxes, nullptr, request, result), -1);
    ExpectOnly({});
}

// Progress arithmetic.
struct Recorder : TransferProgress {
    // Keeps each position/label pair and the last range set for each bar.
    std::vector<std::pair<int, std::string>> file, overall;
    int fileRange = -1, overallRange = -1;
    void FileRange(int m) override { fileRange = m; }
    void OverallRange(int m) override { overallRange = m; }
    void FileProgress(int p, const std::string& l) override { file.emplace_back(p, l); }
    void OverallProgress(int p, const std::string& l) override { overall.emplace_back(p, l); }
};

// 3 chunks give a range of 3. The file percentage is truncated (2/3 shows 66%), and with a
// one-file batch the overall bar repeats the file bar.
TEST(TransferProgressMath, OneFileBatchFollowsTheFileBar) {
    Recorder r;
    TransferProgressMath m(3 * kChunkSize, 0, 1);
    m.Start(r);
    EXPECT_EQ(r.fileRange, 3);
    EXPECT_EQ(r.overallRange, 3);
    for (uint32_t c = 1; c <= 3; ++c)
        m.AfterChunk(c, kChunkSize, r);
    using P = std::pair<int, std::string>;
    EXPECT_EQ(r.file, (std::vector<P>{{1, "33%"}, {2, "66%"}, {3, "100%"}}));
    EXPECT_EQ(r.overall, r.file);
}

TEST(TransferProgressMath, FinalShortChunkIsHundredPercent) {
    Recorder r;
    TransferProgressMath m(2 * kChunkSize + 10, 0, 1);
    // 2 chunks plus 10 bytes show position 2 at 100%. Both checks here match the position being
    // the whole chunks received: 1000 bytes give 0.
    m.AfterChunk(3, 10, r);
    EXPECT_EQ(r.file.back(), std::make_pair(2, std::string("100%")));
    // A single short chunk goes by the formula.
    Recorder one;
    TransferProgressMath small(1000, 0, 1);
    small.AfterChunk(1, 1000, one);
    EXPECT_EQ(one.file.back(), std::make_pair(0, std::string("100%")));
}

TEST(TransferProgressMath, LargerBatchMovesAtFifths) {
    // 5 chunks: 20, 40, ... 100 percent exactly; file 1 of 3 (share 500).
    Recorder r;
    // File index 1 of 3 with a share of 500. After chunk c the overall value is 500+100c, and its
    // percentage of 1500 is rounded: 700 shows 47% and 1000 shows 67%.
    TransferProgressMath m(5 * kChunkSize, 1, 3);
    m.Start(r);
    EXPECT_EQ(r.overallRange, 1500);
    EXPECT_EQ(m.Share(), 500);
    for (uint32_t c = 1; c <= 5; ++c)
        m.AfterChunk(c, kChunkSize, r);
    using P = std::pair<int, std::string>;
    EXPECT_EQ(
        r.overall,
        (std::vector<P>{{600, "40%"}, {700, "47%"}, {800, "53%"}, {900, "60%"}, {1000, "67%"}}));
    // The last file of the batch ends at 1500; the first starts at 100 (not 0).
    Recorder last;
    TransferProgressMath(5 * kChunkSize, 2, 3).AfterChunk(5, kChunkSize, last);
    EXPECT_EQ(last.overall.back(), P(1500, "100%"));
    // Percentages between the fifths leave the overall bar alone.
    Recorder between;
    // After one of 3 chunks the file is at 33%, which is not a fifth, so the overall bar is not
    // updated.
    TransferProgressMath(3 * kChunkSize, 0, 2).AfterChunk(1, kChunkSize, between);
    EXPECT_TRUE(between.overall.empty());
}

// A prefix inf_, man_ or evt_ is added unless rtcState is 1 (rtc 5 also adds one). Slashes,
// backslashes and newlines become '_', as do the dots that lead the resulting name. "../x" with a
// prefix keeps its dots, since they no longer lead.
TEST(RecordingPaths, CameraNamesStayInsideTheFolder) {
    const struct {
        std::string name;
        int32_t rtc;
        RecordingKind kind;
        std::string want;
    } cases[] = {
        {"evt_20111014_093000.mp4", 1, RecordingKind::Event, "/d/evt_20111014_093000.mp4"},
        {"0001.mp4", 0, RecordingKind::Continuous, "/d/inf_0001.mp4"},
        {"0001.mp4", 5, RecordingKind::Manual, "/d/man_0001.mp4"},
        {"../../etc/passwd", 1, RecordingKind::Event, "/d/___.._etc_passwd"},
        {"..", 1, RecordingKind::Event, "/d/__"},
        {".", 1, RecordingKind::Event, "/d/_"},
        {"/abs", 1, RecordingKind::Event, "/d/_abs"},
        {"a\\b\nc", 1, RecordingKind::Event, "/d/a_b_c"},
        {"../x", 0, RecordingKind::Event, "/d/evt_.._x"},
    };
    for (const auto& c : cases) {
        std::string rec, side;
        ASSERT_TRUE(RecordingPaths("/d", c.kind, c.name, c.rtc, rec, side)) << c.name;
        EXPECT_EQ(rec, c.want) << c.name;
        EXPECT_EQ(side, c.want + ".ecc");
        // Whatever the camera name, the result's parent is the chosen folder.
        EXPECT_EQ(fs::path(rec).parent_path(), fs::path("/d"));
    }
    std::string rec, side;
    // A trailing separator on the folder adds no second slash.
    EXPECT_TRUE(RecordingPaths("/d/", RecordingKind::Event, "x.mp4", 1, rec, side));
    EXPECT_EQ(rec, "/d/x.mp4");
    // The root folder gives no doubled separator.
    EXPECT_TRUE(RecordingPaths("/", RecordingKind::Manual, "0001.mp4", 0, rec, side));
    EXPECT_EQ(rec, "/man_0001.mp4");
    EXPECT_EQ(side, "/man_0001.mp4.ecc");
    // An empty camera name gives no path.
    EXPECT_FALSE(RecordingPaths("/d", RecordingKind::Event, "", 1, rec, side));
}

}  // namespace
}  // namespace qirano
