// qirano-cli info, fix, gpx and csv: the recording metadata on the command line.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "common/filehandle.h"
#include "common/recordingname.h"
#include "zvex/zvexudat.h"

namespace qirano::cli {
namespace {

using Json = nlohmann::ordered_json;

// With error_handler_t::replace, invalid UTF-8 becomes U+FFFD instead of making dump throw.
std::string Dump(const Json& j) {
    // Paths need not be UTF-8; never let one abort the output.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Maps the metadata reader's result codes to short reasons. Any other code reads "unknown
// failure".
const char* ResultText(int result) {
    switch (result) {
        case kMetadataNoPath:
            return "no file given";
        case kMetadataOpenFailed:
            return "cannot open the file";
        case kMetadataReadFailed:
            return "cannot read the file";
        case kMetadataSizeUnknown:
            return "cannot determine the file size";
        case kMetadataOutOfMemory:
            return "out of memory";
        case kMetadataEmpty:
            return "the file is empty";
        case kMetadataNoUdat:
            return "no udat box";
        case kMetadataNotMp4:
            return "not an MP4 recording";
        default:
            return "unknown failure";
    }
}

// Reads and parses one recording; on failure returns a one-line reason.
std::optional<std::string> Load(const std::string& path, RecordingMetadata& meta,
                                UdatTrack& track) {
    // A read failure returns before Parse, so track is left as it was constructed.
    int result = ReadRecordingMetadata(path.c_str(), meta);
    if (result != kMetadataOk) return path + ": " + ResultText(result);
    if (track.Parse(meta.raw) != kParseOk) return path + ": the udat box cannot be parsed";
    return std::nullopt;
}

// Prints one JSON line per file in argument order, failed files included. A failed file also
// writes an error line and sets the status to Fail's value, but later files are still read.
int Info(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& path : files) {
        RecordingMetadata meta;
        UdatTrack track;
        int result = ReadRecordingMetadata(path.c_str(), meta);
        std::optional<int> parse;
        // parse stays empty when the read failed and prints as null. Short-circuit evaluation
        // means *parse is read only when result is kMetadataOk.
        if (result == kMetadataOk) parse = track.Parse(meta.raw);
        // The engine's view: a failed read or parse is a recording without metadata.
        bool failed = result != kMetadataOk || *parse != kParseOk;
        Json j;
        j["path"] = path;
        j["result"] = result;
        j["parse"] = parse ? Json(*parse) : Json(nullptr);
        j["failed"] = failed;
        // On failure all three no-flags are true whatever the track holds.
        j["noTime"] = failed || track.noTime;
        j["noGps"] = failed || track.noGps;
        j["noSensor"] = failed || track.noSensor;
        j["gps"] = track.gpsEntries.size();
        j["samples"] = track.sensorSamples.size();
        j["sensorRecordSize"] = track.sensorRecordSize;
        j["audioEnabled"] = meta.audioEnabled;
        std::printf("%s\n", Dump(j).c_str());
        if (failed) {
            // Standard output is flushed before the error line, so the JSON comes first when both
            // streams go to one place.
            std::fflush(stdout);
            status = Fail(
                "info: " + path + ": " +
                (result != kMetadataOk ? ResultText(result) : "the udat box cannot be parsed"));
        }
    }
    return status;
}

// 0 and 1 map to the given letters; any other byte becomes null in the JSON.
Json Hemisphere(std::uint8_t byte, const char* zero, const char* one) {
    if (byte == 0) return zero;
    if (byte == 1) return one;
    return nullptr;
}

// The frame count is set before FindGps and SensorAt are called. Both keys are always printed, as
// null when the frame has no fix or no sample.
int Fix(const std::string& path, std::uint32_t frames, std::uint32_t frame) {
    RecordingMetadata meta;
    UdatTrack track;
    if (auto error = Load(path, meta, track)) return Fail("fix: " + *error);
    track.SetFrameCount(frames);
    Json j;
    j["gps"] = nullptr;
    j["sample"] = nullptr;
    if (const GpsEntry* e = track.FindGps(frame)) {
        GpsFields f = DecodeGpsData(e->data);
        Json g;
        g["frameKey"] = e->frameKey;
        g["latitude"] = f.latitude;
        g["latitudeHemisphere"] = Hemisphere(f.latitudeHemisphere, "N", "S");
        g["longitude"] = f.longitude;
        g["longitudeHemisphere"] = Hemisphere(f.longitudeHemisphere, "E", "W");
        g["heading"] = f.heading;
        g["speed"] = f.speed;
        j["gps"] = g;
    }
    if (const SensorSample* s = track.SensorAt(frame)) {
        Json sample;
        // The sample's position in sensorSamples, worked out as a pointer distance from the
        // vector's start.
        sample["index"] = s - track.sensorSamples.data();
        sample["x"] = s->x;
        sample["y"] = s->y;
        sample["z"] = s->z;
        j["sample"] = sample;
    }
    std::printf("%s\n", Dump(j).c_str());
    return 0;
}

}  // namespace

std::optional<std::string> LoadRecording(const std::string& path, RecordingMetadata& meta,
                                         UdatTrack& track) {
    // The external name declared in cli.h, so other command files share Load.
    return Load(path, meta, track);
}

namespace {

double VideoFrameRate(const std::string& path) {
    // Reads the file's timing separately from the metadata read.
    return ReadVideoTiming(path.c_str()).FrameRate();
}

// --- gpx and csv --------------------------------------------------------------

// The recording's start from a camera name such as evt_20111014_093000.mp4, as
// seconds since the epoch; the camera clock runs on local time.
std::optional<std::time_t> StartFromName(const std::string& path) {
    // Only the file name is searched, never the folder path.
    const std::string name = std::filesystem::path(path).filename().string();
    // The first time in the name that mktime accepts wins, and rejected ones are skipped. With no
    // usable time the result is nullopt and the GPX points carry no time. tm_isdst -1 leaves
    // daylight saving to mktime.
    for (const NameTime& n : TimesInName(name)) {
        std::tm tm{};
        tm.tm_year = n.year - 1900;
        tm.tm_mon = n.month - 1;
        tm.tm_mday = n.day;
        tm.tm_hour = n.hour;
        tm.tm_min = n.minute;
        tm.tm_sec = n.second;
        tm.tm_isdst = -1;
        std::time_t t = std::mktime(&tm);
        if (t == static_cast<std::time_t>(-1)) continue;
        return t;
    }
    return std::nullopt;
}

std::string UtcText(std::time_t start, double offsetSeconds) {
    // Splits the offset into whole seconds and rounded milliseconds. A round-up to 1000 carries
    // into the seconds, so 12.9996 s gives 13 s and no fraction.
    double whole = std::floor(offsetSeconds);
    int millis = static_cast<int>(std::lround((offsetSeconds - whole) * 1000));
    if (millis == 1000) {
        whole += 1;
        millis = 0;
    }
    std::time_t t = start + static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out = text;
    // Milliseconds are printed only when non-zero. For example, 1.25 s after 09:30:00 UTC reads
    // 09:30:01.250Z, and 2.0 s reads 09:30:02Z.
    if (millis != 0) {
        std::snprintf(text, sizeof text, ".%03d", millis);
        out += text;
    }
    return out + "Z";
}

// Escapes &, <, > and the double quote; every other character, the apostrophe included, is copied
// as it is.
std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A file of its own, or standard output, which stays open.
struct Output {
    StdioFile file;
    bool toStdout = false;
    explicit operator bool() const { return toStdout || file; }
    std::FILE* get() const { return toStdout ? stdout : file.get(); }
};

Output OpenOutput(const std::string& out) {
    // An empty path means standard output.
    if (out.empty()) return {StdioFile(), true};
    return {StdioFile(std::fopen(out.c_str(), "wb")), false};
}

// Success needs a clean flush and no stream error, and for a file also a successful Close. Close
// runs even when the flush failed.
bool CloseOutput(Output out) {
    std::FILE* f = out.get();
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (!out.toStdout) ok = out.file.Close() == 0 && ok;
    return ok;
}

int Gpx(const std::string& path, const std::string& out) {
    RecordingMetadata meta;
    UdatTrack track;
    if (auto error = Load(path, meta, track)) return Fail("gpx: " + *error);
    // Points get times only when fps is positive and a start was found in the name.
    const double fps = VideoFrameRate(path);
    const std::optional<std::time_t> start = StartFromName(path);
    Output file = OpenOutput(out);
    if (!file) return Fail("gpx: cannot write " + out);
    std::FILE* f = file.get();
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<gpx version=\"1.1\" creator=\"qirano-cli\" "
                 "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                 "  <trk>\n    <name>%s</name>\n    <trkseg>\n",
                 XmlEscape(std::filesystem::path(path).filename().string()).c_str());
    // A hemisphere byte other than 0 or 1 keeps the previous sign, as the
    // readout keeps the previous letter.
    bool south = false, west = false;
    for (const GpsEntry& e : track.gpsEntries) {
        GpsFields g = DecodeGpsData(e.data);
        if (g.latitudeHemisphere <= 1) south = g.latitudeHemisphere == 1;
        if (g.longitudeHemisphere <= 1) west = g.longitudeHemisphere == 1;
        // The sign comes from the remembered hemisphere flags, so a fix with an unknown byte
        // inherits the last known sign.
        double lat = south ? -g.latitude : g.latitude;
        double lon = west ? -g.longitude : g.longitude;
        // Points that are not finite or fall outside ±90 latitude and ±180 longitude are left out
        // without a message.
        if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 ||
            std::fabs(lon) > 180)
            continue;
        std::fprintf(f, "      <trkpt lat=\"%.6f\" lon=\"%.6f\">", lat, lon);
        if (start && fps > 0)
            std::fprintf(f, "<time>%s</time>", UtcText(*start, e.frameKey / fps).c_str());
        std::fprintf(f, "</trkpt>\n");
    }
    std::fprintf(f, "    </trkseg>\n  </trk>\n</gpx>\n");
    // A flush or close failure after writing still fails the command, though the output may be
    // partly written.
    if (!CloseOutput(std::move(file))) return Fail("gpx: cannot write " + out);
    return 0;
}

int Csv(const std::string& path, const std::string& out) {
    RecordingMetadata meta;
    UdatTrack track;
    if (auto error = Load(path, meta, track)) return Fail("csv: " + *error);
    Output file = OpenOutput(out);
    if (!file) return Fail("csv: cannot write " + out);
    // A header row, then one row per sample with three decimals. An empty sample list writes the
    // header only.
    std::fprintf(file.get(), "X,Y,Z\n");
    for (const SensorSample& s : track.sensorSamples)
        std::fprintf(file.get(), "%.3f,%.3f,%.3f\n", s.x, s.y, s.z);
    if (!CloseOutput(std::move(file))) return Fail("csv: cannot write " + out);
    return 0;
}

// One options object for all four subcommands. fix, gpx and csv bind the same file and out fields.
struct MetaOptions {
    std::vector<std::string> files;
    std::string file, out;
    std::uint32_t frames = 0, frame = 0;
};

Registration reg([](CLI::App& app, int& exitCode) {
    // Each callback holds a copy of this shared_ptr, which keeps the options alive after
    // registration.
    auto o = std::make_shared<MetaOptions>();

    CLI::App* info = app.add_subcommand("info", "Print each recording's metadata summary as JSON");
    info->add_option("FILE", o->files, "recordings")->required();
    info->callback([o, &exitCode] { exitCode = Info(o->files); });

    CLI::App* fix =
        app.add_subcommand("fix", "Print the GPS fix and acceleration sample of a frame");
    fix->add_option("FILE", o->file, "recording")->required();
    // Required because SetFrameCount is given this value before any lookup.
    fix->add_option("--frames", o->frames, "the recording's frame count")->required();
    fix->add_option("--frame", o->frame, "the frame")->required();
    fix->callback([o, &exitCode] { exitCode = Fix(o->file, o->frames, o->frame); });

    CLI::App* gpx = app.add_subcommand("gpx", "Write the GPS fixes as a GPX 1.1 track");
    gpx->add_option("FILE", o->file, "recording")->required();
    gpx->add_option("-o,--output", o->out, "output file (standard output without)");
    gpx->callback([o, &exitCode] { exitCode = Gpx(o->file, o->out); });

    CLI::App* csv = app.add_subcommand("csv", "Write the acceleration samples as CSV");
    csv->add_option("FILE", o->file, "recording")->required();
    csv->add_option("-o,--output", o->out, "output file (standard output without)");
    csv->callback([o, &exitCode] { exitCode = Csv(o->file, o->out); });
});

}  // namespace
}  // namespace qirano::cli
