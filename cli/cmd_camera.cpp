// qirano-cli camera …: the camera through QIRANO_CAMERA or USB, on the same
// link, exchanges and transfer as the viewer. Every command prints JSON.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cameraio.h"
#include "camerasettings.h"
#include "cli.h"
#include "common/recordingname.h"
#include "core/asdiagnosis.h"
#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"
#include "device/transfer.h"

namespace qirano::cli {

namespace {

// Keys are printed in the order the code adds them, so every line of one
// command has the same layout for scripts that read it.
using json = nlohmann::ordered_json;

// Opens the process-wide link, asks for the record state and prints it twice: raw, and as the
// recording flag that IsRecordingState derives from it. Scripts therefore need not know the status
// codes. When OpenCamera fails, this function returns 1 without writing a message of its own.
int State() {
    StderrMessageBoxes boxes;
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;
    int32_t status = 0;
    // A non-zero result is a failed exchange. FailLink appends the link's cause to the line.
    if (ReadRecordState(link, status) != 0)
        return FailLink("camera: no answer to the state request");
    PrintJsonLine({{"recording", IsRecordingState(status)}, {"status", status}});
    return 0;
}

// Same shape as State: open the link, make one request, print one JSON line with the version text
// as it was read.
int Version() {
    StderrMessageBoxes boxes;
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;
    std::string text;
    if (ReadVersionText(link, boxes, text) != 0)
        return FailLink("camera: no answer to the version request");
    PrintJsonLine({{"text", text}});
    return 0;
}

// Turns the record into its byte image and reads each named field from that image at the field's
// offset, typed by its SettingsFieldType. The JSON keys therefore follow the order of
// SettingsFields(), kept by ordered_json. Each read relies on the field's offset and width lying
// inside the ToBytes image.
json SettingsJson(const SettingsRecord& record) {
    const std::vector<uint8_t> bytes = record.ToBytes();
    json j = json::object();
    for (const SettingsField& f : SettingsFields()) {
        const uint8_t* p = bytes.data() + f.offset;
        switch (f.type) {
            case SettingsFieldType::I32:
                // Numbers are decoded little-endian through GetI32LE and GetU32LE, whatever the
                // host's byte order.
                j[f.name] = GetI32LE(p);
                break;
            case SettingsFieldType::U32:
                j[f.name] = GetU32LE(p);
                break;
            case SettingsFieldType::F32: {
                // The float's bits are copied out with memcpy rather than read through a cast
                // pointer into the byte buffer.
                float v;
                std::memcpy(&v, p, sizeof v);
                j[f.name] = v;
                break;
            }
            // Text fields are not taken from the bytes. The field at productBarcode's offset goes
            // through BarcodeText. Every other Text field gets ProductNameText, so any further
            // text field in the table would also print the product name.
            case SettingsFieldType::Text:
                j[f.name] = f.offset == offsetof(SettingsRecord, productBarcode)
                                ? record.BarcodeText()
                                : record.ProductNameText();
                break;
        }
    }
    return j;
}

// Reads record kind 0, 1 or 2 and prints every named field of it. Unlike State and Version, it
// closes the device itself when the read fails.
int Settings(int kind) {
    StderrMessageBoxes boxes;
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;
    SettingsRecord record{};
    // The --kind option is range-checked to 0..2 before this runs, so the cast to uint32_t cannot
    // wrap.
    if (ReadSettings(link, boxes, static_cast<uint32_t>(kind), record) != 0) {
        link.CloseDevice();
        return FailLink("camera: the settings record could not be read");
    }
    PrintJsonLine(SettingsJson(record));
    return 0;
}

// The area is mapped to a RecordingKind before the camera is touched, so a bad name fails without
// opening the link. RecordingStopped gets the boxes built with stopRecording. When it reports
// false, the list is not read.
int List(const std::string& area, bool stopRecording) {
    RecordingKind kind;
    if (!ParseRecordingKind(area, kind)) return Fail("camera: unknown area " + area);
    StderrMessageBoxes boxes(stopRecording);
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;
    if (!RecordingStopped(link, boxes)) return FailLink("camera: the camera is recording");
    std::vector<FileListEntry> entries;
    if (ReadFileList(link, boxes, kind, entries) != 0)
        return FailLink("camera: the file list could not be read");
    // One JSON line per entry, in the order ReadFileList returned them. An empty list prints
    // nothing and still exits 0.
    for (const auto& e : entries)
        PrintJsonLine({{"name", e.name}, {"size", e.size}, {"id", e.fileId}});
    return 0;
}

// Reads a fresh file list so that the transfer gets the size and list name the camera reports for
// the id. An id that is not in the list fails before any transfer starts. The side data is written
// next to the output, at the output path plus kSideDataSuffix.
int Get(const std::string& area, uint32_t id, const std::string& output, bool stopRecording) {
    RecordingKind kind;
    if (!ParseRecordingKind(area, kind)) return Fail("camera: unknown area " + area);
    StderrMessageBoxes boxes(stopRecording);
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;
    if (!RecordingStopped(link, boxes)) return FailLink("camera: the camera is recording");
    std::vector<FileListEntry> entries;
    if (ReadFileList(link, boxes, kind, entries) != 0)
        return FailLink("camera: the file list could not be read");
    const FileListEntry* entry = nullptr;
    // Linear scan; if ids repeat, the first matching entry is used.
    for (const auto& e : entries) {
        if (e.fileId == id) {
            entry = &e;
            break;
        }
    }
    if (!entry) return Fail("camera: no recording with id " + std::to_string(id) + " in " + area);
    TransferRequest request;
    request.kind = kind;
    request.fileId = id;
    request.size = entry->size;
    request.listName = entry->name;
    request.recordingPath = output;
    request.sidePath = output + kSideDataSuffix;
    TransferResult result;
    const int rc = TransferRecording(link, boxes, nullptr, request, result);
    // The counts are printed whatever the outcome, so a failed download still reports its sector
    // and correction numbers on standard output before the error line.
    PrintJsonLine({{"result", rc},
                   {"uncorrectable", result.uncorrectableTags},
                   {"sectors", result.sectors},
                   {"corrected", result.corrected}});
    // Success needs both result 1 and a non-empty saved path. Any other combination, including rc
    // 1 with no path, is reported with the transfer's failure text.
    if (rc == 1 && !result.savedPath.empty()) return 0;
    return FailLink(std::string("camera: the recording was not downloaded (") +
                    TransferFailureText(result.failure) + ")");
}

// The self-diagnosis as the A/S dialog runs it, its report and log saved
// into `folder`. The stages go to standard error as the dialog shows them.
int Diagnose(const std::string& name, const std::string& symptoms, const std::string& folder,
             bool stopRecording) {
    // Errors from create_directories land in ec and are not checked. The is_directory test decides
    // instead, and it also accepts a folder that already existed.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return Fail("camera: " + folder + " is not a folder");
    StderrMessageBoxes boxes(stopRecording);
    DeviceLink& link = DeviceLink::Process();
    if (!OpenCamera(link, boxes)) return 1;

    LoopClock clock;
    // The diagnosis is given the system temporary folder. If temp_directory_path fails, ec is set
    // and the path string is empty.
    AsDiagnosis diagnosis(link, boxes, clock, std::filesystem::temp_directory_path(ec).string());
    diagnosis.userName = name;
    diagnosis.symptoms = symptoms;
    // The chooser always answers with the --output folder and accepts it, so no folder question is
    // asked.
    diagnosis.SetFolderChooser([&folder](std::string& chosen) {
        chosen = folder;
        return true;
    });
    std::string shown;
    // Called on each change of the diagnosis. Only a non-empty status that differs from the last
    // one printed reaches standard error.
    diagnosis.SetChanged([&] {
        const std::string& status = diagnosis.View().status;
        if (status == shown || status.empty()) return;
        shown = status;
        // Leading newlines are dropped and inner ones become spaces, so a multi-line status prints
        // as one line. For example, "\nChecking\nSD card" prints "Checking SD card".
        const size_t start = status.find_first_not_of('\n');
        std::string line = start == std::string::npos ? std::string() : status.substr(start);
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "qirano-cli: camera: %s\n", line.c_str());
    });
    // The clock's loop runs until the diagnosis stops running. When StartCheck returns non-zero,
    // the loop is skipped and checkDone decides the failure below.
    if (diagnosis.StartCheck() == 0) clock.Run([&] { return !diagnosis.Running(); });
    if (!diagnosis.checkDone()) {
        std::string why = "camera: no test recording was made";
        // The transfer's failure text is appended only when the transfer recorded a failure.
        if (diagnosis.transfer.failure != TransferFailure::None)
            why += std::string(" (") + TransferFailureText(diagnosis.transfer.failure) + ")";
        return FailLink(why);
    }
    // Only the Close outcome counts as a saved report. Any other outcome of Save fails the
    // command.
    if (diagnosis.Save() != AsDiagnosis::Outcome::Close)
        return Fail("camera: the report was not saved");
    const std::filesystem::path dir(folder);
    // The printed paths are built from the folder and the fixed file names, not read back from the
    // save.
    PrintJsonLine({{"report", (dir / kAsReportFile).string()},
                   {"log", (dir / kLogSavedFile).string()},
                   {"recording",
                    {{"name", diagnosis.testEntry.name},
                     {"bytes", diagnosis.transfer.bytes},
                     {"sectors", diagnosis.transfer.sectors},
                     {"corrected", diagnosis.transfer.corrected},
                     {"uncorrectable", diagnosis.transfer.uncorrectable}}}});
    return 0;
}

// Adds the camera subcommands under the group that CommandGroup creates or reuses, the same group
// cmd_download.cpp adds to. Option values live in shared_ptrs that the callbacks copy, so they
// outlive this lambda. exitCode is captured by reference and must outlive the parse.
Registration reg([](CLI::App& app, int& exitCode) {
    CLI::App* camera = CommandGroup(app, "camera", kCameraGroupHelp);

    camera->add_subcommand("state", "Recording state (command 0x50)")->callback([&exitCode] {
        exitCode = State();
    });
    camera->add_subcommand("version", "Firmware version text (command 0x00)")
        ->callback([&exitCode] { exitCode = Version(); });

    auto* settings = camera->add_subcommand(
        "settings", "The settings as the dialogs show them (KEY=VALUE keys)");
    // Each option binds to a pointee, and the callbacks hold copies of the pointers, which keeps
    // the bound values alive after registration returns.
    auto kind = std::make_shared<int>(0);
    auto fields = std::make_shared<bool>(false);
    settings->add_option("--kind", *kind, "0 current, 1 defaults, 2 parking defaults")
        ->check(CLI::Range(0, 2));
    settings->add_flag("--fields", *fields, "every named field of the record instead");
    auto* set = settings->add_subcommand(
        "set", "Save KEY=VALUE settings as the settings dialogs do (clock set and checked)");
    auto words = std::make_shared<std::vector<std::string>>();
    auto yes = std::make_shared<bool>(false);
    set->add_option("words", *words,
                    "quality=1..6 position=glass|dashboard audio=on|off mic=normal|high "
                    "buzzer=0..10 event-overwrite=on|off manual-overwrite=on|off exposure=on|off "
                    "high-temp=on|off gsensor=insensitive|normal|sensitive|custom:1..10 "
                    "brightness|contrast|sharpness=-3..3 partition=A|B|C parking-auto=on|off "
                    "parking-quality=high|low parking-motion=on|off shock=1..10 motion=1..10 "
                    "motion-area=16 of 0|1 vehicle=12|24 stop-volt=V entry-volt=V")
        ->required();
    set->add_flag("--yes", *yes, "go ahead with a partition change, which formats the camera");
    set->callback([&exitCode, words, yes] { exitCode = SetSettings(*words, *yes); });
    // The parent's callback also runs when set was given. The parsed() test makes it do nothing
    // then, so only SetSettings decides exitCode.
    settings->callback([&exitCode, kind, fields, set] {
        if (set->parsed()) return;
        // --fields prints the raw record through Settings; otherwise ShowSettingsKeys prints the
        // KEY=VALUE view of the same kind.
        exitCode = *fields ? Settings(*kind) : ShowSettingsKeys(*kind);
    });

    auto* clock = camera->add_subcommand("clock", "The camera clock");
    // "clock" on its own is rejected: exactly one subcommand must follow, and sync is the only
    // one.
    clock->require_subcommand(1);
    clock->add_subcommand("sync", "Set the camera clock from the PC clock and check it")
        ->callback([&exitCode] { exitCode = SyncClock(); });

    auto* list = camera->add_subcommand("list", "One line per recording of an area");
    auto listArea = std::make_shared<std::string>();
    // IsMember limits the area before List runs, so List's own unknown-area failure is a second
    // guard.
    list->add_option("area", *listArea, "continuous, event or manual")
        ->required()
        ->check(CLI::IsMember({"continuous", "event", "manual"}));
    auto listStop = std::make_shared<bool>(false);
    list->add_flag("--stop-recording", *listStop, "Stop a recording camera first");
    list->callback([&exitCode, listArea, listStop] { exitCode = List(*listArea, *listStop); });

    auto* get = camera->add_subcommand("get", "Download one recording with error correction");
    auto getArea = std::make_shared<std::string>();
    auto id = std::make_shared<uint32_t>(0);
    auto output = std::make_shared<std::string>();
    get->add_option("area", *getArea, "continuous, event or manual")
        ->required()
        ->check(CLI::IsMember({"continuous", "event", "manual"}));
    // A required positional after the area; it is checked only as a uint32_t.
    get->add_option("id", *id, "file identifier from the list")->required();
    get->add_option("-o,--output", *output, "file to write")->required();
    auto getStop = std::make_shared<bool>(false);
    get->add_flag("--stop-recording", *getStop, "Stop a recording camera first");
    get->callback([&exitCode, getArea, id, output, getStop] {
        exitCode = Get(*getArea, *id, *output, *getStop);
    });

    auto* diagnose = camera->add_subcommand(
        "diagnose", "The A/S self-diagnosis: check, 3-second test recording, report and log");
    auto diagName = std::make_shared<std::string>();
    auto diagSymptoms = std::make_shared<std::string>();
    auto diagOutput = std::make_shared<std::string>();
    auto diagStop = std::make_shared<bool>(false);
    diagnose->add_option("--name", *diagName, "the user's name for the report")->required();
    diagnose->add_option("--symptoms", *diagSymptoms, "what the camera does wrong")->required();
    // The printed report and log paths come from kAsReportFile and kLogSavedFile, not from this
    // help text.
    diagnose->add_option("-o,--output", *diagOutput, "folder for DebugReport.txt and DebugTLog.dat")
        ->required();
    diagnose->add_flag("--stop-recording", *diagStop, "Stop a recording camera first");
    diagnose->callback([&exitCode, diagName, diagSymptoms, diagOutput, diagStop] {
        exitCode = Diagnose(*diagName, *diagSymptoms, *diagOutput, *diagStop);
    });
});

}  // namespace
}  // namespace qirano::cli
