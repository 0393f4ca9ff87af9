#pragma once
// The self-diagnosis log: a "RECF" record with the test recording and an
// "HCLG" record with the report text, each a 4-byte tag, a little-endian u32
// length of the whole record and the payload. DiagnosisLog writes it while
// the check runs; SplitLog turns a saved log back into a video and a text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "common/filehandle.h"
#include "common/messagebox.h"

namespace qirano {

inline constexpr char kLogWorkFile[] = "logFile.dat";
inline constexpr char kLogSavedFile[] = "DebugTLog.dat";
inline constexpr char kSplitVideoFile[] = "test.mp4";
inline constexpr char kSplitTextFile[] = "testLog.txt";

inline constexpr char kMsgTransferF001[] = "파일 전송 오류\n[오류코드: -F001]";
inline constexpr char kMsgTransferF002[] = "파일 전송 오류\n[오류코드: -F002]";
inline constexpr char kMsgFileChoiceError[] = "파일 선택에 오류가 있습니다.";
inline constexpr char kMsgSplitDone[] = "*.dat 파일 동영상 및 텍스트 파일로 분리 완료했습니다.";

// Writes "logFile.dat" in a working folder (the process's current directory
// in the viewer). Every operation returns 0 or -1.
class DiagnosisLog {
  public:
    explicit DiagnosisLog(std::string workFolder = ".");
    ~DiagnosisLog();
    DiagnosisLog(const DiagnosisLog&) = delete;
    DiagnosisLog& operator=(const DiagnosisLog&) = delete;

    // Creates or truncates the work file.
    int BeginLog();
    // The RECF header for a recording of `totalSize` bytes.
    int BeginRecordingRecord(uint32_t totalSize);
    // One corrected sector (or the shorter last piece), in file order.
    int AppendRecordingBytes(const uint8_t* data, size_t size);
    // The HCLG record, then closes the work file; -1 when a write or the
    // close fails.
    int AppendReportRecord(const std::string& text);
    // Copies the work file to DebugTLog.dat in `folder` (replacing it) and
    // deletes the work file: -F001 when the copy fails (the work file is then
    // kept), -F002 when the work file cannot be deleted.
    int PublishLog(const std::string& folder, MessageBoxes& boxes);
    // Closes, empties and deletes the work file if there is one (closing the
    // dialog without saving); -F002 when it cannot be deleted.
    int Discard(MessageBoxes& boxes);

    bool IsOpen() const { return static_cast<bool>(file_); }
    std::string WorkPath() const;

  private:
    int WriteHeader(const char tag[4], uint32_t length);
    int Close();

    std::string folder_;
    StdioFile file_;
    bool failed_ = false;
};

// Where the records of a log lie, found from its size and a reader of its
// bytes. Every header is read only when it lies wholly inside the file, and
// a record is taken only when its whole length does.
struct LogLayout {
    enum class Stop {
        None,       // the records found were complete
        BadLength,  // a record's length runs past the end of the file (or is below 8)
    };
    bool hasRecording = false;
    uint64_t recordingOffset = 0;  // payload
    uint64_t recordingSize = 0;
    bool hasReport = false;
    uint64_t reportOffset = 0;
    uint64_t reportSize = 0;
    Stop stop = Stop::None;
};

// Reads `size` bytes at `offset` into `dst`; false on failure.
using LogReader = std::function<bool(uint64_t offset, void* dst, size_t size)>;

// A log whose first record is not RECF is searched for its HCLG record at
// the start. Returns -1 when a header cannot be read.
int ParseLogLayout(uint64_t fileSize, const LogReader& read, LogLayout& layout);

// Splits the log at `logPath` into test.mp4 and testLog.txt (line feeds
// written as CR LF) in `outputFolder`. Returns 0 and shows the completion
// text; 1 when a record length lies (no message, the outputs stay as far as
// written); -1 with a message when a file cannot be read, created or closed.
int SplitLog(const std::string& logPath, const std::string& outputFolder, MessageBoxes& boxes);

}  // namespace qirano
