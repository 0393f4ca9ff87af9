/*
 * Checks ReadRecordingMetadata, which opens a recording file and walks its top-level boxes to the
 * first udat box. It copies bytes from that box onward into raw, records the box's offset, and
 * sets audioEnabled from a DEBG record found at or after the box, defaulting to 1. Most cases also
 * run reference::ReadRecordingMetadataWholeFile on the same file and demand the same result code,
 * offset, audio value and copied bytes. The copy stops at kMaxRawBytes. Sparse files give offsets
 * past 4 GB and tails beyond that limit without writing that much data.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/tempdir.h"
#include "udat_bytes.h"
#include "udatref/udatref.h"
#include "zvex/zvexudat.h"

namespace qirano {
namespace {

using namespace qirano::testing;
namespace fs = std::filesystem;

// The whole-file reference and the seeking reader agree on everything.
void ExpectSameAsReference(const std::string& path, FtypCheck ftyp, const std::string& what) {
    // seek is filled by the reader under test, whole by the reference.
    RecordingMetadata seek, whole;
    int a = ReadRecordingMetadata(path.c_str(), seek, ftyp);
    int b = reference::ReadRecordingMetadataWholeFile(path.c_str(), whole, ftyp);
    EXPECT_EQ(a, b) << what;
    EXPECT_EQ(seek.raw, whole.raw) << what;
    EXPECT_EQ(seek.boxOffset, whole.boxOffset) << what;
    EXPECT_EQ(seek.audioEnabled, whole.audioEnabled) << what;
}

// A camera-shaped file: ftyp, free, mdat, moov, then the udat box.
Bytes CameraFile(const Bytes& udat, std::size_t mdatBytes = 3000) {
    // With the default 3000 filler bytes the udat box starts at 24 + 8 + 3008 + 116 = 3156.
    return Concat({Ftyp(), Chunk("free", {}), Chunk("mdat", Filler(mdatBytes)),
                   Chunk("moov", Chunk("mvhd", Filler(100, 0))), udat});
}

Bytes StandardUdat() {
    return Udat({Time(150), Gpsr(FixesEverySecond(5)), Sens(50),
                 Debg("version = 1.0\naudioInEnable = 0\nparking = 1\n")});
}

TEST(UdatRead, FindsTheBoxAfterTheVideo) {
    TempDir dir;
    Bytes udat = StandardUdat();
    Bytes file = CameraFile(udat);
    std::string path = dir.Write("evt_20111014_093000.mp4", file);
    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk);
    EXPECT_EQ(meta.raw, udat);
    // The box is last in the file, so its offset is the file size minus its own size.
    EXPECT_EQ(meta.boxOffset, file.size() - udat.size());
    // StandardUdat's DEBG text sets audioInEnable = 0.
    EXPECT_EQ(meta.audioEnabled, 0);
    UdatTrack t;
    ASSERT_EQ(t.Parse(meta.raw), kParseOk);
    EXPECT_EQ(t.gpsEntries.size(), 5u);
    EXPECT_EQ(t.sensorSamples.size(), 50u);
}

TEST(UdatRead, ResultCodesForFilesThatCannotBeRead) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        int result;
    };
    // A text file and a udat box placed first both fail the ftyp check. udta is a different tag
    // and is walked past like any other box.
    const Case cases[] = {
        {"no path", "", kMetadataNoPath},
        {"missing", (dir.path() / "missing.mp4").string(), kMetadataOpenFailed},
        {"directory", dir.path().string(), kMetadataOpenFailed},
        {"device", "/dev/null", kMetadataSizeUnknown},
        {"empty", dir.Write("empty.mp4", {}), kMetadataEmpty},
        {"text",
         dir.Write("text.mp4", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}),
         kMetadataNotMp4},
        {"three bytes", dir.Write("short.mp4", Bytes{0, 0, 0}), kMetadataNotMp4},
        {"udat first", dir.Write("udatfirst.mp4", StandardUdat()), kMetadataNotMp4},
        {"no udat", dir.Write("noudat.mp4", CameraFile({})), kMetadataNoUdat},
        {"udta is not udat", dir.Write("udta.mp4", CameraFile(Chunk("udta", StandardUdat()))),
         kMetadataNoUdat},
    };
    for (const Case& c : cases) {
        RecordingMetadata meta;
        meta.raw = {1, 2, 3};
        // The reset value checked below, 1, is also what a read without a DEBG key gives.
        meta.audioEnabled = 0;
        EXPECT_EQ(ReadRecordingMetadata(c.path.c_str(), meta), c.result) << c.name;
        // A failed read leaves nothing of an earlier recording behind.
        EXPECT_TRUE(meta.raw.empty()) << c.name;
        EXPECT_EQ(meta.audioEnabled, 1) << c.name;
        if (c.path != "/dev/null") ExpectSameAsReference(c.path, FtypCheck::kRequired, c.name);
    }
    RecordingMetadata meta;
    EXPECT_EQ(ReadRecordingMetadata(nullptr, meta), kMetadataNoPath);
}

TEST(UdatRead, WithoutTheFtypTestAnyFirstBoxIsWalked) {
    TempDir dir;
    std::string first = dir.Write("udatfirst.mp4", StandardUdat());
    RecordingMetadata meta;
    // Without the ftyp check the udat box can start at offset 0.
    EXPECT_EQ(ReadRecordingMetadata(first.c_str(), meta, FtypCheck::kSkipped), kMetadataOk);
    EXPECT_EQ(meta.boxOffset, 0u);
    EXPECT_EQ(meta.raw, StandardUdat());
    std::string text = dir.Write("text.mp4", Bytes(64, 'x'));
    // Sixty-four 'x' bytes read as a first header whose size runs far past the 64-byte file, so
    // the walk stops with no udat.
    EXPECT_EQ(ReadRecordingMetadata(text.c_str(), meta, FtypCheck::kSkipped), kMetadataNoUdat);
}

// Box layouts around the walk's corner cases, each checked against the
// whole-file reference and for the expected outcome.
TEST(UdatRead, BoxWalkCornerCases) {
    TempDir dir;
    const Bytes udat = StandardUdat();
    struct Case {
        const char* name;
        Bytes file;
        int result;
        long long offset;  // expected box offset, -1 when not found
    };
    const Bytes ftyp = Ftyp();
    const long long afterFtyp = static_cast<long long>(ftyp.size());
    // Offsets count from the 24-byte ftyp. The walk ends on a zero size for a box other than udat,
    // a 64-bit size of 0 or below its 16-byte header, a size past the end, or a header cut short.
    // A udat of size 0, or one with only its 8 header bytes present, is taken. The 56-byte 64-bit
    // mdat puts udat at 24 + 56, and the 508-byte mdat puts it at 24 + 508.
    const Case cases[] = {
        {"udat right after ftyp", Concat({ftyp, udat}), kMetadataOk, afterFtyp},
        {"size 0 box ends the walk", Concat({ftyp, Chunk("mdat", Filler(40), 0), udat}),
         kMetadataNoUdat, -1},
        {"size 0 udat runs to the end", Concat({ftyp, Chunk("udat", Time(3), 0)}), kMetadataOk,
         afterFtyp},
        {"64-bit size is followed", Concat({ftyp, LargeBox("mdat", 16 + 40, Filler(40)), udat}),
         kMetadataOk, afterFtyp + 56},
        {"64-bit size below its header ends the walk",
         Concat({ftyp, LargeBox("mdat", 15, Filler(40)), udat}), kMetadataNoUdat, -1},
        {"64-bit size 0 ends the walk", Concat({ftyp, LargeBox("mdat", 0, Filler(40)), udat}),
         kMetadataNoUdat, -1},
        {"64-bit size cut off", Concat({ftyp, Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0}}),
         kMetadataNoUdat, -1},
        {"64-bit size past the end", Concat({ftyp, LargeBox("mdat", 1ull << 40, Filler(40)), udat}),
         kMetadataNoUdat, -1},
        {"box size past the end", Concat({ftyp, Chunk("mdat", Filler(40), 0x7FFFFFFF), udat}),
         kMetadataNoUdat, -1},
        {"box size exactly to the end", Concat({ftyp, Chunk("mdat", Filler(40))}), kMetadataNoUdat,
         -1},
        {"udat header cut to 7 bytes", Concat({ftyp, Bytes(udat.begin(), udat.begin() + 7)}),
         kMetadataNoUdat, -1},
        {"udat header of 8 bytes only", Concat({ftyp, Bytes(udat.begin(), udat.begin() + 8)}),
         kMetadataOk, afterFtyp},
        // A size below 8 still moves on, as the box walk always did.
        {"size 4 steps into the next header",
         Concat({ftyp, Bytes{0, 0, 0, 4, 0, 0, 0, 12, 'u', 'd', 'a', 't', 0, 0, 0, 0}}),
         kMetadataOk, afterFtyp + 4},
        {"udat before moov",
         Concat({ftyp, Chunk("mdat", Filler(500)), udat, Chunk("moov", Filler(300, 0))}),
         kMetadataOk, afterFtyp + 508},
        {"udat inside moov is not seen", Concat({ftyp, Chunk("moov", udat)}), kMetadataNoUdat, -1},
    };
    for (const Case& c : cases) {
        std::string path = dir.Write("walk.mp4", c.file);
        RecordingMetadata meta;
        EXPECT_EQ(ReadRecordingMetadata(path.c_str(), meta), c.result) << c.name;
        if (c.offset >= 0) {
            EXPECT_EQ(meta.boxOffset, static_cast<std::uint64_t>(c.offset)) << c.name;
            // In each of these files raw runs from the box to the end of the file.
            EXPECT_EQ(meta.raw.size(), c.file.size() - static_cast<std::size_t>(c.offset))
                << c.name;
        }
        ExpectSameAsReference(path, FtypCheck::kRequired, c.name);
        ExpectSameAsReference(path, FtypCheck::kSkipped, c.name);
    }
}

TEST(UdatRead, EveryTruncationAgreesWithTheWholeFileReader) {
    TempDir dir;
    Bytes file = CameraFile(StandardUdat(), 200);
    // Every prefix length from 0 bytes to the whole file is tried, so each header and record is
    // cut at every byte.
    for (std::size_t n = 0; n <= file.size(); ++n) {
        std::string path = dir.Write("cut.mp4", Bytes(file.begin(), file.begin() + n));
        ExpectSameAsReference(path, FtypCheck::kRequired, "length " + std::to_string(n));
        RecordingMetadata meta;
        if (ReadRecordingMetadata(path.c_str(), meta) == kMetadataOk) {
            UdatTrack t;
            t.Parse(meta.raw);  // bounded for every length; sanitizers watch it
            // Lookups run on every seventh of 150 frames over whatever Parse kept, whether or not
            // it succeeded.
            t.SetFrameCount(150);
            for (std::uint32_t f = 0; f < 150; f += 7) {
                t.FindGps(f);
                t.SensorAt(f);
            }
        }
    }
}

TEST(UdatRead, DebgAnywhereOrNowhere) {
    TempDir dir;
    const Bytes core = Concat({Time(30), Gpsr(FixesEverySecond(2)), Sens(10)});
    struct Case {
        const char* name;
        Bytes file;
        int audio;
    };
    // A DEBG record is found as the box's first or last record or after the box. It is not found
    // before the box, where the result keeps its default of 1.
    const Case cases[] = {
        {"last record", CameraFile(Udat({core, Debg("audioInEnable = 0\n")})), 0},
        {"first record", CameraFile(Udat({Debg("audioInEnable = 0\n"), core})), 0},
        {"after the box", Concat({CameraFile(Udat({core})), Debg("audioInEnable = 0\n")}), 0},
        {"nowhere", CameraFile(Udat({core})), 1},
        {"before the box", Concat({Ftyp(), Debg("audioInEnable = 0\n"), Udat({core})}), 1},
    };
    for (const Case& c : cases) {
        std::string path = dir.Write("debg.mp4", c.file);
        RecordingMetadata meta;
        ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk) << c.name;
        EXPECT_EQ(meta.audioEnabled, c.audio) << c.name;
        ExpectSameAsReference(path, FtypCheck::kRequired, c.name);
    }
}

// Writes a sparse file: the given head, a hole, the given tail at `tailAt`.
std::string WriteSparse(const TempDir& dir, const std::string& name, const Bytes& head,
                        std::uint64_t tailAt, const Bytes& tail) {
    // pwrite at tailAt, past the head, leaves a hole that reads as zeros, so large offsets take no
    // disk space on filesystems with sparse files. A failed open or a short write returns an empty
    // path, which callers assert against.
    std::string path = (dir.path() / name).string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tailAt)) ==
                  static_cast<ssize_t>(tail.size());
    ::close(fd);
    return ok ? path : std::string{};
}

TEST(UdatRead, FindsTheBoxBeyondFourGigabytes) {
    TempDir dir;
    // An mdat of 5 GiB + 12345 bytes puts moov, and the udat box after it, past any 32-bit offset.
    // The 72 added to moovAt is moov's 8-byte header plus its 64 filler bytes.
    const std::uint64_t mdatSize = (5ull << 30) + 12345;
    Bytes head = Concat({Ftyp(), LargeBox("mdat", mdatSize)});
    const std::uint64_t moovAt = Ftyp().size() + mdatSize;
    Bytes udat = StandardUdat();
    Bytes tail = Concat({Chunk("moov", Filler(64, 0)), udat});
    std::string path = WriteSparse(dir, "big.mp4", head, moovAt, tail);
    ASSERT_FALSE(path.empty());
    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk);
    EXPECT_EQ(meta.boxOffset, moovAt + 72);
    EXPECT_EQ(meta.raw, udat);
    EXPECT_EQ(meta.audioEnabled, 0);
}

TEST(UdatRead, ALongTailAfterTheBoxIsNotCopied) {
    TempDir dir;
    Bytes udat = StandardUdat();
    // The mdat header declares kMaxRawBytes + 4096 bytes. The tail byte at head.size() +
    // kMaxRawBytes makes the file reach that far, so more than the limit follows the box.
    Bytes head = Concat({Ftyp(), udat, LargeBox("mdat", kMaxRawBytes + 4096)});
    std::string path = WriteSparse(dir, "front.mp4", head, head.size() + kMaxRawBytes, {0});
    ASSERT_FALSE(path.empty());
    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk);
    // With more than the limit after the box, only the box's own declared bytes are copied.
    EXPECT_EQ(meta.raw, udat);
    EXPECT_EQ(meta.audioEnabled, 0);

    // A box that claims more than the limit itself gives the limit.
    Bytes hugeBox = Chunk("udat", Concat({Time(3), Sens(3)}), 0x7FFFFFFF);
    head = Concat({Ftyp(), hugeBox});
    path = WriteSparse(dir, "hugebox.mp4", head, head.size() + 2 * kMaxRawBytes, {0});
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk);
    EXPECT_EQ(meta.raw.size(), kMaxRawBytes);
    UdatTrack t;
    EXPECT_EQ(t.Parse(meta.raw), kParseOk);
    EXPECT_TRUE(t.noGps);
    // Parsing the cut copy still finds Sens(3) as the second record and no GPS.
    EXPECT_EQ(t.sensorSamples.size(), 3u);
}

// Past the copied bytes the DEBG record is still looked for, to the end of the
// file, with the reference's rules (4-byte steps from the box, text to the
// first NUL); the tail itself is not copied.
TEST(UdatRead, DebgBeyondTheCopiedBytesIsFound) {
    TempDir dir;
    const Bytes core = Concat({Time(30), Gpsr(FixesEverySecond(2)), Sens(10)});
    const Bytes box = Udat({core});
    ASSERT_EQ(box.size() % 4, 0u);
    const Bytes video = LargeBox("mdat", 16 + kMaxRawBytes + 4096);
    const std::uint64_t boxAt = Ftyp().size();
    // afterVideo is the first byte after the 64-bit mdat, whose declared size covers its 16-byte
    // header.
    const std::uint64_t afterVideo = boxAt + box.size() + 16 + kMaxRawBytes + 4096;
    auto text = [](std::size_t filler, const char* value) {
        return std::string(filler, 'x') + "audioInEnable = " + value + "\n";
    };
    const std::string six = text(0, "6");
    struct Case {
        const char* name;
        Bytes head;
        std::uint64_t tailAt;
        Bytes tail;
        int audio;
    };
    // In the tag-across case the bytes inserted before the video are 2 + 2 + 18 + 2 = 24, so its
    // tail sits at afterVideo + 24. In the off-step case two padding bytes move the first record
    // off the step. With its 26 bytes they make 28, which puts the second record back on the step,
    // so its 0 wins.
    const std::vector<Case> cases = {
        {"after a long video", Concat({Ftyp(), box, video}), afterVideo, Debg(text(0, "0")), 0},
        // The box itself is longer than what is copied; its DEBG ends it.
        {"at the end of a box longer than the copy",
         Concat({Ftyp(), Chunk("udat", core, 8 + core.size() + kMaxRawBytes + 24)}),
         boxAt + 8 + core.size() + kMaxRawBytes, Debg(text(0, "4")), 4},
        // The text is read in blocks: a key on either side of a block's end.
        {"key ending at a block's end", Concat({Ftyp(), box, video}), afterVideo,
         Debg(text(kDebgScanBlock - 5, "2")), 2},
        {"key starting at a block's end", Concat({Ftyp(), box, video}), afterVideo,
         Debg(text(kDebgScanBlock - 4, "3")), 3},
        {"key one past a block's end", Concat({Ftyp(), box, video}), afterVideo,
         Debg(text(kDebgScanBlock - 3, "5")), 5},
        // The tag starts in the copied box and ends in the bytes after it.
        {"tag across the end of the copy",
         Concat({Ftyp(), Udat({core, Bytes{'D', 'E'}}), Bytes{'B', 'G'},
                 Bytes(six.begin(), six.end()), Bytes(2, 0), video}),
         afterVideo + 24, Bytes{0}, 6},
        // Only a tag on a 4-byte step from the box counts.
        {"a tag off the step, then one on it", Concat({Ftyp(), box, video}), afterVideo,
         Concat({Bytes{0, 0}, Debg(text(0, "1")), Debg(text(0, "0"))}), 0},
        {"nowhere", Concat({Ftyp(), box, video}), afterVideo, Bytes(64, 'x'), 1},
    };
    for (const Case& c : cases) {
        std::string path = WriteSparse(dir, "debg.mp4", c.head, c.tailAt, c.tail);
        ASSERT_FALSE(path.empty()) << c.name;
        RecordingMetadata meta;
        ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk) << c.name;
        EXPECT_EQ(meta.audioEnabled, c.audio) << c.name;
        // The reference agrees; its copy is the whole tail, ours its start.
        RecordingMetadata whole;
        // The reference must also succeed and find the same audio value, even though it reads the
        // whole tail.
        ASSERT_EQ(reference::ReadRecordingMetadataWholeFile(path.c_str(), whole), kMetadataOk);
        EXPECT_EQ(whole.audioEnabled, c.audio) << c.name;
        EXPECT_EQ(meta.boxOffset, whole.boxOffset) << c.name;
        ASSERT_LE(meta.raw.size(), kMaxRawBytes) << c.name;
        EXPECT_TRUE(std::equal(meta.raw.begin(), meta.raw.end(), whole.raw.begin())) << c.name;
    }
}

TEST(UdatRead, TailUpToTheLimitIsCopiedWhole) {
    TempDir dir;
    Bytes udat = StandardUdat();
    Bytes head = Concat({Ftyp(), udat, Chunk("moov", Filler(100, 0)), Debg("x")});
    std::string path = dir.Write("tail.mp4", head);
    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk);
    // With less than the limit after the box, raw holds the box, the moov and the trailing DEBG:
    // everything from the box to the end.
    EXPECT_EQ(meta.raw.size(), head.size() - Ftyp().size());
    ExpectSameAsReference(path, FtypCheck::kRequired, "tail");
}

}  // namespace
}  // namespace qirano
