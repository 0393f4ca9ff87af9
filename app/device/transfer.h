#pragma once
// One recording's download: the side data into a side file, then the
// recording in tagged 64 KiB chunks, every 512-byte sector corrected against
// its side record, uncorrectable chunks reported back to the camera.

#include <cstdint>
#include <string>
#include <vector>

#include "device/devicecommand.h"
#include "device/devicelink.h"

namespace qirano {

inline constexpr uint32_t kChunkSize = 65536;
inline constexpr uint32_t kSideBufferSize = 32768;
inline constexpr uint32_t kSideFiller = 1152;  // dropped from the end of every side chunk
inline constexpr size_t kMaxReportedChunks = 20;
inline constexpr int kOverallScale = 1500;

inline constexpr const char* kMsgRecordingClose = "파일 전송 오류\n[오류코드: -F001]";
inline constexpr const char* kMsgSideDelete = "파일 전송 오류\n[오류코드: -F002]";
inline constexpr const char* kMsgSideCloseAfterRead = "파일 전송 오류\n[오류코드: -F003]";
inline constexpr const char* kMsgSideClose = "파일 전송 오류\n[오류코드: -F004]";

// What the download dialog shows. Every method has a do-nothing default.
class TransferProgress {
  public:
    virtual ~TransferProgress() = default;
    virtual void FileRange(int /*max*/) {}
    // Per-file bar position and its label ("%d%%").
    virtual void FileProgress(int /*position*/, const std::string& /*label*/) {}
    virtual void OverallRange(int /*max*/) {}
    // Overall bar position; an empty label leaves the label as it is.
    virtual void OverallProgress(int /*position*/, const std::string& /*label*/) {}
    // The file-name line, "[ File Name: %s ]".
    virtual void FileNameLine(const std::string& /*text*/) {}
};

// The bar arithmetic of one file in a batch, kept apart so it can be checked
// on its own.
class TransferProgressMath {
  public:
    // size: from the list entry; position k of n files in the batch.
    TransferProgressMath(uint32_t size, int batchPosition, int batchSize);
    int FileRange() const;
    int OverallRange() const;
    int Share() const { return kOverallScale / batchSize_; }
    void Start(TransferProgress& out) const;
    // After chunk c (1-based) of g bytes.
    void AfterChunk(uint32_t c, uint32_t g, TransferProgress& out) const;

  private:
    uint32_t size_;
    int k_;
    int batchSize_;
};

// Receives the recording as it is written, for a copy kept elsewhere (the
// self-diagnosis log). Called on the transfer's thread.
class TransferTap {
  public:
    virtual ~TransferTap() = default;
    // The camera announced `total` bytes and the transfer takes them.
    virtual void Begin(uint32_t total) = 0;
    // Corrected bytes just written to the recording file, in file order.
    virtual void Bytes(const uint8_t* data, size_t n) = 0;
};

struct TransferRequest {
    RecordingKind kind = RecordingKind::Continuous;
    uint32_t fileId = 0;
    uint32_t size = 0;     // from the list entry; also bounds the side data kept
    std::string listName;  // for the file-name line
    std::string sidePath;  // temporary, deleted at the end
    std::string recordingPath;
    int batchPosition = 0;
    int batchSize = 1;
    TransferTap* tap = nullptr;  // may be null
};

// Why a transfer returned -1.
enum class TransferFailure {
    None,
    NotConnected,    // no camera
    NoMemory,        // the working buffers
    FileCreate,      // a working file could not be made in the folder
    Link,            // a command or its reply did not get through
    Refused,         // the camera refused the recording (negative status or length 0)
    LengthMismatch,  // the camera announced another length than its list gave
    Broken,          // the recording stopped coming part way
    WriteFailed,     // the disk did not take the recording
    ReportRefused,   // the camera refused a bad-chunk report; the recording is kept
};
// A short English reason, for the command line.
const char* TransferFailureText(TransferFailure failure);

struct TransferResult {
    // The caller's saved-file entry: the recording path once it is complete,
    // empty otherwise.
    std::string savedPath;
    TransferFailure failure = TransferFailure::None;
    // Tags of chunks holding uncorrectable sectors, once each, at most 20,
    // never 0.
    std::vector<uint32_t> uncorrectableTags;
    uint64_t sectors = 0;
    uint64_t corrected = 0;
    uint64_t uncorrectable = 0;
    uint64_t bytes = 0;  // recording bytes received
};

// Returns 1 when the recording file was produced complete, -1 otherwise.
//
// The camera's reply to the recording command must announce exactly the
// list entry's size: a refusal, a length of 0 or any other length fails
// before anything is written. On -1 no file is left under the recording's
// name (an earlier file of that name stays as it was), with one exception:
// when the camera refuses a bad-chunk report the complete recording is kept
// (savedPath set, failure ReportRefused), since the report is only advice to
// the camera.
//
// Working files (the side data and the recording being written) are new,
// hidden files beside the targets, created exclusively under names no
// recording of the camera can have, so they never replace another file; they
// are removed when the transfer ends. sidePath only names the side data.
// Holds the link for the whole transfer. `progress` may be null.
int TransferRecording(DeviceLink& link, MessageBoxes& boxes, TransferProgress* progress,
                      const TransferRequest& request, TransferResult& result);

// The camera's list name made safe as one file name inside a folder: path
// separators and control characters become '_', leading dots become '_'.
// False for an empty name.
bool SafeFileName(const std::string& name, std::string& safe);

// The recording and side-file paths of a list entry in `folder`: folder/name
// when the camera's clock works (rtcState 1), else folder/prefix+name; the
// side file adds ".ecc". The name never leaves the folder. False when the name
// is unusable.
bool RecordingPaths(const std::string& folder, RecordingKind kind, const std::string& name,
                    int32_t rtcState, std::string& recording, std::string& side);

}  // namespace qirano
