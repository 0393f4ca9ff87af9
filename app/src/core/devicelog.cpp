/*
 * Writes and reads the diagnosis log. DiagnosisLog keeps one open work file: BeginLog opens it,
 * BeginRecordingRecord writes the RECF header, AppendRecordingBytes adds the payload, and
 * AppendReportRecord writes HCLG and closes the file. PublishLog then copies the file to its saved
 * name and deletes it, while Discard only deletes it. failed_ remembers any failed write, so Close
 * reports -1 even when fclose succeeds. ParseLogLayout finds the records through a reader
 * callback, and SplitLog uses it to copy the recording to the video file and the report to the
 * text file.
 */
#include "core/devicelog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace qirano {
namespace {

namespace fs = std::filesystem;

StdioFile Open(const std::string& path, const char* mode) {
    return StdioFile(std::fopen(path.c_str(), mode));
}

// Little-endian: 0x12345678 is stored as 78 56 34 12.
void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint32_t kHeaderSize = 8;

std::string Join(const std::string& folder, const char* name) {
    return (fs::path(folder) / name).string();
}

}  // namespace

// ---- writer -------------------------------------------------------------------

DiagnosisLog::DiagnosisLog(std::string workFolder) : folder_(std::move(workFolder)) {}

DiagnosisLog::~DiagnosisLog() = default;

std::string DiagnosisLog::WorkPath() const {
    return Join(folder_, kLogWorkFile);
}

int DiagnosisLog::Close() {
    // Returns -1 when no file is open; otherwise the file is closed, and the result is -1 if
    // fclose failed or any earlier write failed.
    if (!file_) return -1;
    return file_.Close() == 0 && !failed_ ? 0 : -1;
}

int DiagnosisLog::BeginLog() {
    // Clearing failed_ after closing keeps a failure in an earlier log from marking this one.
    if (file_) Close();
    failed_ = false;
    file_ = Open(WorkPath(), "wb");
    return file_ ? 0 : -1;
}

// Every record starts with these 8 bytes, the tag then the length. The readers trust this length,
// so the payload bytes appended after it must add up to it.
int DiagnosisLog::WriteHeader(const char tag[4], uint32_t length) {
    if (!file_) return -1;
    uint8_t header[kHeaderSize];
    std::memcpy(header, tag, 4);
    PutLe32(header + 4, length);
    if (std::fwrite(header, 1, sizeof header, file_.get()) != sizeof header) {
        failed_ = true;
        return -1;
    }
    return 0;
}

int DiagnosisLog::BeginRecordingRecord(uint32_t totalSize) {
    // The length field counts the header too; a size that cannot be counted
    // in 32 bits cannot be logged.
    if (totalSize > std::numeric_limits<uint32_t>::max() - kHeaderSize) return -1;
    // A recording of 100 bytes gets the length 108.
    return WriteHeader("RECF", totalSize + kHeaderSize);
}

int DiagnosisLog::AppendRecordingBytes(const uint8_t* data, size_t size) {
    // A null pointer is refused only with a nonzero size; a zero size succeeds without writing.
    if (!file_ || (data == nullptr && size != 0)) return -1;
    if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size) {
        failed_ = true;
        return -1;
    }
    return 0;
}

int DiagnosisLog::AppendReportRecord(const std::string& text) {
    if (!file_) return -1;
    // The report ends at its first NUL, as a C string would.
    const size_t length = std::strlen(text.c_str());
    int rc = 0;
    // Checked before the cast so the record length cannot wrap in 32 bits.
    if (length > std::numeric_limits<uint32_t>::max() - kHeaderSize) {
        rc = -1;
    } else {
        rc = WriteHeader("HCLG", static_cast<uint32_t>(length + kHeaderSize));
        if (rc == 0 && length != 0 && std::fwrite(text.data(), 1, length, file_.get()) != length) {
            failed_ = true;
            rc = -1;
        }
    }
    // The work file is closed whatever happened, so BeginLog must run again before anything more
    // is written.
    return Close() == 0 && rc == 0 ? 0 : -1;
}

int DiagnosisLog::PublishLog(const std::string& folder, MessageBoxes& boxes) {
    // Closing first makes the buffered bytes reach the file before it is copied.
    if (file_) Close();
    const std::string work = WorkPath();
    {
        StdioFile in = Open(work, "rb");
        StdioFile out = Open(Join(folder, kLogSavedFile), "wb");
        bool ok = in && out;
        // Copies in 64 KiB pieces. A read of 0 ends the loop, and ferror tells a clean end from a
        // read error.
        std::vector<uint8_t> buffer(1 << 16);
        while (ok) {
            const size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
            if (n == 0) {
                ok = std::ferror(in.get()) == 0;
                break;
            }
            ok = std::fwrite(buffer.data(), 1, n, out.get()) == n;
        }
        // out is closed explicitly so a failing final flush counts as a failed copy. Both handles
        // leave scope before the work file is removed.
        const bool closed = out.Close() == 0;
        if (!ok || !closed) {
            // The work file is then the only copy of the log: keep it.
            boxes.Show(kMsgTransferF001);
            return -1;
        }
    }
    std::error_code ec;
    // remove also returns false when the work file is already gone, which is reported as -F002 as
    // well.
    if (!fs::remove(work, ec)) {
        boxes.Show(kMsgTransferF002);
        return -1;
    }
    return 0;
}

int DiagnosisLog::Discard(MessageBoxes& boxes) {
    if (file_) Close();
    const std::string work = WorkPath();
    std::error_code ec;
    // A missing work file is success; an existence check that errs also reads as missing.
    if (!fs::exists(work, ec)) return 0;
    { StdioFile empty = Open(work, "wb"); }
    if (!fs::remove(work, ec)) {
        boxes.Show(kMsgTransferF002);
        return -1;
    }
    return 0;
}

// ---- split ----------------------------------------------------------------------

int ParseLogLayout(uint64_t fileSize, const LogReader& read, LogLayout& layout) {
    // The layout is reset first, so an early return leaves only what had been found.
    layout = LogLayout{};
    uint64_t pos = 0;
    uint8_t header[kHeaderSize];
    // 0: read (a header cut off by the end of the file reads as zeros past
    // it, so its length never fits); 1: not even a tag there; -1: read failed.
    auto readHeader = [&](uint64_t at) -> int {
        // With fileSize 10, a header at 8 has only 2 bytes left and gives 1. At 6 it reads 4 tag
        // bytes, the length reads as 0, and fits then fails.
        if (at > fileSize || fileSize - at < 4) return 1;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(fileSize - at, kHeaderSize));
        std::memset(header, 0, sizeof header);
        return read(at, header, n) ? 0 : -1;
    };
    // A record is usable when its length covers its header and stays
    // inside the file.
    auto fits = [&](uint64_t at, uint32_t length) {
        // readHeader has already made sure at is at most fileSize, so fileSize - at cannot wrap.
        return length >= kHeaderSize && length <= fileSize - at;
    };

    int rc = readHeader(pos);
    if (rc < 0) return -1;
    // RECF is optional: when the first tag is something else, the same header is tested for HCLG.
    if (rc == 0 && std::memcmp(header, "RECF", 4) == 0) {
        const uint32_t length = GetLe32(header + 4);
        if (!fits(pos, length)) {
            layout.stop = LogLayout::Stop::BadLength;
            return 0;
        }
        layout.hasRecording = true;
        layout.recordingOffset = pos + kHeaderSize;
        layout.recordingSize = length - kHeaderSize;
        // The next header is looked for only right after the whole RECF record.
        pos += length;
        rc = readHeader(pos);
        if (rc < 0) return -1;
    }
    // Any other tag, or none, ends parsing with stop None; whatever follows HCLG is not looked at.
    if (rc == 0 && std::memcmp(header, "HCLG", 4) == 0) {
        const uint32_t length = GetLe32(header + 4);
        if (!fits(pos, length)) {
            layout.stop = LogLayout::Stop::BadLength;
            return 0;
        }
        layout.hasReport = true;
        layout.reportOffset = pos + kHeaderSize;
        layout.reportSize = length - kHeaderSize;
    }
    return 0;
}

namespace {

// Copies `size` bytes at `offset` of `in` to `out`; in text mode each line
// feed becomes carriage return and line feed.
bool CopyRange(std::FILE* in, uint64_t offset, uint64_t size, std::FILE* out, bool text) {
    // Seeks with the POSIX 64-bit offset call so offsets past 2 GiB can be reached.
    if (fseeko(in, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    std::vector<char> buffer(1 << 16);
    std::vector<char> converted;
    while (size > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        // A short read fails the copy even though the layout placed the range inside the file.
        if (std::fread(buffer.data(), 1, want, in) != want) return false;
        size -= want;
        const char* data = buffer.data();
        size_t n = want;
        if (text) {
            converted.clear();
            for (size_t i = 0; i < want; ++i) {
                // Each line feed gets a carriage return in front, so a "\r\n" already in the text
                // comes out as "\r\r\n".
                if (buffer[i] == '\n') converted.push_back('\r');
                converted.push_back(buffer[i]);
            }
            data = converted.data();
            n = converted.size();
        }
        if (std::fwrite(data, 1, n, out) != n) return false;
    }
    return true;
}

}  // namespace

int SplitLog(const std::string& logPath, const std::string& outputFolder, MessageBoxes& boxes) {
    // Both outputs are created, or truncated, before the log is opened, so a log that fails to
    // open still leaves them empty.
    StdioFile video = Open(Join(outputFolder, kSplitVideoFile), "wb");
    StdioFile text = Open(Join(outputFolder, kSplitTextFile), "wb");
    if (!video || !text) {
        boxes.Show(kMsgTransferF001);
        return -1;
    }
    StdioFile in = Open(logPath, "rb");
    std::error_code ec;
    // The size comes from the file system, not the open stream; any error in reading it is
    // reported as a bad file choice.
    const uint64_t size = in ? fs::file_size(logPath, ec) : 0;
    if (!in || ec) {
        boxes.Show(kMsgFileChoiceError);
        return -1;
    }
    std::FILE* raw = in.get();
    // Each read seeks first, so the reader and CopyRange can share the one FILE.
    const LogReader reader = [raw](uint64_t offset, void* dst, size_t n) {
        return fseeko(raw, static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(dst, 1, n, raw) == n;
    };
    LogLayout layout;
    if (ParseLogLayout(size, reader, layout) != 0) {
        boxes.Show(kMsgFileChoiceError);
        return -1;
    }
    if (layout.hasRecording) {
        const bool copied =
            CopyRange(raw, layout.recordingOffset, layout.recordingSize, video.get(), false);
        // The video file is closed even when the copy failed, and both failures give -F001.
        if (video.Close() != 0 || !copied) {
            boxes.Show(kMsgTransferF001);
            return -1;
        }
    }
    // A bad length returns 1 with no message, after any recording was copied and before the
    // report; the text file is left empty.
    if (layout.stop == LogLayout::Stop::BadLength) return 1;
    if (layout.hasReport) {
        const bool copied =
            CopyRange(raw, layout.reportOffset, layout.reportSize, text.get(), true);
        if (text.Close() != 0 || !copied) {
            boxes.Show(kMsgTransferF001);
            return -1;
        }
    }
    // The completion message is shown even when neither record was found.
    boxes.Show(kMsgSplitDone);
    return 0;
}

}  // namespace qirano
