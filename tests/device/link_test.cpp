#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devicecommand.h"
#include "devicelink.h"
#include "scriptedtransport.h"

namespace qirano {
namespace {

struct Fixture {
    std::shared_ptr<ScriptedTransport::Script> script =
        std::make_shared<ScriptedTransport::Script>();
    DeviceLink link{std::make_unique<ScriptedTransport>(script)};
    ScriptedMessageBoxes boxes;
};

TEST(DeviceLink, OpensOncePerAttachmentAndAgainAfterReplug) {
    Fixture f;
    EXPECT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(f.script->opens, 1);
    EXPECT_EQ(f.script->configurations, 1);
    EXPECT_EQ(f.script->claims, 1);
    EXPECT_TRUE(f.link.InUse());
    f.link.CloseDevice();
    EXPECT_FALSE(f.link.InUse());

    f.script->attachment = 2;  // unplugged and plugged in again
    EXPECT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(f.script->opens, 2);
}

TEST(DeviceLink, MissingCameraFailsAndIsForgotten) {
    Fixture f;
    ASSERT_EQ(f.link.OpenDevice(), 0);
    f.script->attached = false;
    EXPECT_EQ(f.link.OpenDevice(), -1);
    f.script->attached = true;  // same attachment id, but the link forgot it
    EXPECT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(f.script->opens, 2);
}

TEST(DeviceLink, NotConnectedTellsHowToAllowAccessOnlyWhenRefused) {
    struct Case {
        bool attached;
        int openResult;
        bool advice;
    } cases[] = {
        {true, kUsbErrorAccess, true},  // there, but this user may not open it
        {false, kUsbOk, false},         // not plugged in
        {true, kUsbErrorBusy, false},   // another program holds it
    };
    for (const Case& c : cases) {
        Fixture f;
        f.script->attached = c.attached;
        f.script->openResult = c.openResult;
        ASSERT_EQ(f.link.OpenDevice(), -1);
        ShowNotConnected(f.link, f.boxes, kMsgNotConnected);
        ASSERT_EQ(f.boxes.shown.size(), 1u);
        const std::string& text = f.boxes.shown[0].text;
        EXPECT_EQ(text.rfind(kMsgNotConnected, 0), 0u) << text;
        EXPECT_EQ(text.find("70-qirano-camera.rules") != std::string::npos, c.advice) << text;
    }
}

TEST(DeviceLink, CommandFrameIsTwelveLittleEndianBytes) {
    Fixture f;
    ASSERT_EQ(f.link.SendCommand(0x32, 0xBEEFBEEF, 4), 0);
    ASSERT_EQ(f.script->writes.size(), 1u);
    const std::vector<uint8_t> want = {0x32, 0, 0, 0, 0xEF, 0xBE, 0xEF, 0xBE, 4, 0, 0, 0};
    EXPECT_EQ(f.script->writes[0], want);
}

// Takes fewer bytes than offered.
class ShortWriteTransport : public ScriptedTransport {
  public:
    using ScriptedTransport::ScriptedTransport;
    int BulkWrite(uint8_t, const uint8_t*, uint32_t n, uint32_t) override {
        return static_cast<int>(n) - 1;
    }
};

TEST(DeviceLink, ShortCommandWriteFails) {
    auto script = std::make_shared<ScriptedTransport::Script>();
    DeviceLink link(std::make_unique<ShortWriteTransport>(script));
    EXPECT_EQ(link.SendCommand(0x50, 0, 0), -1);
    EXPECT_EQ(link.SendData("abcd", 4), 3);
}

TEST(DeviceLink, ReplyNeedsExactlyTwelveBytes) {
    Fixture f;
    f.script->Bytes(std::vector<uint8_t>(11, 0));
    f.script->Header(0x23, -5, 40);
    ReplyHeader h{7, 7, 7};
    EXPECT_EQ(f.link.ReadReply(h), -1);
    EXPECT_EQ(h.code, 7u);  // untouched on failure
    ASSERT_EQ(f.link.ReadReply(h, 30000), 0);
    EXPECT_EQ(h.code, 0x23u);
    EXPECT_EQ(h.status, -5);
    EXPECT_EQ(h.length, 40u);
    EXPECT_EQ(f.script->readTimeouts.back(), 30000u);
    f.script->Error(kUsbErrorTimeout);
    EXPECT_EQ(f.link.ReadReply(h), -1);
    EXPECT_EQ(f.link.LastError(), kUsbErrorTimeout);
}

TEST(DeviceLink, ReplyWaitsAsTheCatalogueSaysForTheCommandSent) {
    for (const CommandInfo& info : AllCommands()) {
        SCOPED_TRACE(info.name);
        Fixture f;
        ASSERT_EQ(f.link.SendCommand(info.code, 0, 0), 0);
        f.script->Header(info.code, 0, 0);
        ReplyHeader h;
        ASSERT_EQ(f.link.ReadReply(h), 0);
        EXPECT_EQ(f.script->readTimeouts.back(), info.replyTimeoutMs);
    }
    // A code outside the set waits the ordinary time.
    Fixture f;
    ASSERT_EQ(f.link.SendCommand(0x7777, 0, 0), 0);
    ReplyHeader h;
    EXPECT_EQ(f.link.ReadReply(h), -1);
    EXPECT_EQ(f.script->readTimeouts.back(), kReadTimeoutMs);
}

TEST(DeviceLink, ZeroLengthPayloadReadsNothing) {
    Fixture f;
    std::vector<uint8_t> payload = {1, 2, 3};
    EXPECT_EQ(f.link.ReadPayload(ReplyHeader{0x21, 0, 0}, payload, 1000, f.boxes), 0);
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(f.script->readTimeouts.empty());
}

TEST(DeviceLink, OversizedPayloadIsRefusedLikeFailedAllocation) {
    Fixture f;
    std::vector<uint8_t> payload = {1, 2, 3};
    EXPECT_EQ(f.link.ReadPayload(ReplyHeader{0x21, 0, 0xF0000000u}, payload, 65536, f.boxes), -1);
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(f.script->readTimeouts.empty());
    ASSERT_EQ(f.boxes.Texts(), std::vector<std::string>{"USB 연결 오류\n[오류코드: -U010]"});
}

TEST(DeviceLink, ShortPayloadFailsAndLeavesNoStaleBytes) {
    Fixture f;
    f.script->Bytes({1, 2, 3});
    std::vector<uint8_t> payload;
    EXPECT_EQ(f.link.ReadPayload(ReplyHeader{0x21, 0, 4}, payload, 1000, f.boxes), -1);
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(f.boxes.shown.empty());
}

TEST(DeviceLink, SecondThreadIsRefusedWhileOneHoldsTheLink) {
    Fixture f;
    DeviceLink::Exclusive held(f.link);
    ASSERT_TRUE(held.Held());
    std::atomic<int> rc{0};
    bool otherHeld = true;
    std::thread other([&] {
        rc = f.link.SendCommand(0x50, 0, 0);
        DeviceLink::Exclusive second(f.link);
        otherHeld = second.Held();
    });
    other.join();
    EXPECT_EQ(rc.load(), -1);
    EXPECT_FALSE(otherHeld);
    EXPECT_EQ(f.link.ThreadViolations(), 2);
    EXPECT_TRUE(f.script->writes.empty());
    EXPECT_EQ(f.link.SendCommand(0x50, 0, 0), 0);  // the holder goes on
}

TEST(DeviceLink, ThreadsTakingTurnsAreFine) {
    Fixture f;
    std::thread first([&] {
        DeviceLink::Exclusive held(f.link);
        EXPECT_EQ(f.link.SendCommand(1, 0, 0), 0);
    });
    first.join();
    std::thread second([&] { EXPECT_EQ(f.link.SendCommand(2, 0, 0), 0); });
    second.join();
    EXPECT_EQ(f.link.ThreadViolations(), 0);
    EXPECT_EQ(f.script->writes.size(), 2u);
}

// RecordingGuard: the state word, the user's answer, and what is shown.
struct GuardCase {
    const char* name;
    uint32_t stateCode;
    int32_t state;
    std::vector<MsgAnswer> answers;
    bool stopReply;
    int32_t stopStatus;
    int want;
    std::vector<std::string> texts;
    size_t commands;
};

TEST(RecordingGuard, DownloadTable) {
    const std::string q = kDownloadGuard.question;
    const std::string cancelled = kDownloadGuard.cancelled;
    const std::string stopped = kDownloadGuard.stopped;
    const GuardCase cases[] = {
        {"idle 0", 0x50, 0, {}, false, 0, 0, {}, 1},
        {"idle 1", 0x50, 1, {}, false, 0, 0, {}, 1},
        {"idle 8", 0x50, 8, {}, false, 0, 0, {}, 1},
        {"other code counts as idle", 0x51, 6, {}, false, 0, 0, {}, 1},
        {"recording 2, no", 0x50, 2, {MsgAnswer::No}, false, 0, -1, {q, cancelled}, 1},
        {"recording 4, yes, stopped", 0x50, 4, {MsgAnswer::Yes}, true, 0, 0, {q, stopped}, 2},
        {"recording 6, yes, not stopped", 0x50, 6, {MsgAnswer::Yes}, true, 3, 0, {q}, 2},
        {"recording, yes, no reply: goes on", 0x50, 2, {MsgAnswer::Yes}, false, 0, 0, {q}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.script->Header(c.stateCode, c.state, 0);
        if (c.stopReply) f.script->Header(0x121, c.stopStatus, 0);
        f.boxes.answers.assign(c.answers.begin(), c.answers.end());
        ASSERT_EQ(f.link.OpenDevice(), 0);
        EXPECT_EQ(RecordingGuard(f.link, f.boxes, kDownloadGuard), c.want);
        EXPECT_EQ(f.boxes.Texts(), c.texts);
        EXPECT_EQ(f.script->writes.size(), c.commands);
        if (!c.texts.empty()) {
            EXPECT_EQ(f.boxes.shown[0].buttons, MsgButtons::YesNo);
            EXPECT_EQ(f.boxes.shown[0].icon, MsgIcon::Question);
        }
        if (c.texts.size() == 2 && c.want == 0) {
            EXPECT_EQ(f.boxes.shown[1].icon, MsgIcon::Information);
        }
    }
}

TEST(RecordingGuard, FirmwareAbandonsWhenTheStopReplyFails) {
    Fixture f;
    f.script->Header(0x50, 2, 0);
    f.boxes.answers = {MsgAnswer::Yes};
    ASSERT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(RecordingGuard(f.link, f.boxes, kFirmwareGuard), -1);
    EXPECT_FALSE(f.link.InUse());
}

TEST(RecordingGuard, MemoryCheckHasNoCancellationText) {
    Fixture f;
    f.script->Header(0x50, 2, 0);
    ASSERT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(RecordingGuard(f.link, f.boxes, kMemoryCheckGuard), -1);
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{kMemoryCheckGuard.question});
}

TEST(RecordingGuard, FailedStateReadAbandons) {
    Fixture f;
    ASSERT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(RecordingGuard(f.link, f.boxes, kDiagnosisGuard), -1);
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_FALSE(f.link.InUse());
}

TEST(DeviceCommand, EveryCodeHasItsName) {
    EXPECT_EQ(AllCommands().size(), 23u);
    ASSERT_NE(FindCommand(0x50), nullptr);
    EXPECT_STREQ(FindCommand(0x50)->name, "CMD_GET_RECORD_STATE");
    EXPECT_STREQ(FindCommand(0x201)->name, "CMD_WRITE_BOOTLOADER");
    EXPECT_EQ(FindCommand(0x31)->replyTimeoutMs, 100000u);
    EXPECT_EQ(FindCommand(0x02), nullptr);
}

TEST(DeviceCommand, ListRequestsPickTheArea) {
    const struct {
        RecordingKind kind;
        uint32_t list, param1;
        const char* prefix;
    } cases[] = {{RecordingKind::Continuous, 0x10, 0, "inf_"},
                 {RecordingKind::Event, 0x13, 1, "evt_"},
                 {RecordingKind::Manual, 0x13, 0, "man_"}};
    for (const auto& c : cases) {
        Fixture f;
        f.script->Header(c.list, 0, 0);
        std::vector<FileListEntry> entries = {{"x", 1, 1}};
        EXPECT_EQ(ReadFileList(f.link, f.boxes, c.kind, entries), 0);
        EXPECT_TRUE(entries.empty());  // an empty area is not an error
        ASSERT_EQ(f.script->writes.size(), 1u);
        EXPECT_EQ(GetU32LE(f.script->writes[0].data()), c.list);
        EXPECT_EQ(GetU32LE(f.script->writes[0].data() + 4), c.param1);
        EXPECT_STREQ(CommandsFor(c.kind).prefix, c.prefix);
    }
}

std::vector<uint8_t> Entry(const std::string& name, uint32_t size, uint32_t id) {
    std::vector<uint8_t> e(kFileListEntrySize, 0);
    std::memcpy(e.data(), name.data(), std::min<size_t>(name.size(), 64));
    PutU32LE(e.data() + 64, size);
    PutU32LE(e.data() + 68, id);
    return e;
}

TEST(DeviceCommand, FileListEntriesAreBoundedAndDecoded) {
    Fixture f;
    std::vector<uint8_t> payload = Entry("evt_20111014_093000.mp4", 123456, 7);
    const auto second = Entry(std::string(70, 'a'), 5, 9);  // no NUL in the name field
    payload.insert(payload.end(), second.begin(), second.end());
    f.script->Header(0x13, 0, static_cast<uint32_t>(payload.size()));
    f.script->Bytes(payload);
    std::vector<FileListEntry> entries;
    ASSERT_EQ(ReadFileList(f.link, f.boxes, RecordingKind::Event, entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "evt_20111014_093000.mp4");
    EXPECT_EQ(entries[0].size, 123456u);
    EXPECT_EQ(entries[0].fileId, 7u);
    EXPECT_EQ(entries[1].name, std::string(63, 'a'));
}

TEST(DeviceCommand, ListBeyond1500EntriesIsRefused) {
    Fixture f;
    f.script->Header(0x10, 0, 1501 * 84);
    std::vector<FileListEntry> entries;
    EXPECT_EQ(ReadFileList(f.link, f.boxes, RecordingKind::Continuous, entries), -1);
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{
                                   "USB 재 연결 후 다시 수행하여 주십시오.\n[오류코드: -U007]"});
}

TEST(DeviceCommand, QuickFormatNeedsCodeAndZeroStatus) {
    const struct {
        uint32_t code;
        int32_t status;
        int want;
    } cases[] = {{0x32, 0, 0}, {0x32, 1, -1}, {0x32, -2, -1}, {0x30, 0, -1}};
    for (const auto& c : cases) {
        Fixture f;
        f.script->Header(c.code, c.status, 0);
        EXPECT_EQ(QuickFormat(f.link, 3), c.want);
        ASSERT_EQ(f.script->writes.size(), 2u);
        EXPECT_EQ(f.script->writes[1], (std::vector<uint8_t>{3, 0, 0, 0}));
    }
}

TEST(DeviceCommand, VersionTextNeedsCodeZero) {
    Fixture f;
    f.script->Header(0x00, 0, 8);
    f.script->Bytes({'V', '1', '.', '2', 0, 'x', 'x', 'x'});
    f.script->Header(0x01, 0, 2);
    f.script->Bytes({'V', '2'});
    std::string text;
    ASSERT_EQ(ReadVersionText(f.link, f.boxes, text), 0);
    EXPECT_EQ(text, "V1.2");
    EXPECT_EQ(ReadVersionText(f.link, f.boxes, text), -1);
    EXPECT_TRUE(f.script->reads.empty());  // the stray payload did not stay on the pipe
}

}  // namespace
}  // namespace qirano
