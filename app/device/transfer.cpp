#include "device/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/filehandle.h"
#include "common/recordingname.h"
#include "device/bch.h"

namespace qirano {

const char* TransferFailureText(TransferFailure failure) {
    switch (failure) {
        case TransferFailure::None:
            return "none";
        case TransferFailure::NotConnected:
            return "the camera is not connected";
        case TransferFailure::NoMemory:
            return "out of memory";
        case TransferFailure::FileCreate:
            return "cannot create a file in the folder";
        case TransferFailure::Link:
            return "the camera did not answer";
        case TransferFailure::Refused:
            return "the camera refused the recording";
        case TransferFailure::LengthMismatch:
            return "the camera announced another size than its list";
        case TransferFailure::Broken:
            return "the transfer broke off";
        case TransferFailure::WriteFailed:
            return "the file could not be written";
        case TransferFailure::ReportRefused:
            return "the camera refused the bad-chunk report (the recording is kept)";
    }
    return "unknown";
}

TransferProgressMath::TransferProgressMath(uint32_t size, int batchPosition, int batchSize)
    : size_(size), k_(batchPosition), batchSize_(std::max(batchSize, 1)) {}

int TransferProgressMath::FileRange() const {
    return static_cast<int>(size_ / kChunkSize);
}

int TransferProgressMath::OverallRange() const {
    return batchSize_ == 1 ? FileRange() : kOverallScale;
}

void TransferProgressMath::Start(TransferProgress& out) const {
    out.FileRange(FileRange());
    out.OverallRange(OverallRange());
}

void TransferProgressMath::AfterChunk(uint32_t c, uint32_t g, TransferProgress& out) const {
    const uint64_t received = uint64_t(g) * c;
    int percent =
        size_ ? static_cast<int>(std::min<uint64_t>(received * 100 / size_, 1u << 30)) : 100;
    int bar;
    if (c > 1 && g < kChunkSize) {  // the final short chunk
        percent = 100;
        bar = FileRange();
    } else {
        bar = static_cast<int>(std::min<uint64_t>(received / kChunkSize, 1u << 30));
    }
    char label[32];
    std::snprintf(label, sizeof label, "%d%%", percent);
    out.FileProgress(bar, label);
    if (batchSize_ == 1) {
        out.OverallProgress(bar, label);
        return;
    }
    if (percent % 20 != 0 || percent < 20 || percent > 100) return;
    const int p = Share();
    int position;
    if (percent == 100) {
        position = k_ == batchSize_ - 1 ? kOverallScale : p + p * k_;
    } else {
        position = static_cast<int>(p * (percent / 100.0) + p * k_);
    }
    std::string overall;
    if (position != 0) {
        std::snprintf(label, sizeof label, "%.0f%%", position / 15.0);
        overall = label;
    }
    out.OverallProgress(position, overall);
}

bool SafeFileName(const std::string& name, std::string& safe) {
    if (name.empty()) return false;
    safe = name;
    for (char& ch : safe) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || u < 0x20 || u == 0x7F) ch = '_';
    }
    // "." and ".." would name the folder or its parent; no hidden files either.
    for (char& ch : safe) {
        if (ch != '.') break;
        ch = '_';
    }
    return true;
}

bool RecordingPaths(const std::string& folder, RecordingKind kind, const std::string& name,
                    int32_t rtcState, std::string& recording, std::string& side) {
    std::string file;
    if (!SafeFileName(rtcState == 1 ? name : CommandsFor(kind).prefix + name, file)) return false;
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    recording = base + file;
    side = recording + kSideDataSuffix;
    return true;
}

namespace {

// Removes a file when the transfer ends, unless disarmed.
class RemoveOnExit {
  public:
    explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
    ~RemoveOnExit() {
        if (armed_) std::remove(path_.c_str());
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    void Disarm() { armed_ = false; }

  private:
    std::string path_;
    bool armed_ = true;
};

// Appends at most `room` of n bytes and takes them off `room`: the pairing
// never reads past one record per sector, so more would only fill the disk.
void AppendSide(const uint8_t* bytes, size_t n, uint64_t& room, std::FILE* out) {
    const size_t keep = static_cast<size_t>(std::min<uint64_t>(n, room));
    std::fwrite(bytes, 1, keep, out);
    room -= keep;
}

// Reads one side-data chunk of `length` bytes and appends all of it but the
// last 1152 filler bytes. A chunk longer than the buffer is read in pieces of
// the buffer's size, never past it. -1 when a read fails.
int ReadSideChunk(DeviceLink& link, uint32_t length, uint8_t* buffer, uint64_t& room,
                  std::FILE* out) {
    uint8_t tail[kSideFiller];
    size_t held = 0;
    uint32_t left = length;
    while (left > 0) {
        const uint32_t want = std::min(left, kSideBufferSize);
        const int rc = link.ReadData(buffer, want, kReadTimeoutMs);
        if (rc < 0) return -1;
        const size_t got = static_cast<size_t>(rc);
        // The stream so far is tail[0..held) + buffer[0..got); hold back its
        // last 1152 bytes, they may be the filler.
        const size_t total = held + got;
        if (total > kSideFiller) {
            const size_t emit = total - kSideFiller;
            const size_t fromTail = std::min(emit, held);
            const size_t fromBuffer = emit - fromTail;
            AppendSide(tail, fromTail, room, out);
            AppendSide(buffer, fromBuffer, room, out);
            std::memmove(tail, tail + fromTail, held - fromTail);
            std::memcpy(tail + (held - fromTail), buffer + fromBuffer, got - fromBuffer);
            held = kSideFiller;
        } else {
            std::memcpy(tail + held, buffer, got);
            held = total;
        }
        left -= static_cast<uint32_t>(got);
        if (got < want) break;  // the camera ended its transfer early
    }
    return 0;
}

// A new working file beside `path`: "." + its name + `tag` + a random
// suffix. Camera names never start with '.' once made safe, so no recording
// can have this name, and O_EXCL makes sure no other file is replaced.
bool CreateWorkingFile(const std::string& path, const char* tag, std::string& working,
                       StdioFile& f) {
    static std::atomic<uint64_t> counter{0};
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string stem = dir + "." + name + tag + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (uint64_t(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
        char suffix[8];
        for (int i = 0; i < 6; ++i) {
            suffix[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[x % 36];
            x /= 36;
        }
        suffix[6] = '\0';
        working = stem + suffix;
        FileDescriptor fd(::open(working.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) {
            f.reset(::fdopen(fd.get(), "wb"));
            if (f) fd.release();  // the stream closes it now
            return static_cast<bool>(f);
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void NoteUncorrectable(std::vector<uint32_t>& tags, uint32_t tag) {
    if (tag == 0) return;
    if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return;
    if (tags.size() < kMaxReportedChunks) tags.push_back(tag);
}

}  // namespace

int TransferRecording(DeviceLink& link, MessageBoxes& boxes, TransferProgress* progress,
                      const TransferRequest& request, TransferResult& result) {
    result = TransferResult{};
    TransferProgress silent;
    TransferProgress& out = progress ? *progress : silent;
    const TransferProgressMath math(request.size, request.batchPosition, request.batchSize);
    math.Start(out);
    const auto fail = [&result](TransferFailure why) {
        result.failure = why;
        return -1;
    };

    if (link.OpenDevice() != 0) {
        ShowNotConnected(link, boxes, kMsgNotConnected);
        return fail(TransferFailure::NotConnected);
    }
    DeviceLink::Exclusive exclusive(link);
    if (!exclusive.Held()) return fail(TransferFailure::Link);

    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunkSize]);
    std::unique_ptr<uint8_t[]> sideBuffer(new (std::nothrow) uint8_t[kSideBufferSize]);
    if (!chunk || !sideBuffer) return fail(TransferFailure::NoMemory);
    const KindCommands commands = CommandsFor(request.kind);
    uint8_t fileId[4];
    PutU32LE(fileId, request.fileId);

    // Side data.
    StdioFile side;
    std::string sidePath;
    if (!CreateWorkingFile(request.sidePath, "", sidePath, side))
        return fail(TransferFailure::FileCreate);
    RemoveOnExit removeSide(sidePath);
    if (link.SendCommand(commands.sideData, commands.param1, 4) != 0 ||
        link.SendData(fileId, 4) != 4) {
        link.CloseDevice();
        return fail(TransferFailure::Link);
    }
    // One 16-byte record per sector of the recording is all the side file can
    // be used for.
    uint64_t sideRoom = (uint64_t(request.size) + 511) / 512 * 16;
    for (;;) {
        ReplyHeader header;
        if (link.ReadReply(header, kReadTimeoutMs) != 0) {
            link.CloseDevice();
            return fail(TransferFailure::Link);
        }
        if (header.length == 0) break;
        if (ReadSideChunk(link, header.length, sideBuffer.get(), sideRoom, side.get()) != 0) {
            link.CloseDevice();
            break;
        }
    }
    if (side.Close() != 0) boxes.Show(kMsgSideClose);
    side.reset(std::fopen(sidePath.c_str(), "rb"));
    if (!side) return fail(TransferFailure::FileCreate);

    // Recording. It is written under a working name and takes the recording's
    // name only once complete, so a broken transfer never leaves a truncated
    // file that looks like a recording.
    {
        char line[128];
        std::snprintf(line, sizeof line, "[ File Name: %.*s ]", 100, request.listName.c_str());
        out.FileNameLine(line);
    }
    StdioFile recording;
    std::string partPath;
    if (!CreateWorkingFile(request.recordingPath, ".part", partPath, recording))
        return fail(TransferFailure::FileCreate);
    RemoveOnExit removePart(partPath);
    ReplyHeader header;
    if (link.SendCommand(commands.read, commands.param1, 4) != 0 || link.SendData(fileId, 4) != 4 ||
        link.ReadReply(header, kReadTimeoutMs) != 0) {
        link.CloseDevice();
        return fail(TransferFailure::Link);
    }
    // The camera does not decide how much disk is used: it must send what its
    // list said, and a refusal is no recording at all. Whatever it streams
    // after a reply that is not taken is read away, so the next exchange
    // starts clean.
    if (header.status < 0 || header.length == 0) {
        link.DiscardReply();
        return fail(TransferFailure::Refused);
    }
    if (header.length != request.size) {
        link.DiscardReply(true);
        return fail(TransferFailure::LengthMismatch);
    }
    const uint64_t total = header.length;
    if (request.tap) request.tap->Begin(header.length);
    uint64_t done = 0;
    uint32_t c = 0;
    bool broken = false;
    bool writeFailed = false;
    uint8_t records[(kChunkSize / 512) * 16];
    uint8_t codeword[kCodewordBytes];
    while (done < total) {
        ++c;
        uint8_t tagBytes[4];
        if (link.ReadData(tagBytes, 4, kReadTimeoutMs) != 4) {
            broken = true;
            break;
        }
        const uint32_t tag = GetU32LE(tagBytes);
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, total - done));
        const int rc = link.ReadData(chunk.get(), want, kReadTimeoutMs);
        if (rc < 0) {
            broken = true;
            break;
        }
        const uint32_t g = static_cast<uint32_t>(rc);
        const uint32_t sectors = (g + 511) / 512;
        // What the side file lacks stays 0xFF.
        const size_t have = std::fread(records, 1, size_t(sectors) * 16, side.get());
        std::memset(records + have, 0xFF, sizeof records - have);
        for (uint32_t s = 0; s < sectors; ++s) {
            const uint32_t offset = s * 512;
            const uint32_t n = std::min<uint32_t>(512, g - offset);
            std::memset(codeword, 0xFF, sizeof codeword);
            std::memcpy(codeword, records + s * 16, 13);
            std::memcpy(codeword + 13, chunk.get() + offset, n);
            const int decoded = DecodeSector(codeword);
            ++result.sectors;
            if (decoded == 1) {
                ++result.corrected;
                std::memcpy(chunk.get() + offset, codeword + 13, n);
            } else if (decoded < 0) {
                ++result.uncorrectable;
                NoteUncorrectable(result.uncorrectableTags, tag);
            }
        }
        if (std::fwrite(chunk.get(), 1, g, recording.get()) != g) {
            writeFailed = true;
            break;
        }
        if (request.tap) request.tap->Bytes(chunk.get(), g);
        done += g;
        result.bytes = done;
        math.AfterChunk(c, g, out);
        // A short chunk ends the camera's transfer: the rest will not come.
        if (g < want) {
            broken = true;
            break;
        }
    }
    if (broken) {
        link.CloseDevice();
        return fail(TransferFailure::Broken);
    }
    if (writeFailed) {
        boxes.Show(kMsgRecordingClose);
        return fail(TransferFailure::WriteFailed);
    }

    // The reports are advice to the camera: a refusal ends them, but the
    // recording it concerns is complete and is kept.
    bool reportRefused = false;
    for (const uint32_t tag : result.uncorrectableTags) {
        if (link.SendCommand(CMD_REPORT_BAD_CHUNK, tag, 0) != 0) {
            link.CloseDevice();
            return fail(TransferFailure::Link);
        }
        ReplyHeader reply{};
        if (link.ReadReply(reply, kReportTimeoutMs) != 0) {
            link.CloseDevice();
            boxes.Show(kMsgReportReply);
            continue;
        }
        if (reply.code == CMD_REPORT_BAD_CHUNK && reply.status < 0) {
            link.CloseDevice();
            reportRefused = true;
            break;
        }
    }

    if (recording.Close() != 0 ||
        std::rename(partPath.c_str(), request.recordingPath.c_str()) != 0) {
        boxes.Show(kMsgRecordingClose);
        return fail(TransferFailure::WriteFailed);
    }
    removePart.Disarm();
    result.savedPath = request.recordingPath;
    if (side.Close() != 0) boxes.Show(kMsgSideCloseAfterRead);
    removeSide.Disarm();
    if (std::remove(sidePath.c_str()) != 0) boxes.Show(kMsgSideDelete);
    return reportRefused ? fail(TransferFailure::ReportRefused) : 1;
}

}  // namespace qirano
