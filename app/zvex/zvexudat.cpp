#include "zvex/zvexudat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "common/filehandle.h"

namespace qirano {

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint64_t Be64(const std::uint8_t* p) {
    return (std::uint64_t{Be32(p)} << 32) | Be32(p + 4);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

float LeFloat(const std::uint8_t* p) {
    return std::bit_cast<float>(Le32(p));
}

bool TagIs(const std::uint8_t* p, const char (&tag)[5]) {
    return std::memcmp(p, tag, 4) == 0;
}

// Reads at an offset until n bytes, end of file or an error. Returns the count
// read, or -1 when nothing could be read because of an error.
long long ReadAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long long>(done) : -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

// Box headers are read through one small window so that the boxes at the
// start of a file (ftyp, free, the mdat header) cost a single read.
class HeaderWindow {
  public:
    HeaderWindow(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

    // Copies up to n bytes at pos into out; returns the count, or -1 on a
    // read error.
    long long Get(std::uint64_t pos, std::uint8_t* out, std::size_t n) {
        if (pos >= fileSize_) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, fileSize_ - pos));
        if (!(pos >= start_ && pos + n <= start_ + length_)) {
            long long got = ReadAt(fd_, pos, buffer_, sizeof buffer_);
            if (got < 0) return -1;
            start_ = pos;
            length_ = static_cast<std::size_t>(got);
        }
        // Here pos >= start_: either the window held it or was just moved to it.
        std::size_t have = static_cast<std::size_t>(
            std::min<std::uint64_t>(n, start_ + length_ - std::min(pos, start_ + length_)));
        std::memcpy(out, buffer_ + (pos - start_), have);
        return static_cast<long long>(have);
    }

  private:
    int fd_;
    std::uint64_t fileSize_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
    std::uint8_t buffer_[4096];
};

}  // namespace

GpsFields DecodeGpsData(const std::uint8_t* data) {
    GpsFields f;
    f.latitude = LeFloat(data + 4);
    f.latitudeHemisphere = data[8];
    f.longitudeHemisphere = data[9];
    f.longitude = LeFloat(data + 12);
    f.heading = LeFloat(data + 16);
    f.speed = LeFloat(data + 20);
    return f;
}

bool IsMjpgName(std::string_view name) {
    return name.size() > 1 && name.find(".mjpg", 1) != std::string_view::npos;
}

namespace {

// The bytes from the box start to the end of the file, taken from the raw copy
// where it holds them and read from the file beyond it, a block at a time, so
// a long tail is looked at without being copied whole.
class TailView {
  public:
    // `fd` < 0: everything is in `raw`.
    TailView(std::span<const std::uint8_t> raw, int fd, std::uint64_t fileOffset,
             std::uint64_t length)
        : raw_(raw), fd_(fd), fileOffset_(fileOffset), length_(fd < 0 ? raw.size() : length) {}

    std::uint64_t length() const { return length_; }
    bool failed() const { return failed_; }

    // Up to n bytes at rel (fewer at the end); *got says how many. Null on a
    // read error.
    const std::uint8_t* At(std::uint64_t rel, std::size_t n, std::size_t* got) {
        static const std::uint8_t kNothing = 0;
        *got = 0;
        if (rel >= length_) return &kNothing;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - rel));
        if (rel + n <= raw_.size()) {
            *got = n;
            return raw_.data() + rel;
        }
        if (buffer_.size() < n) buffer_.resize(n);
        std::size_t have = 0;
        if (rel < raw_.size()) {
            have = raw_.size() - static_cast<std::size_t>(rel);
            std::memcpy(buffer_.data(), raw_.data() + rel, have);
        }
        long long read = ReadAt(fd_, fileOffset_ + rel + have, buffer_.data() + have, n - have);
        if (read < 0) {
            failed_ = true;
            return nullptr;
        }
        *got = have + static_cast<std::size_t>(read);  // short when the file shrank
        return buffer_.data();
    }

  private:
    std::span<const std::uint8_t> raw_;
    int fd_;
    std::uint64_t fileOffset_;
    std::uint64_t length_;
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
};

constexpr std::uint64_t kNotFound = ~std::uint64_t{0};

// The first `DEBG` tag at a position 4k + 4 from the box start (so the record
// it belongs to starts on a 4-byte step) with its 4 bytes inside the tail.
std::uint64_t FindDebgTag(TailView& tail) {
    std::uint32_t tag;
    std::memcpy(&tag, "DEBG", 4);
    for (std::uint64_t block = 0; block < tail.length(); block += kDebgScanBlock) {
        std::size_t got = 0;
        const std::uint8_t* p = tail.At(block, kDebgScanBlock, &got);
        if (!p) return kNotFound;
        for (std::size_t at = block == 0 ? 4 : 0; got >= 4 && at <= got - 4; at += 4) {
            std::uint32_t word;
            std::memcpy(&word, p + at, 4);
            if (word == tag) return block + at;
        }
    }
    return kNotFound;
}

// `audioInEnable` in the text that runs from the tag to the first NUL or the
// end of the file: the number in the two characters 16 past the key's start
// (leading blanks skipped); 1 without the key.
int AudioEnabledInText(TailView& tail, std::uint64_t tag) {
    static constexpr std::string_view kKey = "audioInEnable";
    constexpr std::size_t kOverlap = kKey.size() - 1;
    std::uint64_t key = kNotFound;
    for (std::uint64_t at = tag; at < tail.length() && key == kNotFound;) {
        std::size_t got = 0;
        const std::uint8_t* p = tail.At(at, kDebgScanBlock + kOverlap, &got);
        if (!p || got == 0) return 1;
        const void* nul = std::memchr(p, 0, got);
        std::size_t text =
            nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : got;
        if (const void* hit = memmem(p, text, kKey.data(), kKey.size()))
            key = at + static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
        else if (nul || at + got >= tail.length() || got <= kOverlap)
            return 1;
        else
            at += got - kOverlap;
    }
    // The key and the two characters 16 past its start, where the text has not
    // ended before them.
    std::size_t got = 0;
    const std::uint8_t* p = tail.At(key, 18, &got);
    if (!p) return 1;
    const void* nul = std::memchr(p, 0, got);
    const std::size_t end =
        nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : got;
    std::size_t i = 16;
    while (i < end && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r')))
        ++i;
    int result = 0;
    for (; i < end && p[i] >= '0' && p[i] <= '9'; ++i)
        result = result * 10 + (p[i] - '0');
    return result;
}

int ScanTail(TailView& tail) {
    std::uint64_t tag = FindDebgTag(tail);
    if (tag == kNotFound) return 1;
    return AudioEnabledInText(tail, tag);
}

}  // namespace

int ScanAudioEnabled(std::span<const std::uint8_t> raw) {
    TailView tail(raw, -1, 0, raw.size());
    return ScanTail(tail);
}

namespace {

// Opened without waiting (a FIFO would wait for a writer), checked to be a
// regular file, then read as usual. Returns a MetadataResult.
int OpenRegularFile(const char* path, FileDescriptor& file, std::uint64_t& fileSize) {
    if (path == nullptr || path[0] == '\0') return kMetadataNoPath;
    file.reset(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return kMetadataOpenFailed;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return kMetadataSizeUnknown;
    if (S_ISDIR(st.st_mode)) return kMetadataOpenFailed;
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return kMetadataSizeUnknown;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return kMetadataReadFailed;
    fileSize = static_cast<std::uint64_t>(st.st_size);
    return fileSize == 0 ? kMetadataEmpty : kMetadataOk;
}

}  // namespace

int ReadRecordingMetadata(const char* path, RecordingMetadata& meta, FtypCheck ftyp) {
    meta = RecordingMetadata{};
    FileDescriptor file;
    std::uint64_t fileSize = 0;
    if (const int rc = OpenRegularFile(path, file, fileSize); rc != kMetadataOk) return rc;

    HeaderWindow window(file.get(), fileSize);
    std::uint8_t header[16];
    if (ftyp == FtypCheck::kRequired) {
        long long got = window.Get(0, header, 8);
        if (got < 0) return kMetadataReadFailed;
        if (got < 8 || !TagIs(header + 4, "ftyp")) return kMetadataNotMp4;
    }

    std::uint64_t pos = 0;
    std::uint64_t boxSize = 0;
    bool found = false;
    while (fileSize - pos >= 8) {
        long long got = window.Get(pos, header, sizeof header);
        if (got < 0) return kMetadataReadFailed;
        if (got < 8) break;
        std::uint64_t size = Be32(header);
        if (size == 1) {
            if (got < 16) break;
            size = Be64(header + 8);
        }
        if (TagIs(header + 4, "udat")) {
            boxSize = size == 0 ? fileSize - pos : size;
            found = true;
            break;
        }
        // Size 0 runs to the end of the file; a 64-bit size smaller than its
        // own header cannot advance.
        if (size == 0 || (Be32(header) == 1 && size < 16)) break;
        if (size > fileSize - pos) break;
        pos += size;
    }
    if (!found) return kMetadataNoUdat;

    std::uint64_t length = fileSize - pos;
    if (length > kMaxRawBytes) length = std::min(boxSize, kMaxRawBytes);
    try {
        meta.raw.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        meta.raw.clear();
        return kMetadataOutOfMemory;
    }
    long long got = ReadAt(file.get(), pos, meta.raw.data(), meta.raw.size());
    if (got < 0) {
        meta.raw = {};
        return kMetadataReadFailed;
    }
    meta.raw.resize(static_cast<std::size_t>(got));
    meta.boxOffset = pos;
    // The DEBG record may lie beyond the copy: the scan goes on to the end of
    // the file, reading what the copy does not hold.
    TailView tail(meta.raw, file.get(), pos, fileSize - pos);
    const int audio = ScanTail(tail);
    if (tail.failed()) {
        meta = RecordingMetadata{};
        return kMetadataReadFailed;
    }
    meta.audioEnabled = audio;
    return kMetadataOk;
}

// --- the video track's timing, from the movie box ---------------------------

namespace {

struct Box {
    const std::uint8_t* type;
    std::span<const std::uint8_t> payload;
    std::size_t next;  // where the following box starts
};

// The box at pos inside parent; false at the end and for a size that does not
// fit (a 32-bit size of 1 is followed by a 64-bit size, 0 runs to the end).
bool BoxAt(std::span<const std::uint8_t> parent, std::size_t pos, Box& box) {
    if (pos > parent.size() || parent.size() - pos < 8) return false;
    const std::uint8_t* p = parent.data() + pos;
    std::uint64_t size = Be32(p);
    std::size_t header = 8;
    if (size == 1) {
        if (parent.size() - pos < 16) return false;
        size = Be64(p + 8);
        header = 16;
    } else if (size == 0) {
        size = parent.size() - pos;
    }
    if (size < header || size > parent.size() - pos) return false;
    const auto n = static_cast<std::size_t>(size);
    box = {p + 4, parent.subspan(pos + header, n - header), pos + n};
    return true;
}

// The payload of the first child box of this type.
bool Child(std::span<const std::uint8_t> parent, const char (&type)[5],
           std::span<const std::uint8_t>& payload) {
    Box box;
    for (std::size_t pos = 0; BoxAt(parent, pos, box); pos = box.next) {
        if (TagIs(box.type, type)) {
            payload = box.payload;
            return true;
        }
    }
    return false;
}

}  // namespace

VideoTiming ParseMovieBox(std::span<const std::uint8_t> movie) {
    Box trak;
    for (std::size_t pos = 0; BoxAt(movie, pos, trak); pos = trak.next) {
        std::span<const std::uint8_t> mdia, hdlr, mdhd, minf, stbl, stts;
        if (!TagIs(trak.type, "trak") || !Child(trak.payload, "mdia", mdia)) continue;
        if (!Child(mdia, "hdlr", hdlr) || hdlr.size() < 12 || !TagIs(hdlr.data() + 8, "vide"))
            continue;
        // The first video track decides.
        if (!Child(mdia, "mdhd", mdhd) || mdhd.size() < 24 || !Child(mdia, "minf", minf) ||
            !Child(minf, "stbl", stbl) || !Child(stbl, "stts", stts) || stts.size() < 8)
            return {};
        const bool v1 = mdhd[0] == 1;
        if (v1 && mdhd.size() < 32) return {};
        const std::uint64_t timescale = Be32(mdhd.data() + (v1 ? 20 : 12));
        const std::uint64_t entries = Be32(stts.data() + 4);
        if (entries > (stts.size() - 8) / 8) return {};
        std::uint64_t samples = 0, duration = 0;
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = stts.data() + 8 + 8 * i;
            samples += Be32(e);  // at most 2^32 entries of 2^32: no overflow
            // Each product fits; their sum may not.
            if (__builtin_add_overflow(duration, std::uint64_t{Be32(e)} * Be32(e + 4), &duration))
                return {};
        }
        if (timescale == 0 || samples == 0 || duration == 0) return {};
        return {samples, duration, timescale};
    }
    return {};
}

VideoTiming ReadVideoTiming(const char* path) {
    FileDescriptor file;
    std::uint64_t fileSize = 0;
    if (OpenRegularFile(path, file, fileSize) != kMetadataOk) return {};
    HeaderWindow window(file.get(), fileSize);
    std::uint64_t pos = 0;
    while (fileSize - pos >= 8) {
        std::uint8_t h[16];
        const long long got = window.Get(pos, h, sizeof h);
        if (got < 8) return {};
        std::uint64_t size = Be32(h), header = 8;
        if (size == 1) {
            if (got < 16) return {};
            size = Be64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - pos;
        }
        if (size < header || size > fileSize - pos) return {};
        if (TagIs(h + 4, "moov")) {
            if (size - header > kMaxMovieBox) return {};
            std::vector<std::uint8_t> movie(static_cast<std::size_t>(size - header));
            if (ReadAt(file.get(), pos + header, movie.data(), movie.size()) !=
                static_cast<long long>(movie.size()))
                return {};
            return ParseMovieBox(movie);
        }
        pos += size;
    }
    return {};
}

void UdatTrack::Clear() {
    gpsEntries = {};
    sensorSamples = {};
    sensorPayload = {};
    sensorRecordSize = 0;
    sensorRecordIsSens = false;
}

namespace {

struct RecordHeader {
    bool present = false;
    std::uint32_t size = 0;
    std::uint8_t tag[4] = {};
};

RecordHeader HeaderAt(std::span<const std::uint8_t> raw, std::uint64_t pos) {
    RecordHeader h;
    if (pos > raw.size() || raw.size() - pos < 8) return h;
    h.present = true;
    h.size = Be32(raw.data() + pos);
    std::memcpy(h.tag, raw.data() + pos + 4, 4);
    return h;
}

}  // namespace

int UdatTrack::Parse(std::span<const std::uint8_t> raw) {
    Clear();
    failed = false;
    noTime = noGps = noSensor = false;
    if (raw.size() < 4 || Be32(raw.data()) <= 8) {
        failed = noTime = noGps = noSensor = true;
        return kParseFailed;
    }

    // Record 1: the time table. Without one, a GPS or sensor record found in
    // its place is taken as the next record, anything else is skipped.
    const std::uint64_t pos1 = 8;
    RecordHeader h1 = HeaderAt(raw, pos1);
    std::uint64_t pos2 = pos1;
    if (h1.present && (TagIs(h1.tag, "TIME") || TagIs(h1.tag, "RTCD"))) {
        pos2 = pos1 + h1.size;
    } else {
        noTime = true;
        if (h1.present && !TagIs(h1.tag, "GPSR") && !TagIs(h1.tag, "SENS")) pos2 = pos1 + h1.size;
    }

    // Record 2: GPS items of 36 bytes; the table ends at the first item that
    // is not 28 bytes of data or does not fit in the data present.
    RecordHeader h2 = HeaderAt(raw, pos2);
    std::uint64_t pos3 = pos2;
    if (h2.present && TagIs(h2.tag, "GPSR")) {
        std::uint64_t count = h2.size >= 8 ? (h2.size - 8) / 36 : 0;
        std::uint64_t item = pos2 + 8;
        count = std::min<std::uint64_t>(count, (raw.size() - item) / 36);
        gpsEntries.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i, item += 36) {
            const std::uint8_t* p = raw.data() + item;
            if (Le32(p + 4) != kGpsDataSize) break;
            GpsEntry& e = gpsEntries.emplace_back();
            e.frameKey = Le32(p);
            std::memcpy(e.data, p + 8, kGpsDataSize);
        }
        pos3 = pos2 + h2.size;
    } else {
        noGps = true;
    }

    // Record 3: kept as found for the export, used as samples when it is a
    // SENS record of more than 32 bytes.
    RecordHeader h3 = HeaderAt(raw, pos3);
    if (!h3.present) {
        noSensor = true;
        return kParseOk;
    }
    sensorRecordSize = h3.size;
    sensorRecordIsSens = TagIs(h3.tag, "SENS");
    std::uint64_t payload = pos3 + 8;
    std::uint64_t payloadSize =
        std::min<std::uint64_t>(h3.size >= 8 ? h3.size - 8 : 0, raw.size() - payload);
    sensorPayload.assign(raw.begin() + static_cast<std::ptrdiff_t>(payload),
                         raw.begin() + static_cast<std::ptrdiff_t>(payload + payloadSize));
    if (!sensorRecordIsSens || h3.size <= 32) {
        noSensor = true;
        return kParseOk;
    }
    sensorSamples = SensorRecordSamples();
    return kParseOk;
}

std::vector<SensorSample> UdatTrack::SensorRecordSamples() const {
    std::vector<SensorSample> samples;
    if (!sensorRecordIsSens || sensorRecordSize < 8) return samples;
    const std::size_t n =
        std::min<std::size_t>((sensorRecordSize - 8) / 12, sensorPayload.size() / 12);
    samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = sensorPayload.data() + 12 * i;
        samples[i] = SensorSample{LeFloat(p), LeFloat(p + 4), LeFloat(p + 8)};
    }
    return samples;
}

const GpsEntry* UdatTrack::FindGps(std::uint32_t frame) const {
    if (frame >= frameCount) return nullptr;
    for (std::size_t i = 0; i < gpsEntries.size(); ++i) {
        std::uint32_t key = gpsEntries[i].frameKey;
        if (key == frame) return &gpsEntries[i];
        if (key < frame && (i + 1 == gpsEntries.size() || gpsEntries[i + 1].frameKey > frame))
            return &gpsEntries[i];
    }
    return nullptr;
}

const SensorSample* UdatTrack::SensorAt(std::uint32_t frame) const {
    if (frame >= frameCount) return nullptr;
    const float ratio = static_cast<float>(sensorSamples.size()) / static_cast<float>(frameCount);
    const double scaled = static_cast<double>(frame) * static_cast<double>(ratio);
    const long long k = static_cast<long long>(std::trunc(scaled)) - 1;
    if (k < 0 || static_cast<unsigned long long>(k) >= sensorSamples.size()) return nullptr;
    return &sensorSamples[static_cast<std::size_t>(k)];
}

}  // namespace qirano
