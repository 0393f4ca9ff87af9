// qirano-cli camera download / format: taking recordings off the camera and
// quick-formatting its areas for scripts and for people without a desktop, on
// the download dialog's own logic (list, names, overwrite rule, batch).

#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cameraio.h"
#include "cli.h"
#include "core/filelistupload.h"
#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/transfer.h"

namespace qirano::cli {
namespace {

// Counts SIGINTs during a batch. The handler increments it and the polling loop in Download reads
// it.
std::atomic<int> interrupts{0};

// The first call only counts. From the second call on, the default action is restored and the
// signal is raised again, so the process ends by SIGINT.
void OnInterrupt(int) {
    // The first Ctrl-C stops after the file in progress; the second ends at once.
    if (interrupts.fetch_add(1) >= 1) {
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
    }
}

// Answers the download logic's questions without a user: the folder is always the --output folder,
// and overwriting is decided once by --overwrite. failed is atomic, and every output line takes
// mu, the lock Download's progress redraw also holds, so a result line never lands inside a
// redraw.
class CliHooks : public DownloadHooks {
  public:
    CliHooks(std::string folder, bool overwrite, bool progress)
        : folder_(std::move(folder)), overwrite_(overwrite), progress_(progress) {}
    bool ChooseFolder(const std::string&, std::string& chosen) override {
        chosen = folder_;
        return true;
    }
    OverwriteAnswer AskOverwrite(const std::string&) override {
        // "yes" replaces every existing file and anything else keeps them all, so the answer never
        // depends on the file.
        return overwrite_ ? OverwriteAnswer::YesToAll : OverwriteAnswer::NoToAll;
    }
    void FileDone(int, const BatchEntry& entry, const BatchOutcome& outcome) override {
        // Only result 1 counts as saved. Any other result adds to failed and prints the transfer's
        // failure text.
        if (outcome.result == 1) {
            Line("saved " + entry.recordingPath);
        } else {
            ++failed;
            Line("failed " + entry.listName + ": " + TransferFailureText(outcome.failure));
        }
    }
    // One line on standard output, clearing a progress line first.
    void Line(const std::string& text) {
        std::lock_guard lock(mu);
        // When a progress line is shown on standard error, "\r\033[K" moves to its start and
        // clears it before the result goes to standard output.
        if (progress_) std::fputs("\r\033[K", stderr);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    std::mutex mu;
    std::atomic<int> failed{0};

  private:
    std::string folder_;
    bool overwrite_;
    bool progress_;
};

// Validates the area, the choice between --all and ids, and the folder. It then opens the camera
// through FileListUpload, plans a batch from the chosen page positions, reports what the plan left
// out, and runs the batch while polling for progress and Ctrl-C. The status is 1 if an id was
// missing, a name was unusable, a file failed or a file was never tried.
int Download(const std::string& area, bool all, std::vector<uint32_t> ids,
             const std::string& output, const std::string& overwrite, bool stopRecording) {
    RecordingKind kind;
    if (!ParseRecordingKind(area, kind)) return Fail("camera download: unknown area " + area);
    // Exactly one of the two is accepted: --all together with ids fails, and so does neither.
    if (all == !ids.empty()) return Fail("camera download: give --all or recording ids");
    std::error_code ec;
    if (!std::filesystem::is_directory(output, ec))
        return Fail("camera download: no folder " + output);
    // The hooks and the save folder both get this absolute, normalised path, so every printed path
    // is absolute.
    const std::string folder = std::filesystem::absolute(output, ec).lexically_normal().string();

    // A progress line is drawn only when standard error is a terminal. Piped runs get result lines
    // only.
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    StderrMessageBoxes boxes(stopRecording);
    boxes.SetProgressLine(progress);
    CliHooks hooks(folder, overwrite == "yes", progress);
    DeviceLink& link = DeviceLink::Process();
    link.SetLog(nullptr);  // the causes go on the error lines, once
    FileListUpload logic(link, boxes, hooks);
    if (logic.Open("") != 0) return FailLink("camera download: the camera could not be used");
    const int tab = static_cast<int>(kind);
    logic.SelectTab(tab);
    if (logic.FetchList() != 0) {
        // A list failure other than "no recordings" is an error. With no recordings, --all exits
        // 0, while given ids go on and are each reported missing below.
        if (boxes.Last() != kMsgNoRecordings) return Fail("camera download: no file list");
        if (all) return 0;  // nothing there, nothing to do
    }
    SelectionPage& page = logic.Page(tab);

    // The page's positions, in page order (the camera's last entry first).
    int failed = 0;
    std::vector<int> positions;
    if (all) {
        for (int i = 0; i < page.Count(); ++i)
            positions.push_back(i);
    } else {
        // Sorted and de-duplicated so that binary_search works and a repeated id is downloaded and
        // reported once. For example, ids 7 3 7 become 3 7.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::set<uint32_t> found;
        for (int i = 0; i < page.Count(); ++i) {
            const uint32_t id = page.Item(i).data;
            // found keeps a second page item with the same id out. positions follow page order,
            // not the order the ids were given in.
            if (std::binary_search(ids.begin(), ids.end(), id) && found.insert(id).second)
                positions.push_back(i);
        }
        // Every requested id that is absent from the page gets a failed line and counts toward the
        // exit status.
        for (uint32_t id : ids) {
            if (found.count(id)) continue;
            hooks.Line("failed " + std::to_string(id) + ": no such recording in the " + area +
                       " list");
            ++failed;
        }
    }
    logic.SetSaveFolder(folder);
    const std::vector<BatchEntry> batch = logic.PlanBatch(positions);
    // What the plan left out: names that cannot be files, and existing files.
    size_t next = 0;
    // One cursor walks the batch beside positions, which matches only while the batch keeps the
    // positions' order. Any position the batch lacks was dropped by the plan.
    for (const int pos : positions) {
        if (next < batch.size() && batch[next].position == pos) {
            ++next;
            continue;
        }
        std::string recording, side;
        // The paths are worked out again to tell the two reasons apart. Failure means the name
        // cannot be a file; success means the file already exists and was skipped.
        if (!RecordingPaths(folder, kind, page.Item(pos).text, logic.RtcState(), recording, side)) {
            hooks.Line("failed " + page.Item(pos).text + ": the name cannot be a file name");
            ++failed;
        } else {
            hooks.Line("skipped " + recording + " (exists)");
        }
    }
    // With nothing to transfer, only missing ids and unusable names count. Skipped existing files
    // still give status 0.
    if (batch.empty()) return failed ? 1 : 0;

    // The handler is installed just before the batch starts, so a Ctrl-C earlier in the command
    // ends it in the usual way. The previous action is put back after WaitBatch.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGINT, &action, &previous);
    if (logic.StartBatch(batch) != 0) return Fail("camera download: the batch did not start");
    bool abandoned = false;
    // Polls every 100 ms. The first interrupt seen calls Abandon exactly once, and the loop keeps
    // running until the worker ends.
    while (!logic.WorkerEnded()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (interrupts.load() > 0 && !abandoned) {
            abandoned = true;
            logic.Abandon();
        }
        if (progress) {
            // The snapshot is taken before locking. Only the redraw holds mu, so it cannot be
            // split by a hook's line.
            const DownloadView v = logic.Progress().Snapshot();
            std::lock_guard lock(hooks.mu);
            std::fprintf(stderr, "\r\033[K%s %s  (all: %s)", v.fileNameLine.c_str(),
                         v.fileLabel.c_str(), v.overallLabel.c_str());
            std::fflush(stderr);
        }
    }
    logic.WaitBatch();
    ::sigaction(SIGINT, &previous, nullptr);
    if (progress) std::fputs("\r\033[K", stderr);
    failed += hooks.failed.load();
    // Files never tried after a stop count as not done.
    const int untried = static_cast<int>(batch.size()) - logic.Handled();
    return failed || untried > 0 ? 1 : 0;
}

// The area's index in this list is the number sent to QuickFormat: continuous 0, event 1, manual
// 2, all 3. Without --yes the command fails before the camera is opened.
int Format(const std::string& area, bool yes, bool stopRecording) {
    const std::vector<std::string> areas = {"continuous", "event", "manual", "all"};
    const auto it = std::find(areas.begin(), areas.end(), area);
    if (it == areas.end()) return Fail("camera format: unknown area " + area);
    if (!yes)
        return Fail("camera format: erases every recording of " + area + "; add --yes to do it");
    StderrMessageBoxes boxes(stopRecording);
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;
    if (!RecordingStopped(link, boxes)) return FailLink("camera format: the camera is recording");
    // A negative result means no answer, and a positive one means the camera refused.
    const int rc = QuickFormat(link, static_cast<uint32_t>(it - areas.begin()));
    if (rc < 0) return FailLink("camera format: no answer from the camera");
    if (rc > 0) return FailLink("camera format: the camera refused (is it recording?)");
    PrintJsonLine({{"area", area}, {"formatted", true}});
    return 0;
}

// Adds download and format to the shared camera group. The shared_ptr values are kept alive by the
// callbacks.
Registration reg([](CLI::App& app, int& exitCode) {
    CLI::App* camera = CommandGroup(app, "camera", kCameraGroupHelp);

    auto* download = camera->add_subcommand(
        "download", "Download recordings as the download dialog does, with error correction");
    auto area = std::make_shared<std::string>();
    auto all = std::make_shared<bool>(false);
    auto ids = std::make_shared<std::vector<uint32_t>>();
    auto output = std::make_shared<std::string>();
    // The default is "no", so without --overwrite existing files are kept.
    auto overwrite = std::make_shared<std::string>("no");
    auto stopRecording = std::make_shared<bool>(false);
    download->add_option("area", *area, "continuous, event or manual")
        ->required()
        ->check(CLI::IsMember({"continuous", "event", "manual"}));
    // Optional here; Download itself requires exactly one of ids and --all.
    download->add_option("ids", *ids, "file identifiers from `camera list`");
    download->add_flag("--all", *all, "every recording of the area");
    download->add_option("-o,--output", *output, "folder to save into")->required();
    download->add_option("--overwrite", *overwrite, "replace existing files (default no)")
        ->check(CLI::IsMember({"yes", "no"}));
    download->add_flag("--stop-recording", *stopRecording, "Stop a recording camera first");
    download->callback([&exitCode, area, all, ids, output, overwrite, stopRecording] {
        exitCode = Download(*area, *all, *ids, *output, *overwrite, *stopRecording);
    });

    auto* format = camera->add_subcommand("format", "Quick-format a recording area (command 0x32)");
    auto formatArea = std::make_shared<std::string>();
    auto yes = std::make_shared<bool>(false);
    format->add_option("area", *formatArea, "continuous, event, manual or all")
        ->required()
        ->check(CLI::IsMember({"continuous", "event", "manual", "all"}));
    auto formatStop = std::make_shared<bool>(false);
    format->add_flag("--yes", *yes, "confirm that the recordings are erased");
    format->add_flag("--stop-recording", *formatStop, "Stop a recording camera first");
    format->callback([&exitCode, formatArea, yes, formatStop] {
        exitCode = Format(*formatArea, *yes, *formatStop);
    });
});

}  // namespace
}  // namespace qirano::cli
