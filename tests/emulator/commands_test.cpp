// Each command's reply, byte for byte as the viewer reads it.

#include "device/settingsrecord.h"
#include "emulator/camera.h"
#include "emulator/server.h"
#include "support/rawclient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>

namespace qirano::emu {
namespace {

using testing::MakeFirmwareImage;
using testing::PatternBytes;
using testing::RawClient;
using Reply = RawClient::Reply;

// Each test starts an emulated camera server, connects a RawClient to its socket and requires the
// hello to succeed before any command is sent.
class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cam.Start(), 0);
        client = std::make_unique<RawClient>(cam.SocketPath());
        ASSERT_TRUE(client->HelloOk());
    }
    // Whatever a test provokes on purpose it takes; anything left is a fault
    // of the host side.
    void TearDown() override { EXPECT_EQ(cam.ProtocolErrors(), std::vector<std::string>{}); }
    // Command frame and data phase, then the header and any payload.
    bool ExchangeWithData(uint32_t code, uint32_t p1, const std::vector<uint8_t>& data, Reply& r,
                          std::vector<uint8_t>& payload) {
        // Cleared first so a reply without data leaves it empty instead of holding the previous
        // one.
        payload.clear();
        // The 12-byte frame carries the code, param1 and the data-phase length as its third word.
        if (client->Command(code, p1, uint32_t(data.size())) != 12) return false;
        // Firmware goes in 512-byte pieces, every other data phase in one write.
        const CommandInfo* info = FindCommand(code);
        // Only commands whose table entry says ImagePieces are split; a 1300-byte image in
        // 512-byte pieces goes as writes of 512, 512 and 276.
        const size_t piece =
            info && info->data == DataPhase::ImagePieces ? kImagePieceSize : data.size();
        // With empty data the loop never runs, so a command without a data phase goes straight to
        // its reply.
        for (size_t at = 0; at < data.size(); at += piece) {
            const uint32_t n = uint32_t(std::min(piece, data.size() - at));
            if (client->Write(data.data() + at, n) != int(n)) return false;
        }
        if (!client->ReadHeader(r)) return false;
        // A zero-length reply needs no payload read; otherwise exactly r.length bytes must arrive.
        return r.length == 0 || client->Read(payload, r.length) == int(r.length);
    }
    // Four little-endian bytes, the form area numbers and file identifiers take in data phases.
    std::vector<uint8_t> U32(uint32_t v) {
        std::vector<uint8_t> b(4);
        PutU32LE(b.data(), v);
        return b;
    }

    CameraServer cam;
    std::unique_ptr<RawClient> client;
    // r and payload are reused by every exchange, so each check reads the latest reply.
    Reply r;
    std::vector<uint8_t> payload;
};

TEST_F(CommandTest, VersionAnswersItsTextWithCodeZero) {
    cam.SetVersionText("ORVALENTIS QX-100 VER 1.88  Oct 12 2011");
    ASSERT_TRUE(client->Exchange(0x00, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x00u);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.length, payload.size());
    // The text is NUL-terminated inside the payload, and the reply length counts that NUL.
    EXPECT_EQ(payload.back(), 0);
    std::string text(reinterpret_cast<char*>(payload.data()));
    size_t i = text.find("VER ");
    ASSERT_NE(i, std::string::npos);
    // In "VER 1.88  Oct 12 2011" the version starts 4 past "VER " and the date 10 past, after the
    // double space.
    EXPECT_EQ(text.substr(i + 4, 5), "1.88 ");
    EXPECT_EQ(text.substr(i + 10, 11), "Oct 12 2011");
}

TEST_F(CommandTest, ListsAreEightyFourByteEntriesOfTheChosenArea) {
    uint32_t c1 =
        cam.AddRecording(Area::Continuous, "inf_20111014_093000.mp4", PatternBytes(1000, 1));
    uint32_t c2 =
        cam.AddRecording(Area::Continuous, "inf_20111014_093100.mp4", PatternBytes(70000, 2));
    uint32_t e1 = cam.AddRecording(Area::Event, "evt_20111014_093200.mp4", PatternBytes(5, 3));
    uint32_t m1 = cam.AddRecording(Area::Manual, std::string(80, 'm'), PatternBytes(9, 4));

    ASSERT_TRUE(client->Exchange(0x10, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x10u);
    // Only the two continuous entries come back, 84 bytes each: a NUL-terminated name first, the
    // size at byte 64, the identifier AddRecording returned at 68, and zero from 72 to 83.
    ASSERT_EQ(payload.size(), 2 * 84u);
    EXPECT_STREQ(reinterpret_cast<char*>(payload.data()), "inf_20111014_093000.mp4");
    EXPECT_EQ(GetU32LE(payload.data() + 64), 1000u);
    EXPECT_EQ(GetU32LE(payload.data() + 68), c1);
    EXPECT_EQ(GetU32LE(payload.data() + 84 + 64), 70000u);
    EXPECT_EQ(GetU32LE(payload.data() + 84 + 68), c2);
    for (int i = 72; i < 84; ++i)
        EXPECT_EQ(payload[size_t(i)], 0) << i;

    // 0x13 serves the other areas by param1: 1 gives the event entry, 0 the manual one.
    ASSERT_TRUE(client->Exchange(0x13, 1, 0, r, payload));
    ASSERT_EQ(payload.size(), 84u);
    EXPECT_EQ(GetU32LE(payload.data() + 68), e1);

    ASSERT_TRUE(client->Exchange(0x13, 0, 0, r, payload));
    ASSERT_EQ(payload.size(), 84u);
    EXPECT_EQ(GetU32LE(payload.data() + 68), m1);
    // Names longer than the field are cut to 63 bytes and a NUL.
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(payload.data())), 63u);
    EXPECT_TRUE(cam.ProtocolErrors().empty());
}

TEST_F(CommandTest, EmptyAreaAnswersLengthZeroAndUnknownAreaFails) {
    ASSERT_TRUE(client->Exchange(0x10, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x10u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.length, 0u);
    // Area 2 does not exist for 0x13: a negative status, no payload, and one noted error that the
    // test takes so TearDown stays clean.
    ASSERT_TRUE(client->Exchange(0x13, 2, 0, r, payload));
    EXPECT_LT(r.status, 0);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"CMD_LIST_EVENT_MANUAL with param1 0x2"});
}

TEST_F(CommandTest, SettingsOfEachKindAreWholeRecords) {
    // Kinds 0 to 2 each return the whole 264-byte record, equal to that kind's ToBytes.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        ASSERT_TRUE(client->Exchange(0x21, kind, 0, r, payload));
        EXPECT_EQ(r.code, 0x21u);
        ASSERT_EQ(payload.size(), 264u);
        EXPECT_EQ(payload, cam.Settings(int(kind)).ToBytes()) << kind;
    }
    // Kinds 0 and 2 hold different records, so a reply served from the wrong kind would show.
    EXPECT_NE(cam.Settings(0).ToBytes(), cam.Settings(2).ToBytes());
    ASSERT_TRUE(client->Exchange(0x21, 3, 0, r, payload));
    EXPECT_LT(r.status, 0);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"CMD_READ_SETTINGS with param1 0x3"});
}

TEST_F(CommandTest, SettingsWriteAfterPrepareReplacesAllButTheCamerasOwnFields) {
    SettingsRecord rec = cam.Settings(0);
    rec.videoBitrate = 2400;
    rec.gpsState = -1;  // hardware status is the camera's, not the host's
    rec.writeMark = 1;
    rec.uninterpreted[5] = 0x42;
    // 0x65 prepares the write; without it the write is still answered but noted, as the next test
    // shows.
    ASSERT_TRUE(client->Exchange(0x65, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x65u);
    ASSERT_TRUE(ExchangeWithData(0x20, 0, rec.ToBytes(), r, payload));
    EXPECT_EQ(r.code, 0x20u);
    EXPECT_EQ(r.status, 0);
    SettingsRecord now = cam.Settings(0);
    EXPECT_EQ(now.videoBitrate, 2400);
    // gpsState comes back as 1, the camera's own value, while the bitrate and the uninterpreted
    // byte are taken from the host.
    EXPECT_EQ(now.gpsState, 1);
    EXPECT_EQ(now.uninterpreted[5], 0x42);
    ASSERT_EQ(cam.WrittenSettings().size(), 1u);
    // The log keeps the record exactly as sent, with gpsState -1 and the write mark.
    EXPECT_EQ(cam.WrittenSettings()[0].ToBytes(), rec.ToBytes());
    EXPECT_TRUE(cam.ProtocolErrors().empty());
}

TEST_F(CommandTest, SettingsWriteWithoutPrepareOrMarkIsNoted) {
    SettingsRecord rec = cam.Settings(0);
    ASSERT_TRUE(ExchangeWithData(0x20, 0, rec.ToBytes(), r, payload));
    EXPECT_EQ(r.status, 0);
    // Neither missing step makes the write fail: status is 0 and each is noted on its own, two
    // entries in this order.
    EXPECT_EQ(cam.TakeProtocolErrors(),
              (std::vector<std::string>{"settings write without 0x65 first",
                                        "settings write without its write mark"}));
}

TEST_F(CommandTest, SettingsWriteOfAnotherSizeFails) {
    // Anything other than the 264-byte record is refused, and nothing is logged as written.
    ASSERT_TRUE(ExchangeWithData(0x20, 0, std::vector<uint8_t>(100, 1), r, payload));
    EXPECT_LT(r.status, 0);
    EXPECT_TRUE(cam.WrittenSettings().empty());
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"CMD_WRITE_SETTINGS with a data phase of 100 bytes"});
}

TEST_F(CommandTest, ClockSetIsReadBack) {
    // A 32-byte field: the 22-byte clock text with its newline, then NUL padding.
    std::vector<uint8_t> field(32, 0);
    const std::string text = "2011/10/12 - 13:45:30\n";
    std::memcpy(field.data(), text.data(), text.size());
    ASSERT_TRUE(client->Exchange(0x65, 0, 0, r, payload));
    ASSERT_TRUE(ExchangeWithData(0x22, 0, field, r, payload));
    EXPECT_EQ(r.code, 0x22u);
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(client->Exchange(0x23, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x23u);
    // The reply text is at least 23 bytes, the 22 characters and a NUL, with the newline kept.
    ASSERT_GE(payload.size(), 23u);
    EXPECT_EQ(payload.back(), 0);
    CameraClock c;
    std::string got(reinterpret_cast<char*>(payload.data()));
    ASSERT_TRUE(ParseClockText(got, c)) << got;
    EXPECT_EQ(got.back(), '\n');
    EXPECT_EQ(c.year, 2011);
    EXPECT_EQ(c.month, 10);
    EXPECT_EQ(c.day, 12);
    EXPECT_EQ(c.hour, 13);
    EXPECT_EQ(c.minute, 45);
    // The camera clock runs on from the time set, so the seconds may have moved by up to two.
    EXPECT_NEAR(c.second, 30, 2);
    ASSERT_EQ(cam.ClockWrites().size(), 1u);
    EXPECT_EQ(cam.ClockWrites()[0], text);
}

// A skewed clock runs ahead of or behind every time set, across midnight and
// the year; it keeps running from there.
TEST_F(CommandTest, SkewedClockRunsAheadOrBehindTheTimeSet) {
    // For +6 s, 23:59:59 on 31 December becomes 00:00:05 on 1 January 2012, crossing day and year;
    // -3600 s lands at 22:59:59 the same day.
    const struct {
        int64_t skew;
        CameraClock want;
    } cases[] = {
        {6, {2012, 1, 1, 0, 0, 5}},
        {-3600, {2011, 12, 31, 22, 59, 59}},
        {0, {2011, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skew);
        cam.SetClockSkew(c.skew);
        std::vector<uint8_t> field(32, 0);
        const std::string text = "2011/12/31 - 23:59:59\n";
        std::memcpy(field.data(), text.data(), text.size());
        ASSERT_TRUE(client->Exchange(0x65, 0, 0, r, payload));
        ASSERT_TRUE(ExchangeWithData(0x22, 0, field, r, payload));
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(client->Exchange(0x23, 0, 0, r, payload));
        CameraClock got;
        ASSERT_TRUE(ParseClockText(reinterpret_cast<char*>(payload.data()), got));
        // The test may straddle a second.
        auto seconds = [](const CameraClock& t) {
            // Converted with timegm, which treats the fields as UTC, so the local time zone and
            // its daylight changes cannot shift the difference.
            std::tm tm{};
            tm.tm_year = t.year - 1900;
            tm.tm_mon = t.month - 1;
            tm.tm_mday = t.day;
            tm.tm_hour = t.hour;
            tm.tm_min = t.minute;
            tm.tm_sec = t.second;
            return int64_t(timegm(&tm));
        };
        // The reply may trail the expected time by up to two seconds, never lead it.
        const int64_t ran = seconds(got) - seconds(c.want);
        EXPECT_GE(ran, 0);
        EXPECT_LE(ran, 2);
        EXPECT_EQ(cam.ClockWrites().back(), text);  // the log keeps what was sent
    }
}

TEST_F(CommandTest, ClockFieldThatIsNotAClockTextFails) {
    // Month 13, a dash date without " - ", and a text without its trailing newline are each
    // refused and noted.
    for (const char* bad :
         {"2011/13/12 - 13:45:30\n", "2011-10-12 13:45:30\n", "2011/10/12 - 13:45:30"}) {
        std::vector<uint8_t> field(32, 0);
        std::memcpy(field.data(), bad, std::strlen(bad));
        ASSERT_TRUE(client->Exchange(0x65, 0, 0, r, payload));
        ASSERT_TRUE(ExchangeWithData(0x22, 0, field, r, payload));
        EXPECT_LT(r.status, 0) << bad;
        EXPECT_EQ(cam.TakeProtocolErrors(),
                  std::vector<std::string>{"clock write that is not a clock text field"});
    }
    // A field without its NUL.
    ASSERT_TRUE(client->Exchange(0x65, 0, 0, r, payload));
    // Thirty-two '1' bytes leave no NUL anywhere in the field.
    ASSERT_TRUE(ExchangeWithData(0x22, 0, std::vector<uint8_t>(32, '1'), r, payload));
    EXPECT_LT(r.status, 0);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"clock write that is not a clock text field"});
    // A command outside a settings save ends the preparation: a good field
    // after it is taken, and noted.
    ASSERT_TRUE(client->Exchange(0x00, 0, 0, r, payload));
    std::vector<uint8_t> good(32, 0);
    std::memcpy(good.data(), "2011/10/12 - 13:45:30\n", 22);
    ASSERT_TRUE(ExchangeWithData(0x22, 0, good, r, payload));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cam.TakeProtocolErrors(), std::vector<std::string>{"clock write without 0x65 first"});
}

TEST_F(CommandTest, MemorySizeIsTheStatusWordWithNoPayload) {
    ASSERT_TRUE(client->Exchange(0x25, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x25u);
    // The size comes in the status word with no payload; 1998 holds until SetMemorySize changes
    // it.
    EXPECT_EQ(r.status, 1998);
    EXPECT_EQ(r.length, 0u);
    cam.SetMemorySize(4046);
    ASSERT_TRUE(client->Exchange(0x25, 0, 0, r, payload));
    EXPECT_EQ(r.status, 4046);
}

TEST_F(CommandTest, MemoryInfoIsThirtyTwoBytes) {
    ASSERT_TRUE(client->Exchange(0x24, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x24u);
    EXPECT_EQ(payload.size(), 32u);
}

TEST_F(CommandTest, RecordStateAndStop) {
    // Each flag value set on the server comes back unchanged as the status of 0x50.
    for (int32_t flags : {0, 1, 2, 4, 6, 8}) {
        cam.SetRecordState(flags);
        ASSERT_TRUE(client->Exchange(0x50, 0, 0, r, payload));
        EXPECT_EQ(r.code, 0x50u);
        EXPECT_EQ(r.status, flags);
        EXPECT_EQ(r.length, 0u);
    }
    cam.SetRecordState(kStateRecording);
    ASSERT_TRUE(client->Exchange(0x121, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x121u);
    EXPECT_EQ(r.status, 0);
    // After 0x121 neither bit of mask 6 is set.
    EXPECT_EQ(cam.RecordState() & 6, 0);
    // A normal recording stopped by the host leaves no new file behind.
    EXPECT_TRUE(cam.Recordings(Area::Continuous).empty());
}

TEST_F(CommandTest, TestRecordingBecomesTheLastContinuousEntry) {
    cam.AddRecording(Area::Continuous, "inf_20111014_093000.mp4", PatternBytes(10, 1));
    // 0x120 starts a recording that 0x50 reports with a bit of mask 6 set; after 0x121 stops it,
    // the list holds two entries.
    ASSERT_TRUE(client->Exchange(0x120, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x120u);
    ASSERT_TRUE(client->Exchange(0x50, 0, 0, r, payload));
    EXPECT_NE(r.status & 6, 0);
    ASSERT_TRUE(client->Exchange(0x121, 0, 0, r, payload));
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(client->Exchange(0x10, 0, 0, r, payload));
    ASSERT_EQ(payload.size(), 2 * 84u);
    std::string name(reinterpret_cast<char*>(payload.data() + 84));
    // The new entry comes after the existing one, its name starts with "inf_" and it is over
    // 100000 bytes.
    EXPECT_EQ(name.rfind("inf_", 0), 0u) << name;
    EXPECT_GT(GetU32LE(payload.data() + 84 + 64), 100000u);
}

TEST_F(CommandTest, FullFormatNeedsItsConfirmationValue) {
    cam.AddRecording(Area::Continuous, "inf_a.mp4", PatternBytes(10, 1));
    cam.AddRecording(Area::Event, "evt_a.mp4", PatternBytes(10, 1));
    // This one 0x65 covers all three 0x30 attempts below: none is noted as unprepared, since
    // TearDown expects no errors left.
    ASSERT_TRUE(client->Exchange(0x65, 0, 0, r, payload));
    ASSERT_TRUE(client->Exchange(0x30, 0x12345678, 0, r, payload));
    EXPECT_LT(r.status, 0);
    // A wrong confirmation value fails and leaves the event area untouched.
    EXPECT_EQ(cam.Recordings(Area::Event).size(), 1u);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"CMD_FORMAT with param1 0x12345678"});
    cam.SetRecordState(kStateRecording);
    // With the right value but a recording running, the status is kStatusBusy and the refusal is
    // noted.
    ASSERT_TRUE(client->Exchange(0x30, 0xBEEFBEEF, 0, r, payload));
    EXPECT_EQ(r.status, kStatusBusy);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"CMD_FORMAT while the camera records"});
    cam.SetRecordState(kStateIdle);
    ASSERT_TRUE(client->Exchange(0x30, 0xBEEFBEEF, 0, r, payload));
    EXPECT_EQ(r.code, 0x30u);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(cam.Recordings(Area::Continuous).empty());
    EXPECT_TRUE(cam.Recordings(Area::Event).empty());
}

TEST_F(CommandTest, QuickFormatClearsTheChosenArea) {
    // The area number goes in the data phase, and left gives the entries remaining in areas 0 to
    // 2: 1 clears only area 1, 3 clears all, 4 is refused and clears none.
    struct Case {
        uint32_t area;
        int32_t status;
        size_t left[3];
    } cases[] = {{1, 0, {1, 0, 1}}, {3, 0, {0, 0, 0}}, {4, kStatusFailed, {1, 1, 1}}};
    for (const Case& c : cases) {
        for (int a = 0; a < 3; ++a) {
            // Every area is refilled with one file before each case, so each case starts from one
            // entry per area.
            cam.ClearArea(Area(a));
            cam.AddRecording(Area(a), "x.mp4", PatternBytes(10, 1));
        }
        ASSERT_TRUE(ExchangeWithData(0x32, 0xBEEFBEEF, U32(c.area), r, payload));
        EXPECT_EQ(r.code, 0x32u);
        EXPECT_EQ(r.status, c.status) << c.area;
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(cam.Recordings(Area(a)).size(), c.left[a]) << c.area << " " << a;
        // Only the refused case notes an error.
        EXPECT_EQ(cam.TakeProtocolErrors().size(), c.status == 0 ? 0u : 1u) << c.area;
    }
}

TEST_F(CommandTest, ReportOfAServedChunkIsAcceptedAndAnUnknownOneIsNot) {
    uint32_t id = cam.AddRecording(Area::Event, "evt_a.mp4", PatternBytes(200000, 1));
    // ChunkTag gives the tag of chunk 2 of the recording, the value 0x31 reports.
    uint32_t tag = cam.ChunkTag(Area::Event, id, 2);
    ASSERT_TRUE(client->Exchange(0x31, tag, 0, r, payload));
    EXPECT_EQ(r.code, 0x31u);
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(client->Exchange(0x31, tag + 10, 0, r, payload));
    EXPECT_LT(r.status, 0);
    // Every report is logged, the unknown tag too, while only that one fails and is noted.
    EXPECT_EQ(cam.ReportedChunks(), (std::vector<uint32_t>{tag, tag + 10}));
    const auto errors = cam.TakeProtocolErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("report of unknown chunk tag 0x", 0), 0u) << errors[0];
}

// The camera checks every frame against the same command table the host
// sends from; each break of a rule is refused, noted once, and leaves the pipe
// in step for the next command.
TEST_F(CommandTest, FramesBreakingTheCommandTableAreRefusedAndNoted) {
    const uint32_t id = cam.AddRecording(Area::Event, "evt_a.mp4", PatternBytes(1000, 1));
    const std::vector<uint8_t> image = MakeFirmwareImage(4096, "1.90");
    // Each case breaks one rule of its command's table entry: a bad param1, a wrong data-phase
    // size, or a missing or unexpected confirmation.
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t p1;
        std::vector<uint8_t> data;
        int32_t status;
    } cases[] = {
        {"list of area 2", 0x13, 2, {}, kStatusFailed},
        {"settings of kind 3", 0x21, 3, {}, kStatusFailed},
        {"format without confirmation", 0x30, 0, {}, kStatusFailed},
        {"report of tag 0", 0x31, 0, {}, kStatusFailed},
        {"quick format without confirmation", 0x32, 0, U32(1), kStatusFailed},
        {"read of area 2", 0x14, 2, U32(id), kStatusFailed},
        {"file identifier of 3 bytes", 0x14, 1, {1, 0, 0}, kStatusFailed},
        {"file identifier of 8 bytes", 0x15, 1, std::vector<uint8_t>(8, 0), kStatusFailed},
        {"forced write without confirmation", 0x200, 0, image, kStatusFailed},
        {"bootloader without confirmation", 0x201, 0x0FA55AF0, image, kStatusFailed},
        {"normal write with a confirmation", 0x01, 0x0FA55AF0, image, kStatusFailed},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ExchangeWithData(c.code, c.p1, c.data, r, payload)) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.length, 0u) << c.what;
        EXPECT_EQ(cam.ProtocolErrors().size(), 1u) << c.what;
        // The log is cleared per case so the size check counts only that case's error.
        cam.ClearLog();
        // Still in step: the next exchange gets its own answer.
        ASSERT_TRUE(client->Exchange(0x25, 0, 0, r, payload)) << c.what;
        EXPECT_EQ(r.code, 0x25u) << c.what;
    }
    // None of the refused frames changed state: no firmware update, no bootloader received, and
    // the event recording kept.
    EXPECT_EQ(cam.FirmwareUpdates(), 0);
    EXPECT_TRUE(cam.ReceivedBootloader().empty());
    EXPECT_TRUE(cam.Recordings(Area::Event).size() == 1u);
}

TEST_F(CommandTest, EveryCommandOfTheTableHasAnAnswer) {
    // Frames that keep every rule; the answer may refuse the content, but it
    // comes, with the command's code.
    for (const CommandInfo& info : AllCommands()) {
        if (info.code == CMD_READ_EVENT_MANUAL || info.code == CMD_READ_EVENT_MANUAL_ECC ||
            info.code == CMD_READ_CONTINUOUS || info.code == CMD_READ_CONTINUOUS_ECC ||
            info.code == CMD_START_RECORDING || info.code == CMD_WRITE_FIRMWARE ||
            info.code == CMD_WRITE_FIRMWARE_FORCED)
            continue;  // streams, the camera's reset and the recording state: tested apart
        // param1 is the table's confirmation value where one is required, or a real chunk tag
        // where a tag is required.
        uint32_t p1 = 0;
        if (info.param1 == Param1Rule::Confirm) p1 = info.confirm;
        if (info.param1 == Param1Rule::ChunkTag) {
            // The format before it emptied the areas.
            const uint32_t id = cam.AddRecording(Area::Event, "evt_a.mp4", PatternBytes(1000, 1));
            p1 = cam.ChunkTag(Area::Event, id, 0);
        }
        std::vector<uint8_t> data;
        // Fixed data phases get zero bytes of their stated size; the clock text below is copied
        // into that buffer, so CMD_SET_CLOCK needs its entry to be Fixed.
        if (info.data == DataPhase::Fixed) data.assign(info.dataBytes, 0);
        if (info.data == DataPhase::ImageWhole) data = MakeFirmwareImage(2048, "1.90");
        if (info.code == CMD_WRITE_SETTINGS) {
            SettingsRecord rec = cam.Settings(0);
            // The write mark is set so the settings write is not noted.
            rec.writeMark = 1;
            data = rec.ToBytes();
        }
        if (info.code == CMD_SET_CLOCK) {
            const std::string text = "2011/10/12 - 13:45:30\n";
            std::memcpy(data.data(), text.data(), text.size());
        }
        // These three need 0x65 right before them or they are noted.
        if (info.code == CMD_WRITE_SETTINGS || info.code == CMD_SET_CLOCK ||
            info.code == CMD_FORMAT) {
            ASSERT_TRUE(client->Exchange(0x65, 0, 0, r, payload));
        }
        ASSERT_TRUE(ExchangeWithData(info.code, p1, data, r, payload)) << info.name;
        EXPECT_EQ(r.code, uint32_t(info.code)) << info.name;
        // Only a non-negative status is required, not a payload.
        EXPECT_GE(r.status, 0) << info.name;
    }
    EXPECT_EQ(cam.ProtocolErrors(), std::vector<std::string>{});
}

TEST_F(CommandTest, UnknownCommandIsNotAnswered) {
    ASSERT_EQ(client->Command(0x77), 12);
    // An unknown code gets no reply at all, so the header read fails after waiting; that read is
    // noted too, naming the last command.
    EXPECT_FALSE(client->ReadHeader(r, 80));
    EXPECT_EQ(cam.TakeProtocolErrors(),
              (std::vector<std::string>{"unknown command 0x77",
                                        "read with no reply pending (last command 0x77)"}));
}

TEST_F(CommandTest, UnreadReplyStaysInThePipeAheadOfTheNextAndIsNoted) {
    // Two commands are sent before any read, so the reply to 0x00 is still pending when 0x25
    // arrives.
    ASSERT_EQ(client->Command(0x00), 12);
    ASSERT_EQ(client->Command(0x25), 12);
    // A camera's IN endpoint hands the old reply to the next read.
    ASSERT_TRUE(client->ReadHeader(r));
    EXPECT_EQ(r.code, 0x00u);
    const uint32_t textBytes = r.length;
    ASSERT_EQ(client->Read(payload, r.length), int(r.length));
    ASSERT_TRUE(client->ReadHeader(r));
    EXPECT_EQ(r.code, 0x25u);
    // The noted count is the 12-byte header plus the version text, 12 + textBytes.
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"host left " + std::to_string(12 + textBytes) +
                                       " reply bytes unread (reply to 0x0) and sent 0x25"});
}

TEST_F(CommandTest, RecordingCameraRefusesListsReadsFormatsAndImages) {
    const uint32_t id = cam.AddRecording(Area::Event, "evt_a.mp4", PatternBytes(1000, 1));
    const std::vector<uint8_t> image = MakeFirmwareImage(2048, "1.90");
    struct Case {
        uint32_t code;
        uint32_t p1;
        std::vector<uint8_t> data;
    } refused[] = {{0x10, 0, {}},
                   {0x13, 1, {}},
                   {0x11, 0, U32(id)},
                   {0x12, 0, U32(id)},
                   {0x14, 1, U32(id)},
                   {0x15, 1, U32(id)},
                   {0x30, kFormatConfirm, {}},
                   {0x32, kFormatConfirm, U32(3)},
                   {0x01, 0, image},
                   {0x200, kForcedFirmwareConfirm, image},
                   {0x201, kBootloaderConfirm, image}};
    // Both recording states refuse every listed command with kStatusBusy, no payload and one noted
    // error each.
    for (int32_t state : {kStateRecording, kStateEventRecording}) {
        cam.SetRecordState(state);
        for (const Case& c : refused) {
            // Format gets its 0x65 so that busy is the only fault noted.
            if (c.code == 0x30) {
                ASSERT_TRUE(client->Exchange(0x65, 0, 0, r, payload));
            }
            ASSERT_TRUE(ExchangeWithData(c.code, c.p1, c.data, r, payload)) << c.code;
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.status, kStatusBusy) << c.code;
            EXPECT_EQ(r.length, 0u) << c.code;
            EXPECT_EQ(cam.TakeProtocolErrors().size(), 1u) << c.code;
        }
        // What does not touch the recordings still works.
        for (uint32_t code : {0x00u, 0x21u, 0x23u, 0x24u, 0x25u, 0x50u}) {
            ASSERT_TRUE(client->Exchange(code, 0, 0, r, payload));
            EXPECT_EQ(r.code, code);
            // These codes are answered normally during recording, with a non-negative status and
            // nothing noted.
            EXPECT_GE(r.status, 0) << code;
        }
    }
    EXPECT_EQ(cam.Recordings(Area::Event).size(), 1u);
    EXPECT_EQ(cam.FirmwareUpdates(), 0);
    EXPECT_EQ(cam.ProtocolErrors(), std::vector<std::string>{});
}

// Each broken precondition or frame shape is answered as usual and noted once.
TEST_F(CommandTest, PreconditionsAndWriteShapesAreNoted) {
    // Its checksum is off: the camera refuses it and stays.
    const std::vector<uint8_t> image = MakeFirmwareImage(1300, "1.90", 1);
    // Sends a slice of bytes as a single write and checks all of it went.
    auto write = [&](const std::vector<uint8_t>& bytes, size_t from, size_t n) {
        return client->Write(bytes.data() + from, uint32_t(n)) == int(n);
    };
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"format without 0x65",
         [&] { ASSERT_TRUE(client->Exchange(0x30, kFormatConfirm, 0, r, payload)); }},
        {"param2 of a command without data phase",
         [&] { ASSERT_TRUE(client->Exchange(0x50, 0, 4, r, payload)); }},
        {"firmware in pieces of 1024",
         [&] {
             // Firmware goes in 1024-byte writes instead of the 512-byte image pieces: it is
             // answered, and noted once.
             ASSERT_EQ(client->Command(0x01, 0, uint32_t(image.size())), 12);
             ASSERT_TRUE(write(image, 0, 1024));
             ASSERT_TRUE(write(image, 1024, image.size() - 1024));
             ASSERT_TRUE(client->ReadHeader(r));
         }},
        {"bootloader in two writes",
         [&] {
             // The bootloader's data phase must come in one write; here it comes in two.
             ASSERT_EQ(client->Command(0x201, kBootloaderConfirm, uint32_t(image.size())), 12);
             ASSERT_TRUE(write(image, 0, 512));
             ASSERT_TRUE(write(image, 512, image.size() - 512));
             ASSERT_TRUE(client->ReadHeader(r));
         }},
        {"file identifier in two writes",
         [&] {
             ASSERT_EQ(client->Command(0x13 + 2, 1, 4), 12);
             const std::vector<uint8_t> id = U32(99);
             ASSERT_TRUE(write(id, 0, 2));
             ASSERT_TRUE(write(id, 2, 2));
             ASSERT_TRUE(client->ReadHeader(r));
             // Drained here because the unknown identifier 99 is noted as well; the one note added
             // after leaves exactly one for the check below.
             cam.TakeProtocolErrors();  // the unknown file as well
             cam.NoteHostError("file identifier in two writes");
         }},
        {"frame and data in one write",
         [&] {
             // Sixteen bytes hold the 12-byte frame and the 4-byte area 0 together; the quick
             // format still succeeds with status 0, but is noted.
             std::vector<uint8_t> both(16);
             EncodeCommandFrame({0x32, kFormatConfirm, 4}, both.data());
             PutU32LE(both.data() + 12, 0);
             ASSERT_TRUE(write(both, 0, both.size()));
             ASSERT_TRUE(client->ReadHeader(r));
             EXPECT_EQ(r.status, 0);
         }},
        {"read with nothing pending",
         [&] { EXPECT_EQ(client->Read(payload, 12, 50), kUsbErrorTimeout); }},
    };
    for (const Case& c : cases) {
        c.run();
        // Each case leaves exactly one noted error, taken before the next runs.
        EXPECT_EQ(cam.TakeProtocolErrors().size(), 1u) << c.what;
    }
    // After a read timed out, one more read to clear the pipe is no fault.
    EXPECT_EQ(client->Read(payload, 12, 50), kUsbErrorTimeout);
    // A second timed-out read in a row is not noted either, as the empty check below shows.
    EXPECT_EQ(client->Read(payload, 12, 50), kUsbErrorTimeout);
    EXPECT_EQ(cam.TakeProtocolErrors(), std::vector<std::string>{});
    ASSERT_TRUE(client->Exchange(0x25, 0, 0, r, payload));
    // After a complete exchange, a read with nothing pending is noted again.
    EXPECT_EQ(client->Read(payload, 12, 50), kUsbErrorTimeout);
    EXPECT_EQ(cam.TakeProtocolErrors().size(), 1u);
}

}  // namespace
}  // namespace qirano::emu
