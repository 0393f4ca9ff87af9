/*
 * Checks the Playlist class on its own, without a screen. The tests cover which dropped or chosen
 * paths it accepts, the date and name text of a row, and paging at 20 rows a page. They also cover
 * the scroll thumb's size and place on a track that runs from 152 to 536, and hit-testing of rows.
 * Finally they cover which entry counts as next or previous, and what Clear resets. Each test
 * builds a fresh list, so no state carries over between cases.
 */
#include "shell/playlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qirano::Playlist;

namespace {

// Builds n distinct paths of kind inf, with the index zero-padded to six digits where the time
// would stand, so every name passes the drop rule and sorts in index order.
std::vector<std::string> Recordings(int n, const std::string& dir = "/rec/") {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "inf_20111014_%06d.mp4", i);
        v.push_back(dir + name);
    }
    return v;
}

}  // namespace

// The first call counts 1 because the second path is an exact duplicate. The second call counts 0:
// it refuses the .ecc and .xls side files, a name with no kind prefix, a bare name with no folder,
// and the path already in the list.
TEST(Playlist, DropRuleRefusesDuplicatesSideFilesAndNamesWithoutKind) {
    Playlist list;
    EXPECT_EQ(list.AddDropped({"/rec/evt_20111014_093000.mp4", "/rec/evt_20111014_093000.mp4"}), 1);
    EXPECT_EQ(list.AddDropped({"/rec/evt_20111014_093000.mp4.ecc",
                               "/rec/evt_20111014_093000.mp4.xls", "/rec/holiday.mp4",
                               "inf_20111014_093000.mp4", "/rec/evt_20111014_093000.mp4"}),
              0);
    // Any extension passes the drop rule; duplicates are exact, case-sensitive.
    EXPECT_EQ(list.AddDropped({"/rec/man_20111014_093000.avi", "/REC/evt_20111014_093000.mp4"}), 2);
    // Only the three accepted paths are in the list, and the first one accepted sits at index 0.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.At(0), "/rec/evt_20111014_093000.mp4");
    EXPECT_EQ(list.currentIndex(), 0);
    // Nothing has been started yet, so the played index is -1 while the current index is 0.
    EXPECT_EQ(list.playedIndex(), -1);
}

TEST(Playlist, ChosenFilesSkipOnlyDuplicates) {
    Playlist list;
    // Chosen files skip the drop rule, so names without a kind pass and only the repeated x.mp4 is
    // dropped.
    EXPECT_EQ(list.AddChosen({"/a/x.mp4", "/a/y.mp4", "/a/x.mp4"}), 2);
    EXPECT_EQ(list.Count(), 2);
}

// The date is the three character pairs after the kind and its two century digits: evt_20111014
// gives 11.10.14. In the imp_x case, imp is the last kind in the path, so the pairs come from
// "pa", "k_" and "20", and the name starts at that kind. Names are cut to 29 characters. A path
// with no kind leaves both fields empty.
TEST(Playlist, RowShowsOnlyTheDecidingPrefixesDateAndName) {
    struct Case {
        std::string path, date, name;
    } cases[] = {
        {"/media/inf_backup/evt_20111014_093000.mp4", "11.10.14", "evt_20111014_093000.mp4"},
        // The latest kind decides, also when the folder carries it.
        {"/imp_x/pak_20120102_010203.mp4", "pa.k_.20", "imp_x/pak_20120102_010203.mp4"},
        {"/r/man_20111014_094500_with_a_long_tail.mp4", "11.10.14",
         "man_20111014_094500_with_a_lo"},
        {"/r/plain.mp4", "", ""},
    };
    for (const auto& c : cases) {
        Playlist::RowText row = Playlist::RowTextOf(c.path);
        EXPECT_EQ(row.date, c.date) << c.path;
        EXPECT_EQ(row.name, c.name) << c.path;
    }
}

// With 20 rows a page, 21 entries make two pages with one row on the last. An empty list still has
// one page with no rows. The loop pages down until PageDown returns false, which leaves the list
// on its last page.
TEST(Playlist, PagesAndRowsShown) {
    struct Case {
        int entries, pageCount, lastPageRows;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {20, 1, 20}, {21, 2, 1}, {40, 2, 20}, {41, 3, 1}};
    for (const auto& c : cases) {
        Playlist list;
        list.AddDropped(Recordings(c.entries));
        EXPECT_EQ(list.pageCount(), c.pageCount) << c.entries;
        while (list.PageDown()) {
        }
        EXPECT_EQ(list.page(), c.pageCount - 1);
        EXPECT_EQ(list.RowsShown(), c.lastPageRows) << c.entries;
    }
}

// The empty list's thumb fills the whole 384-pixel track. With 61 entries there are 4 pages, so
// the thumb is 384 / 4 = 96 high and moves 96 pixels for each page.
TEST(Playlist, ThumbSizeAndPlace) {
    Playlist list;
    EXPECT_EQ(list.Thumb().top, 152);
    EXPECT_EQ(list.Thumb().bottom, 536);
    list.AddDropped(Recordings(61));  // 4 pages of 96 pixels
    EXPECT_EQ(list.Thumb().top, 152);
    EXPECT_EQ(list.Thumb().bottom, 248);
    list.PageDown();
    list.PageDown();
    EXPECT_EQ(list.Thumb().top, 152 + 96 * 2);
    EXPECT_EQ(list.Thumb().left, 984);
    EXPECT_EQ(list.Thumb().right, 1000);
}

// The thumb's top is held to 152..440, that is 536 - 96. Tops of 244 and 245 fall either side of
// the switch from page 0 to page 1, and tops far outside the track clamp to its ends.
TEST(Playlist, ThumbDragKeepsThePageInsideTheList) {
    Playlist list;
    list.AddDropped(Recordings(61));  // 4 pages, thumb 96 high, limited to 152..440
    struct Case {
        int top, page, drawnTop;
    } cases[] = {
        {200, 0, 200},    {244, 0, 244},  {245, 1, 245},
        {437, 3, 437},    {5000, 3, 440},  // far below the track
        {-5000, 0, 152},                   // far above it
        {100000, 3, 440},
    };
    for (const auto& c : cases) {
        list.DragThumbTo(c.top);
        EXPECT_EQ(list.page(), c.page) << c.top;
        EXPECT_EQ(list.thumbTop(), c.drawnTop) << c.top;
        EXPECT_GE(list.page(), 0);
        EXPECT_LE(list.page(), list.pageCount() - 1);
    }
    // At exactly the track's top the page is left as it was.
    list.DragThumbTo(437);
    // A drag to exactly 152 does not move the page back from 3. EndThumbDrag then redraws the
    // thumb at page 3's place, 152 + 288.
    list.DragThumbTo(152);
    EXPECT_EQ(list.page(), 3);
    list.EndThumbDrag();
    EXPECT_EQ(list.thumbTop(), 152 + 96 * 3);
}

// Next and previous count from the played index, not the current one. They wrap at both ends, and
// with nothing played yet next is the first entry and previous the last.
TEST(Playlist, NeighboursCountFromTheEntryLastStartedAndWrap) {
    Playlist list;
    list.AddDropped({"/r/inf_A.mp4", "/r/inf_B.mp4", "/r/inf_C.mp4"});
    // Nothing started yet: next is the first, previous the last.
    EXPECT_EQ(list.NextIndex(), 0);
    EXPECT_EQ(list.PreviousIndex(), 2);
    list.SetPlayed(1);
    list.SetCurrent(0);  // a single click elsewhere does not matter
    EXPECT_EQ(list.NextIndex(), 2);
    list.SetPlayed(2);
    EXPECT_EQ(list.NextIndex(), 0);
    list.SetPlayed(0);
    EXPECT_EQ(list.PreviousIndex(), 2);
}

// Played 19 of 25 advances to 20, which is the first row of page 1. Played 24 wraps to entry 0 on
// page 0, and a single entry stays at 0.
TEST(Playlist, EndOfRecordingAdvancesAndWrapsWithPage) {
    Playlist list;
    list.AddDropped(Recordings(25));
    list.SetPlayed(19);
    list.AdvanceAfterEnd();
    EXPECT_EQ(list.currentIndex(), 20);
    EXPECT_EQ(list.page(), 1);
    list.SetPlayed(24);
    list.AdvanceAfterEnd();
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.page(), 0);

    Playlist one;
    one.AddDropped(Recordings(1));
    one.SetPlayed(0);
    one.AdvanceAfterEnd();
    EXPECT_EQ(one.currentIndex(), 0);
}

// Rows span x 674..983, and row r covers y 135 + 21r through 154 + 21r, so y 155 is row 1 and y
// 134 is above the list. Row 19 ends at y 553. After PageDown only one row is shown, so y 160
// falls in an empty slot.
TEST(Playlist, RowUnderTheMouse) {
    Playlist list;
    list.AddDropped(Recordings(21));
    struct Case {
        int x, y, row;
    } cases[] = {{674, 135, 0},
                 {983, 154, 0},
                 {700, 155, 1},
                 {700, 134, -1},
                 {673, 140, -1},
                 {984, 140, -1},
                 {700, 134 + 21 * 20 - 1, 19},
                 {700, 135 + 21 * 20, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(list.RowAt(c.x, c.y), c.row) << c.x << "," << c.y;
    list.PageDown();  // one row on the second page
    EXPECT_EQ(list.RowAt(700, 140), 0);
    EXPECT_EQ(list.RowAt(700, 160), -1);
}

// Clear returns every field to its starting value: one empty page, current index 0 and no played
// entry.
TEST(Playlist, ClearResetsEverything) {
    Playlist list;
    list.AddDropped(Recordings(45));
    list.PageDown();
    list.SetCurrent(30);
    list.SetPlayed(30);
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.pageCount(), 1);
    EXPECT_EQ(list.page(), 0);
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.playedIndex(), -1);
    EXPECT_EQ(list.NextIndex(), 0);
}
