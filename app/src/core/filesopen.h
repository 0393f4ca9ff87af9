#pragma once
// Opening a local folder: the logic under FilesOpenPopup. On each of the
// three tabs the user picks a folder; the recordings of the tab's kind found
// in it fill the tab's selection page, and the ticked ones go to the main
// window's list. Nothing touches the camera or writes to disk.

#include <array>
#include <string>
#include <vector>

#include "common/messagebox.h"
#include "core/selectionpage.h"

namespace qirano {

inline constexpr const char* kMsgChooseSourceFolder =
    "파일이 위치해 있는 폴더를 선택하여 주십시오.";
inline constexpr const char* kMsgNoSuchFolder =
    "지정 된 폴더가 없습니다. 확인 후 재 수행해 주십시오.";
inline constexpr std::array<const char*, 3> kMsgNoneOfKind{
    "지정폴더 내에 상시 파일이 존재하지 않습니다.",
    "지정폴더 내에 이벤트 파일이 존재하지 않습니다.",
    "지정폴더 내에 수동 파일이 존재하지 않습니다.",
};
inline constexpr const char* kMsgNothingToAdd =
    "추가할 파일이 없습니다.\n파일 선택 후 재 수행해 주십시오.\n";
inline constexpr const char* kMsgFilesListed = "파일 목록을 추가하였습니다.";

// True when `path` (a full path) is a recording of the tab's kind: it holds
// one of the kind's prefixes and ".mp4" anywhere, and is no side file.
bool QualifiesForTab(const std::string& path, RecordingKind kind);

// What the folder dialog needs from its surroundings.
class FilesOpenHooks {
  public:
    virtual ~FilesOpenHooks() = default;
    // The folder browser, opening at `start`; false when cancelled.
    virtual bool ChooseFolder(const std::string& /*start*/, std::string& /*chosen*/) {
        return false;
    }
    // UM_FILES_ADDED (n, 2) with the chosen paths.
    virtual void FilesAdded(const std::vector<std::string>& /*paths*/) {}
};

class FilesOpen {
  public:
    FilesOpen(MessageBoxes& boxes, FilesOpenHooks& hooks);

    // Every opening starts with empty pages; the folders chosen last stay.
    void Open();
    void SelectTab(int tab);
    int Tab() const { return tab_; }
    SelectionPage& Page(int tab) { return pages_[static_cast<size_t>(tab)]; }
    // The folder field: the current tab's folder of the last file found.
    const std::string& FolderField() const { return foundFolder_[static_cast<size_t>(tab_)]; }
    const std::string& LastFolder(int tab) const { return lastFolder_[static_cast<size_t>(tab)]; }
    // Slot i holds the path of item i of the tab's page.
    const std::vector<std::string>& Found(int tab) const {
        return found_[static_cast<size_t>(tab)];
    }

    // "디렉토리선택": the browser, then the scan. Returns the items added.
    int ChooseFolder();
    // The scan of one folder into the current tab's page, appended after its
    // items. Returns the items added; shows the tab's message when the page
    // is still empty afterwards.
    int ScanFolder(const std::string& folder);
    // "파일 추가": hands the ticked files to the main window. Returns how many.
    int AddFiles();
    const std::vector<std::string>& Chosen() const { return chosen_; }

  private:
    MessageBoxes& boxes_;
    FilesOpenHooks& hooks_;
    std::array<SelectionPage, 3> pages_{SelectionPage(kSelectionPages[0]),
                                        SelectionPage(kSelectionPages[1]),
                                        SelectionPage(kSelectionPages[2])};
    std::array<std::vector<std::string>, 3> found_;
    std::array<std::string, 3> lastFolder_;
    std::array<std::string, 3> foundFolder_;
    std::vector<std::string> chosen_;
    int tab_ = 0;
};

}  // namespace qirano
