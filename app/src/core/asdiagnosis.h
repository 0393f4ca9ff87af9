#pragma once
// The service self-diagnosis: the logic under AsPopup ("A/S-자가진단"). It
// reads the camera's settings record, memory information and clock, makes a
// 3-second test recording on the camera and downloads it with error
// correction into the diagnosis log, then writes the report and the log into
// a folder the user chooses. (The layering of dialog logic is described in
// firmwareupdate.h.)
//
// Working files (the side data, the recording, the log being written) live in
// a private folder made for one check under `workBase` and removed when the
// check fails, when the report is saved, when the dialog closes and when this
// object goes, so no file of the user is replaced and two viewers never share
// one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/messagebox.h"
#include "core/asreport.h"
#include "core/devicelog.h"
#include "device/devicelink.h"
#include "device/transfer.h"

namespace qirano {

inline constexpr const char* kAsPendingText = " H/W 점검 후 자동 입력됩니다.";
inline constexpr const char* kAsNoInfoText = " 해당 정보가 없습니다.";
inline constexpr const char* kAsCaptionStart = "점검 시작";
inline constexpr const char* kAsCaptionChecking = "점검 중";
inline constexpr const char* kAsCaptionDone = "점검 완료";
inline constexpr const char* kAsStatusCheckStart =
    "\n블랙박스 H/W 상태 및 환경설정 값 점검을 시작합니다.";
inline constexpr const char* kAsStatusCheckDone =
    "\n블랙박스 H/W 상태 및 환경설정 값 점검을 완료했습니다.";
inline constexpr const char* kAsStatusRecordStart =
    "\n실시간 테스트 영상 녹화를 시작합니다(3초 녹화).";
inline constexpr const char* kAsStatusRecording = "\n실시간 테스트 영상 녹화 중 입니다.";
inline constexpr const char* kAsStatusRecordDone =
    "실시간 테스트 영상 녹화를 완료했습니다.\n아래 '파일 저장' 버튼을 수행하십시오.\n자가 진단 "
    "결과가 파일로 저장됩니다.";
inline constexpr const char* kMsgNoRecordingFiles = "영상 파일이 존재하지 않습니다.";
inline constexpr const char* kMsgAsSaved =
    "파일 저장을 완료했습니다.\n\n[ 저장 파일 ]\n - DebugReport.txt\n - DebugTLog.dat";
inline constexpr const char* kMsgAsCloseRefused = "'파일 저장' 수행 후 창 닫기가 가능합니다.\n";
inline constexpr char kAsReportFile[] = "DebugReport.txt";
inline constexpr char kAsSideFile[] = "ecc.dat";
inline constexpr char kAsRecordingFile[] = "mp4.dat";

inline constexpr int kAsStepMs = 10;      // one step of the check's bar
inline constexpr int kAsSteps = 30;       // the bar's range
inline constexpr int kAsPauseMs = 1000;   // after the check, before the recording
inline constexpr int kAsTickMs = 1000;    // the test recording's timer
inline constexpr int kAsTestSeconds = 3;  // how long the camera records
inline constexpr int kAsRecordingRange = 300;

// What the dialog shows, by control.
struct AsView {
    std::string productName = kAsPendingText;    // 1506
    std::string barcode = kAsPendingText;        // 1507
    std::string status;                          // 1508
    std::string startCaption = kAsCaptionStart;  // 1298
    bool startEnabled = true;                    // 1298
    bool saveEnabled = false;                    // 1 "파일 저장"
    bool closeEnabled = true;                    // 2 "닫기"
};

class AsDiagnosis {
  public:
    AsDiagnosis(DeviceLink& link, MessageBoxes& boxes, Clock& clock, std::string workBase);
    ~AsDiagnosis();
    AsDiagnosis(const AsDiagnosis&) = delete;
    AsDiagnosis& operator=(const AsDiagnosis&) = delete;

    // Runs a blocking camera wait (the download); the default calls it in place.
    using BlockingCall = std::function<void(const std::function<void()>&)>;
    void SetBlockingCall(BlockingCall b) { blocking_ = std::move(b); }
    // Called after the view changed, on the thread that drives the dialog.
    void SetChanged(std::function<void()> f) { changed_ = std::move(f); }
    // Called when the bar moved; during the download on the download's thread.
    void SetProgressChanged(std::function<void()> f) { progressChanged_ = std::move(f); }
    // Asks for the output folder: false when the user cancelled.
    void SetFolderChooser(std::function<bool(std::string& folder)> f) {
        chooseFolder_ = std::move(f);
    }
    // The local time of the report; the machine's own unless replaced.
    void SetLocalTime(std::function<CameraClock()> f) { localTime_ = std::move(f); }

    // Typed by the user (1240, 1322).
    std::string userName;
    std::string symptoms;

    enum class Stage {
        Idle,         // before a check, or after one that failed
        Checking,     // the record, memory and clock; the bar's steps and the pause
        Recording,    // the camera records, the one-second timer runs
        Downloading,  // the test recording comes
        Downloaded,   // the report must be saved
        Saved,
    };

    // "점검시작": 0 when the check is under way (it goes on with the clock's
    // timers), -1 when it ended (the messages were shown).
    int StartCheck();

    enum class Outcome { StayOpen, Close };
    // "파일 저장".
    Outcome Save();
    // "닫기".
    Outcome CloseButton();
    // The window's close box.
    Outcome CloseBox();

    Stage stage() const { return stage_; }
    bool checkDone() const { return stage_ == Stage::Downloaded; }
    // A check is under way: nothing else may start and the window stays.
    bool Running() const {
        return stage_ == Stage::Checking || stage_ == Stage::Recording ||
               stage_ == Stage::Downloading;
    }
    const AsView& View() const { return view_; }
    int ProgressMax() const { return barMax_.load(std::memory_order_relaxed); }
    int ProgressPosition() const { return barPos_.load(std::memory_order_relaxed); }

    // Kept from the check.
    std::optional<std::vector<std::uint8_t>> settingsPayload;  // a 0x21 answer
    std::vector<std::uint8_t> memoryInfo;                      // read, not used
    std::string clockText;                                     // a 0x23 answer
    TransferResult transfer;                                   // the test recording's
    FileListEntry testEntry;                                   // the list entry downloaded
    // The report as last saved (plain line feeds).
    std::string report;
    // The private folder of the check in progress, empty when there is none.
    std::string WorkFolder() const { return work_.path(); }

    // The report of the values gathered so far, as Save writes it.
    std::string BuildReport(const std::string& timestamp) const;

  private:
    class Folder {
      public:
        ~Folder() { Remove(); }
        bool Create(const std::string& base);
        void Remove();
        const std::string& path() const { return path_; }

      private:
        std::string path_;
    };
    class Tap;
    class Progress;

    void Changed() {
        if (changed_) changed_();
    }
    void SetBar(int max, int position);
    int ReadCameraState();
    void StepTick();
    void StartTestRecording();
    void RecordingTick();
    void FinishTestRecording();
    bool Download();
    // Back to idle with both buttons enabled; the working files go.
    void EndCheck();
    void Cleanup();
    void Block(const std::function<void()>& f) { blocking_ ? blocking_(f) : f(); }

    DeviceLink& link_;
    MessageBoxes& boxes_;
    Clock& clock_;
    std::string workBase_;
    BlockingCall blocking_;
    std::function<void()> changed_;
    std::function<void()> progressChanged_;
    std::function<bool(std::string&)> chooseFolder_;
    std::function<CameraClock()> localTime_;

    AsView view_;
    Stage stage_ = Stage::Idle;
    std::atomic<int> barMax_{100};
    std::atomic<int> barPos_{0};
    int steps_ = 0;
    int seconds_ = 0;
    std::unique_ptr<RepeatingTimer> stepTimer_, pauseTimer_, recordTimer_;
    Folder work_;
    std::unique_ptr<DiagnosisLog> log_;
};

}  // namespace qirano
