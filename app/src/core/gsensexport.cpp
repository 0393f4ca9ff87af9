/*
 * Turns one recording's acceleration samples into a single-sheet workbook. MakeGSensDataExport
 * sets the order: LoadGSensSource reads the metadata, the UdatTrack parses it, and the folder is
 * asked for only after a good load. ExportGSensWorkbook then builds the path, and
 * ExportGSensWorkbookAt fills the sheet through GSensSheet and writes it while moving the progress
 * bar. Each step returns 0 to go on and stops the chain on anything else, with at most one message
 * box shown on any path.
 */
#include "core/gsensexport.h"
#include "common/recordingname.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qirano {

int LoadGSensSource(const std::string& sourcePath, RecordingMetadata& meta, MessageBoxes& boxes) {
    // kSkipped leaves the ftyp test out. Any code other than OK or out-of-memory (unreadable,
    // empty, no box) becomes 1 with nothing shown, so the caller stops quietly.
    const int rc = ReadRecordingMetadata(sourcePath.c_str(), meta, FtypCheck::kSkipped);
    if (rc == kMetadataOk) return 0;
    if (rc == kMetadataOutOfMemory) {
        boxes.Show(kMsgExportNoMemory);
        return -1;
    }
    return 1;
}

namespace {

// The value as the workbook keeps it: written with three decimals and read
// back, as a text statement would carry it. Not-a-number and infinities
// leave the cell blank.
std::optional<double> ThreeDecimals(float v) {
    if (!std::isfinite(v)) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    // Example: 0.12367f prints as "0.124" and is read back as 0.124.
    return std::strtod(text, nullptr);
}

}  // namespace

XlsSheet GSensSheet(const UdatTrack& track) {
    XlsSheet sheet{kExportSheetName, {"X", "Y", "Z"}, {}};
    const std::vector<SensorSample> samples = track.SensorRecordSamples();
    sheet.rows.reserve(samples.size());
    for (const SensorSample& s : samples)
        sheet.rows.push_back({ThreeDecimals(s.x), ThreeDecimals(s.y), ThreeDecimals(s.z)});
    return sheet;
}

std::string GSensWorkbookPath(const std::string& targetFolder, const std::string& sourceName) {
    // Only the name's last component: the workbook never lands outside the
    // chosen folder.
    const std::string name = std::filesystem::path(sourceName).filename().string();
    // Example: folder "/out" and name "cam/rec01" give "/out/rec01" followed by kExportSuffix.
    return (std::filesystem::path(targetFolder) / (name + kExportSuffix)).string();
}

int ExportGSensWorkbook(const UdatTrack& track, const std::string& targetFolder,
                        const std::string& sourceName, MessageBoxes& boxes,
                        const ExportProgress& progress) {
    return ExportGSensWorkbookAt(track, GSensWorkbookPath(targetFolder, sourceName), boxes,
                                 progress);
}

int ExportGSensWorkbookAt(const UdatTrack& track, const std::string& workbookPath,
                          MessageBoxes& boxes, const ExportProgress& progress) {
    const XlsSheet sheet = GSensSheet(track);
    const int rows = static_cast<int>(sheet.rows.size());
    // The range is set before writing so that the positions the writer reports fall inside 0 ..
    // rows; an empty sheet gives range 0.
    if (progress.setRange) progress.setRange(rows);
    // The bar follows the rows as the writer puts them into the workbook.
    const XlsWriteResult rc = WriteXlsWorkbook(workbookPath, sheet, [&progress](size_t row) {
        if (progress.setPosition) progress.setPosition(static_cast<int>(row));
    });
    // Any result other than Written, whatever its cause, is reported with the already-exists
    // message and returns 1.
    if (rc != XlsWriteResult::Written) {
        std::fprintf(stderr, "Driver not installed: %s\n", "MICROSOFT EXCEL DRIVER (*.XLS)");
        boxes.Show(kMsgExportExists);
        return 1;
    }
    boxes.Show(kMsgExportSaved);
    return 0;
}

int MakeGSensDataExport(const std::string& sourcePath, const std::string& sourceName,
                        const FolderChooser& chooseFolder, MessageBoxes& boxes,
                        const ExportProgress& progress) {
    // An empty path returns 1 before anything is read or shown.
    if (sourcePath.empty()) return 1;
    RecordingMetadata meta;
    const int loaded = LoadGSensSource(sourcePath, meta, boxes);
    if (loaded != 0) return loaded;
    UdatTrack track;
    track.Parse(meta.raw);
    // The raw bytes are dropped once parsed; only the track is used from here on.
    meta.raw.clear();

    // A missing chooser counts as a cancel, as does an empty path.
    std::optional<std::string> folder = chooseFolder ? chooseFolder() : std::nullopt;
    if (!folder || folder->empty()) {
        boxes.Show(kMsgExportNoFolder);
        return 1;
    }
    return ExportGSensWorkbook(track, *folder, sourceName, boxes, progress);
}

}  // namespace qirano
