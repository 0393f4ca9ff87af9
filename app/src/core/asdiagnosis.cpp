/*
 * Runs the self-diagnosis as a sequence of stages driven by clock timers. StartCheck reads the
 * settings record, the memory information and the clock. A step timer then walks the bar, a pause
 * timer starts the test recording, and a one-second timer stops it after kAsTestSeconds. Download
 * then pulls the camera's last continuous recording into a private folder, while a Tap copies its
 * corrected bytes into the DiagnosisLog. Save writes the report and publishes the log; EndCheck
 * and Cleanup discard the log and the folder. Stage decides which save and close requests succeed,
 * and the bar's values are atomic because Progress can set them from the download's thread.
 */
#include "core/asdiagnosis.h"

#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/filehandle.h"
#include "core/gsensexport.h"
#include "core/sensorconfig.h"
#include "device/devicecommand.h"
#include "device/settingsrecord.h"

namespace qirano {

namespace fs = std::filesystem;

namespace {

// Longest answers taken from the camera; it sends far less.
constexpr std::uint32_t kMaxPayload = kMaxSettingsPayload;

// Joins the folder and the name with the platform's path separator.
std::string Join(const std::string& folder, const char* name) {
    return (fs::path(folder) / name).string();
}

}  // namespace

// ---- the private working folder ------------------------------------------------

bool AsDiagnosis::Folder::Create(const std::string& base) {
    // Removes any earlier folder first, so a second Create leaves nothing behind and path_ is
    // empty if mkdtemp fails.
    Remove();
    std::string pattern = Join(base, "qirano-as-XXXXXX");
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the directory;
    // the writable std::string buffer receives that name.
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    return true;
}

void AsDiagnosis::Folder::Remove() {
    if (path_.empty()) return;
    // Removal errors are ignored; the path is forgotten either way.
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
}

// ---- what the transfer hands over ----------------------------------------------

// Every corrected byte of the test recording also goes into the log.
class AsDiagnosis::Tap : public TransferTap {
  public:
    explicit Tap(DiagnosisLog& log) : log_(log) {}
    void Begin(uint32_t total) override { log_.BeginRecordingRecord(total); }
    void Bytes(const uint8_t* data, size_t n) override { log_.AppendRecordingBytes(data, n); }

  private:
    DiagnosisLog& log_;
};

// The one bar of the dialog moves as a download's per-file bar.
class AsDiagnosis::Progress : public TransferProgress {
  public:
    explicit Progress(AsDiagnosis& d) : d_(d) {}
    // A new file's range restarts the position at 0, while each progress report keeps the current
    // maximum.
    void FileRange(int max) override { d_.SetBar(max, 0); }
    void FileProgress(int position, const std::string&) override {
        d_.SetBar(d_.ProgressMax(), position);
    }

  private:
    AsDiagnosis& d_;
};

// ---- the dialog ------------------------------------------------------------------

AsDiagnosis::AsDiagnosis(DeviceLink& link, MessageBoxes& boxes, Clock& clock, std::string workBase)
    : link_(link), boxes_(boxes), clock_(clock), workBase_(std::move(workBase)) {}

// The timers are reset first, while log_ and work_ still exist. By default, log_ and work_ would
// be destroyed first, because they are declared after the timers.
AsDiagnosis::~AsDiagnosis() {
    stepTimer_.reset();
    pauseTimer_.reset();
    recordTimer_.reset();
    log_.reset();
}

void AsDiagnosis::SetBar(int max, int position) {
    // Relaxed order is enough because only the two values are read, and they are read through the
    // callback.
    barMax_.store(max, std::memory_order_relaxed);
    barPos_.store(position, std::memory_order_relaxed);
    if (progressChanged_) progressChanged_();
}

int AsDiagnosis::StartCheck() {
    // A check cannot start again while one is under way or finished; only Idle may start.
    if (stage_ != Stage::Idle) return -1;
    stage_ = Stage::Checking;
    // Clears the previous check's results so a failed rerun cannot leave old data in the report.
    settingsPayload.reset();
    memoryInfo.clear();
    clockText.clear();
    transfer = TransferResult{};
    testEntry = FileListEntry{};
    view_.startEnabled = false;
    view_.closeEnabled = false;
    Changed();

    // Every failure path goes through EndCheck, which stops the timers and enables start and close
    // again.
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        EndCheck();
        return -1;
    }
    if (RecordingGuard(link_, boxes_, kDiagnosisGuard) != 0) {
        EndCheck();
        return -1;
    }
    view_.startCaption = kAsCaptionChecking;
    view_.status = kAsStatusCheckStart;
    Changed();
    if (ReadCameraState() != 0) {
        EndCheck();
        return -1;
    }

    // The bar walks its range while the user reads what was found.
    steps_ = 0;
    // At 10 ms a step, the bar goes from 0 to 29 of 30 in 29 ticks, and the 30th tick ends the
    // walk, about 300 ms in.
    SetBar(kAsSteps, 0);
    stepTimer_ = clock_.Every(kAsStepMs, [this] { StepTick(); });
    return 0;
}

int AsDiagnosis::ReadCameraState() {
    // The three requests go in this order; a failed send or read on any of them closes the device
    // and ends the check.
    for (const uint32_t code : {CMD_READ_SETTINGS, CMD_GET_MEMORY_INFO, CMD_GET_CLOCK}) {
        if (link_.SendCommand(code, 0, 0) != 0) {
            link_.CloseDevice();
            boxes_.Show(kMsgClockReadFailed);
            return -1;
        }
        ReplyHeader header{};
        std::vector<std::uint8_t> payload;
        if (link_.ReadReply(header, kReadTimeoutMs) != 0 ||
            link_.ReadPayload(header, payload,
                              code == CMD_GET_CLOCK ? kMaxClockPayload : kMaxPayload, boxes_,
                              kReadTimeoutMs) != 0) {
            link_.CloseDevice();
            boxes_.Show(kMsgClockApplyFailed);
            return -1;
        }
        if (header.code == CMD_READ_SETTINGS) {
            settingsPayload = payload;
            // The texts are read only from a payload that holds every field
            // the report reads; a shorter one is no information.
            const auto record = ReportRecordFromPayload(payload.data(), payload.size());
            const std::string name = record ? record->ProductNameText() : std::string();
            const std::string barcode = record ? record->BarcodeText() : std::string();
            // Found texts get a line feed, which BoxText strips for display and the report line
            // keeps; an empty text becomes kAsNoInfoText.
            view_.productName = name.empty() ? kAsNoInfoText : name + "\n";
            view_.barcode = barcode.empty() ? kAsNoInfoText : barcode + "\n";
            Changed();
        } else if (header.code == CMD_GET_CLOCK) {
            // The clock text runs up to the first NUL, or takes the whole payload when there is
            // none.
            const auto nul = std::find(payload.begin(), payload.end(), uint8_t{0});
            clockText.assign(payload.begin(), nul);
        } else if (code == CMD_GET_MEMORY_INFO) {
            memoryInfo = std::move(payload);
        }
    }
    return 0;
}

void AsDiagnosis::StepTick() {
    if (steps_ + 1 < kAsSteps) {
        ++steps_;
        SetBar(kAsSteps, steps_);
        return;
    }
    stepTimer_->Stop();
    view_.status = kAsStatusCheckDone;
    Changed();
    // This repeating timer stops on its first tick, so it acts as a single 1000 ms delay.
    pauseTimer_ = clock_.Every(kAsPauseMs, [this] {
        pauseTimer_->Stop();
        StartTestRecording();
    });
}

void AsDiagnosis::StartTestRecording() {
    // Recording is set first, so Running stays true and close requests are refused from here on.
    stage_ = Stage::Recording;
    view_.status = kAsStatusRecordStart;
    Changed();
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        EndCheck();
        return;
    }
    if (RecordingGuard(link_, boxes_, kDiagnosisGuard) != 0) {
        EndCheck();
        return;
    }
    ReplyHeader header{};
    if (link_.SendCommand(CMD_START_RECORDING, 0, 0) != 0 ||
        link_.ReadReply(header, kReadTimeoutMs) != 0) {
        link_.CloseDevice();
        EndCheck();
        return;
    }
    // Each tick moves the bar before counting: the ticks at 1 s, 2 s and 3 s show 0, 100 and 200
    // of 300, and the third tick reaches kAsTestSeconds and finishes.
    seconds_ = 0;
    recordTimer_ = clock_.Every(kAsTickMs, [this] { RecordingTick(); });
}

void AsDiagnosis::RecordingTick() {
    SetBar(kAsRecordingRange, 100 * seconds_);
    ++seconds_;
    view_.status = kAsStatusRecording;
    Changed();
    if (seconds_ < kAsTestSeconds) return;
    // No tick may run while the recording is stopped and downloaded: the
    // messages and the download wait with the window still answering.
    recordTimer_->Stop();
    FinishTestRecording();
}

void AsDiagnosis::FinishTestRecording() {
    if (link_.SendCommand(CMD_STOP_RECORDING, 0, 0) != 0) {
        link_.CloseDevice();
        EndCheck();
        return;
    }
    ReplyHeader header{};
    if (link_.ReadReply(header, kReadTimeoutMs) != 0) {
        link_.CloseDevice();
        EndCheck();
        return;
    }
    // A camera that did not stop has no test recording to give.
    if (header.status != 0) {
        EndCheck();
        return;
    }
    if (!Download()) {
        EndCheck();
        return;
    }

    view_.status = kAsStatusRecordDone;
    view_.startCaption = kAsCaptionDone;
    std::error_code ec;
    // Only the log stays in the work folder; a side file or recording that exists but cannot be
    // deleted is reported, and the loop goes on.
    for (const char* name : {kAsSideFile, kAsRecordingFile}) {
        const std::string path = Join(work_.path(), name);
        if (fs::exists(path, ec) && !fs::remove(path, ec)) boxes_.Show(kMsgSideDelete);
    }
    // Close stays disabled until the report is saved; CloseBox refuses with a message meanwhile.
    view_.saveEnabled = true;
    view_.closeEnabled = false;
    stage_ = Stage::Downloaded;
    Changed();
}

bool AsDiagnosis::Download() {
    if (link_.OpenDevice() != 0) {
        ShowNotConnected(link_, boxes_, kMsgNotConnected);
        return false;
    }
    std::vector<FileListEntry> entries;
    if (ReadFileList(link_, boxes_, RecordingKind::Continuous, entries) != 0) return false;
    if (entries.empty()) {
        boxes_.Show(kMsgNoRecordingFiles, MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    // The camera lists the recording it just made last.
    testEntry = entries.back();

    // Each download makes a fresh folder; Create removes any earlier one.
    if (!work_.Create(workBase_)) {
        boxes_.Show(kMsgTransferF001);
        return false;
    }
    log_ = std::make_unique<DiagnosisLog>(work_.path());
    if (log_->BeginLog() != 0) {
        boxes_.Show(kMsgTransferF001);
        return false;
    }
    TransferRequest request;
    request.kind = RecordingKind::Continuous;
    request.fileId = testEntry.fileId;
    // The camera must send exactly what its list says.
    request.size = testEntry.size;
    request.listName = testEntry.name;
    request.sidePath = Join(work_.path(), kAsSideFile);
    request.recordingPath = Join(work_.path(), kAsRecordingFile);
    // The tap and the progress are locals that the request points to, so the blocking call must be
    // finished with them before Download returns.
    Tap tap(*log_);
    request.tap = &tap;
    Progress progress(*this);
    // Downloading keeps Running true while the transfer blocks.
    stage_ = Stage::Downloading;
    int rc = -1;
    Block([&] { rc = TransferRecording(link_, boxes_, &progress, request, transfer); });
    // A refused bad-chunk report still leaves the whole recording.
    return rc == 1 || !transfer.savedPath.empty();
}

// EndCheck can be reached from any stage, so every timer that exists is stopped.
void AsDiagnosis::EndCheck() {
    if (stepTimer_) stepTimer_->Stop();
    if (pauseTimer_) pauseTimer_->Stop();
    if (recordTimer_) recordTimer_->Stop();
    if (log_) {
        log_->Discard(boxes_);
        log_.reset();
    }
    work_.Remove();
    stage_ = Stage::Idle;
    view_.startCaption = kAsCaptionStart;
    view_.startEnabled = true;
    view_.closeEnabled = true;
    view_.saveEnabled = false;
    Changed();
}

// The record is parsed again from the raw payload; a missing or short payload leaves only the user
// section in the report.
std::string AsDiagnosis::BuildReport(const std::string& timestamp) const {
    AsReportInputs in;
    in.timestamp = timestamp;
    in.userName = userName;
    in.productName = view_.productName;
    in.barcode = view_.barcode;
    in.symptoms = symptoms;
    if (settingsPayload)
        in.record = ReportRecordFromPayload(settingsPayload->data(), settingsPayload->size());
    in.clockText = clockText;
    return BuildAsReport(in);
}

AsDiagnosis::Outcome AsDiagnosis::Save() {
    // Outside Downloaded, a save does nothing and the window stays.
    if (stage_ != Stage::Downloaded) return Outcome::StayOpen;
    std::string folder;
    // A missing chooser is treated the same as a cancelled one.
    if (!chooseFolder_ || !chooseFolder_(folder)) {
        boxes_.Show(kMsgExportNoFolder);
        return Outcome::StayOpen;
    }
    const CameraClock now = localTime_ ? localTime_() : LocalClockNow();
    report = BuildReport(TimestampText(now));

    // Each file that cannot be written is reported, and the save goes on.
    {
        const std::string text = WithCrLf(report);
        // The file is opened in binary mode so the CRLF line ends are written unchanged.
        StdioFile f(std::fopen(Join(folder, kAsReportFile).c_str(), "wb"));
        bool ok = f && std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
        // A failed close also counts as a failed write, since buffered data may be lost there.
        if (f && f.Close() != 0) ok = false;
        if (!ok) boxes_.Show(kMsgTransferF001);
    }
    // log_ is set here, because Downloaded is reached only after Download created the log; the
    // report goes in with plain line feeds.
    if (log_->AppendReportRecord(report) != 0) boxes_.Show(kMsgTransferF001);
    log_->PublishLog(folder, boxes_);
    // After publishing, the log and the working folder are dropped, so a later close has nothing
    // to discard.
    log_.reset();
    work_.Remove();

    boxes_.Show(kMsgAsSaved, MsgButtons::Ok, MsgIcon::Information);
    view_.closeEnabled = true;
    view_.saveEnabled = false;
    stage_ = Stage::Saved;
    Changed();
    return Outcome::Close;
}

void AsDiagnosis::Cleanup() {
    if (log_) {
        log_->Discard(boxes_);
        log_.reset();
    }
    work_.Remove();
}

AsDiagnosis::Outcome AsDiagnosis::CloseButton() {
    // Unlike CloseBox, the button refuses silently; it is disabled in Downloaded anyway.
    if (Running() || stage_ == Stage::Downloaded) return Outcome::StayOpen;
    Cleanup();
    return Outcome::Close;
}

AsDiagnosis::Outcome AsDiagnosis::CloseBox() {
    // The camera is recording or sending: the check finishes first.
    if (Running()) return Outcome::StayOpen;
    if (stage_ == Stage::Downloaded) {
        boxes_.Show(kMsgAsCloseRefused);
        return Outcome::StayOpen;
    }
    Cleanup();
    return Outcome::Close;
}

}  // namespace qirano
