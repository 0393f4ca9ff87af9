/*
 * Checks the 264-byte settings record, the partition and clock helpers, and each settings exchange
 * over a scripted link. The record tests write known little-endian values at fixed offsets, decode
 * them, and check that re-encoding keeps the bytes no field names. Each exchange test builds a
 * fresh Fixture, queues reply headers and payloads on the shared script, runs one call, then
 * inspects what was sent: the command code at byte 0 of a frame, param1 at byte 4 and the payload
 * length at byte 8. They also check the read waits, the message boxes shown and whether every
 * queued read was consumed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"
#include "support/scriptedmessageboxes.h"
#include "support/scriptedtransport.h"

namespace qirano {
namespace {

// The test and the ScriptedTransport inside link hold the same Script, so replies can be queued
// and writes inspected after the link owns the transport. script must stay declared before link,
// because members initialise in declaration order and link's initialiser reads script.
struct Fixture {
    std::shared_ptr<ScriptedTransport::Script> script =
        std::make_shared<ScriptedTransport::Script>();
    DeviceLink link{std::make_unique<ScriptedTransport>(script)};
    ScriptedMessageBoxes boxes;
};

// Gives byte i the low eight bits of i*7+3, e.g. 3, 10, 17, and 6 at i=37 (262 mod 256). The value
// depends only on the index, so Pattern(264) equals the first 264 bytes of Pattern(300).
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

TEST(SettingsRecord, FieldsSitAtTheirOffsets) {
    std::vector<uint8_t> bytes(kSettingsRecordSize, 0);
    PutI32LE(bytes.data() + 0, 1400);
    PutI32LE(bytes.data() + 24, -4);
    PutI32LE(bytes.data() + 36, 1);
    // Nineteen characters are stored but BarcodeText returns only the first 15.
    std::memcpy(bytes.data() + 48, "BC1234567890ABCDEFG", 19);
    // Twelve characters are stored and ProductNameText keeps 10.
    std::memcpy(bytes.data() + 70, "QiranoCam-X1", 12);
    PutI32LE(bytes.data() + 100, 200);
    PutI32LE(bytes.data() + 104, 100);
    PutU32LE(bytes.data() + 180, 0x8421);
    const float volts = 11.8f;
    // The float goes in as its raw four bytes, the same way the record decodes it.
    std::memcpy(bytes.data() + 184, &volts, 4);
    PutI32LE(bytes.data() + 192, 1);
    // Byte 263 is the record's last byte and reads back as uninterpreted[67], so that array starts
    // at offset 196, just after writeMark at 192..195.
    bytes[263] = 0x5A;

    SettingsRecord r;
    ASSERT_TRUE(SettingsRecord::FromBytes(bytes.data(), bytes.size(), r));
    EXPECT_EQ(r.videoBitrate, 1400);
    EXPECT_EQ(r.gSensorLevel, -4);
    EXPECT_EQ(r.rtcState, 1);
    EXPECT_EQ(r.BarcodeText(), "BC1234567890ABC");  // at most 15 characters
    EXPECT_EQ(r.ProductNameText(), "QiranoCam-");   // at most 10
    EXPECT_EQ(r.eventAreaMB, 200);
    EXPECT_EQ(r.manualAreaMB, 100);
    EXPECT_EQ(r.motionAreaMask, 0x8421u);
    EXPECT_FLOAT_EQ(r.parkingEntryVolt, 11.8f);
    EXPECT_EQ(r.writeMark, 1);
    EXPECT_EQ(r.uninterpreted[67], 0x5A);
}

// Decodes 300 pattern bytes, of which only the first 264 form the record, then changes two fields.
// ToBytes must return exactly 264 bytes with every other byte unchanged.
TEST(SettingsRecord, EditingOneFieldKeepsEveryOtherByte) {
    const std::vector<uint8_t> original = Pattern(300);  // a longer payload: first 264 count
    SettingsRecord r;
    ASSERT_TRUE(SettingsRecord::FromBytes(original.data(), original.size(), r));
    r.writeMark = 1;
    r.brightness = -3;
    const std::vector<uint8_t> out = r.ToBytes();
    ASSERT_EQ(out.size(), 264u);
    for (size_t i = 0; i < 264; ++i) {
        // These ranges are brightness (132..135) and writeMark (192..195), the two fields edited
        // above.
        if ((i >= 192 && i < 196) || (i >= 132 && i < 136)) continue;
        ASSERT_EQ(out[i], original[i]) << "byte " << i;
    }
    EXPECT_EQ(GetI32LE(out.data() + 192), 1);
    EXPECT_EQ(GetI32LE(out.data() + 132), -3);
}

// One byte short of a record. FromBytes fails and leaves the target untouched, which the 42 shows.
TEST(SettingsRecord, ShortPayloadIsNotARecord) {
    const std::vector<uint8_t> bytes = Pattern(263);
    SettingsRecord r{};
    r.videoBitrate = 42;
    EXPECT_FALSE(SettingsRecord::FromBytes(bytes.data(), bytes.size(), r));
    EXPECT_EQ(r.videoBitrate, 42);
}

// Each member's distance from the struct's start must equal the offset SettingsFields() gives for
// its name. Eleven of the table's 33 entries are checked this way.
TEST(SettingsRecord, NamedFieldTableMatchesTheLayout) {
    const SettingsRecord r{};
    const auto base = reinterpret_cast<const uint8_t*>(&r);
    const std::pair<const char*, const void*> some[] = {
        {"videoBitrate", &r.videoBitrate},
        {"rtcState", &r.rtcState},
        {"productBarcode", r.productBarcode},
        {"productName", r.productName},
        {"manualOverwrite", &r.manualOverwrite},
        {"videoCodec", &r.videoCodec},
        {"highTempProtect", &r.highTempProtect},
        {"parkingAutoSwitch", &r.parkingAutoSwitch},
        {"motionLevel", &r.motionLevel},
        {"recordStopVolt", &r.recordStopVolt},
        {"writeMark", &r.writeMark},
    };
    for (const auto& pair : some) {
        const std::string name = pair.first;
        const void* addr = pair.second;
        const auto it = std::find_if(SettingsFields().begin(), SettingsFields().end(),
                                     [&](const SettingsField& f) { return f.name == name; });
        ASSERT_NE(it, SettingsFields().end()) << name;
        EXPECT_EQ(it->offset, static_cast<const uint8_t*>(addr) - base) << name;
    }
    EXPECT_EQ(SettingsFields().size(), 33u);
}

// Only the exact sizes 1998 and 4046 map to a card; 2000 gives Unknown. For each capacity the
// layout types 0, 1 and 2 give fixed event/manual sizes, and the 4 GB sizes are double the 2 GB
// ones. FindPartitionType inverts the table and returns -1 for an Unknown card or an unlisted pair
// such as 200/200 on 2 GB.
TEST(Partitions, CapacityAndTypes) {
    EXPECT_EQ(CapacityFromMemorySize(1998), CardCapacity::Card2GB);
    EXPECT_EQ(CapacityFromMemorySize(4046), CardCapacity::Card4GB);
    EXPECT_EQ(CapacityFromMemorySize(2000), CardCapacity::Unknown);
    const struct {
        CardCapacity cap;
        int type;
        int32_t event, manual;
    } rows[] = {{CardCapacity::Card2GB, 0, 100, 100}, {CardCapacity::Card2GB, 1, 200, 100},
                {CardCapacity::Card2GB, 2, 150, 150}, {CardCapacity::Card4GB, 0, 200, 200},
                {CardCapacity::Card4GB, 1, 400, 200}, {CardCapacity::Card4GB, 2, 300, 300}};
    for (const auto& row : rows) {
        PartitionSizes s;
        ASSERT_TRUE(PartitionLayout(row.cap, row.type, s));
        EXPECT_EQ(s.eventMB, row.event);
        EXPECT_EQ(s.manualMB, row.manual);
        EXPECT_EQ(FindPartitionType(row.cap, row.event, row.manual), row.type);
    }
    PartitionSizes s;
    EXPECT_FALSE(PartitionLayout(CardCapacity::Unknown, 0, s));
    EXPECT_FALSE(PartitionLayout(CardCapacity::Card2GB, 3, s));
    EXPECT_EQ(FindPartitionType(CapacityFromMemorySize(2000), 100, 100), -1);
    EXPECT_EQ(FindPartitionType(CardCapacity::Card2GB, 200, 200), -1);
}

// The text form is "YYYY/MM/DD - HH:MM:SS" with a trailing newline. Parsing also accepts it
// without the newline, but rejects month 13, other separators and anything after the seconds.
TEST(ClockText, FormatsAndParses) {
    const CameraClock c{2011, 10, 12, 13, 45, 30};
    EXPECT_EQ(FormatClockText(c), "2011/10/12 - 13:45:30\n");
    CameraClock back;
    ASSERT_TRUE(ParseClockText("2011/10/12 - 13:45:30\n", back));
    EXPECT_EQ(back.year, 2011);
    EXPECT_EQ(back.second, 30);
    EXPECT_TRUE(ParseClockText("2011/10/12 - 13:45:30", back));
    EXPECT_FALSE(ParseClockText("2011/13/12 - 13:45:30\n", back));
    EXPECT_FALSE(ParseClockText("2011-10-12 13:45:30", back));
    EXPECT_FALSE(ParseClockText("2011/10/12 - 13:45:30 junk", back));
}

// Acceptance rules: one row per exchange and reply.
TEST(SettingsExchanges, ReadSettingsAcceptance) {
    // The expected record for every accepted case, including the 300-byte one, since Pattern
    // depends only on the index.
    const std::vector<uint8_t> record = Pattern(264);
    const struct {
        const char* name;
        uint32_t code;
        uint32_t length;
        // AnyCode accepts a reply under any code, as the settings dialogs need; MatchingCode, used
        // by the download, requires 0x21.
        SettingsReplyCheck check;
        int want;
    } cases[] = {
        {"current, any code", 0x21, 264, SettingsReplyCheck::AnyCode, 0},
        {"other code taken by the settings dialogs", 0x99, 264, SettingsReplyCheck::AnyCode, 0},
        {"other code refused by the download", 0x99, 264, SettingsReplyCheck::MatchingCode, -1},
        {"longer payload: first 264 bytes", 0x21, 300, SettingsReplyCheck::MatchingCode, 0},
        {"short payload", 0x21, 263, SettingsReplyCheck::AnyCode, -1},
        {"no payload", 0x21, 0, SettingsReplyCheck::AnyCode, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Queues a reply header (code, status, length); the payload, if any, follows as a separate
        // read.
        f.script->Header(c.code, 0, c.length);
        if (c.length) f.script->Bytes(Pattern(c.length));
        SettingsRecord r{};
        EXPECT_EQ(ReadSettings(f.link, f.boxes, 2, r, c.check), c.want);
        // writes[0] is the command frame; the settings kind passed to ReadSettings travels in
        // param1.
        EXPECT_EQ(GetU32LE(f.script->writes[0].data() + 4), 2u);  // the kind goes in param1
        if (c.want == 0) {
            EXPECT_EQ(r.ToBytes(), record);
        }
        // All queued reads are consumed, even when the reply is refused or short, so no payload is
        // left for the next exchange.
        EXPECT_TRUE(f.script->reads.empty());
    }
}

// An 8 MiB announced length fails with -1 and shows the allocation message.
TEST(SettingsExchanges, MegabyteRecordIsRefusedNotAllocated) {
    Fixture f;
    f.script->Header(0x21, 0, 8u << 20);
    SettingsRecord r{};
    EXPECT_EQ(ReadSettings(f.link, f.boxes, 0, r), -1);
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{kMsgPayloadAlloc});
}

// A write sends a 0x20 frame announcing 264 bytes, then the record as a second write. The reply's
// code and status do not affect the 0 result, and the caller's 30000 ms wait is used. With no
// reply queued, the second call returns kExchangeNoReply.
TEST(SettingsExchanges, WriteSendsTheWholeRecord) {
    Fixture f;
    const std::vector<uint8_t> bytes = Pattern(264);
    SettingsRecord r;
    ASSERT_TRUE(SettingsRecord::FromBytes(bytes.data(), bytes.size(), r));
    f.script->Header(0x77, -9, 0);  // not examined
    EXPECT_EQ(WriteSettings(f.link, r, 30000), 0);
    ASSERT_EQ(f.script->writes.size(), 2u);
    EXPECT_EQ(GetU32LE(f.script->writes[0].data()), 0x20u);
    EXPECT_EQ(GetU32LE(f.script->writes[0].data() + 8), 264u);
    EXPECT_EQ(f.script->writes[1], bytes);
    EXPECT_EQ(f.script->readTimeouts.back(), 30000u);
    EXPECT_EQ(WriteSettings(f.link, r), kExchangeNoReply);
}

// Prepare sends 0x65 and returns 0 even when the reply status is -1. The clock write follows it on
// the same link, so its frames are writes[1] and writes[2].
TEST(SettingsExchanges, PrepareAndClock) {
    Fixture f;
    f.script->Header(0x00, -1, 0);
    EXPECT_EQ(PrepareSettingsWrite(f.link, 30000), 0);
    EXPECT_EQ(GetU32LE(f.script->writes[0].data()), 0x65u);

    f.script->Header(0x22, 0, 0);
    const std::string text = FormatClockText({2026, 12, 13, 1, 2, 3});
    EXPECT_EQ(SetCameraClock(f.link, text), 0);
    ASSERT_EQ(f.script->writes.size(), 3u);
    EXPECT_EQ(GetU32LE(f.script->writes[1].data() + 8), 32u);
    ASSERT_EQ(f.script->writes[2].size(), 32u);
    // The string stops at the first NUL, so this shows the text plus a terminator fits in the
    // 32-byte payload.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.script->writes[2].data())), text);
    // Thirty-two characters leave no room for the terminator, so nothing is sent and the write
    // count stays at 3.
    EXPECT_EQ(SetCameraClock(f.link, std::string(32, 'x')), kExchangeNotSent);
    EXPECT_EQ(f.script->writes.size(), 3u);
}

// A clock reply under 0x23 returns the text; under 0x24 it is kExchangeRefused. In both cases the
// payload is read away.
TEST(SettingsExchanges, ClockReplyMustCarryItsCode) {
    const std::string text = "2011/10/12 - 13:45:30\n";
    for (uint32_t code : {0x23u, 0x24u}) {
        Fixture f;
        f.script->Header(code, 0, static_cast<uint32_t>(text.size() + 1));
        std::vector<uint8_t> payload(text.begin(), text.end());
        payload.push_back(0);
        f.script->Bytes(payload);
        std::string got;
        EXPECT_EQ(ReadCameraClock(f.link, f.boxes, got), code == 0x23 ? 0 : kExchangeRefused);
        if (code == 0x23) {
            EXPECT_EQ(got, text);
        }
        EXPECT_TRUE(f.script->reads.empty());
    }
}

// Every exchange waits for its reply as the command catalogue says, unless
// its caller asks for another wait; the clock write waits 30 s.
TEST(SettingsExchanges, ReplyWaitsComeFromTheCommandCatalogue) {
    const SettingsRecord record{};
    const std::string clock = FormatClockText({2011, 10, 12, 13, 45, 30});
    const struct {
        uint32_t code;
        std::function<int(DeviceLink&, MessageBoxes&)> run;
    } cases[] = {
        {0x21,
         [](DeviceLink& l, MessageBoxes& b) {
             SettingsRecord r;
             return ReadSettings(l, b, 0, r);
         }},
        {0x20, [&](DeviceLink& l, MessageBoxes&) { return WriteSettings(l, record); }},
        {0x65, [](DeviceLink& l, MessageBoxes&) { return PrepareSettingsWrite(l); }},
        {0x22, [&](DeviceLink& l, MessageBoxes&) { return SetCameraClock(l, clock); }},
        {0x23,
         [](DeviceLink& l, MessageBoxes& b) {
             std::string t;
             return ReadCameraClock(l, b, t);
         }},
        {0x25,
         [](DeviceLink& l, MessageBoxes&) {
             int32_t mb;
             return ReadMemorySize(l, mb);
         }},
        {0x30, [](DeviceLink& l, MessageBoxes&) { return FormatStorage(l); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Fixture f;
        f.script->Header(c.code, 0, 0);
        c.run(f.link, f.boxes);
        ASSERT_FALSE(f.script->readTimeouts.empty());
        // The first read is the reply header, so its wait must be the catalogue's replyTimeoutMs
        // for that code.
        EXPECT_EQ(f.script->readTimeouts.front(), FindCommand(c.code)->replyTimeoutMs);
    }
    EXPECT_EQ(FindCommand(0x22)->replyTimeoutMs, 30000u);
}

// The steps of an exchange fail apart: nothing sent, no reply, a reply that
// is not the answer.
TEST(SettingsExchanges, FailuresTellTheStepThatFailed) {
    // With writeResult set to kUsbErrorIo, every send fails and each call reports
    // kExchangeNotSent.
    Fixture f;
    f.script->writeResult = kUsbErrorIo;
    EXPECT_EQ(PrepareSettingsWrite(f.link), kExchangeNotSent);
    EXPECT_EQ(SetCameraClock(f.link, "2011/10/12 - 13:45:30\n"), kExchangeNotSent);
    EXPECT_EQ(FormatStorage(f.link), kExchangeNotSent);
    std::string text;
    EXPECT_EQ(ReadCameraClock(f.link, f.boxes, text), kExchangeNotSent);
    f.script->writeResult = 0;
    // Sends now succeed, but the script is empty, so each call ends with kExchangeNoReply.
    EXPECT_EQ(PrepareSettingsWrite(f.link), kExchangeNoReply);
    EXPECT_EQ(SetCameraClock(f.link, "2011/10/12 - 13:45:30\n"), kExchangeNoReply);
    EXPECT_EQ(FormatStorage(f.link), kExchangeNoReply);
    EXPECT_EQ(ReadCameraClock(f.link, f.boxes, text), kExchangeNoReply);
    // The header promises 10 bytes that never arrive; the call reports no reply and leaves the
    // output text empty.
    f.script->Header(0x23, 0, 10);  // the text never comes
    EXPECT_EQ(ReadCameraClock(f.link, f.boxes, text), kExchangeNoReply);
    EXPECT_TRUE(text.empty());
}

// The memory size comes from the status field of a 0x25 reply with no payload. A payload or
// another code is refused.
TEST(SettingsExchanges, MemorySizeAndFormatAcceptance) {
    const struct {
        uint32_t code;
        int32_t status;
        uint32_t length;
        int want;
    } sizes[] = {
        {0x25, 1998, 0, 0}, {0x25, 1998, 4, kExchangeRefused}, {0x24, 1998, 0, kExchangeRefused}};
    for (const auto& c : sizes) {
        Fixture f;
        f.script->Header(c.code, c.status, c.length);
        int32_t mb = -1;
        EXPECT_EQ(ReadMemorySize(f.link, mb), c.want);
        if (c.want == 0) {
            EXPECT_EQ(mb, 1998);
        }
    }
    const struct {
        uint32_t code;
        int32_t status;
        int want;
    } formats[] = {{0x30, 0, 0},
                   {0x30, -1, kExchangeRefused},
                   {0x30, 1, kExchangeRefused},
                   {0x32, 0, kExchangeRefused}};
    for (const auto& c : formats) {
        Fixture f;
        f.script->Header(c.code, c.status, 0);
        EXPECT_EQ(FormatStorage(f.link), c.want);
        // Every format request carries this fixed param1 and waits 30 s for its reply.
        EXPECT_EQ(GetU32LE(f.script->writes[0].data() + 4), 0xBEEFBEEFu);
        EXPECT_EQ(f.script->readTimeouts.back(), 30000u);
    }
}

}  // namespace
}  // namespace qirano
