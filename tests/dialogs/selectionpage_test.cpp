/*
 * Tests the dialog's file selection page and the renaming of repeated file names in a camera's
 * file list. The count line reads ticked over total and stays blank until some event refreshes it.
 * Events that refresh it are a tick, select-all, a drawn item after SetRefreshAfterFill, a clear
 * after SetRefreshAfterClear, a hit test and a reset.
 */
#include "core/selectionpage.h"

#include <gtest/gtest.h>

#include "core/filelistupload.h"

namespace qirano {
namespace {

// Both numbers are zero-padded to three digits and grow past 999, so 1000 prints in full.
TEST(SelectionPage, CountTextPadsToThreeDigitsAndGrows) {
    const struct {
        int ticked, total;
        const char* want;
    } cases[] = {
        {0, 0, "[ 000 / 000 ]"},     {5, 12, "[ 005 / 012 ]"},        {999, 999, "[ 999 / 999 ]"},
        {0, 1000, "[ 000 / 1000 ]"}, {1500, 1500, "[ 1500 / 1500 ]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountText(c.ticked, c.total), c.want);
}

// The three page classes are one page: every event behaves the same on each.
class EveryPage : public ::testing::TestWithParam<int> {
  protected:
    // The test parameter picks the table entry the page is built from.
    SelectionPage page{kSelectionPages[static_cast<size_t>(GetParam())]};
};

// A new page shows no count line at all; SelectAll refreshes it even on an empty list, to zeroes.
TEST_P(EveryPage, SelectAllOnAnEmptyListShowsZeroes) {
    EXPECT_EQ(page.CountLine(), "");
    page.SelectAll(true);
    EXPECT_EQ(page.CountLine(), "[ 000 / 000 ]");
    page.SelectAll(false);
    EXPECT_EQ(page.CountLine(), "[ 000 / 000 ]");
}

TEST_P(EveryPage, TicksAndSelectAllRefreshTheCount) {
    // With twelve items and five ticked, the line reads 005 of 012, and Ticked lists the indices
    // in ascending order.
    for (int i = 0; i < 12; ++i)
        page.AddItem("evt_" + std::to_string(i) + ".mp4", 100u + uint32_t(i));
    for (int i : {0, 3, 4, 8, 11})
        page.SetTicked(i, true);
    EXPECT_EQ(page.CountLine(), "[ 005 / 012 ]");
    EXPECT_EQ(page.Ticked(), (std::vector<int>{0, 3, 4, 8, 11}));
    page.SetTicked(3, false);
    EXPECT_EQ(page.CountLine(), "[ 004 / 012 ]");
    page.SelectAll(true);
    EXPECT_EQ(page.CountLine(), "[ 012 / 012 ]");
    EXPECT_EQ(page.TickedCount(), 12);
    page.SelectAll(false);
    EXPECT_EQ(page.CountLine(), "[ 000 / 012 ]");
    EXPECT_EQ(page.TickedCount(), 0);
    // Out-of-range ticks change nothing.
    page.SetTicked(12, true);
    page.SetTicked(-1, true);
    EXPECT_EQ(page.TickedCount(), 0);
}

TEST_P(EveryPage, FillAndClearFlagsAreOneShot) {
    page.AddItem("a", 1);
    page.AddItem("b", 2);
    // Drawing without the flag changes nothing.
    page.ItemDrawn();
    EXPECT_EQ(page.CountLine(), "");
    // The flag makes the next drawn item refresh the count, and then the flag clears itself.
    page.SetRefreshAfterFill();
    page.ItemDrawn();
    EXPECT_EQ(page.CountLine(), "[ 000 / 002 ]");
    EXPECT_FALSE(page.RefreshAfterFill());
    page.SetTicked(1, true);
    // The 001 comes from SetTicked, which refreshes the count on its own.
    page.ItemDrawn();
    EXPECT_EQ(page.CountLine(), "[ 001 / 002 ]");

    // With the flag set, Clear empties the list, refreshes the count to zeroes and then clears the
    // flag.
    page.SetRefreshAfterClear();
    page.Clear();
    EXPECT_EQ(page.CountLine(), "[ 000 / 000 ]");
    EXPECT_FALSE(page.RefreshAfterClear());
    EXPECT_TRUE(page.Empty());
}

TEST_P(EveryPage, HitTestFollowsTheTicks) {
    page.AddItem("a", 1);
    page.SetRefreshAfterFill();
    page.ItemDrawn();
    int changes = 0;
    // The callback counts the refreshes that reach the view; HitTest and Reset each fire it once.
    page.SetChanged([&] { ++changes; });
    page.HitTest();
    EXPECT_EQ(page.CountLine(), "[ 000 / 001 ]");
    EXPECT_EQ(changes, 1);
    // Reset empties the page and blanks the count line, whereas a flagged Clear leaves zeroes.
    page.Reset();
    EXPECT_EQ(page.CountLine(), "");
    EXPECT_TRUE(page.Empty());
    // The view stays attached through a reset.
    EXPECT_EQ(changes, 2);
}

// Each instance is named after its page class, so a failure names the page.
INSTANTIATE_TEST_SUITE_P(Pages, EveryPage, ::testing::Values(0, 1, 2), [](const auto& info) {
    return std::string(kSelectionPages[size_t(info.param)].className);
});

TEST(SelectionPage, TableOfThePageClasses) {
    EXPECT_STREQ(kSelectionPages[0].className, "InfinityFileUp");
    EXPECT_EQ(kSelectionPages[1].kind, RecordingKind::Event);
    EXPECT_EQ(kSelectionPages[2].listId, 1374);
    EXPECT_EQ(kSelectionPages[2].countLabelId, 1377);
}

// Only entries with the same name and different identifiers (the third field) are renamed. A
// renamed entry gets the first 19 characters of the name, a dash, a number and ".mp4". A number
// whose name is already in the list is skipped, so in the sixth case -1 is taken and the entry
// becomes -2.
TEST(RewriteDuplicateNames, Cases) {
    using E = FileListEntry;
    const std::string stem = "evt_20111014_093000";  // 19 characters
    const std::string name = stem + ".mp4";
    const struct {
        const char* title;
        std::vector<E> in;
        std::vector<std::string> want;
    } cases[] = {
        {"different identifiers: the higher index is renamed",
         {{name, 10, 1}, {name, 10, 2}},
         {name, stem + "-1.mp4"}},
        {"equal identifiers are never renamed", {{name, 10, 7}, {name, 10, 7}}, {name, name}},
        {"different names stay", {{"a.mp4", 1, 1}, {"b.mp4", 1, 2}}, {"a.mp4", "b.mp4"}},
        {"the stem is the first 19 characters of a longer name",
         {{"man_20111014_093000_long_name.mp4", 1, 1}, {"man_20111014_093000_long_name.mp4", 1, 2}},
         {"man_20111014_093000_long_name.mp4", "man_20111014_093000-1.mp4"}},
        {"three of one name end up with three names",
         {{name, 1, 1}, {name, 1, 2}, {name, 1, 3}},
         {name, stem + "-1.mp4", stem + "-2.mp4"}},
        {"a renamed entry never takes a name the camera already uses",
         {{stem + "-1.mp4", 1, 9}, {name, 1, 1}, {name, 1, 2}},
         {stem + "-1.mp4", name, stem + "-2.mp4"}},
        {"an empty list", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The entries are copied because the cases are const and RewriteDuplicateNames changes the
        // entries in place.
        auto entries = c.in;
        RewriteDuplicateNames(entries);
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.want);
    }
}

}  // namespace
}  // namespace qirano
