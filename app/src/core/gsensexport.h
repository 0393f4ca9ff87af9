#pragma once
// The acceleration export behind the MakeGSensData dialog: the SENS samples
// of one recording as rows X, Y, Z of the sheet "SamplingData" in a new
// workbook "<folder>/<file name>.xls".

#include <functional>
#include <optional>
#include <string>

#include "common/messagebox.h"
#include "core/xlswriter.h"
#include "zvex/zvexudat.h"

namespace qirano {

inline constexpr char kMsgExportNoMemory[] = "USB 연결 오류\n[오류코드: -U010]";  // STR 109
inline constexpr char kMsgExportFileChoice[] = "파일 선택에 오류가 있습니다.";    // STR 167
inline constexpr char kMsgExportSaved[] =
    "추출한 가속센서 값을 파일에 저장 완료하였습니다.";  // STR 168
inline constexpr char kMsgExportExists[] =
    "해당 폴더 내에 이미 동일한 파일이 존재합니다.\n중복저장이 불가능하므로 파일 삭제 혹은, "
    "다른 폴더 선택 후 재 시도해 주십시오.";  // STR 169
inline constexpr char kMsgExportChooseFolder[] =
    "파일이 저장될 위치를 선택하여 주십시오.";                                   // STR 170
inline constexpr char kMsgExportNoFolder[] = "저장폴더 선택이 취소되었습니다.";  // STR 103
inline constexpr char kExportSheetName[] = "SamplingData";

// The dialog's progress bar.
struct ExportProgress {
    std::function<void(int maximum)> setRange;      // range 0 .. maximum
    std::function<void(int position)> setPosition;  // each row as it is written
};

// Asks for the target folder (titled kMsgExportChooseFolder); nothing when
// the user cancels or gives no path.
using FolderChooser = std::function<std::optional<std::string>()>;

// Reads the recording's `udat` box without the `ftyp` test. 0: found (raw
// holds the bytes from the box to the end of the file); 1: nothing to
// export, nothing shown (unreadable, empty, no box); -1: out of memory,
// STR 109 shown.
int LoadGSensSource(const std::string& sourcePath, RecordingMetadata& meta, MessageBoxes& boxes);

// The rows the track gives: the whole samples of its SENS record, however
// short (one or two samples are rows too), none without one (a recording
// without acceleration gives an empty table). A partial last sample is not a
// row.
XlsSheet GSensSheet(const UdatTrack& track);

// Writes the workbook for `track` into `targetFolder` under `sourceName` +
// ".xls". 0: written, STR 168 shown; 1: the workbook already exists or
// cannot be written, STR 169 shown (nothing replaced).
int ExportGSensWorkbook(const UdatTrack& track, const std::string& targetFolder,
                        const std::string& sourceName, MessageBoxes& boxes,
                        const ExportProgress& progress = {});

// The same at an exact workbook path (the command line's -o).
int ExportGSensWorkbookAt(const UdatTrack& track, const std::string& workbookPath,
                          MessageBoxes& boxes, const ExportProgress& progress = {});

// "데이터 추출하기": load, parse, choose the folder (STR 103 on cancel), write.
// Returns 0 when written, 1 when stopped (with the message shown if any), -1
// on out of memory.
int MakeGSensDataExport(const std::string& sourcePath, const std::string& sourceName,
                        const FolderChooser& chooseFolder, MessageBoxes& boxes,
                        const ExportProgress& progress = {});

// Where the workbook of `sourceName` goes in `targetFolder`.
std::string GSensWorkbookPath(const std::string& targetFolder, const std::string& sourceName);

}  // namespace qirano
