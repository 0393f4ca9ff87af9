// qirano-cli info, fix, gpx and csv run as processes on generated recordings;
// every expected value comes from the library reading the same file.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "support/files.h"
#include "support/tempdir.h"
#include "udat_bytes.h"
#include "zvex/zvexudat.h"

namespace qirano {
namespace {

using namespace qirano::testing;
using Json = nlohmann::json;

std::string Sample(const char* name) {
    return std::string(QIRANO_SAMPLES_DIR) + "/" + name;
}
const std::string kEvent = Sample("evt_20111014_093000.mp4");
const std::string kNoGps = Sample("man_20111014_120000.mp4");
const std::string kNoSensor = Sample("man_20111014_120500.mp4");

// The CLI binary path becomes the first argument; env entries such as "TZ=UTC0" set the child's
// environment.
ProcessResult Cli(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), QIRANO_CLI);
    return RunProcess(args, env);
}

// A trailing newline adds no empty line, so "X,Y,Z\n" yields a single line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// parse stays -1 when the metadata could not be read, because no parse is attempted then.
struct Loaded {
    int result;
    RecordingMetadata meta;
    UdatTrack track;
    int parse = -1;
};

// These are the library calls whose results the CLI output must match.
Loaded Load(const std::string& path) {
    Loaded l;
    l.result = ReadRecordingMetadata(path.c_str(), l.meta);
    if (l.result == kMetadataOk) l.parse = l.track.Parse(l.meta.raw);
    return l;
}

TEST(CliInfo, OneObjectPerFileWithTheReaderResults) {
    TempDir dir;
    std::string text =
        dir.Write("notes.mp4", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'm', 'p', '4'});
    std::string empty = dir.Write("empty.mp4", {});
    std::string badBox = dir.Write("badbox.mp4", Concat({Ftyp(), Chunk("udat", {})}));
    std::string missing = dir.File("missing.mp4");
    const std::vector<std::string> files = {kEvent, kNoGps, kNoSensor, text,
                                            empty,  badBox, missing};
    // The three samples read and parse, but the generated and missing files fail, so the status is
    // 1.
    ProcessResult r = Cli({"info", kEvent, kNoGps, kNoSensor, text, empty, badBox, missing});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), files.size());
    // One error line for each file without readable metadata.
    EXPECT_EQ(Lines(r.err).size(), 4u) << r.err;
    const std::vector<std::string> keys = {
        "path",     "result", "parse",   "failed",           "noTime",      "noGps",
        "noSensor", "gps",    "samples", "sensorRecordSize", "audioEnabled"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        Json j = Json::parse(lines[i]);
        std::vector<std::string> order;
        // Keys come in a fixed order, each once: scripts read them.
        std::size_t at = 0;
        for (const std::string& k : keys) {
            std::size_t found = lines[i].find("\"" + k + "\":", at);
            EXPECT_NE(found, std::string::npos) << k;
            at = found;
        }
        // Together with the ordered search, the size check rules out extra keys.
        EXPECT_EQ(j.size(), keys.size());
        Loaded l = Load(files[i]);
        // A file fails when reading or parsing fails. The three no-flags are then expected true
        // whatever the track holds.
        bool failed = l.result != 0 || l.parse != 0;
        EXPECT_EQ(j["path"], files[i]);
        EXPECT_EQ(j["result"], l.result);
        // When reading failed there is no parse result, and the JSON carries null.
        if (l.result == 0)
            EXPECT_EQ(j["parse"], l.parse);
        else
            EXPECT_TRUE(j["parse"].is_null());
        EXPECT_EQ(j["failed"], failed);
        EXPECT_EQ(j["noTime"], failed || l.track.noTime);
        EXPECT_EQ(j["noGps"], failed || l.track.noGps);
        EXPECT_EQ(j["noSensor"], failed || l.track.noSensor);
        EXPECT_EQ(j["gps"], l.track.gpsEntries.size());
        EXPECT_EQ(j["samples"], l.track.sensorSamples.size());
        EXPECT_EQ(j["sensorRecordSize"], l.track.sensorRecordSize);
        EXPECT_EQ(j["audioEnabled"], l.meta.audioEnabled);
    }
    // The indexes follow the files order: 3 is the text file, 4 the empty one, 5 the ftyp with an
    // empty udat chunk, and 6 the missing path.
    EXPECT_EQ(Json::parse(lines[3])["result"], kMetadataNotMp4);
    EXPECT_EQ(Json::parse(lines[4])["result"], kMetadataEmpty);
    EXPECT_EQ(Json::parse(lines[5])["parse"], kParseFailed);
    EXPECT_EQ(Json::parse(lines[6])["result"], kMetadataOpenFailed);
}

TEST(CliInfo, GoodFilesExitZeroQuietly) {
    ProcessResult r = Cli({"info", kEvent, Sample("pak_20111014_100000.mp4")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Json::parse(lines[1])["audioEnabled"], 0);
}

TEST(CliFix, PrintsTheLookupsOfTheFrame) {
    Loaded l = Load(kEvent);
    ASSERT_EQ(l.parse, kParseOk);
    // SetFrameCount(150) mirrors the "--frames 150" passed to the CLI, so both sides map frames to
    // records the same way.
    const std::uint32_t frames = 150;
    l.track.SetFrameCount(frames);
    // The frames cover the start, values around the one-second keys 0, 30 and 45, the last frame,
    // one frame past the end, and a value far beyond it. Whenever the library finds nothing, the
    // matching JSON field must be null.
    for (std::uint32_t frame : {0u, 2u, 3u, 29u, 30u, 45u, 149u, 150u, 4000000000u}) {
        SCOPED_TRACE(frame);
        ProcessResult r = Cli(
            {"fix", kEvent, "--frames", std::to_string(frames), "--frame", std::to_string(frame)});
        ASSERT_EQ(r.status, 0) << r.err;
        Json j = Json::parse(r.out);
        ASSERT_TRUE(j.contains("gps"));
        ASSERT_TRUE(j.contains("sample"));
        const GpsEntry* e = l.track.FindGps(frame);
        if (e == nullptr) {
            EXPECT_TRUE(j["gps"].is_null());
        } else {
            GpsFields f = DecodeGpsData(e->data);
            EXPECT_EQ(j["gps"]["frameKey"], e->frameKey);
            EXPECT_EQ(j["gps"]["latitude"].get<float>(), f.latitude);
            EXPECT_EQ(j["gps"]["longitude"].get<float>(), f.longitude);
            EXPECT_EQ(j["gps"]["heading"].get<float>(), f.heading);
            EXPECT_EQ(j["gps"]["speed"].get<float>(), f.speed);
            // Every fix in kEvent is expected to carry the hemisphere letters N and E.
            EXPECT_EQ(j["gps"]["latitudeHemisphere"], "N");
            EXPECT_EQ(j["gps"]["longitudeHemisphere"], "E");
        }
        const SensorSample* s = l.track.SensorAt(frame);
        if (s == nullptr) {
            EXPECT_TRUE(j["sample"].is_null());
        } else {
            // The expected index is the sample's position in sensorSamples, found by pointer
            // difference.
            EXPECT_EQ(j["sample"]["index"], s - l.track.sensorSamples.data());
            EXPECT_EQ(j["sample"]["x"].get<float>(), s->x);
            EXPECT_EQ(j["sample"]["y"].get<float>(), s->y);
            EXPECT_EQ(j["sample"]["z"].get<float>(), s->z);
        }
    }
}

TEST(CliFix, HemisphereLettersOrNull) {
    TempDir dir;
    struct Case {
        std::uint8_t lat, lon;
        Json latLetter, lonLetter;
    };
    // A hemisphere byte of 0 gives N or E, 1 gives S or W, and other values such as 2 or 255 give
    // null.
    const Case cases[] = {{0, 0, "N", "E"},
                          {1, 1, "S", "W"},
                          {1, 0, "S", "E"},
                          {2, 1, nullptr, "W"},
                          {0, 255, "N", nullptr}};
    for (const Case& c : cases) {
        Fix fix{0, 33.5f, c.lat, c.lon, 70.5f, 180.0f, 12.0f};
        // Each case writes the same name again, so every run reads a new file.
        std::string path =
            dir.Write("h.mp4", Concat({Ftyp(), Udat({Time(30), Gpsr({fix}), Sens(10)})}));
        ProcessResult r = Cli({"fix", path, "--frames", "30", "--frame", "5"});
        ASSERT_EQ(r.status, 0) << r.err;
        Json j = Json::parse(r.out);
        EXPECT_EQ(j["gps"]["latitudeHemisphere"], c.latLetter);
        EXPECT_EQ(j["gps"]["longitudeHemisphere"], c.lonLetter);
    }
}

TEST(CliFix, NoFixOrSampleWithoutThoseRecords) {
    // kNoGps has sensor samples but no fixes; kNoSensor has the reverse.
    ProcessResult r = Cli({"fix", kNoGps, "--frames", "150", "--frame", "60"});
    ASSERT_EQ(r.status, 0);
    Json j = Json::parse(r.out);
    EXPECT_TRUE(j["gps"].is_null());
    EXPECT_FALSE(j["sample"].is_null());
    r = Cli({"fix", kNoSensor, "--frames", "150", "--frame", "60"});
    ASSERT_EQ(r.status, 0);
    j = Json::parse(r.out);
    EXPECT_FALSE(j["gps"].is_null());
    EXPECT_TRUE(j["sample"].is_null());
}

// Bad input for every command: non-zero status, one error line, no output.
TEST(CliMeta, BadInputFailsWithOneLine) {
    TempDir dir;
    std::string text = dir.Write("t.mp4", Bytes(100, 'x'));
    std::string noUdat = dir.Write("n.mp4", Concat({Ftyp(), Chunk("mdat", Filler(50))}));
    // The four inputs are a text file, an MP4 without udat, a missing path and the folder itself.
    // Each of fix, gpx and csv must fail on every one of them.
    for (const std::string& file : {text, noUdat, dir.File("missing.mp4"), dir.path().string()}) {
        for (std::vector<std::string> args :
             {std::vector<std::string>{"fix", file, "--frames", "10", "--frame", "1"},
              std::vector<std::string>{"gpx", file}, std::vector<std::string>{"csv", file}}) {
            ProcessResult r = Cli(args);
            EXPECT_NE(r.status, 0) << args[0] << " " << file;
            EXPECT_EQ(r.out, "") << args[0] << " " << file;
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        }
    }
    // Writing into a folder that doesn't exist must fail with one error line.
    ProcessResult r = Cli({"csv", kEvent, "-o", dir.File("no/such/folder.csv")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(Lines(r.err).size(), 1u);
    // A negative frame count is rejected.
    r = Cli({"fix", kEvent, "--frames", "-1", "--frame", "1"});
    EXPECT_NE(r.status, 0);
}

struct TrackPoint {
    double lat, lon;
    std::string time;
};

std::vector<TrackPoint> GpxPoints(const std::string& gpx) {
    std::vector<TrackPoint> points;
    // The regex is static, so it is compiled once. An unmatched time group yields an empty string,
    // which marks a point without a time.
    static const std::regex pt(
        R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">(?:<time>([^<]*)</time>)?</trkpt>)re");
    for (auto it = std::sregex_iterator(gpx.begin(), gpx.end(), pt); it != std::sregex_iterator();
         ++it)
        points.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return points;
}

TEST(CliGpx, FixesWithTimesFromTheNameAndFrameRate) {
    Loaded l = Load(kEvent);
    ASSERT_EQ(l.parse, kParseOk);
    struct Case {
        const char* tz;
        const char* firstTime;  // 09:30:00 camera time
    };
    // TZ tells the CLI how to turn the camera's local time into UTC. With UTC0, 09:30:00 stays as
    // it is; KST-9 is nine hours ahead, so it becomes 00:30:00.
    for (const Case& c :
         {Case{"TZ=UTC0", "2011-10-14T09:30:00Z"}, Case{"TZ=KST-9", "2011-10-14T00:30:00Z"}}) {
        ProcessResult r = Cli({"gpx", kEvent}, {c.tz});
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the root element and its namespace are checked, not the rest of the format.
        EXPECT_NE(r.out.find("<gpx version=\"1.1\""), std::string::npos);
        EXPECT_NE(r.out.find("xmlns=\"http://www.topografix.com/GPX/1/1\""), std::string::npos);
        std::vector<TrackPoint> points = GpxPoints(r.out);
        ASSERT_EQ(points.size(), l.track.gpsEntries.size());
        EXPECT_EQ(points[0].time, c.firstTime);
        for (std::size_t i = 0; i < points.size(); ++i) {
            GpsFields f = DecodeGpsData(l.track.gpsEntries[i].data);
            EXPECT_NEAR(points[i].lat, f.latitude, 1e-6);
            EXPECT_NEAR(points[i].lon, f.longitude, 1e-6);
        }
        // Keys 0, 30, 60 ... at 30 frames a second: one second apart.
        if (std::string(c.tz) == "TZ=UTC0") {
            EXPECT_EQ(points[4].time, "2011-10-14T09:30:04Z");
        }
    }
}

TEST(CliGpx, SignedCoordinatesFromTheHemisphereBytes) {
    TempDir dir;
    // Byte 2 is no hemisphere: the previous sign stays.
    std::vector<Fix> fixes = {{0, 33.5f, 1, 1, 70.5f, 0, 0},
                              {30, 33.6f, 2, 2, 70.6f, 0, 0},
                              {60, 33.7f, 0, 0, 70.7f, 0, 0},
                              {90, 33.8f, 0, 1, 70.8f, 0, 0}};
    std::string path = dir.Write("sw_20111014_093000.mp4",
                                 Concat({Ftyp(), Udat({Time(120), Gpsr(fixes), Sens(40)})}));
    // With -o the track goes to the file and stdout stays empty.
    ProcessResult r = Cli({"gpx", path, "-o", dir.File("out.gpx")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<TrackPoint> points = GpxPoints(ReadText(dir.File("out.gpx")));
    ASSERT_EQ(points.size(), 4u);
    // Bytes 1,1 give -33.5,-70.5. Bytes 2,2 keep those signs, giving -33.6,-70.6. Bytes 0,0 give
    // +33.7,+70.7, and 0,1 give +33.8,-70.8.
    const double lat[] = {-33.5, -33.6, 33.7, 33.8}, lon[] = {-70.5, -70.6, 70.7, -70.8};
    for (int i = 0; i < 4; ++i) {
        // The tolerance allows for coordinates stored as float.
        EXPECT_NEAR(points[i].lat, lat[i], 1e-5) << i;
        EXPECT_NEAR(points[i].lon, lon[i], 1e-5) << i;
        // No movie box: no frame rate, so no times.
        EXPECT_EQ(points[i].time, "") << i;
    }
}

TEST(CliCsv, OneRowPerSampleWithThreeDecimals) {
    Loaded l = Load(kEvent);
    ASSERT_EQ(l.parse, kParseOk);
    ProcessResult r = Cli({"csv", kEvent});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), l.track.sensorSamples.size() + 1);
    EXPECT_EQ(lines[0], "X,Y,Z");
    for (std::size_t i = 0; i < l.track.sensorSamples.size(); ++i) {
        const SensorSample& s = l.track.sensorSamples[i];
        char want[100];
        // Each expected row uses the same %.3f format, and the floats are promoted to double as
        // varargs.
        std::snprintf(want, sizeof want, "%.3f,%.3f,%.3f", s.x, s.y, s.z);
        EXPECT_EQ(lines[i + 1], want);
    }
    TempDir dir;
    // The long --output form must write exactly what stdout showed.
    ProcessResult toFile = Cli({"csv", kEvent, "--output", dir.File("a.csv")});
    ASSERT_EQ(toFile.status, 0);
    EXPECT_EQ(ReadText(dir.File("a.csv")), r.out);

    // A file without sensor records still gets the header line.
    r = Cli({"csv", kNoSensor});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "X,Y,Z\n");
}

}  // namespace
}  // namespace qirano
