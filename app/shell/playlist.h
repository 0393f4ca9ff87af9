#pragma once
// The list of recordings: which paths it takes, twenty entries a page with a
// scroll thumb, the selection and the entry last started. No drawing and no
// playback here.

#include <cstddef>
#include <string>
#include <vector>

namespace qirano {

class Playlist {
  public:
    static constexpr int kPerPage = 20;

    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool Empty() const { return right <= left || bottom <= top; }
        bool Contains(int x, int y) const {
            return x >= left && x < right && y >= top && y < bottom;
        }
    };

    // What a row shows: the date and the name (at most 29 characters) from
    // the prefix that decides the kind; both empty without a prefix.
    struct RowText {
        std::string date, name;
    };
    static RowText RowTextOf(const std::string& path);
    // A path with a kind prefix that is no side file (common/recordingname.h).
    static bool AcceptsDropped(const std::string& path);

    // Adds in order, skipping duplicates; dropped paths must also pass the
    // drop rule. Returns how many were added. Neither changes the selection.
    int AddDropped(const std::vector<std::string>& paths);
    int AddChosen(const std::vector<std::string>& paths);
    void Clear();

    int Count() const { return static_cast<int>(entries_.size()); }
    bool Empty() const { return entries_.empty(); }
    bool Has(int i) const { return i >= 0 && i < Count(); }
    const std::string& At(int i) const { return entries_[static_cast<std::size_t>(i)]; }
    bool Contains(const std::string& path) const;

    int currentIndex() const { return currentIndex_; }
    int playedIndex() const { return playedIndex_; }
    int page() const { return page_; }
    int pageCount() const { return pageCount_; }
    void SetCurrent(int i) { currentIndex_ = i; }
    void SetPlayed(int i) { playedIndex_ = i; }
    // Selects i and shows its page (previous, next, end of recording).
    void SelectAndShow(int i);

    // Neighbours of the entry last started, wrapping at both ends.
    int PreviousIndex() const;
    int NextIndex() const;
    // Selection after a recording ended: the next entry, or the first after the last.
    void AdvanceAfterEnd();

    int RowsShown() const;
    // Row under a click on the list, or -1.
    int RowAt(int x, int y) const;
    Rect Thumb() const;

    bool PageUp();
    bool PageDown();
    // Thumb drag: `top` is where the pointer would put the thumb's top.
    // Returns true when the page changed; the page stays within 0..pageCount-1.
    bool DragThumbTo(int top);
    int thumbTop() const { return thumbTop_; }
    // The thumb where it is drawn: at the dragged top while dragging.
    Rect ThumbDrawn() const;
    // After a drag the thumb settles into its page's slot.
    void EndThumbDrag() { thumbTop_ = Thumb().top; }

  private:
    bool Append(const std::string& path);
    void Recount();

    std::vector<std::string> entries_;
    int currentIndex_ = 0;
    int playedIndex_ = -1;
    int page_ = 0;
    int pageCount_ = 1;
    int thumbTop_ = 152;
};

}  // namespace qirano
