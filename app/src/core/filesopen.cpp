/*
 * Fills the three tabs of the local-folder dialog from folder listings and hands the ticked paths
 * to the main window. ChooseFolder gets a folder from the hooks, checks that it is a directory and
 * remembers it per tab. ScanFolder then appends the regular files that QualifiesForTab accepts for
 * the page's kind, keeping found_ parallel to the page's items. AddFiles maps ticked positions
 * back through found_ into chosen_ for FilesAdded, while Open clears pages and results but keeps
 * lastFolder_.
 */
#include "core/filesopen.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/recordingname.h"

namespace qirano {

namespace fs = std::filesystem;

bool QualifiesForTab(const std::string& path, RecordingKind kind) {
    // Both tests are substring searches over the whole path, folder part included, not only the
    // file name.
    if (path.find(".mp4") == std::string::npos || IsSideFile(path)) return false;
    // The tab's RecordingKind is reused as a NameArea by its integer value, so both enums must
    // list the areas in the same order.
    const auto area = static_cast<NameArea>(static_cast<int>(kind));
    for (int k = 0; k < kNameKinds; ++k) {
        if (AreaOfKind(static_cast<NameKind>(k)) == area &&
            path.find(kKindPrefixes[static_cast<size_t>(k)]) != std::string::npos)
            return true;
    }
    return false;
}

FilesOpen::FilesOpen(MessageBoxes& boxes, FilesOpenHooks& hooks) : boxes_(boxes), hooks_(hooks) {}

void FilesOpen::Open() {
    for (size_t t = 0; t < pages_.size(); ++t) {
        pages_[t].Reset();
        found_[t].clear();
        foundFolder_[t].clear();
    }
    chosen_.clear();
    tab_ = 0;
}

void FilesOpen::SelectTab(int tab) {
    // An out-of-range tab is ignored and the current one kept.
    if (tab >= 0 && tab < static_cast<int>(pages_.size())) tab_ = tab;
}

int FilesOpen::ChooseFolder() {
    std::string chosen;
    if (!hooks_.ChooseFolder(lastFolder_[static_cast<size_t>(tab_)], chosen)) {
        boxes_.Show(kMsgFolderCancelled);
        return 0;
    }
    std::error_code ec;
    // An empty or non-directory answer leaves lastFolder_ unchanged; the error_code form keeps a
    // failing check from throwing.
    if (chosen.empty() || !fs::is_directory(chosen, ec)) {
        boxes_.Show(kMsgNoSuchFolder, MsgButtons::Ok, MsgIcon::Information);
        return 0;
    }
    lastFolder_[static_cast<size_t>(tab_)] = chosen;
    return ScanFolder(chosen);
}

int FilesOpen::ScanFolder(const std::string& folder) {
    const size_t t = static_cast<size_t>(tab_);
    SelectionPage& page = pages_[t];
    const RecordingKind kind = page.Info().kind;
    const std::string base = !folder.empty() && folder.back() == '/' ? folder : folder + "/";

    // One level, no recursion; the names are listed in order so the page does
    // not depend on how the file system happens to store them.
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened adds nothing and shows no message; a later stepping error
    // ends the listing with what was gathered.
    if (ec) return 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Only files are recordings: sub-folders (hidden or not) are left out.
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        if (QualifiesForTab(base + name, kind)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    const int before = page.Count();
    for (const auto& name : names) {
        // Set only when a name is added, so the field shows the last folder that yielded files.
        foundFolder_[t] = folder;
        // Padding to the page's count before each push keeps slot i matching item i.
        found_[t].resize(static_cast<size_t>(page.Count()));
        found_[t].push_back(base + name);
        page.AddItem(name, 0);
    }
    // Tests the whole page, so a scan that finds nothing stays silent when earlier items remain.
    if (page.Count() == 0) boxes_.Show(kMsgNoneOfKind[t]);
    return page.Count() - before;
}

int FilesOpen::AddFiles() {
    const size_t t = static_cast<size_t>(tab_);
    const SelectionPage& page = pages_[t];
    if (page.Empty()) {
        boxes_.Show(kMsgNothingToAdd);
        return 0;
    }
    chosen_.clear();
    for (const int i : page.Ticked())
        if (static_cast<size_t>(i) < found_[t].size()) chosen_.push_back(found_[t][size_t(i)]);
    if (chosen_.empty()) {
        boxes_.Show(kMsgNothingToAdd);
        return 0;
    }
    hooks_.FilesAdded(chosen_);
    boxes_.Show(kMsgFilesListed, MsgButtons::Ok, MsgIcon::Information);
    return static_cast<int>(chosen_.size());
}

}  // namespace qirano
