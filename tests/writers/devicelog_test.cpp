// The diagnosis log: what the writer puts in the file, and what the split
// makes of good logs and of logs whose lengths lie.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/devicelog.h"
#include "support/files.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;

// Writes the bytes verbatim. Binary mode keeps '\n' and '\0' unchanged on every platform.
void WriteAll(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
}

// Four little-endian bytes; for example 10 becomes "\x0A\0\0\0".
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// A record is a four-character tag, a length counting its own 8-byte header plus the payload, then
// the payload. lengthDelta makes the length lie: "mp" with delta 1 claims 11 bytes but holds 10.
std::string Record(const char* tag, const std::string& payload, uint32_t lengthDelta = 0) {
    return std::string(tag, 4) + Le32(static_cast<uint32_t>(payload.size() + 8) + lengthDelta) +
           payload;
}

class DeviceLogTest : public ::testing::Test {
  protected:
    // Three folders: the log being written, the published copy, and the split output.
    void SetUp() override {
        dir_ = tmp_.path();
        fs::create_directories(dir_ / "work");
        fs::create_directories(dir_ / "saved");
        fs::create_directories(dir_ / "split");
    }

    testing::TempDir tmp_;
    fs::path dir_;
};

TEST_F(DeviceLogTest, WrittenLogSplitsBackIntoTheRecordingAndTheReport) {
    // 3 * 512 + 100 = 1636 bytes, so the loop below appends three full 512-byte chunks and a
    // 100-byte tail.
    std::string recording(3 * 512 + 100, '\0');
    for (size_t i = 0; i < recording.size(); ++i)
        recording[i] = static_cast<char>(i * 7 + 3);
    // The report holds multi-byte UTF-8 text and a literal "%s", both of which must pass through
    // unchanged.
    const std::string report =
        "A/S 정보 기록 시간: 2026/12/13 - 01:02:03\n\n1. 사용자 명: 홍길동\n100%s\n";

    DiagnosisLog log((dir_ / "work").string());
    // Calls run in order: BeginLog, BeginRecordingRecord with the total size, the byte appends,
    // then AppendReportRecord, after which the log is no longer open.
    ASSERT_EQ(log.BeginLog(), 0);
    ASSERT_EQ(log.BeginRecordingRecord(static_cast<uint32_t>(recording.size())), 0);
    for (size_t at = 0; at < recording.size(); at += 512) {
        const size_t n = std::min<size_t>(512, recording.size() - at);
        ASSERT_EQ(log.AppendRecordingBytes(reinterpret_cast<const uint8_t*>(&recording[at]), n), 0);
    }
    ASSERT_EQ(log.AppendReportRecord(report), 0);
    EXPECT_FALSE(log.IsOpen());

    // The recording record's length field is written from the size given up front: 1636 + 8.
    const std::string expected = Record("RECF", recording) + Record("HCLG", report);
    EXPECT_EQ(testing::ReadText(dir_ / "work" / kLogWorkFile), expected);

    ScriptedMessageBoxes boxes;
    // Publishing moves the work file into the saved folder and shows no message on success.
    ASSERT_EQ(log.PublishLog((dir_ / "saved").string(), boxes), 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(fs::exists(dir_ / "work" / kLogWorkFile));
    EXPECT_EQ(testing::ReadText(dir_ / "saved" / kLogSavedFile), expected);

    ASSERT_EQ(SplitLog((dir_ / "saved" / kLogSavedFile).string(), (dir_ / "split").string(), boxes),
              0);
    EXPECT_EQ(testing::ReadText(dir_ / "split" / kSplitVideoFile), recording);
    std::string crlf;
    // Only '\n' gains a '\r' before it: split reports are written with CRLF line ends.
    for (char c : report) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(testing::ReadText(dir_ / "split" / kSplitTextFile), crlf);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgSplitDone});
}

TEST_F(DeviceLogTest, SplitOfEveryShapeOfLog) {
    // Ten bytes including NUL, 0xFF and newlines. The length is given explicitly because the
    // literal starts with a NUL.
    const std::string video("\x00\x01\xFF\x0Avideo\n", 10);
    struct Case {
        const char* name;
        std::string file;
        int result;
        std::string video;
        std::string text;
        bool completionShown;
    };
    // In every failing case no message is shown and the text output is empty. A recording whose
    // record is whole is still written when a later report record fails.
    const Case cases[] = {
        {"empty recording record then report", Record("RECF", "") + Record("HCLG", "a\nb"), 0, "",
         "a\r\nb", true},
        {"only a recording record", Record("RECF", video), 0, video, "", true},
        {"a few bytes announcing more", "RECF" + Le32(4096) + "abcd", 1, "", "", false},
        {"length one past the end", Record("RECF", video, 1), 1, "", "", false},
        {"length shorter than its header", "RECF" + Le32(3) + video, 1, "", "", false},
        {"header cut off by the end", std::string("RECF\x10\x00", 6), 1, "", "", false},
        {"report length lies", Record("RECF", video) + Record("HCLG", "text", 100), 1, video, "",
         false},
        {"report header cut off", Record("RECF", video) + "HCLG" + std::string(2, '\x09'), 1, video,
         "", false},
        {"report without recording", Record("HCLG", "only\n"), 0, "", "only\r\n", true},
        {"neither record", "JUNKJUNKJUNK", 0, "", "", true},
        {"empty file", "", 0, "", "", true},
        {"recording cut short keeps its announced length",
         "RECF" + Le32(8 + 1000) + video + Record("HCLG", "r"), 1, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = dir_ / "in.dat";
        WriteAll(log, c.file);
        // Both outputs are pre-filled, so each case proves they are rewritten, not left as they
        // were, even when the split fails.
        WriteAll(dir_ / "split" / kSplitVideoFile, "old contents");
        WriteAll(dir_ / "split" / kSplitTextFile, "old contents");
        ScriptedMessageBoxes boxes;
        EXPECT_EQ(SplitLog(log.string(), (dir_ / "split").string(), boxes), c.result);
        EXPECT_EQ(testing::ReadText(dir_ / "split" / kSplitVideoFile), c.video);
        EXPECT_EQ(testing::ReadText(dir_ / "split" / kSplitTextFile), c.text);
        EXPECT_EQ(boxes.Texts(), c.completionShown ? std::vector<std::string>{kMsgSplitDone}
                                                   : std::vector<std::string>{});
    }
}

TEST_F(DeviceLogTest, SplitOfAnUnreadableLogSaysSo) {
    ScriptedMessageBoxes boxes;
    // A missing input gives -1 and the file-choice error. A missing output folder gives -1 and the
    // transfer error.
    EXPECT_EQ(SplitLog((dir_ / "missing.dat").string(), (dir_ / "split").string(), boxes), -1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgFileChoiceError});

    ScriptedMessageBoxes boxes2;
    WriteAll(dir_ / "in.dat", Record("RECF", "x"));
    EXPECT_EQ(SplitLog((dir_ / "in.dat").string(), (dir_ / "no-such-folder").string(), boxes2), -1);
    EXPECT_EQ(boxes2.Texts(), std::vector<std::string>{kMsgTransferF001});
}

TEST_F(DeviceLogTest, ParsingNeverAsksForBytesOutsideTheFile) {
    // Every prefix of a valid log, and every length value near the end.
    const std::string good = Record("RECF", "0123456789") + Record("HCLG", "report");
    // Every prefix of the 32-byte log (18-byte RECF plus 14-byte HCLG) is tried, from empty to
    // complete.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        const std::string data = good.substr(0, cut);
        LogLayout layout;
        const LogReader reader = [&](uint64_t off, void* dst, size_t n) {
            // Any request reaching past the data fails the test and is refused with false.
            EXPECT_LE(off + n, data.size()) << cut;
            if (off + n > data.size()) return false;
            std::memcpy(dst, data.data() + off, n);
            return true;
        };
        // Parsing returns 0 for every prefix. A cut shows up only as records left out of the
        // layout.
        ASSERT_EQ(ParseLogLayout(data.size(), reader, layout), 0);
        if (layout.hasRecording) {
            EXPECT_LE(layout.recordingOffset + layout.recordingSize, data.size());
        }
        if (layout.hasReport) {
            EXPECT_LE(layout.reportOffset + layout.reportSize, data.size());
        }
        // The report counts as present only for the full file, since any shorter cut leaves the
        // HCLG record incomplete.
        EXPECT_EQ(layout.hasReport, cut == good.size()) << cut;
    }
}

TEST_F(DeviceLogTest, WriterRefusesWhatItCannotRecord) {
    DiagnosisLog log((dir_ / "work").string());
    // Before BeginLog, both record calls return -1.
    EXPECT_EQ(log.BeginRecordingRecord(10), -1);  // not begun
    EXPECT_EQ(log.AppendReportRecord("x"), -1);
    ASSERT_EQ(log.BeginLog(), 0);
    // The length field is the size plus 8: 0xFFFFFFF8 + 8 would wrap to 0, while 0xFFFFFFF7 + 8 =
    // 0xFFFFFFFF is the largest that fits.
    EXPECT_EQ(log.BeginRecordingRecord(0xFFFFFFF8u), -1);  // length field would wrap
    EXPECT_EQ(log.BeginRecordingRecord(0xFFFFFFF7u), 0);
    EXPECT_EQ(log.AppendReportRecord(""), 0);
    // The length is in the file as soon as the record begins, so the first eight bytes show it
    // before any payload bytes.
    EXPECT_EQ(testing::ReadText(dir_ / "work" / kLogWorkFile).substr(0, 8),
              "RECF" + Le32(0xFFFFFFFFu));

    DiagnosisLog elsewhere((dir_ / "no-such-folder").string());
    // BeginLog returns -1 when the work folder does not exist.
    EXPECT_EQ(elsewhere.BeginLog(), -1);
}

TEST_F(DeviceLogTest, PublishKeepsTheOnlyCopyWhenTheTargetCannotBeWritten) {
    DiagnosisLog log((dir_ / "work").string());
    ASSERT_EQ(log.BeginLog(), 0);
    ASSERT_EQ(log.BeginRecordingRecord(0), 0);
    ASSERT_EQ(log.AppendReportRecord("r"), 0);
    ScriptedMessageBoxes boxes;
    // A failed publish shows the transfer error and keeps the work file, since it is the only
    // copy.
    EXPECT_EQ(log.PublishLog((dir_ / "no-such-folder").string(), boxes), -1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgTransferF001});
    EXPECT_TRUE(fs::exists(dir_ / "work" / kLogWorkFile));

    // Replacing an older saved log.
    WriteAll(dir_ / "saved" / kLogSavedFile, std::string(10000, 'o'));
    ScriptedMessageBoxes boxes2;
    // A larger existing saved log is replaced whole, so none of its 10000 'o' bytes survive past
    // the new log's end.
    EXPECT_EQ(log.PublishLog((dir_ / "saved").string(), boxes2), 0);
    EXPECT_EQ(testing::ReadText(dir_ / "saved" / kLogSavedFile),
              Record("RECF", "") + Record("HCLG", "r"));
    EXPECT_FALSE(fs::exists(dir_ / "work" / kLogWorkFile));
}

TEST_F(DeviceLogTest, DiscardRemovesAnUnsavedLog) {
    DiagnosisLog log((dir_ / "work").string());
    ScriptedMessageBoxes boxes;
    // Discarding when no log exists still returns 0.
    EXPECT_EQ(log.Discard(boxes), 0);  // nothing there
    ASSERT_EQ(log.BeginLog(), 0);
    ASSERT_EQ(log.BeginRecordingRecord(4), 0);
    // Discarding mid-recording closes the log and deletes the work file without any message.
    EXPECT_EQ(log.Discard(boxes), 0);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(fs::exists(dir_ / "work" / kLogWorkFile));
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace qirano
