// The name rules every reader of recording names shares.

#include "common/recordingname.h"

#include <gtest/gtest.h>

#include <string>

namespace qirano {
namespace {

// The camera path uses backslashes, yet evt_ is still found as kind 1. NameFromPrefix keeps
// everything from that prefix on. DateAfterPrefix, given the prefix position, takes the digit
// pairs at offsets 2–3, 4–5 and 6–7 after the prefix, so 20111014 becomes 11.10.14. By the same
// offsets, "evt_201" has only the digit at offset 2 left, which gives "1".
TEST(RecordingName, KindDateAndNameFollowTheLatestPrefix) {
    const std::string camera = "D:\\rec\\evt_20111014_093000.mp4";
    EXPECT_EQ(KindOfPath(camera), 1);
    EXPECT_EQ(NameFromPrefix(camera), "evt_20111014_093000.mp4");
    EXPECT_EQ(DateAfterPrefix(camera, KindPrefixPos(camera, 1)), "11.10.14");

    // An event recording in a folder named like continuous recordings.
    const std::string two = "/media/inf_backup/evt_20111014_093000.mp4";
    // Both inf_ and evt_ occur in this path; kind and name follow evt_, while KindPrefixPos still
    // finds the folder's inf_.
    EXPECT_EQ(KindOfPath(two), 1);
    EXPECT_EQ(NameFromPrefix(two), "evt_20111014_093000.mp4");
    EXPECT_NE(KindPrefixPos(two, 0), std::string::npos);

    // Kinds 0 to 5 are inf_, evt_, man_, pak_, moe_ and imp_. A prefix at the very start of a bare
    // name gives -1. The last case expects imp_ (5) although pak_ lies later in the path, so
    // position alone does not decide the kind.
    struct Case {
        std::string path;
        int kind;
    } cases[] = {{"/r/inf_1.mp4", 0},           {"/r/evt_1.mp4", 1},  {"/r/man_1.mp4", 2},
                 {"/r/pak_1.mp4", 3},           {"/r/moe_1.mp4", 4},  {"/r/imp_1.mp4", 5},
                 {"imp_only_at_start.mp4", -1}, {"/r/plain.mp4", -1}, {"/imp_x/pak_1.mp4", 5}};
    for (const auto& c : cases)
        EXPECT_EQ(KindOfPath(c.path), c.kind) << c.path;
    // Without any prefix the whole path comes back unchanged.
    EXPECT_EQ(NameFromPrefix("/r/plain.mp4"), "/r/plain.mp4");
    // A name too short for a date yields what is there, never reads past the end.
    EXPECT_EQ(DateAfterPrefix("/r/evt_201", 3), "1");
    // Only the first occurrence counts: at the start it hides a later one.
    EXPECT_EQ(KindPrefixPos("evt_/r/evt_1.mp4", 1), std::string::npos);
    // Kinds outside 0..5, such as 6 and -1, find no position at all.
    EXPECT_EQ(KindPrefixPos("/r/evt_1.mp4", 6), std::string::npos);
    EXPECT_EQ(KindPrefixPos("/r/evt_1.mp4", -1), std::string::npos);
}

TEST(RecordingName, CaptureBaseStartsAtTheFirstPrefixInKindOrder) {
    EXPECT_EQ(FirstPrefixPos("/imp_x/pak_1.mp4"), 7u);  // pak_ comes before imp_
    // The expected 9 is the offset of inf_ (kind 0), not of the earlier evt_ at 3: kinds are tried
    // in order and the first one found decides.
    EXPECT_EQ(FirstPrefixPos("/a/evt_1/inf_2.mp4"), 9u);
    EXPECT_EQ(FirstPrefixPos("inf_1.mp4"), 0u);
    // A prefix at the start and no prefix at all both give 0, so 0 alone does not tell the two
    // apart.
    EXPECT_EQ(FirstPrefixPos("/home/video.mp4"), 0u);
}

TEST(RecordingName, StorageAreaOfAFileName) {
    struct Case {
        const char* name;
        int area;
    } cases[] = {{"inf_1.mp4", 0}, {"pak_1.mp4", 0}, {"evt_1.mp4", 1},    {"moe_1.mp4", 1},
                 {"imp_1.mp4", 1}, {"man_1.mp4", 2}, {"x_inf_1.mp4", -1}, {"notes.txt", -1}};
    for (const auto& c : cases) {
        const int kind = KindOfFileName(c.name);
        // A negative kind is mapped to -1 here, so AreaOfKind never sees it.
        EXPECT_EQ(kind < 0 ? -1 : int(AreaOfKind(NameKind(kind))), c.area) << c.name;
    }
}

TEST(RecordingName, SideFilesAreNeverRecordings) {
    // A side file is a recording name followed by .ecc or .xls, even with a further suffix; .ecc
    // straight after the stem is not one.
    EXPECT_TRUE(IsSideFile("/r/evt_1.mp4.ecc"));
    EXPECT_TRUE(IsSideFile("/r/evt_1.mp4.xls"));
    EXPECT_TRUE(IsSideFile("/r/evt_1.mp4.ecc.bak"));
    EXPECT_FALSE(IsSideFile("/r/evt_1.mp4"));
    EXPECT_FALSE(IsSideFile("/r/evt_1.ecc"));
    EXPECT_EQ(std::string("evt_1.mp4") + kSideDataSuffix, "evt_1.mp4.ecc");
    EXPECT_EQ(std::string("evt_1.mp4") + kExportSuffix, "evt_1.mp4.xls");
}

TEST(RecordingName, CameraNameCarriesDateAndTime) {
    // Every date and time field is written with two digits, so 9:30:05 becomes 093005.
    EXPECT_EQ(RecordingName(NameKind::Continuous, {2011, 10, 14, 9, 30, 5}),
              "inf_20111014_093005.mp4");
    EXPECT_EQ(RecordingName(NameKind::Impact, {2012, 1, 2, 23, 59, 59}), "imp_20120102_235959.mp4");

    const auto times = TimesInName("evt_20111014_093000.mp4");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0].year, 2011);
    EXPECT_EQ(times[0].month, 10);
    EXPECT_EQ(times[0].day, 14);
    EXPECT_EQ(times[0].hour, 9);
    EXPECT_EQ(times[0].minute, 30);
    EXPECT_EQ(times[0].second, 0);

    // Out-of-range fields skip to the next candidate; short or broken shapes give none.
    const auto later = TimesInName("x_20111332_093000_20111014_120000.mp4");
    // In the first candidate, 20111332 has month 13 and is skipped; the second candidate,
    // 20111014_120000, is the one kept.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].hour, 12);
    // In order, these fail on a seven-digit date, a dash for the underscore, hour 24, and day 00;
    // the empty name gives none too.
    for (const char* none : {"evt_2011101_093000.mp4", "evt_20111014-093000.mp4",
                             "evt_20111014_246000.mp4", "evt_20111000_093000.mp4", ""})
        EXPECT_TRUE(TimesInName(none).empty()) << none;
}

}  // namespace
}  // namespace qirano
