#pragma once
// Taking recordings off the camera: the logic under FileListUploadPopup and
// `qirano-cli camera download`. It fetches the three lists (renaming the
// names the camera lists twice), fills the selection pages, asks for the
// folder and about existing files, and runs the batch of transfers on a
// worker thread with a per-file and an overall bar and a stop between files.
// (The layering of dialog logic is described in firmwareupdate.h.)

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/messagebox.h"
#include "core/selectionpage.h"
#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"
#include "device/transfer.h"

namespace qirano {

inline constexpr const char* kMsgNoRecordings = "영상 파일이 존재하지 않습니다.";
inline constexpr const char* kMsgNothingTicked =
    "선택 된 파일이 없습니다.\n확인 후 다시 실행하여 주십시오.";
inline constexpr const char* kMsgChooseSaveFolder = "파일이 저장될 위치를 선택하여 주십시오.";
inline constexpr const char* kMsgFileExists = "동일한 파일이 존재합니다. 덮어쓰기를 하시겠습니까?";
inline constexpr const char* kMsgNothingToSend = "전송할 파일이 없습니다.";
inline constexpr const char* kMsgDownloadStopped = "파일 다운로드가 중단 되었습니다.";
inline constexpr const char* kMsgDownloadDone = "파일 전송을 완료하였습니다.";
inline constexpr const char* kMsgStopRequested =
    "현재 전송 중인 파일까지는 저장됩니다.\n'확인' 버튼을 누른 후 잠시만 기다리십시오.";
inline constexpr const char* kMsgCannotCloseWhileSending =
    "파일 전송 중에는 창을 닫을 수 없습니다.";
inline constexpr const char* kMsgChooseFormatArea =
    "빠른 포맷 명령이 적용 될 영역을 선택한 후 재 시도해 주십시오.";
inline constexpr const char* kMsgAskQuickFormat = "빠른 포맷을 하시겠습니까?";
inline constexpr const char* kMsgAskFormatAgain =
    "포맷 후에는 메모리의 데이터가 모두 삭제됩니다. 데이터 백업을 권장합니다. 지금 포맷을 "
    "하시겠습니까?";
inline constexpr const char* kMsgFormatCancelled = "포맷이 취소되었습니다.";
inline constexpr const char* kMsgBatchTooLarge =
    "한 번에 1500개까지 다운로드할 수 있습니다.\n선택을 줄여 다시 실행하여 주십시오.";

// The batch and the saved-file table hold this many files.
inline constexpr size_t kMaxBatch = 1500;

// The quick-format combo box, in order; selection i > 0 formats area i - 1.
inline constexpr std::array<const char*, 5> kFormatAreas{"*파일포맷영역*", "상시영역", "이벤트영역",
                                                         "수동영역", "모든 영역"};

// The four answers of FileOverwriteCheck, which no other way closes.
enum class OverwriteAnswer { Yes, YesToAll, No, NoToAll };
inline constexpr const char* kMsgAnswerRequired =
    "아래 메시지에 대한 응답을 하지 않으면 창을 닫을 수 없습니다.";

// The camera list with the names it gives twice made unique: for i from the
// last entry to the first, every other entry j (from the last) with another
// identifier but the same name renames i to the first 19 characters of the
// name, "-", a running count and ".mp4" (63 characters at most).
void RewriteDuplicateNames(std::vector<FileListEntry>& entries);

// The bars and the file-name line as the dialog shows them.
struct DownloadView {
    int fileMax = 0, filePos = 0;
    std::string fileLabel;
    int overallMax = 0, overallPos = 0;
    std::string overallLabel;
    std::string fileNameLine;
    uint64_t version = 0;  // grows with every change
};

// The view, written by the worker (through the transfer's progress) and the
// window thread, read by the window's refresh timer.
class DownloadProgress : public TransferProgress {
  public:
    void FileRange(int max) override;
    void FileProgress(int position, const std::string& label) override;
    void OverallRange(int max) override;
    void OverallProgress(int position, const std::string& label) override;
    void FileNameLine(const std::string& text) override;
    // Both bars to 0, labels and file-name line empty.
    void Reset();
    DownloadView Snapshot() const;

  private:
    mutable std::mutex mu_;
    DownloadView view_;
};

// One file of a batch, fixed when the batch is planned.
struct BatchEntry {
    uint32_t fileId = 0;
    int position = 0;  // in its page's list
    uint32_t size = 0;
    std::string listName;
    std::string recordingPath;
    std::string sidePath;
};

// What became of one file of the last batch.
struct BatchOutcome {
    int result = 0;  // of TransferRecording
    TransferFailure failure = TransferFailure::None;
};

// What the download needs from its surroundings. Every hook has a default
// that does nothing (or declines).
class DownloadHooks {
  public:
    virtual ~DownloadHooks() = default;
    // The folder browser, opening at `start`; false when cancelled.
    virtual bool ChooseFolder(const std::string& /*start*/, std::string& /*chosen*/) {
        return false;
    }
    // FileOverwriteCheck with its question text.
    virtual OverwriteAnswer AskOverwrite(const std::string& /*text*/) {
        return OverwriteAnswer::No;
    }
    // UM_FILES_ADDED (n, 1) with the saved-file table's first n slots.
    virtual void FilesAdded(const std::vector<std::string>& /*paths*/) {}
    // Writes the save folder to "DirPath".
    virtual void StoreFolder(const std::string& /*folder*/) {}
    // Runs f on the window thread; called by the worker once, at its end.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the window's override moves it.
    virtual void PostToWindow(std::function<void()> f) { f(); }
    // The batch started or ended: the controls of a running batch.
    virtual void BatchRunning(bool /*running*/) {}
    // An exchange sequence on the window thread begins (true) or ends.
    virtual void Busy(bool /*busy*/) {}
    // File k of the batch is done (on the worker).
    virtual void FileDone(int /*k*/, const BatchEntry& /*entry*/, const BatchOutcome& /*outcome*/) {
    }
};

class FileListUpload {
  public:
    FileListUpload(DeviceLink& link, MessageBoxes& boxes, DownloadHooks& hooks);
    ~FileListUpload();
    FileListUpload(const FileListUpload&) = delete;
    FileListUpload& operator=(const FileListUpload&) = delete;

    // Opening with the folder read from "DirPath": 0 opens the dialog, -1
    // (no camera, or the recording kept going) does not. Pages start empty.
    int Open(const std::string& storedFolder);

    // Tabs: 0 continuous, 1 event, 2 manual.
    void SelectTab(int tab);
    int Tab() const { return tab_; }
    SelectionPage& Page(int tab) { return pages_[static_cast<size_t>(tab)]; }
    const std::vector<FileListEntry>& Entries(int tab) const {
        return entries_[static_cast<size_t>(tab)];
    }

    // "파일목록 가져오기" on the current tab: 0 when the list was filled.
    int FetchList();
    // "파일목록 모두삭제" on the current tab.
    void ClearList();

    // The save folder as a chooser would set it (the command line).
    void SetSaveFolder(const std::string& folder) { saveFolder_ = folderField_ = folder; }
    // "선택파일 다운로드": asks for the folder and about existing files, then
    // starts the batch on its worker. 0 when a batch started.
    int StartDownload();
    // The steps after the folder is known (the command line starts here):
    // the overwrite scan over the ticked items of the current page. Leaves
    // the batch planned; an empty result shows why.
    std::vector<BatchEntry> PlanBatch(const std::vector<int>& positions);
    // Starts the worker over `batch`. 0 when it started.
    int StartBatch(std::vector<BatchEntry> batch);
    // The worker's loop, on the calling thread: the number of files handled.
    int RunBatch();
    // The batch's end on the window thread.
    void FinishBatch(int handled);
    // Waits for the worker to end (tests, closing).
    void WaitBatch();

    // "다운로드 중단": asks the worker to stop after the current file.
    void RequestStop();
    // The same without a word, for a window that goes away.
    void Abandon() { stop_.store(true, std::memory_order_release); }
    // The worker has made its last call (the batch's end is posted).
    bool WorkerEnded() const { return workerEnded_.load(std::memory_order_acquire); }
    // Closing (window close, Esc, "확  인"): false while a batch runs.
    bool RequestClose();

    // "포맷 시작" with the combo box's selection (0 .. 4): 0 when formatted.
    int QuickFormatSelection(int selection);

    // State the dialog shows.
    bool BatchRunning() const { return running_.load(std::memory_order_acquire); }
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    bool FetchEnabled() const;
    const std::string& SaveFolder() const { return saveFolder_; }
    // The folder field: empty until a folder is chosen in this opening.
    const std::string& FolderField() const { return folderField_; }
    DownloadProgress& Progress() { return progress_; }
    int32_t RtcState() const { return haveSettings_ ? settings_.rtcState : 0; }
    bool HaveSettings() const { return haveSettings_; }

    // The last batch: its files, the saved-file table and each file's result.
    const std::vector<BatchEntry>& Batch() const { return batch_; }
    const std::vector<std::string>& Saved() const { return saved_; }
    const std::vector<BatchOutcome>& Outcomes() const { return outcomes_; }
    int Handled() const { return handled_; }

  private:
    int ReadSettingsRecord();
    void ClearPage(int tab);

    DeviceLink& link_;
    MessageBoxes& boxes_;
    DownloadHooks& hooks_;
    std::array<SelectionPage, 3> pages_{SelectionPage(kSelectionPages[0]),
                                        SelectionPage(kSelectionPages[1]),
                                        SelectionPage(kSelectionPages[2])};
    std::array<std::vector<FileListEntry>, 3> entries_;
    int tab_ = 0;
    SettingsRecord settings_{};
    bool haveSettings_ = false;
    std::string saveFolder_;
    std::string folderField_;
    DownloadProgress progress_;

    std::vector<BatchEntry> batch_;
    std::vector<std::string> saved_;
    std::vector<BatchOutcome> outcomes_;
    RecordingKind batchKind_ = RecordingKind::Continuous;
    int handled_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> workerEnded_{true};
    std::thread worker_;
};

}  // namespace qirano
