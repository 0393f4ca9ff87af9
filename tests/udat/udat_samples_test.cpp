// The reader on recordings made by the generator: the standard set built with
// the project, and variants made here.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run_process.h"
#include "support/files.h"
#include "support/tempdir.h"
#include "udatref/udatref.h"
#include "zvex/zvexudat.h"

namespace qirano {
namespace {

using namespace qirano::testing;

// Expected shape of one standard recording: its length in seconds, whether GPS and sensor records
// are present, the expected audioEnabled value, and the second at which an acceleration bump
// begins, or a negative value for none.
struct Sample {
    const char* name;
    int seconds;
    bool gps, sensor;
    int audio;
    double impactSecond;  // < 0: none
};

// The tests expect one GPS fix per second and ten sensor samples per second. So the 30-second
// entry expects 30 fixes and 300 samples. The last two entries each lack one record kind, and the
// GPS and impact tests skip them.
const Sample kSamples[] = {
    {"inf_20111014_090000.mp4", 5, true, true, 1, -1},
    {"evt_20111014_093000.mp4", 5, true, true, 1, 2.0},
    {"man_20111014_094500.mp4", 5, true, true, 1, -1},
    {"pak_20111014_100000.mp4", 5, true, true, 0, -1},
    {"moe_20111014_101500.mp4", 5, true, true, 1, -1},
    {"imp_20111014_103000.mp4", 5, true, true, 1, 3.5},
    {"inf_20111014_110000.mp4", 30, true, true, 1, -1},
    {"man_20111014_120000.mp4", 5, false, true, 1, -1},
    {"man_20111014_120500.mp4", 5, true, false, 1, -1},
};

// QIRANO_SAMPLES_DIR is fixed at build time; if a sample was not generated, the reads below fail
// their ASSERTs.
std::string SamplePath(const char* name) {
    return std::string(QIRANO_SAMPLES_DIR) + "/" + name;
}

// Haversine great-circle distance on a sphere of radius 6371 km, with inputs in degrees. For
// example, (0,0) to (0.001,0) gives about 111.2 m.
double DistanceMetres(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRad = 3.14159265358979323846 / 180, kEarth = 6371000;
    double dlat = (lat2 - lat1) * kRad, dlon = (lon2 - lon1) * kRad;
    // a is the squared half-chord between the points; 2·R·asin(√a) turns it into arc length.
    double a =
        std::sin(dlat / 2) * std::sin(dlat / 2) +
        std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * kEarth * std::asin(std::sqrt(a));
}

// Each sample is read twice: by the streaming reader and by the reference whole-file reader. The
// raw box bytes and their offset must match before the parsed record counts are compared with the
// table.
TEST(UdatSamples, StandardSetHasTheRecordsItWasMadeWith) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        std::string path = SamplePath(s.name);
        RecordingMetadata meta, whole;
        ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk);
        ASSERT_EQ(reference::ReadRecordingMetadataWholeFile(path.c_str(), whole), kMetadataOk);
        // Two independent readers must agree byte for byte, so a misplaced box boundary in either
        // one shows up here.
        EXPECT_EQ(meta.raw, whole.raw);
        EXPECT_EQ(meta.boxOffset, whole.boxOffset);
        EXPECT_EQ(meta.audioEnabled, s.audio);
        EXPECT_EQ(whole.audioEnabled, s.audio);
        UdatTrack t;
        ASSERT_EQ(t.Parse(meta.raw), kParseOk);
        // Every standard sample carries time records, so noTime is expected false for all of them.
        EXPECT_FALSE(t.noTime);
        EXPECT_EQ(t.noGps, !s.gps);
        EXPECT_EQ(t.noSensor, !s.sensor);
        // For example, a 5-second sample with GPS must yield 5 fixes, and its sensor samples must
        // number 50.
        EXPECT_EQ(t.gpsEntries.size(), s.gps ? static_cast<std::size_t>(s.seconds) : 0u);
        EXPECT_EQ(t.sensorSamples.size(), s.sensor ? static_cast<std::size_t>(10 * s.seconds) : 0u);
    }
}

// For each sample with GPS, checks each fix's frame key, hemisphere and ranges. Consecutive fixes
// must be as far apart as their speeds imply and, when far enough apart, lie in the direction of
// the earlier heading.
TEST(UdatSamples, GpsFixesFollowACoherentDrive) {
    for (const Sample& s : kSamples) {
        if (!s.gps) continue;
        SCOPED_TRACE(s.name);
        RecordingMetadata meta;
        ASSERT_EQ(ReadRecordingMetadata(SamplePath(s.name).c_str(), meta), kMetadataOk);
        UdatTrack t;
        ASSERT_EQ(t.Parse(meta.raw), kParseOk);
        for (std::size_t i = 0; i < t.gpsEntries.size(); ++i) {
            // The i-th fix must sit at frame 30·i, one fix every thirty frames.
            EXPECT_EQ(t.gpsEntries[i].frameKey, 30 * i);
            GpsFields f = DecodeGpsData(t.gpsEntries[i].data);
            // The standard set lies in the northern and eastern hemispheres, so both bytes are 0;
            // the south-west test below expects 1.
            EXPECT_EQ(f.latitudeHemisphere, 0);
            EXPECT_EQ(f.longitudeHemisphere, 0);
            EXPECT_GE(f.heading, 0.0f);
            EXPECT_LT(f.heading, 360.0f);
            EXPECT_GE(f.speed, 0.0f);
            EXPECT_LE(f.speed, 110.0f);
            if (i == 0) continue;
            // One second apart: the distance is the mean speed over that second.
            GpsFields p = DecodeGpsData(t.gpsEntries[i - 1].data);
            double metres = DistanceMetres(p.latitude, p.longitude, f.latitude, f.longitude);
            // Speeds are in km/h, so their mean divided by 3.6 is metres covered in the second.
            // For example, 36 and 54 average 45 km/h, which is 12.5 m, with a tolerance of 1.625
            // m.
            double expected = (p.speed + f.speed) / 2 / 3.6;
            EXPECT_NEAR(metres, expected, 1.0 + 0.05 * expected) << "fix " << i;
            // The direction is only checked for hops over 8 m, since tiny displacements give an
            // unstable bearing.
            if (metres > 8) {
                // ... in the direction of the headings (north 0, clockwise).
                double bearing = std::atan2((f.longitude - p.longitude) *
                                                std::cos(f.latitude * 3.14159265358979 / 180),
                                            f.latitude - p.latitude) *
                                 180 / 3.14159265358979;
                // Adding 720 keeps the fmod argument positive; the min then folds the gap into
                // 0..180. For example, bearing -10 against heading 350 gives 360 mod 360 = 0.
                double diff = std::fmod(bearing - p.heading + 720.0, 360.0);
                diff = std::min(diff, 360.0 - diff);
                EXPECT_LT(diff, 20.0) << "fix " << i;
            }
        }
    }
}

// Sensor samples are ten per second, and a bump must appear only in the one-sample window of files
// that ask for it. Every sample before the bump, or in a file without one, must stay near rest.
TEST(UdatSamples, ImpactShowsOnlyWhereAsked) {
    for (const Sample& s : kSamples) {
        if (!s.sensor) continue;
        SCOPED_TRACE(s.name);
        RecordingMetadata meta;
        ASSERT_EQ(ReadRecordingMetadata(SamplePath(s.name).c_str(), meta), kMetadataOk);
        UdatTrack t;
        ASSERT_EQ(t.Parse(meta.raw), kParseOk);
        double zSum = 0;
        for (std::size_t j = 0; j < t.sensorSamples.size(); ++j) {
            const SensorSample& v = t.sensorSamples[j];
            // g is the deviation from a resting reading of (0,0,1): the vector length after
            // removing 1 from z.
            double g = std::sqrt(v.x * v.x + v.y * v.y + (v.z - 1) * (v.z - 1));
            double when = j / 10.0;
            // The window is one sample wide. For impactSecond 2.0, only j=20 qualifies, because
            // 21/10.0 equals 2.0+0.1 as doubles and fails the strict less-than.
            bool inBump =
                s.impactSecond >= 0 && when >= s.impactSecond && when < s.impactSecond + 0.1;
            if (inBump) {
                EXPECT_GT(g, 2.0) << "sample " << j;
            } else if (s.impactSecond < 0 || when < s.impactSecond) {
                EXPECT_LT(g, 1.0) << "sample " << j;
            }
            zSum += v.z;
        }
        // The mean z must be 1 within 0.1. For example, 50 samples must sum to between 45 and 55.
        EXPECT_NEAR(zSum / t.sensorSamples.size(), 1.0, 0.1);
    }
}

// Runs the generator executable into a per-test temporary directory, so tests can make variant
// recordings from command-line options.
class Generator : public ::testing::Test {
  protected:
    // Prepends the program path and appends --output into dir. The status and streams come back
    // unchecked for the caller to assert on; args is taken by value so the caller's list stays
    // intact.
    ProcessResult Make(const std::string& file, std::vector<std::string> args) {
        args.insert(args.begin(), QIRANO_MKREC);
        args.push_back("--output");
        args.push_back(dir.File(file));
        return RunProcess(args);
    }
    // Holds all outputs of one test; cases that reuse a name such as r.mp4 regenerate it before
    // each read.
    TempDir dir;
};

TEST_F(Generator, BoxBeforeTheMovieBoxIsFoundAndTheVideoStillPlays) {
    ASSERT_EQ(Make("evt_20111014_093000.mp4", {"--seconds", "1", "--udat", "before-moov"}).status,
              0);
    std::string path = dir.File("evt_20111014_093000.mp4");
    RecordingMetadata meta, whole;
    ASSERT_EQ(ReadRecordingMetadata(path.c_str(), meta), kMetadataOk);
    ASSERT_EQ(reference::ReadRecordingMetadataWholeFile(path.c_str(), whole), kMetadataOk);
    // The streaming reader must return the same box even though it now precedes the movie box.
    EXPECT_EQ(meta.raw, whole.raw);
    // The movie box follows the metadata inside the copied tail.
    UdatTrack t;
    ASSERT_EQ(t.Parse(meta.raw), kParseOk);
    // One second gives one fix and ten sensor samples.
    EXPECT_EQ(t.gpsEntries.size(), 1u);
    EXPECT_EQ(t.sensorSamples.size(), 10u);
    // ffprobe decodes and counts the first video stream's frames; 30 for one second shows the
    // video survived the box's placement.
    ProcessResult probe =
        RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "30\n");
}

TEST_F(Generator, WithoutTheBoxTheReaderFindsNone) {
    ASSERT_EQ(Make("none.mp4", {"--seconds", "1", "--udat", "none"}).status, 0);
    RecordingMetadata meta;
    // A missing box is reported as kMetadataNoUdat by the reader, not left for the parser to fail
    // on.
    EXPECT_EQ(ReadRecordingMetadata(dir.File("none.mp4").c_str(), meta), kMetadataNoUdat);
}

// Each case adds options to a 3-second recording without video. A present record kind yields 3
// fixes or 30 samples; an absent one sets its no-flag and yields zero.
TEST_F(Generator, RecordChoicesAndOrderReachTheParser) {
    struct Case {
        std::vector<std::string> args;
        bool noTime, noGps, noSensor;
        std::size_t entries, samples;
        int audio;
    };
    // The --records rows show that the list and its order change what the parser finds.
    // "TIME,SENS,GPSR" reports no GPS although GPSR is listed, and "DEBG,TIME,GPSR,SENS" reports
    // all three absent.
    const Case cases[] = {
        {{}, false, false, false, 3, 30, 1},
        {{"--no-gps"}, false, true, false, 0, 30, 1},
        {{"--no-sensor"}, false, false, true, 3, 0, 1},
        {{"--no-time"}, true, false, false, 3, 30, 1},
        {{"--no-debg", "--audio-in", "0"}, false, false, false, 3, 30, 1},
        {{"--audio-in", "0"}, false, false, false, 3, 30, 0},
        {{"--records", "RTCD,GPSR,SENS"}, false, false, false, 3, 30, 1},
        {{"--records", "DEBG,TIME,GPSR,SENS", "--audio-in", "0"}, true, true, true, 0, 0, 0},
        {{"--records", "TIME,SENS,GPSR"}, false, true, false, 0, 30, 1},
        {{"--records", "GPSR,DEBG"}, true, false, true, 3, 0, 1},
    };
    for (const Case& c : cases) {
        // The joined options label any failure with its case; the default case has an empty label.
        std::string label;
        for (const std::string& a : c.args)
            label += a + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> args = {"--no-video", "--seconds", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(Make("r.mp4", args).status, 0);
        RecordingMetadata meta;
        ASSERT_EQ(ReadRecordingMetadata(dir.File("r.mp4").c_str(), meta), kMetadataOk);
        EXPECT_EQ(meta.audioEnabled, c.audio);
        UdatTrack t;
        ASSERT_EQ(t.Parse(meta.raw), kParseOk);
        EXPECT_EQ(t.noTime, c.noTime);
        EXPECT_EQ(t.noGps, c.noGps);
        EXPECT_EQ(t.noSensor, c.noSensor);
        EXPECT_EQ(t.gpsEntries.size(), c.entries);
        EXPECT_EQ(t.sensorSamples.size(), c.samples);
    }
}

// With an empty record list, the box read back is only 8 bytes; Parse must return kParseFailed and
// also set failed.
TEST_F(Generator, EmptyBoxFailsToParse) {
    ASSERT_EQ(Make("e.mp4", {"--no-video", "--records", ""}).status, 0);
    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(dir.File("e.mp4").c_str(), meta), kMetadataOk);
    EXPECT_EQ(meta.raw.size(), 8u);
    UdatTrack t;
    EXPECT_EQ(t.Parse(meta.raw), kParseFailed);
    EXPECT_TRUE(t.failed);
}

// ReadText loads each whole file. The emptiness check keeps two failed reads from passing as
// equal. A different seed must keep the size but change the bytes.
TEST_F(Generator, SameSeedSameFileOtherSeedOtherDrive) {
    ASSERT_EQ(Make("a.mp4", {"--no-video", "--seed", "11"}).status, 0);
    ASSERT_EQ(Make("b.mp4", {"--no-video", "--seed", "11"}).status, 0);
    ASSERT_EQ(Make("c.mp4", {"--no-video", "--seed", "12"}).status, 0);
    std::string a = ReadText(dir.File("a.mp4")), b = ReadText(dir.File("b.mp4")),
                c = ReadText(dir.File("c.mp4"));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), c.size());
    EXPECT_NE(a, c);
}

// A negative origin sets both hemisphere bytes to 1, while latitude and longitude are stored as
// magnitudes; the first fix sits at the origin within 1e-4.
TEST_F(Generator, OriginSouthWestSetsTheHemisphereBytes) {
    ASSERT_EQ(Make("sw.mp4", {"--no-video", "--origin", "-33.45,-70.66"}).status, 0);
    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(dir.File("sw.mp4").c_str(), meta), kMetadataOk);
    UdatTrack t;
    ASSERT_EQ(t.Parse(meta.raw), kParseOk);
    ASSERT_FALSE(t.gpsEntries.empty());
    GpsFields f = DecodeGpsData(t.gpsEntries[0].data);
    EXPECT_EQ(f.latitudeHemisphere, 1);
    EXPECT_EQ(f.longitudeHemisphere, 1);
    EXPECT_NEAR(f.latitude, 33.45, 1e-4);
    EXPECT_NEAR(f.longitude, 70.66, 1e-4);
}

// With --dir instead of --output, the file name is built as kind_start.mp4 from --kind and
// --start.
TEST_F(Generator, DirectoryOutputUsesTheCameraName) {
    ProcessResult r = RunProcess({QIRANO_MKREC, "--no-video", "--kind", "pak", "--start",
                                  "20120101_235959", "--dir", dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    RecordingMetadata meta;
    EXPECT_EQ(ReadRecordingMetadata(dir.File("pak_20120101_235959.mp4").c_str(), meta),
              kMetadataOk);
}

// Make still adds --output, so in each case only the listed option is at fault; each must give a
// non-zero exit and a message on stderr.
TEST_F(Generator, BadOptionsAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--kind", "xyz"},    {"--start", "2011101_093000"}, {"--start", "20111314_093000"},
        {"--seconds", "0"},   {"--records", "TIME,FOO"},     {"--origin", "91,0"},
        {"--origin", "1,2x"}, {"--udat", "middle"},          {"--ffmpeg", "/nonexistent/ffmpeg"},
    };
    for (const auto& c : cases) {
        ProcessResult r = Make("bad.mp4", c);
        EXPECT_NE(r.status, 0) << c[0] << " " << c[1];
        EXPECT_FALSE(r.err.empty()) << c[0];
    }
    // Called directly, without Make, so neither --output nor --dir is given.
    ProcessResult r = RunProcess({QIRANO_MKREC, "--no-video"});  // no output named
    EXPECT_NE(r.status, 0);
}

}  // namespace
}  // namespace qirano
