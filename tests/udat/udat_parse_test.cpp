/*
 * Checks UdatTrack, which splits a udat box into its records. It fills the time, GPS and sensor
 * flags, the gpsEntries and sensorSamples tables, and the third record's raw size and payload. The
 * free functions that decode a GPS item, scan a DEBG record for the audio setting and test a file
 * name are checked too. Each case builds its box from the byte builders, so sizes, tags and record
 * order are stated in the test. The lookup tests call SetFrameCount before FindGps and SensorAt,
 * whose answers depend on the frame count, and each Parse replaces what an earlier one filled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "udat_bytes.h"
#include "zvex/zvexudat.h"

namespace qirano {
namespace {

using namespace qirano::testing;

TEST(UdatParse, FullBoxYieldsEveryTableWithFlagsClear) {
    Bytes box = Udat({Time(150), Gpsr(FixesEverySecond(5)), Sens(50), Debg("x")});
    UdatTrack t;
    ASSERT_EQ(t.Parse(box), kParseOk);
    EXPECT_FALSE(t.failed);
    EXPECT_FALSE(t.noTime);
    EXPECT_FALSE(t.noGps);
    EXPECT_FALSE(t.noSensor);
    ASSERT_EQ(t.gpsEntries.size(), 5u);
    // Keys are 30 times the index, so the fifth fix has key 120.
    EXPECT_EQ(t.gpsEntries[4].frameKey, 120u);
    ASSERT_EQ(t.sensorSamples.size(), 50u);
    EXPECT_FLOAT_EQ(t.sensorSamples[3].x, 0.03f);
    EXPECT_FLOAT_EQ(t.sensorSamples[3].y, -0.06f);
    EXPECT_FLOAT_EQ(t.sensorSamples[3].z, 1.0f);
    // The record size keeps its 8 header bytes, 8 + 600 = 608, while sensorPayload holds only the
    // 600 sample bytes.
    EXPECT_EQ(t.sensorRecordSize, 8u + 50 * 12);
    EXPECT_EQ(t.sensorPayload.size(), 50u * 12);

    // Fix 2 carries 37.5 + 0.002, 127 + 0.002 and speed 40 + 2.
    GpsFields f = DecodeGpsData(t.gpsEntries[2].data);
    EXPECT_FLOAT_EQ(f.latitude, 37.502f);
    EXPECT_FLOAT_EQ(f.longitude, 127.002f);
    EXPECT_FLOAT_EQ(f.heading, 90.0f);
    EXPECT_FLOAT_EQ(f.speed, 42.0f);
    EXPECT_EQ(f.latitudeHemisphere, 0);
    EXPECT_EQ(f.longitudeHemisphere, 0);
}

TEST(UdatParse, RtcdCountsAsTimeRecord) {
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(30, "RTCD"), Gpsr(FixesEverySecond(1)), Sens(10)})), kParseOk);
    EXPECT_FALSE(t.noTime);
    EXPECT_EQ(t.gpsEntries.size(), 1u);
    EXPECT_EQ(t.sensorSamples.size(), 10u);
}

TEST(UdatParse, SensorAsSecondRecordSetsNoGpsAndKeepsSamples) {
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(30), Sens(10)})), kParseOk);
    EXPECT_TRUE(t.noGps);
    EXPECT_FALSE(t.noSensor);
    EXPECT_TRUE(t.gpsEntries.empty());
    EXPECT_EQ(t.sensorSamples.size(), 10u);
}

TEST(UdatParse, BoxOfEightBytesOrLessOrNoDataFails) {
    // These all fail, even when a TIME record follows: input shorter than a header, a box of only
    // its 8-byte header, and declared sizes of 8, 0 and 1. Neither 0 nor 1 is read as a special
    // size here.
    const Bytes cases[] = {{},
                           {0, 0, 9},
                           Chunk("udat", {}),
                           Chunk("udat", Time(3), 8),
                           Chunk("udat", Time(3), 0),
                           Chunk("udat", Time(3), 1)};
    for (const Bytes& raw : cases) {
        UdatTrack t;
        EXPECT_EQ(t.Parse(raw), kParseFailed) << raw.size();
        EXPECT_TRUE(t.failed);
        EXPECT_TRUE(t.gpsEntries.empty());
        EXPECT_TRUE(t.sensorSamples.empty());
    }
}

TEST(UdatParse, SensorRecordSizesZeroToFortyBytes) {
    struct Case {
        std::uint32_t size;
        bool noSensor;
        std::size_t samples;
        std::size_t recordSamples;  // whole samples in the record, for the export
    };
    // Sizes up to 32 leave noSensor set and sensorSamples empty. SensorRecordSamples still counts
    // whole 12-byte samples in size - 8 bytes: 20 leaves 12 bytes, one sample, and 32 leaves 24,
    // two. Size 44 gives 36 bytes, three samples, out of the 40 present.
    const Case cases[] = {{0, true, 0, 0},   {4, true, 0, 0},  {8, true, 0, 0},  {12, true, 0, 0},
                          {20, true, 0, 1},  {31, true, 0, 1}, {32, true, 0, 2}, {33, false, 2, 2},
                          {40, false, 2, 2}, {44, false, 3, 3}};
    for (const Case& c : cases) {
        // The payload holds 40 bytes whatever the size field says.
        Bytes payload;
        for (int i = 0; i < 10; ++i)
            PutFloat(payload, static_cast<float>(i));
        Bytes box = Udat({Time(3), Gpsr(FixesEverySecond(1)), Chunk("SENS", payload, c.size)});
        UdatTrack t;
        ASSERT_EQ(t.Parse(box), kParseOk) << c.size;
        EXPECT_EQ(t.noSensor, c.noSensor) << c.size;
        EXPECT_EQ(t.sensorSamples.size(), c.samples) << c.size;
        EXPECT_EQ(t.sensorRecordSize, c.size);
        // A size below 8 means no payload; otherwise the payload is size - 8 bytes, capped at the
        // 40 actually in the box.
        EXPECT_EQ(t.sensorPayload.size(), std::min<std::size_t>(c.size < 8 ? 0 : c.size - 8, 40));
        if (c.samples > 1) {
            // Sample 1 is the floats 3, 4 and 5.
            EXPECT_FLOAT_EQ(t.sensorSamples[1].x, 3.0f);
        }
        const std::vector<SensorSample> whole = t.SensorRecordSamples();
        EXPECT_EQ(whole.size(), c.recordSamples) << c.size;
        if (!whole.empty()) {
            // The floats count up from 0, so the last of n whole samples ends with 3n - 1: two
            // samples end with 5.
            EXPECT_FLOAT_EQ(whole.back().z, static_cast<float>(3 * whole.size() - 1)) << c.size;
        }
    }
    // A third record that is not SENS gives no samples, whatever it holds.
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(3), Gpsr(FixesEverySecond(1)), Chunk("DEBG", Bytes(40, 1))})),
              kParseOk);
    EXPECT_TRUE(t.SensorRecordSamples().empty());
}

TEST(UdatParse, SensorRecordRunningPastTheDataKeepsWholeSamplesPresent) {
    Bytes box = Udat({Time(3), Gpsr(FixesEverySecond(1)), Sens(10)});
    // Sens(10) has 120 payload bytes. 115 remain, which hold nine whole samples, while the size
    // field still reads 128.
    box.resize(box.size() - 5);  // the last sample loses 5 bytes
    UdatTrack t;
    ASSERT_EQ(t.Parse(box), kParseOk);
    EXPECT_FALSE(t.noSensor);
    EXPECT_EQ(t.sensorSamples.size(), 9u);
    EXPECT_EQ(t.sensorRecordSize, 8u + 120);
    EXPECT_EQ(t.sensorPayload.size(), 115u);
}

TEST(UdatParse, GpsItemWithOtherLengthEndsTheTable) {
    for (std::size_t bad = 0; bad < 4; ++bad) {
        // Any data length other than 28, including 0 and the largest 32-bit value, stops the table
        // at the bad item, so bad entries are kept.
        for (std::uint32_t length : {0u, 27u, 29u, 0xFFFFFFFFu}) {
            std::vector<Fix> fixes = FixesEverySecond(4);
            fixes[bad].dataLength = length;
            UdatTrack t;
            ASSERT_EQ(t.Parse(Udat({Time(3), Gpsr(fixes), Sens(10)})), kParseOk);
            EXPECT_FALSE(t.noGps);
            EXPECT_EQ(t.gpsEntries.size(), bad) << "length " << length;
            // The record size still locates the sensor record.
            EXPECT_EQ(t.sensorSamples.size(), 10u);
        }
    }
}

TEST(UdatParse, GpsRecordRunningPastTheDataKeepsWholeItems) {
    Bytes box = Udat({Time(3), Gpsr(FixesEverySecond(6))});
    // Six 36-byte items give 216 payload bytes. Cutting 37 leaves 179, four whole items, and
    // cutting 100 leaves 116, three.
    for (std::size_t cut : {1u, 20u, 36u, 37u, 100u}) {
        Bytes raw(box.begin(), box.end() - static_cast<std::ptrdiff_t>(cut));
        UdatTrack t;
        ASSERT_EQ(t.Parse(raw), kParseOk);
        EXPECT_EQ(t.gpsEntries.size(), (6 * 36 - cut) / 36) << cut;
        EXPECT_TRUE(t.noSensor);
    }
}

TEST(UdatParse, GpsRecordSizeIsTheItemCount) {
    struct Case {
        std::uint32_t size;
        std::size_t entries;
    };
    // Six items are present; the size field decides how many are read.
    const Case cases[] = {{0, 0}, {7, 0}, {8, 0}, {43, 0}, {44, 1}, {8 + 36 * 3 + 35, 3}};
    for (const Case& c : cases) {
        Bytes items;
        for (const Fix& f : FixesEverySecond(6))
            Append(items, GpsItem(f));
        UdatTrack t;
        ASSERT_EQ(t.Parse(Udat({Time(3), Chunk("GPSR", items, c.size)})), kParseOk);
        EXPECT_FALSE(t.noGps);
        EXPECT_EQ(t.gpsEntries.size(), c.entries) << c.size;
    }
}

TEST(UdatParse, RecordsInAnyOrder) {
    const Bytes time = Time(30), gps = Gpsr(FixesEverySecond(2)), sens = Sens(10),
                other = Chunk("XTRA", Filler(12));
    struct Case {
        const char* name;
        std::vector<const Bytes*> records;
        bool noTime, noGps, noSensor;
        std::size_t entries, samples;
    };
    // Each row fixes which records Parse takes for one order. The same SENS record is found third
    // after TIME and GPSR, but not third after GPSR and TIME.
    const Case cases[] = {
        {"time gps sens", {&time, &gps, &sens}, false, false, false, 2, 10},
        {"time sens gps", {&time, &sens, &gps}, false, true, false, 0, 10},
        {"gps time sens", {&gps, &time, &sens}, true, false, true, 2, 0},
        {"gps sens time", {&gps, &sens, &time}, true, false, false, 2, 10},
        {"sens gps time", {&sens, &gps, &time}, true, true, false, 0, 10},
        {"sens time gps", {&sens, &time, &gps}, true, true, false, 0, 10},
        {"other gps sens", {&other, &gps, &sens}, true, false, false, 2, 10},
        {"time other gps sens", {&time, &other, &gps, &sens}, false, true, true, 0, 0},
        {"time only", {&time}, false, true, true, 0, 0},
        {"nothing", {}, true, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes payload;
        for (const Bytes* r : c.records)
            Append(payload, *r);
        UdatTrack t;
        // An empty payload is declared with size 9, since a size of 8 or less fails; the box is
        // then just its 8-byte header.
        ASSERT_EQ(t.Parse(Chunk("udat", payload, payload.empty() ? 9 : -1)), kParseOk) << c.name;
        EXPECT_FALSE(t.failed) << c.name;
        EXPECT_EQ(t.noTime, c.noTime) << c.name;
        EXPECT_EQ(t.noGps, c.noGps) << c.name;
        EXPECT_EQ(t.noSensor, c.noSensor) << c.name;
        EXPECT_EQ(t.gpsEntries.size(), c.entries) << c.name;
        EXPECT_EQ(t.sensorSamples.size(), c.samples) << c.name;
    }
}

TEST(UdatParse, ThirdRecordKeptWhenItIsNotSens) {
    Bytes payload = {'a', 'b', 'c', 'd', 'e'};
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(3), Gpsr(FixesEverySecond(1)), Chunk("XYZW", payload)})),
              kParseOk);
    EXPECT_TRUE(t.noSensor);
    // The record size is 8 plus the 5 payload bytes.
    EXPECT_EQ(t.sensorRecordSize, 13u);
    EXPECT_EQ(t.sensorPayload, payload);
}

TEST(UdatParse, RecordSizesPastTheDataAreAbsentRecords) {
    // Record 1 claims 4 GB: records 2 and 3 lie beyond the data.
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Chunk("TIME", Filler(8), 0xFFFFFFF0u), Gpsr(FixesEverySecond(1))})),
              kParseOk);
    EXPECT_FALSE(t.noTime);
    EXPECT_TRUE(t.noGps);
    EXPECT_TRUE(t.noSensor);
    // No third record was reached, so its size stays 0.
    EXPECT_EQ(t.sensorRecordSize, 0u);
}

TEST(UdatParse, NewParseReplacesThePreviousTables) {
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(3), Gpsr(FixesEverySecond(4)), Sens(20)})), kParseOk);
    ASSERT_EQ(t.Parse(Udat({Time(3), Sens(3)})), kParseOk);
    EXPECT_TRUE(t.gpsEntries.empty());
    EXPECT_TRUE(t.noGps);
    EXPECT_EQ(t.sensorSamples.size(), 3u);
    // A failed parse also empties the tables left by the parse before.
    ASSERT_EQ(t.Parse(Bytes{}), kParseFailed);
    EXPECT_TRUE(t.sensorSamples.empty());
    EXPECT_TRUE(t.sensorPayload.empty());
    EXPECT_EQ(t.sensorRecordSize, 0u);
}

TEST(UdatParse, ClearFreesTablesButKeepsFrameCount) {
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(3), Gpsr(FixesEverySecond(4)), Sens(20)})), kParseOk);
    t.SetFrameCount(120);
    t.Clear();
    EXPECT_TRUE(t.gpsEntries.empty());
    EXPECT_TRUE(t.sensorSamples.empty());
    EXPECT_EQ(t.frameCount, 120u);
    EXPECT_EQ(t.FindGps(0), nullptr);
    EXPECT_EQ(t.SensorAt(119), nullptr);
}

TEST(UdatLookup, FindGpsUsesTheFixInForceAtTheFrame) {
    std::vector<Fix> fixes = {
        {10, 1, 0, 0, 1, 0, 0}, {30, 2, 0, 0, 2, 0, 0}, {60, 3, 0, 0, 3, 0, 0}};
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(3), Gpsr(fixes)})), kParseOk);
    struct Case {
        std::uint32_t frame;
        long long key;  // -1: no fix
    };
    const Case cases[] = {{0, -1},    {5, -1},    {9, -1},    {10, 10},         {11, 10},
                          {29, 10},   {30, 30},   {59, 30},   {60, 60},         {61, 60},
                          {1799, 60}, {1800, -1}, {5000, -1}, {0xFFFFFFFFu, -1}};
    for (std::uint32_t frames : {0u, 1800u}) {
        t.SetFrameCount(frames);
        for (const Case& c : cases) {
            const GpsEntry* e = t.FindGps(c.frame);
            // A frame count of 0 gives no fix for any frame. With 1800 frames, frames before the
            // first key 10 and frames from 1800 up give none. Other frames get the fix with the
            // greatest key not above them.
            long long want = frames == 0 ? -1 : c.key;
            EXPECT_EQ(e ? static_cast<long long>(e->frameKey) : -1, want)
                << "frame " << c.frame << " of " << frames;
        }
    }
}

TEST(UdatLookup, FindGpsTakesTheFirstMatchOfUnorderedKeys) {
    // Latitudes 1 to 4 follow the entry order, so the decoded latitude tells which entry FindGps
    // returned.
    std::vector<Fix> fixes = {{50, 1, 0, 0, 1, 0, 0},
                              {20, 2, 0, 0, 2, 0, 0},
                              {20, 3, 0, 0, 3, 0, 0},
                              {40, 4, 0, 0, 4, 0, 0}};
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(3), Gpsr(fixes)})), kParseOk);
    t.SetFrameCount(100);
    // Frame 20 matches the first of the two entries keyed 20, frame 30 gets the second of them,
    // and frame 10, below every key, gets none.
    const GpsEntry* e = t.FindGps(20);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(DecodeGpsData(e->data).latitude, 2.0f);
    e = t.FindGps(30);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(DecodeGpsData(e->data).latitude, 3.0f);
    e = t.FindGps(60);  // after the last key
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(DecodeGpsData(e->data).latitude, 4.0f);
    EXPECT_EQ(t.FindGps(10), nullptr);
}

TEST(UdatLookup, SensorAtSpreadsSamplesOverTheFrames) {
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(3), Gpsr(FixesEverySecond(1)), Sens(600)})), kParseOk);
    t.SetFrameCount(1800);
    struct Case {
        std::uint32_t frame;
        long long sample;  // -1: none
    };
    // The index is trunc(frame * 600 / 1800) - 1, with the ratio held in float. Frame 3 gives 1 -
    // 1 = 0, frame 1799 gives 599 - 1 = 598, and frames 0 to 2 give -1, so none.
    const Case cases[] = {{0, -1}, {1, -1},    {2, -1},     {3, 0},     {4, 0},
                          {6, 1},  {900, 299}, {1799, 598}, {1800, -1}, {0xFFFFFFFFu, -1}};
    for (const Case& c : cases) {
        const SensorSample* s = t.SensorAt(c.frame);
        long long index = s ? s - t.sensorSamples.data() : -1;
        EXPECT_EQ(index, c.sample) << "frame " << c.frame;
    }
}

TEST(UdatLookup, SensorAtRatioInSinglePrecision) {
    // 10 samples over 3 frames: r = 3.3333333f; frame 2 gives trunc(6.67) - 1 = 5.
    UdatTrack t;
    ASSERT_EQ(t.Parse(Udat({Time(3), Sens(10)})), kParseOk);
    t.SetFrameCount(3);
    const SensorSample* s = t.SensorAt(2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s - t.sensorSamples.data(), 5);
    EXPECT_EQ(t.SensorAt(0), nullptr);
    // No samples: never a sample.
    ASSERT_EQ(t.Parse(Udat({Time(3)})), kParseOk);
    for (std::uint32_t f : {0u, 1u, 2u})
        EXPECT_EQ(t.SensorAt(f), nullptr);
}

TEST(UdatDebg, AudioInEnableFromTheDebgRecord) {
    struct Case {
        const char* name;
        Bytes raw;
        int audio;
    };
    // box puts DEBG after the 8-byte udat header, Time(3) of 20 bytes and Sens(3) of 44, so its
    // tag sits at 76, which is 4k + 4.
    auto box = [](const Bytes& debg) { return Udat({Time(3), Sens(3), debg}); };
    // Without the key the result is 1. With it, blanks after '=' are skipped and digits are read
    // until the first non-digit, so '12' gives 12 and '-1', 'x' or nothing give 0. Text after a
    // NUL is not searched.
    const Case cases[] = {
        {"zero", box(Debg("mode = 1\naudioInEnable = 0\n")), 0},
        {"one", box(Debg("audioInEnable = 1\nother = 5\n")), 1},
        {"two digits", box(Debg("audioInEnable = 12\n")), 12},
        {"blank before digit", box(Debg("audioInEnable =  7\n")), 7},
        {"sign stops", box(Debg("audioInEnable = -1\n")), 0},
        {"letter", box(Debg("audioInEnable = x\n")), 0},
        {"value past the end", box(Debg("audioInEnable =")), 0},
        {"first key wins", box(Debg("audioInEnable = 0\naudioInEnable = 1\n")), 0},
        {"no key", box(Debg("micGain = 0\n")), 1},
        {"key after NUL", box(Debg(std::string("a\0audioInEnable = 0\n", 20))), 1},
        {"no DEBG", Udat({Time(3), Sens(3)}), 1},
        {"empty", {}, 1},
        // One byte of padding moves the tag to 4k + 5: not found.
        {"misaligned", Udat({Time(3), Sens(3), Filler(1), Debg("audioInEnable = 0\n")}), 1},
        // Anywhere at 4k + 4, even inside another record's payload.
        {"inside a record", Udat({Chunk("TIME", Concat({Filler(4), Debg("audioInEnable = 0")}))}),
         0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanAudioEnabled(c.raw), c.audio) << c.name;
}

TEST(UdatNames, MjpgAfterTheFirstCharacter) {
    struct Case {
        const char* name;
        bool mjpg;
    };
    // The match is case-sensitive and may sit anywhere after the first character, not only at the
    // end.
    const Case cases[] = {{"evt_20111014_093000.mp4", false},
                          {"a.mjpg", true},
                          {"/x/clip.mjpg.mp4", true},
                          {".mjpg", false},
                          {".mjpg.mjpg", true},
                          {"", false},
                          {"clip.MJPG", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsMjpgName(c.name), c.mjpg) << c.name;
}

}  // namespace
}  // namespace qirano
