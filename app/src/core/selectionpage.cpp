/*
 * Implements SelectionPage's list, ticks and count line. Tick changes and mouse-overs recount the
 * ticked items through Refresh, while Select All and the one-shot fill and clear flags set the
 * shown numbers directly through Show. Every change ends in Changed, so an attached view can
 * redraw.
 */
#include "core/selectionpage.h"

#include <algorithm>
#include <cstdio>

namespace qirano {

std::string CountText(int ticked, int total) {
    char text[48];
    // For example, 5 ticked of 120 gives "[ 005 / 120 ]", and 1234 prints all four digits. The
    // 48-byte buffer holds two ints of any size.
    std::snprintf(text, sizeof text, "[ %03d / %03d ]", ticked, total);
    return text;
}

void SelectionPage::Reset() {
    items_.clear();
    selectAll_ = false;
    refreshAfterFill_ = refreshAfterClear_ = false;
    countedTicked_ = countedTotal_ = 0;
    countLine_.clear();
    Changed();
}

int SelectionPage::AddItem(std::string text, uint32_t data) {
    items_.push_back({std::move(text), data, false});
    Changed();
    return Count() - 1;
}

void SelectionPage::Clear() {
    const bool hadItems = !items_.empty();
    items_.clear();
    // Deleting items is what shows the cleared count.
    if (hadItems && refreshAfterClear_) {
        refreshAfterClear_ = false;
        // The flag is cleared first, so only one clear shows "[ 000 / 000 ]". Clearing an already
        // empty page neither shows it nor uses up the flag.
        Show(0, 0);
    }
    Changed();
}

std::vector<int> SelectionPage::Ticked() const {
    std::vector<int> out;
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].ticked) out.push_back(i);
    return out;
}

int SelectionPage::TickedCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](const PageItem& p) { return p.ticked; }));
}

void SelectionPage::SetTicked(int i, bool ticked) {
    if (i < 0 || i >= Count()) return;
    items_[static_cast<size_t>(i)].ticked = ticked;
    Refresh();
}

void SelectionPage::SelectAll(bool ticked) {
    selectAll_ = ticked;
    for (auto& item : items_)
        item.ticked = ticked;
    // The line is set without recounting: ticking gives Count of Count, unticking gives 0 of
    // Count.
    Show(ticked ? Count() : 0, Count());
}

void SelectionPage::ItemDrawn() {
    if (!refreshAfterFill_ || items_.empty()) return;
    refreshAfterFill_ = false;
    // This shows 0 ticked, whatever the items' ticks are, and only on the first draw after the
    // flag is set on a page with items.
    Show(0, Count());
}

void SelectionPage::Refresh() {
    Show(TickedCount(), Count());
}

void SelectionPage::Show(int ticked, int total) {
    countedTicked_ = ticked;
    countedTotal_ = total;
    countLine_ = CountText(ticked, total);
    Changed();
}

}  // namespace qirano
