/*
 * Runs the recording-download dialog behind its window: three tabs, each with a SelectionPage and
 * the list entries the camera gave for it. Open connects and resets everything. FetchList reads
 * the settings record and the file list, makes names unique and fills the current page.
 * StartDownload asks for a folder, PlanBatch turns the ticked items into paths after overwrite
 * questions, and StartBatch runs RunBatch on a worker thread that holds the link and transfers
 * each file, then posts FinishBatch back to the window. DownloadProgress is the mutex-guarded
 * state that the worker writes and the window reads through Snapshot. The running_ and stop_
 * atomics are shared between the threads, and the actions that check BatchRunning refuse while a
 * batch runs.
 */
#include "core/filelistupload.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace qirano {

namespace {

// A name (a file, a folder, a dangling link) is there.
bool PathTaken(const std::string& path) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(path, ec);
    // symlink_status is used so a dangling link counts as taken; an error while reading the status
    // counts as free.
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Percent(int part, int whole) {
    char text[16];
    // The 64-bit product avoids overflow, and the division truncates: 2 of 3 gives "66%". A whole
    // of 0 gives "0%".
    std::snprintf(text, sizeof text, "%d%%", whole > 0 ? int(int64_t(part) * 100 / whole) : 0);
    return text;
}

// Tells the dialog that exchanges run, for as long as it lives.
class BusyScope {
  public:
    // Busy(true) is sent on construction and Busy(false) on destruction, so every return path of
    // its user clears it.
    explicit BusyScope(DownloadHooks& hooks) : hooks_(hooks) { hooks_.Busy(true); }
    ~BusyScope() { hooks_.Busy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    DownloadHooks& hooks_;
};

}  // namespace

// First pass: each entry is renamed once for every other recording that still shares its current
// name. Two entries "X" become "X" and "X-1.mp4". Names are cut to 19 characters before the
// suffix. Entries with the same fileId never count as duplicates.
void RewriteDuplicateNames(std::vector<FileListEntry>& entries) {
    const int n = static_cast<int>(entries.size());
    const auto at = [&entries](int i) -> FileListEntry& { return entries[static_cast<size_t>(i)]; };
    const auto renamed = [](const std::string& name, int a) {
        char text[64];
        std::snprintf(text, sizeof text, "%.19s-%d.mp4", name.c_str(), a);
        return std::string(text);
    };
    std::vector<std::string> original;
    original.reserve(entries.size());
    for (const auto& e : entries)
        original.push_back(e.name);

    for (int i = n - 1; i >= 0; --i) {
        int a = 0;
        for (int j = n - 1; j >= 0; --j) {
            if (at(j).fileId == at(i).fileId || at(j).name != at(i).name) continue;
            ++a;
            at(i).name = renamed(at(j).name, a);
        }
    }
    // Three or more entries of one name come out of that with two equal new
    // names, and one download would replace the other: count on until every
    // recording's name is its own.
    const auto clash = [&](int i) {
        for (int j = 0; j < n; ++j)
            if (j != i && at(j).fileId != at(i).fileId && at(j).name == at(i).name) return true;
        return false;
    };
    for (int i = n - 1; i >= 0; --i) {
        // Renaming starts again from the original name with 2, 3 and so on. With three entries
        // "X", the last one goes from "X-1.mp4" to "X-2.mp4". It gives up after n tries.
        for (int a = 2; clash(i) && a <= n + 1; ++a)
            at(i).name = renamed(original[static_cast<size_t>(i)], a);
    }
}

// --- progress -------------------------------------------------------------

void DownloadProgress::FileRange(int max) {
    std::lock_guard lock(mu_);
    view_.fileMax = max;
    // Every setter bumps version so a reader of Snapshot can tell that something changed.
    ++view_.version;
}

void DownloadProgress::FileProgress(int position, const std::string& label) {
    std::lock_guard lock(mu_);
    view_.filePos = position;
    view_.fileLabel = label;
    ++view_.version;
}

void DownloadProgress::OverallRange(int max) {
    std::lock_guard lock(mu_);
    view_.overallMax = max;
    ++view_.version;
}

void DownloadProgress::OverallProgress(int position, const std::string& label) {
    std::lock_guard lock(mu_);
    view_.overallPos = position;
    // An empty label keeps the overall label shown before.
    if (!label.empty()) view_.overallLabel = label;
    ++view_.version;
}

void DownloadProgress::FileNameLine(const std::string& text) {
    std::lock_guard lock(mu_);
    view_.fileNameLine = text;
    ++view_.version;
}

void DownloadProgress::Reset() {
    std::lock_guard lock(mu_);
    // The version is taken before the view is cleared so it still goes up, and the two ranges
    // survive the reset.
    const uint64_t version = view_.version + 1;
    const int fileMax = view_.fileMax, overallMax = view_.overallMax;
    view_ = DownloadView{};
    view_.fileMax = fileMax;
    view_.overallMax = overallMax;
    view_.version = version;
}

DownloadView DownloadProgress::Snapshot() const {
    std::lock_guard lock(mu_);
    return view_;
}

// --- the dialog's logic -----------------------------------------------------

FileListUpload::FileListUpload(DeviceLink& link, MessageBoxes& boxes, DownloadHooks& hooks)
    : link_(link), boxes_(boxes), hooks_(hooks) {}

FileListUpload::~FileListUpload() {
    // WaitBatch does not join when called from the worker thread itself.
    Abandon();
    WaitBatch();
}

int FileListUpload::Open(const std::string& storedFolder) {
    // The folder is kept even when the connection then fails.
    saveFolder_ = storedFolder;
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return -1;
    }
    if (RecordingGuard(link_, boxes_, kDownloadGuard) != 0) return -1;
    // The pages are made anew at every opening; so are the lists behind them.
    for (int t = 0; t < 3; ++t) {
        pages_[static_cast<size_t>(t)].Reset();
        entries_[static_cast<size_t>(t)].clear();
    }
    tab_ = 0;
    folderField_.clear();
    progress_.Reset();
    return 0;
}

void FileListUpload::SelectTab(int tab) {
    if (tab < 0 || tab > 2 || BatchRunning()) return;
    tab_ = tab;
    progress_.Reset();
}

bool FileListUpload::FetchEnabled() const {
    // Fetching is only offered while the current tab's page is empty.
    return !BatchRunning() && pages_[static_cast<size_t>(tab_)].Empty();
}

int FileListUpload::ReadSettingsRecord() {
    ReplyHeader header{};
    std::vector<uint8_t> payload;
    // Any failed exchange closes the device and returns -1.
    if (link_.SendCommand(CMD_READ_SETTINGS, 0, 0) != 0 ||
        link_.ReadReply(header, kReadTimeoutMs) != 0 ||
        link_.ReadPayload(header, payload, kMaxSettingsPayload, boxes_) != 0) {
        link_.CloseDevice();
        return -1;
    }
    // Only a whole record of the right reply replaces the one kept; its RTC
    // word decides how files are named.
    SettingsRecord record{};
    // A reply with another code, or a payload that is not a whole record, leaves settings_
    // unchanged but still returns 0.
    if (header.code == CMD_READ_SETTINGS &&
        SettingsRecord::FromBytes(payload.data(), payload.size(), record)) {
        settings_ = record;
        haveSettings_ = true;
    }
    return 0;
}

int FileListUpload::FetchList() {
    if (BatchRunning()) return -1;
    BusyScope busy(hooks_);
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return -1;
    }
    if (ReadSettingsRecord() != 0) return -1;
    SelectionPage& page = pages_[static_cast<size_t>(tab_)];
    std::vector<FileListEntry> list;
    if (ReadFileList(link_, boxes_, page.Info().kind, list) != 0) return -1;
    // An empty list shows a message and returns -1, leaving the page and the stored entries as
    // they were.
    if (list.empty()) {
        boxes_.Show(kMsgNoRecordings, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }
    RewriteDuplicateNames(list);
    entries_[static_cast<size_t>(tab_)] = std::move(list);
    const auto& entries = entries_[static_cast<size_t>(tab_)];
    const int n = static_cast<int>(entries.size());
    progress_.FileRange(n);
    // The camera's last entry is shown first.
    for (int i = n - 1, added = 1; i >= 0; --i, ++added) {
        const FileListEntry& e = entries[static_cast<size_t>(i)];
        // The page item keeps the fileId as its data, which PlanBatch uses to find the entry
        // again.
        page.AddItem(e.name, e.fileId);
        progress_.FileProgress(added, Percent(added, n));
    }
    page.SetRefreshAfterFill();
    return 0;
}

void FileListUpload::ClearPage(int tab) {
    // Only the page is cleared; entries_ keeps the list.
    SelectionPage& page = pages_[static_cast<size_t>(tab)];
    page.SetRefreshAfterClear();
    page.Clear();
    page.SetSelectAllBox(false);
}

void FileListUpload::ClearList() {
    if (BatchRunning()) return;
    ClearPage(tab_);
    progress_.Reset();
}

int FileListUpload::StartDownload() {
    if (BatchRunning()) return -1;
    const std::vector<int> ticked = pages_[static_cast<size_t>(tab_)].Ticked();
    if (ticked.empty()) {
        boxes_.Show(kMsgNothingTicked);
        return -1;
    }
    std::string chosen;
    if (!hooks_.ChooseFolder(saveFolder_, chosen)) {
        boxes_.Show(kMsgFolderCancelled);
        return -1;
    }
    // The chosen folder is stored before planning, so it is remembered even when nothing is sent.
    saveFolder_ = chosen;
    folderField_ = chosen;
    progress_.Reset();
    std::vector<BatchEntry> batch = PlanBatch(ticked);
    if (batch.empty()) return -1;
    return StartBatch(std::move(batch));
}

std::vector<BatchEntry> FileListUpload::PlanBatch(const std::vector<int>& positions) {
    std::vector<BatchEntry> batch;
    if (positions.size() > kMaxBatch) {
        boxes_.Show(kMsgBatchTooLarge);
        return batch;
    }
    const SelectionPage& page = pages_[static_cast<size_t>(tab_)];
    const auto& entries = entries_[static_cast<size_t>(tab_)];
    std::optional<OverwriteAnswer> last;
    bool yesToAll = false, noToAll = false;
    for (const int pos : positions) {
        // Positions outside the page are skipped without a message.
        if (pos < 0 || pos >= page.Count()) continue;
        const PageItem& item = page.Item(pos);
        BatchEntry b;
        b.fileId = item.data;
        b.position = pos;
        b.listName = item.text;
        // The size comes from the first entry with the same fileId; it stays at its default when
        // there is none.
        for (const auto& e : entries) {
            if (e.fileId == item.data) {
                b.size = e.size;
                break;
            }
        }
        // The path tested is the path written, whatever the camera's clock.
        if (!RecordingPaths(saveFolder_, page.Info().kind, item.text, RtcState(), b.recordingPath,
                            b.sidePath))
            continue;
        // "Yes to all" skips the existence test, "No to all" skips existing paths without asking,
        // and a free path is always taken.
        if (yesToAll || !PathTaken(b.recordingPath)) {
            batch.push_back(std::move(b));
            continue;
        }
        if (noToAll) continue;
        const OverwriteAnswer a =
            hooks_.AskOverwrite("'" + BaseName(b.recordingPath) + "'\n" + kMsgFileExists);
        last = a;
        switch (a) {
            case OverwriteAnswer::YesToAll:
                yesToAll = true;
                [[fallthrough]];
            case OverwriteAnswer::Yes:
                batch.push_back(std::move(b));
                break;
            case OverwriteAnswer::NoToAll:
                noToAll = true;
                break;
            case OverwriteAnswer::No:
                break;
        }
    }
    // The message depends on the last answer given: No or No to all gives "nothing to send";
    // otherwise, for instance when only bad positions or paths were skipped, "nothing ticked".
    if (batch.empty()) {
        const bool declined =
            last && (*last == OverwriteAnswer::No || *last == OverwriteAnswer::NoToAll);
        boxes_.Show(declined ? kMsgNothingToSend : kMsgNothingTicked);
    }
    return batch;
}

int FileListUpload::StartBatch(std::vector<BatchEntry> batch) {
    if (BatchRunning() || batch.empty()) return -1;
    if (batch.size() > kMaxBatch) {
        boxes_.Show(kMsgBatchTooLarge);
        return -1;
    }
    // The previous worker has at most its last store left to run, so this join is short.
    WaitBatch();  // the thread of the batch before, already ended
    batch_ = std::move(batch);
    saved_.assign(batch_.size(), std::string());
    outcomes_.assign(batch_.size(), BatchOutcome{});
    batchKind_ = pages_[static_cast<size_t>(tab_)].Info().kind;
    handled_ = 0;
    // The flags are set before the thread starts, so the first BatchRunning check after this call
    // already sees a batch.
    stop_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    workerEnded_.store(false, std::memory_order_release);
    hooks_.BatchRunning(true);
    // The worker runs the batch, posts FinishBatch to the window's thread, and only then marks
    // itself ended.
    worker_ = std::thread([this] {
        const int handled = RunBatch();
        hooks_.PostToWindow([this, handled] { FinishBatch(handled); });
        workerEnded_.store(true, std::memory_order_release);
    });
    return 0;
}

int FileListUpload::RunBatch() {
    // The worker is the only user of the link for the whole batch.
    DeviceLink::Exclusive hold(link_);
    const int n = static_cast<int>(batch_.size());
    for (int k = 0; k < n; ++k) {
        const BatchEntry& b = batch_[static_cast<size_t>(k)];
        TransferRequest request;
        request.kind = batchKind_;
        request.fileId = b.fileId;
        request.size = b.size;
        request.listName = b.listName;
        request.recordingPath = b.recordingPath;
        request.sidePath = b.sidePath;
        request.batchPosition = k;
        request.batchSize = n;
        TransferResult result;
        // Each file is tried whatever happened to the ones before it. Its saved path and outcome
        // go to slot k, and FileDone is called on the worker thread.
        const int rc = TransferRecording(link_, boxes_, &progress_, request, result);
        saved_[static_cast<size_t>(k)] = result.savedPath;
        outcomes_[static_cast<size_t>(k)] = {rc, result.failure};
        hooks_.FileDone(k, b, outcomes_[static_cast<size_t>(k)]);
        // A stop is honoured between files only.
        if (stop_.exchange(false, std::memory_order_acq_rel)) {
            boxes_.Show(kMsgDownloadStopped, MsgButtons::Ok, MsgIcon::Information);
            return k + 1;
        }
    }
    return n;
}

void FileListUpload::FinishBatch(int handled) {
    // Runs on the window's thread. The done message shows after a stop too, and the saved path of
    // every handled file is passed on, whatever its outcome.
    handled_ = handled;
    boxes_.Show(kMsgDownloadDone, MsgButtons::Ok, MsgIcon::Information);
    if (handled > 0)
        hooks_.FilesAdded(std::vector<std::string>(saved_.begin(), saved_.begin() + handled));
    if (!saveFolder_.empty()) hooks_.StoreFolder(saveFolder_);
    // running_ is cleared only here, after the messages and hooks, so the guarded actions stay
    // blocked until the window has handled the end.
    running_.store(false, std::memory_order_release);
    hooks_.BatchRunning(false);
}

void FileListUpload::WaitBatch() {
    // Joining from the worker's own thread would throw, so that case is skipped.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void FileListUpload::RequestStop() {
    if (!BatchRunning()) return;
    boxes_.Show(kMsgStopRequested, MsgButtons::Ok, MsgIcon::Information);
    // The flag is read only after the file in progress has finished.
    stop_.store(true, std::memory_order_release);
}

bool FileListUpload::RequestClose() {
    if (BatchRunning()) {
        boxes_.Show(kMsgCannotCloseWhileSending);
        return false;
    }
    // The folder is stored only when closing is allowed.
    if (!saveFolder_.empty()) hooks_.StoreFolder(saveFolder_);
    return true;
}

int FileListUpload::QuickFormatSelection(int selection) {
    if (BatchRunning()) return -1;
    // Selection 0 is refused; selection 1 asks the camera to format area 0.
    if (selection <= 0 || selection >= static_cast<int>(kFormatAreas.size())) {
        boxes_.Show(kMsgChooseFormatArea);
        return -1;
    }
    // Two confirmations are needed; a No to either shows the cancel message.
    if (boxes_.Show(kMsgAskQuickFormat, MsgButtons::YesNo, MsgIcon::Question) != MsgAnswer::Yes ||
        boxes_.Show(kMsgAskFormatAgain, MsgButtons::YesNo, MsgIcon::Question) != MsgAnswer::Yes) {
        boxes_.Show(kMsgFormatCancelled, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }
    BusyScope busy(hooks_);
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return -1;
    }
    const int rc = QuickFormat(link_, static_cast<uint32_t>(selection - 1));
    if (rc < 0) return -1;  // the exchange failed: the link is released, nothing shown
    // A positive result means the exchange worked but the format did not.
    if (rc > 0) {
        boxes_.Show(kMsgFormatFailed);
        return -1;
    }
    // Every tab's page and list is emptied, not only the current one.
    for (int t = 0; t < 3; ++t) {
        ClearPage(t);
        entries_[static_cast<size_t>(t)].clear();
    }
    progress_.Reset();
    boxes_.Show(kMsgFormatDone);
    return 0;
}

}  // namespace qirano
