#pragma once
// The check-list page of one recording kind, shared by the download dialog
// and the folder dialog: the items with their tick boxes, "Select All", and
// the count line of ticked and total items. InfinityFileUp, EventFileUp and
// ManualEventFileUp are one page configured by a row of kSelectionPages.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/devicecommand.h"

namespace qirano {

// One page class: its kind, its tab and the ids of its controls.
struct SelectionPageInfo {
    const char* className;  // "InfinityFileUp"
    RecordingKind kind;
    const char* tabCaption;  // "상시파일"
    int templateId;
    int listId;
    int selectAllId;
    int countLabelId;
    int selectAllCaptionId;
};

// In tab order: continuous, event, manual.
inline constexpr std::array<SelectionPageInfo, 3> kSelectionPages{{
    {"InfinityFileUp", RecordingKind::Continuous, "상시파일", 341, 1325, 1351, 1357, 1360},
    {"EventFileUp", RecordingKind::Event, "이벤트파일", 342, 1326, 1351, 1358, 1361},
    {"ManualEventFileUp", RecordingKind::Manual, "수동파일", 353, 1374, 1376, 1377, 1375},
}};

inline constexpr const char* kSelectAllCaption = "Select All";
// Both dialogs with pages say this when their folder browser is cancelled.
inline constexpr const char* kMsgFolderCancelled = "저장폴더 선택이 취소되었습니다.";

// "[ %03d / %03d ]": at least three digits, more when the counts need them.
std::string CountText(int ticked, int total);

struct PageItem {
    std::string text;
    uint32_t data = 0;
    bool ticked = false;
};

class SelectionPage {
  public:
    explicit SelectionPage(const SelectionPageInfo& info) : info_(&info) {}

    const SelectionPageInfo& Info() const { return *info_; }
    // As created: no items, box unticked, no count line, flags clear. The
    // view that follows the page stays.
    void Reset();

    // The parent's list operations. AddItem returns the new item's position.
    int AddItem(std::string text, uint32_t data);
    // Deletes every item; the last deletion consults refresh-after-clear.
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const PageItem& Item(int i) const { return items_[static_cast<size_t>(i)]; }
    const std::vector<PageItem>& Items() const { return items_; }
    // Positions of the ticked items, in list order.
    std::vector<int> Ticked() const;
    int TickedCount() const;

    // Page events.
    // An item's tick box changed (the user, or the parent): count refresh.
    void SetTicked(int i, bool ticked);
    // "Select All" clicked with the box now in state `ticked`.
    void SelectAll(bool ticked);
    // The mouse moved over the page: count refresh.
    void HitTest() { Refresh(); }
    // An item was drawn: after a fill, the count line shows 0 of the items.
    void ItemDrawn();
    void SetSelectAllBox(bool ticked) { selectAll_ = ticked; }

    // One-shot flags the parent sets.
    void SetRefreshAfterFill() { refreshAfterFill_ = true; }
    void SetRefreshAfterClear() { refreshAfterClear_ = true; }
    bool RefreshAfterFill() const { return refreshAfterFill_; }
    bool RefreshAfterClear() const { return refreshAfterClear_; }

    bool SelectAllBox() const { return selectAll_; }
    // The count line as shown; empty until the first count.
    const std::string& CountLine() const { return countLine_; }
    int CountedTicked() const { return countedTicked_; }
    int CountedTotal() const { return countedTotal_; }

    // Called whenever the items, their ticks, the box or the count line
    // changed, so a view can follow.
    void SetChanged(std::function<void()> f) { changed_ = std::move(f); }

  private:
    void Refresh();
    void Show(int ticked, int total);
    void Changed() {
        if (changed_) changed_();
    }

    const SelectionPageInfo* info_;
    std::vector<PageItem> items_;
    bool selectAll_ = false;
    bool refreshAfterFill_ = false;
    bool refreshAfterClear_ = false;
    int countedTicked_ = 0;
    int countedTotal_ = 0;
    std::string countLine_;
    std::function<void()> changed_;
};

}  // namespace qirano
