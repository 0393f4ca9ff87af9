#pragma once
// The camera's private top-level `udat` box: finding it in a recording,
// parsing it into a UdatTrack, and the per-frame lookups.
//
// Contract
// - ReadRecordingMetadata(path, meta) finds the box by walking the top-level
//   box headers with seeks (a 32-bit size of 1 is followed by a 64-bit size, 0
//   ends the walk), so its cost does not grow with the video. It fills
//   meta.raw with the bytes from the box start to the end of the file and
//   sets meta.audioEnabled from the DEBG record. Every call starts from an
//   empty RecordingMetadata (audioEnabled 1). Results are the MetadataResult
//   values: 0 success, 1..8 failures. A tail longer than kMaxRawBytes is cut
//   to the box's own size (see kMaxRawBytes); the DEBG scan still runs from
//   the box to the end of the file, reading past the copy in blocks.
// - UdatTrack::Parse(raw) builds the tables from meta.raw: 0 parsed (records
//   may be absent, see the no* flags), 1 failed. Every read is bounded by
//   raw; a GPS item whose length is not 28 or that runs past the data ends
//   the GPS table, a sensor record running past the data keeps the whole
//   samples present.
// - FindGps / SensorAt return pointers into the track, valid until the next
//   Parse or Clear; both give nullptr for frame >= frameCount (0 until
//   SetFrameCount). After the last GPS key the last fix applies up to the
//   end of the recording.
// - ReadVideoTiming(path) reads the first video track's frame count and
//   duration from the `moov` box (at most kMaxMovieBox bytes) with the same
//   bounded box walk; ParseMovieBox does it on a movie box's payload.
// - Nothing here throws or locks; a track shared between threads is guarded
//   by its owner.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qirano {

// Results of ReadRecordingMetadata.
enum MetadataResult : int {
    kMetadataOk = 0,
    kMetadataNoPath = 1,
    kMetadataOpenFailed = 2,
    kMetadataReadFailed = 3,
    kMetadataSizeUnknown = 4,
    kMetadataOutOfMemory = 5,
    kMetadataEmpty = 6,
    kMetadataNoUdat = 7,
    // The file does not begin with an `ftyp` box: not a recording. The viewer
    // shows STR 143 for it and skips the file.
    kMetadataNotMp4 = 8,
};

// Results of UdatTrack::Parse.
enum ParseResult : int {
    kParseOk = 0,
    kParseFailed = 1,
};

enum class FtypCheck {
    kRequired,  // the player: the file must start with `ftyp`
    kSkipped,   // the acceleration export walks the boxes without that test
};

// Above this many bytes from the box start to the end of the file (the box is
// not the last thing in the file), only the box itself is copied, so a box in
// front of the video never pulls the video into memory.
inline constexpr std::uint64_t kMaxRawBytes = 16u << 20;

// The DEBG record may lie past the copied bytes; the rest of the file is
// scanned for it in blocks of this size.
inline constexpr std::size_t kDebgScanBlock = 1u << 20;

inline constexpr std::size_t kGpsDataSize = 28;

struct GpsEntry {
    std::uint32_t frameKey = 0;
    std::uint8_t data[kGpsDataSize] = {};
};

struct SensorSample {
    float x = 0, y = 0, z = 0;
};
static_assert(sizeof(SensorSample) == 12);

// The fields of the 28 GPS bytes that the viewer uses.
struct GpsFields {
    float latitude = 0;                    // degrees, without sign
    std::uint8_t latitudeHemisphere = 0;   // 0 N, 1 S, other: keep the previous letter
    std::uint8_t longitudeHemisphere = 0;  // 0 E, 1 W, other: keep the previous letter
    float longitude = 0;                   // degrees, without sign
    float heading = 0;                     // degrees
    float speed = 0;
};
GpsFields DecodeGpsData(const std::uint8_t* data);  // data: kGpsDataSize bytes

// What ReadRecordingMetadata finds in a file.
struct RecordingMetadata {
    std::vector<std::uint8_t> raw;  // from the `udat` box start to the end of the file
    std::uint64_t boxOffset = 0;    // file offset of the box (valid when raw is not empty)
    int audioEnabled = 1;           // `audioInEnable` of the DEBG record; 1 without DEBG
};

int ReadRecordingMetadata(const char* path, RecordingMetadata& meta,
                          FtypCheck ftyp = FtypCheck::kRequired);

// Scans raw for the DEBG record and returns its `audioInEnable`; 1 when there
// is no DEBG record or it has no such key.
int ScanAudioEnabled(std::span<const std::uint8_t> raw);

// True for names that contain ".mjpg" after their first character: such
// recordings are taken to have no metadata and are never read.
bool IsMjpgName(std::string_view name);

// A movie box larger than this is not read.
inline constexpr std::uint64_t kMaxMovieBox = 64u << 20;

// The first video track's frame count and duration in its time scale, from
// its `mdhd` and `stts` boxes; all 0 when not found.
struct VideoTiming {
    std::uint64_t frames = 0, duration = 0, timescale = 0;
    // Frames per second; 0 without a duration.
    double FrameRate() const {
        if (duration == 0) return 0;
        return static_cast<double>(frames) * static_cast<double>(timescale) /
               static_cast<double>(duration);
    }
};

VideoTiming ReadVideoTiming(const char* path);
// The same from the payload of a `moov` box (the bytes after its header).
VideoTiming ParseMovieBox(std::span<const std::uint8_t> movie);

class UdatTrack {
  public:
    int Parse(std::span<const std::uint8_t> raw);
    const GpsEntry* FindGps(std::uint32_t frame) const;
    const SensorSample* SensorAt(std::uint32_t frame) const;
    void SetFrameCount(std::uint32_t n) { frameCount = n; }
    // Frees the tables; flags and frameCount stay as they are.
    void Clear();
    // The whole samples of record 3 when it is a SENS record, whatever its
    // size: the player counts a record of 32 bytes or less as absent, the
    // acceleration export still writes the one or two samples it holds.
    std::vector<SensorSample> SensorRecordSamples() const;

    bool failed = false;
    bool noTime = false;
    bool noGps = false;
    bool noSensor = false;
    std::vector<GpsEntry> gpsEntries;
    std::vector<SensorSample> sensorSamples;
    // Record 3 as found, even when it is not a usable SENS record: its size
    // field, whether its tag is SENS (a SENS record of 32 bytes or less still
    // holds whole samples the export writes) and the payload bytes present (at
    // most size - 8).
    std::uint32_t sensorRecordSize = 0;
    bool sensorRecordIsSens = false;
    std::vector<std::uint8_t> sensorPayload;
    std::uint32_t frameCount = 0;
};

}  // namespace qirano
