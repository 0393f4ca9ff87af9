/*
 * Holds the recording paths and the paging state that the window's list draws from. Each addition
 * goes through Append, which drops empty and duplicate paths. Recount then fixes the page count,
 * clamps the page and puts the thumb in its slot. The selection (currentIndex_) and the entry last
 * started (playedIndex_) are separate; the neighbour steps read only playedIndex_. thumbTop_ is
 * where the thumb is drawn: every page change resets it to Thumb().top, and only DragThumbTo
 * leaves it off that slot, until EndThumbDrag.
 */
#include "shell/playlist.h"

#include <algorithm>

#include "common/recordingname.h"

namespace qirano {

namespace {
// The scroll track runs from y 152 to 536 (152 + 384); rows start at y 135 and are 21 pixels tall,
// so twenty rows end at 555.
constexpr int kTrackTop = 152;
constexpr int kTrackHeight = 384;
constexpr int kRowsTop = 135;
constexpr int kRowHeight = 21;
}  // namespace

Playlist::RowText Playlist::RowTextOf(const std::string& path) {
    // Only the deciding prefix: a folder named like a recording
    // ("/media/inf_backup/evt_...") must not put a second text on the row.
    int kind = KindOfPath(path);
    // No kind prefix means a row with an empty date and an empty name.
    if (kind < 0) return {};
    std::size_t at = KindPrefixPos(path, kind);
    // substr stops at the end of the path, so the name is at most 29 characters from the prefix
    // on.
    return {DateAfterPrefix(path, at), path.substr(at, 29)};
}

bool Playlist::AcceptsDropped(const std::string& path) {
    return KindOfPath(path) >= 0 && !IsSideFile(path);
}

bool Playlist::Contains(const std::string& path) const {
    return std::find(entries_.begin(), entries_.end(), path) != entries_.end();
}

bool Playlist::Append(const std::string& path) {
    // Contains scans the whole list, so adding n paths one by one costs on the order of n squared
    // comparisons.
    if (path.empty() || Contains(path)) return false;
    entries_.push_back(path);
    return true;
}

int Playlist::AddDropped(const std::vector<std::string>& paths) {
    int added = 0;
    for (const auto& p : paths)
        if (AcceptsDropped(p) && Append(p)) ++added;
    // Runs even when nothing was added, which keeps the page and the thumb consistent with the
    // count.
    Recount();
    return added;
}

int Playlist::AddChosen(const std::vector<std::string>& paths) {
    int added = 0;
    for (const auto& p : paths)
        if (Append(p)) ++added;
    Recount();
    return added;
}

void Playlist::Clear() {
    entries_.clear();
    currentIndex_ = 0;
    playedIndex_ = -1;
    page_ = 0;
    pageCount_ = 1;
    thumbTop_ = kTrackTop;
}

void Playlist::Recount() {
    int n = Count();
    // For example, 41 entries give (41 + 19) / 20 = 3 pages; an empty list still counts as one
    // page.
    pageCount_ = n <= kPerPage ? 1 : (n + kPerPage - 1) / kPerPage;
    page_ = std::clamp(page_, 0, pageCount_ - 1);
    thumbTop_ = Thumb().top;
}

void Playlist::SelectAndShow(int i) {
    currentIndex_ = i;
    // Entry 45 shows page 2; the clamp puts an index beyond the list on the last page.
    page_ = std::clamp(i / kPerPage, 0, pageCount_ - 1);
    thumbTop_ = Thumb().top;
}

int Playlist::PreviousIndex() const {
    // With nothing started yet (-1) or with the first entry started, Previous wraps to the last
    // entry; on an empty list the result is -1.
    return playedIndex_ > 0 ? playedIndex_ - 1 : Count() - 1;
}

int Playlist::NextIndex() const {
    // With -1 the result is 0, and after the last entry it wraps to 0; an empty list also yields
    // 0, so callers check Has.
    return playedIndex_ < Count() - 1 ? playedIndex_ + 1 : 0;
}

void Playlist::AdvanceAfterEnd() {
    int i = playedIndex_;
    if (i < Count() - 1)
        SelectAndShow(i + 1);
    else
        SelectAndShow(0);
}

int Playlist::RowsShown() const {
    if (entries_.empty()) return 0;
    // Pages before the last are full; 41 entries on page 2 show 41 - 40 = 1 row.
    if (page_ < pageCount_ - 1) return kPerPage;
    int rest = Count() - page_ * kPerPage;
    return std::clamp(rest, 0, kPerPage);
}

int Playlist::RowAt(int x, int y) const {
    int rows = RowsShown();
    // The returned row counts within the shown page, not in the whole list; clicks on the scroll
    // bar (x 984 and over) miss.
    if (x < 674 || x > 983 || y < kRowsTop || y >= kRowsTop + kRowHeight * rows) return -1;
    // The offset moves each row's hit area one pixel up: y 155 gives (155 - 134) / 21 = 1.
    int row = (y - (kRowsTop - 1)) / kRowHeight;
    return row < rows ? row : -1;
}

Playlist::Rect Playlist::Thumb() const {
    if (pageCount_ <= 1) return {984, kTrackTop, 1000, kTrackTop + kTrackHeight};
    // Integer height: 3 pages give 128 pixels each, so page 1 starts at 280; with 7 pages (54
    // each) the last 6 pixels of the track stay unused.
    int h = kTrackHeight / pageCount_;
    int top = kTrackTop + h * page_;
    return {984, top, 1000, top + h};
}

Playlist::Rect Playlist::ThumbDrawn() const {
    Rect r = Thumb();
    int h = r.bottom - r.top;
    r.top = thumbTop_;
    r.bottom = thumbTop_ + h;
    return r;
}

bool Playlist::PageUp() {
    if (page_ <= 0) return false;
    --page_;
    thumbTop_ = Thumb().top;
    return true;
}

bool Playlist::PageDown() {
    if (page_ >= pageCount_ - 1) return false;
    ++page_;
    thumbTop_ = Thumb().top;
    return true;
}

bool Playlist::DragThumbTo(int top) {
    // A single page has nothing to drag, and the thumb stays where it is.
    if (pageCount_ <= 1) return false;
    int h = kTrackHeight / pageCount_;
    int old = page_;
    // A top exactly at the track's start moves the thumb but leaves the page unchanged.
    if (top != kTrackTop) {
        // The page follows the pointer a few pixels ahead of the slot; a
        // pointer far outside the track still names a page that exists.
        int p = (top - 149) / h;
        // With three pages (h 128), a top of 277 gives (277 - 149) / 128 = 1, and a top of 100
        // gives 0.
        page_ = std::clamp(p, 0, pageCount_ - 1);
    }
    // The drawn thumb never leaves the track: with h 128, its top stays between 152 and 408.
    thumbTop_ = std::clamp(top, kTrackTop, kTrackTop + kTrackHeight - h);
    return page_ != old;
}

}  // namespace qirano
