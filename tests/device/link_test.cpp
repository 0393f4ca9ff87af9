/*
 * These tests drive DeviceLink against a ScriptedTransport whose shared Script queues what the
 * camera sends and records what the link writes, the read timeouts it uses and counters of opens,
 * configurations and claims. Each test therefore both feeds the camera side and inspects the
 * link's traffic. The tests cover opening, the 12-byte command and reply frames, per-command reply
 * timeouts and payload limits. They also cover clearing bytes left on the pipe before the next
 * command, failure causes, single-thread ownership through Exclusive, RecordingGuard dialogs and
 * the ReadFileList, QuickFormat and ReadVersionText helpers. Small ScriptedTransport subclasses
 * override one call to inject a failure, and every test builds a fresh Fixture so no scripted
 * state carries over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "support/scriptedmessageboxes.h"
#include "support/scriptedtransport.h"

namespace qirano {
namespace {

// script is declared before link, so it is built first and the transport receives a live pointer;
// the test keeps its own copy to script and inspect the camera side after the transport has been
// moved into the link.
struct Fixture {
    std::shared_ptr<ScriptedTransport::Script> script =
        std::make_shared<ScriptedTransport::Script>();
    // The link owns the transport from here on; the test reaches it only through script.
    DeviceLink link{std::make_unique<ScriptedTransport>(script)};
    ScriptedMessageBoxes boxes;
};

// A second OpenDevice on the same attachment reuses the open handle, so opens, configurations and
// claims each stay at 1; a new attachment id after closing makes the next open a real one,
// bringing opens to 2.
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

// When the camera is found missing, the link drops its record of the attachment, so reattaching
// with the very same id still opens anew and opens reaches 2.
TEST(DeviceLink, MissingCameraFailsAndIsForgotten) {
    Fixture f;
    ASSERT_EQ(f.link.OpenDevice(), 0);
    f.script->attached = false;
    EXPECT_EQ(f.link.OpenDevice(), -1);
    f.script->attached = true;  // same attachment id, but the link forgot it
    EXPECT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(f.script->opens, 2);
}

// ShowNotConnected always starts with the given message and adds the advice naming the rules file
// only when the open was refused with kUsbErrorAccess; absence and a busy device get the bare
// message.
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
        // rfind from position 0 can only match at the start, so this checks that the text begins
        // with kMsgNotConnected.
        EXPECT_EQ(text.rfind(kMsgNotConnected, 0), 0u) << text;
        EXPECT_EQ(text.find("70-qirano-camera.rules") != std::string::npos, c.advice) << text;
    }
}

// The frame is code, param1 and param2, each as a 32-bit little-endian word: 0x32 gives 32 00 00
// 00, 0xBEEFBEEF gives EF BE EF BE and 4 gives 04 00 00 00.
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
    // Reports one byte fewer than requested, so every write comes up short.
    int BulkWrite(uint8_t, const uint8_t*, uint32_t n, uint32_t) override {
        return static_cast<int>(n) - 1;
    }
};

// A short command frame counts as failure (-1), while SendData returns the count the transport
// took, 3 of 4, leaving the comparison to its caller.
TEST(DeviceLink, ShortCommandWriteFails) {
    auto script = std::make_shared<ScriptedTransport::Script>();
    DeviceLink link(std::make_unique<ShortWriteTransport>(script));
    EXPECT_EQ(link.SendCommand(0x50, 0, 0), -1);
    EXPECT_EQ(link.SendData("abcd", 4), 3);
}

// The first scripted read yields 11 bytes, so ReadReply fails and leaves h alone; the second is a
// whole header read with an explicit 30000 ms wait, and a scripted timeout then shows LastError
// keeping the USB code.
TEST(DeviceLink, ReplyNeedsExactlyTwelveBytes) {
    Fixture f;
    f.script->Bytes(std::vector<uint8_t>(11, 0));
    f.script->Header(0x23, -5, 40);
    // Filled with 7s so an untouched header can be told apart from a decoded one.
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

// Without an explicit timeout, ReadReply waits the replyTimeoutMs that the catalogue gives for the
// command last sent.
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
    // 0x7777 is not in the catalogue and no reply is scripted, so the read fails, but the wait it
    // used was kReadTimeoutMs.
    ASSERT_EQ(f.link.SendCommand(0x7777, 0, 0), 0);
    ReplyHeader h;
    EXPECT_EQ(f.link.ReadReply(h), -1);
    EXPECT_EQ(f.script->readTimeouts.back(), kReadTimeoutMs);
}

// A zero length clears the caller's vector and issues no read at all, as the empty readTimeouts
// shows.
TEST(DeviceLink, ZeroLengthPayloadReadsNothing) {
    Fixture f;
    std::vector<uint8_t> payload = {1, 2, 3};
    EXPECT_EQ(f.link.ReadPayload(ReplyHeader{0x21, 0, 0}, payload, 1000, f.boxes), 0);
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(f.script->readTimeouts.empty());
}

// A length of 0xF0000000 against a limit of 65536 is refused before any read: the vector is
// cleared, no read is issued and one box with the -U010 text is shown.
TEST(DeviceLink, OversizedPayloadIsRefusedLikeFailedAllocation) {
    Fixture f;
    std::vector<uint8_t> payload = {1, 2, 3};
    EXPECT_EQ(f.link.ReadPayload(ReplyHeader{0x21, 0, 0xF0000000u}, payload, 65536, f.boxes), -1);
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(f.script->readTimeouts.empty());
    ASSERT_EQ(f.boxes.Texts(), std::vector<std::string>{"USB 연결 오류\n[오류코드: -U010]"});
}

// The header promises 4 bytes but only 3 arrive: the call fails, the partial bytes are not left in
// the vector, and unlike a refused size no box is shown.
TEST(DeviceLink, ShortPayloadFailsAndLeavesNoStaleBytes) {
    Fixture f;
    f.script->Bytes({1, 2, 3});
    std::vector<uint8_t> payload;
    EXPECT_EQ(f.link.ReadPayload(ReplyHeader{0x21, 0, 4}, payload, 1000, f.boxes), -1);
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(f.boxes.shown.empty());
}

// ---- What the camera still sends is never read as the next reply ----

// The camera's answer to the command just sent.
ReplyHeader Exchange(Fixture& f, uint32_t code) {
    // Zero-initialised so a failed read returns an all-zero header; the EXPECTs record failures
    // without stopping the calling test.
    ReplyHeader h{};
    EXPECT_EQ(f.link.SendCommand(code, 0, 0), 0);
    EXPECT_EQ(f.link.ReadReply(h), 0);
    return h;
}

// The reply announces 8 payload bytes that nobody asks for; the following 0x50 exchange still gets
// its own reply, and the empty reads queue proves the 8 bytes were consumed first.
TEST(DeviceLink, PayloadOfAHeaderOnlyReplyIsReadAway) {
    Fixture f;
    f.script->Header(0x25, 1998, 8);
    f.script->Bytes(std::vector<uint8_t>(8, 0xA5));
    const ReplyHeader h = Exchange(f, 0x25);
    EXPECT_EQ(h.status, 1998);
    EXPECT_TRUE(f.script->reads.empty());
    f.script->Header(0x50, 0, 0);
    EXPECT_EQ(Exchange(f, 0x50).code, 0x50u);
}

// Neither payload is read by the caller, yet the list reply comes back matched; DiscardReply then
// removes the list's 84 bytes and returns 0.
TEST(DeviceLink, PayloadNobodyReadIsDroppedBeforeTheNextCommand) {
    Fixture f;
    // A version answer whose text the caller refuses to read, then a list
    // announcing more than the camera sends.
    f.script->Header(0x00, 0, 40);
    f.script->Bytes(std::vector<uint8_t>(40, 'v'));
    f.script->Header(0x10, 0, 84);
    f.script->Bytes(std::vector<uint8_t>(84, 'l'));
    EXPECT_EQ(Exchange(f, 0x00).length, 40u);
    const ReplyHeader list = Exchange(f, 0x10);
    EXPECT_EQ(list.code, 0x10u);
    EXPECT_EQ(list.length, 84u);
    EXPECT_EQ(f.link.DiscardReply(), 0);
    EXPECT_TRUE(f.script->reads.empty());
    // The commands went out only after what was owed had been read.
    EXPECT_EQ(f.script->writes.size(), 2u);
}

// 3 * 65536 + 100 = 196708 bytes exceed the 65536 limit, so the box is kMsgPayloadAlloc, yet every
// byte is still read off: one header read plus four pieces (65536, 65536, 65536 and 100) gives at
// least 5 reads.
TEST(DeviceLink, RefusedPayloadIsReadAwayInPieces) {
    Fixture f;
    const uint32_t size = 3 * 65536 + 100;
    f.script->Header(0x21, 0, size);
    f.script->Bytes(std::vector<uint8_t>(size, 1));
    const ReplyHeader h = Exchange(f, 0x21);
    std::vector<uint8_t> payload;
    EXPECT_EQ(f.link.ReadPayload(h, payload, 65536, f.boxes), -1);
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{kMsgPayloadAlloc});
    EXPECT_TRUE(f.script->reads.empty());
    // Never more than one piece at a time.
    for (uint32_t t : f.script->readTimeouts)
        EXPECT_NE(t, 0u);
    EXPECT_GE(f.script->readTimeouts.size(), 5u);
}

// Three 0x15 replies of 16 + 1152 = 1168 bytes each and a zero-length 0x15 header are queued; the
// caller reads only the first reply header, and all the rest must be off the pipe by the time the
// 0x25 exchange ends.
TEST(DeviceLink, AbandonedSideDataIsReadToItsEnd) {
    Fixture f;
    for (int i = 0; i < 3; ++i) {
        f.script->Header(0x15, 0, 16 + 1152);
        f.script->Bytes(std::vector<uint8_t>(16 + 1152, uint8_t(i)));
    }
    f.script->Header(0x15, 0, 0);
    ASSERT_EQ(f.link.SendCommand(0x15, 1, 4), 0);
    ASSERT_EQ(f.link.SendData("\1\0\0\0", 4), 4);
    ReplyHeader h;
    ASSERT_EQ(f.link.ReadReply(h), 0);
    f.script->Header(0x25, 1998, 0);
    EXPECT_EQ(Exchange(f, 0x25).status, 1998);
    EXPECT_TRUE(f.script->reads.empty());
}

// 2 * 65536 + 10 = 131082 bytes go out as three pieces of 65536, 65536 and 10, each preceded by a
// 4-byte tag (0x1000, 0x1001, 0x1002); after the caller reads one tag, DiscardReply takes away the
// rest, tags included.
TEST(DeviceLink, RecordingStreamNobodyReadsIsReadAway) {
    Fixture f;
    const uint32_t size = 2 * 65536 + 10;
    f.script->Header(0x14, 0, size);
    for (uint32_t off = 0; off < size; off += 65536) {
        f.script->U32(0x1000 + off / 65536);
        f.script->Bytes(std::vector<uint8_t>(std::min<uint32_t>(65536, size - off), 7));
    }
    ASSERT_EQ(f.link.SendCommand(0x14, 1, 4), 0);
    ReplyHeader h;
    ASSERT_EQ(f.link.ReadReply(h), 0);
    uint8_t tag[4];
    ASSERT_EQ(f.link.ReadData(tag, 4), 4);  // the caller stops after the first tag
    EXPECT_EQ(f.link.DiscardReply(), 0);
    EXPECT_TRUE(f.script->reads.empty());
}

// The reply read times out, and its header and 23-byte payload then show up as stale bytes; the
// link clears them before sending 0x50, so the 0x50 reply with status 2 is the one returned, with
// one quiet read counted.
TEST(DeviceLink, AfterAFailedReadWhatArrivedLateIsClearedBeforeTheNextCommand) {
    Fixture f;
    f.script->Error(kUsbErrorTimeout);
    ASSERT_EQ(f.link.SendCommand(0x23, 0, 0), 0);
    ReplyHeader h;
    EXPECT_EQ(f.link.ReadReply(h), -1);
    // The reply came after the wait, with its payload.
    std::vector<uint8_t> late(12);
    // Writes the 12-byte frame for code 0x23, status 0 and length 23 into late.
    EncodeReplyHeader({0x23, 0, 23}, late.data());
    f.script->Stale(late);
    f.script->Stale(std::vector<uint8_t>(23, 't'));
    f.script->Header(0x50, 2, 0);
    const ReplyHeader state = Exchange(f, 0x50);
    EXPECT_EQ(state.code, 0x50u);
    EXPECT_EQ(state.status, 2);
    EXPECT_TRUE(f.script->reads.empty());
    EXPECT_EQ(f.script->quietReads, 1);
}

// The queued 0x21 answer is returned as the reply to 0x50 rather than skipped, and the 12 stale
// zero bytes are cleared before the next command, so the following 0x50 exchange lines up again.
TEST(DeviceLink, AReplyToAnotherCommandPutsTheLinkOutOfStep) {
    Fixture f;
    f.script->Header(0x21, 0, 0);                  // an old answer
    f.script->Stale(std::vector<uint8_t>(12, 0));  // and what followed it
    EXPECT_EQ(Exchange(f, 0x50).code, 0x21u);
    f.script->Header(0x50, 0, 0);
    EXPECT_EQ(Exchange(f, 0x50).code, 0x50u);
    EXPECT_TRUE(f.script->reads.empty());
}

// 260 * 65536 = 17039360 stale bytes exceed 16 MiB (16777216), so the link stops clearing and
// refuses to send, writes stays at 1, and only a real reopen (opens 2) brings exchanges back.
TEST(DeviceLink, APipeThatNeverFallsQuietIsOpenedAfresh) {
    Fixture f;
    ASSERT_EQ(f.link.OpenDevice(), 0);
    f.script->Error(kUsbErrorTimeout);
    ASSERT_EQ(f.link.SendCommand(0x50, 0, 0), 0);
    ReplyHeader h;
    EXPECT_EQ(f.link.ReadReply(h), -1);
    // More than the link clears before it gives up (16 MiB).
    for (int i = 0; i < 260; ++i)
        f.script->Stale(std::vector<uint8_t>(65536, 0xEE));
    EXPECT_EQ(f.link.SendCommand(0x50, 0, 0), -1);
    EXPECT_EQ(f.script->writes.size(), 1u);  // not sent into a pipe out of step
    // Empties whatever the script still holds, so the reopened link starts from a quiet pipe.
    f.script->reads.clear();
    EXPECT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(f.script->opens, 2);
    f.script->Header(0x50, 0, 0);
    EXPECT_EQ(Exchange(f, 0x50).code, 0x50u);
}

// A transport whose claim of interface 2 is refused, as when a kernel driver
// holds it and cannot be detached.
class BusyClaimTransport : public ScriptedTransport {
  public:
    using ScriptedTransport::ScriptedTransport;
    // Every claim reports busy.
    int ClaimInterface(int) override { return kUsbErrorBusy; }
};

// LastErrorText holds the cause of the latest failure, each cause also reaches the SetLog callback
// in order, and a command that goes through leaves the text empty.
TEST(DeviceLink, EveryFailureKeepsItsCause) {
    Fixture f;
    std::vector<std::string> logged;
    f.link.SetLog([&](const std::string& line) { logged.push_back(line); });
    // Runs one step and returns the text left afterwards, so each comparison sees the cause from
    // that step alone.
    auto failed = [&](const std::function<void()>& step) {
        step();
        return f.link.LastErrorText();
    };
    ReplyHeader h;
    f.script->attached = false;
    EXPECT_EQ(failed([&] { EXPECT_EQ(f.link.OpenDevice(), -1); }), "no camera found");
    f.script->attached = true;
    ASSERT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(failed([&] {
                  f.link.SendCommand(0x50, 0, 0);
                  EXPECT_EQ(f.link.ReadReply(h), -1);
              }),
              "reading the reply of 0x50: timed out");
    // Six zero bytes make a header read that falls short of 12.
    f.script->Bytes(std::vector<uint8_t>(6, 0));
    EXPECT_EQ(failed([&] {
                  f.link.SendCommand(0x50, 0, 0);
                  EXPECT_EQ(f.link.ReadReply(h), -1);
              }),
              "reading the reply of 0x50: 6 of 12 bytes");
    f.script->Header(0x21, 0, 0);
    EXPECT_EQ(failed([&] { EXPECT_EQ(Exchange(f, 0x50).code, 0x21u); }),
              "out of step: a reply to 0x21 came for 0x50");
    // A matching reply code with a nonzero status is reported as a refusal naming the status.
    f.script->Header(0x30, -5, 0);
    EXPECT_EQ(failed([&] { Exchange(f, 0x30); }), "the camera refused 0x30 with status -5");
    // A command that goes through clears the cause.
    f.script->Header(0x50, 0, 0);
    EXPECT_EQ(failed([&] { Exchange(f, 0x50); }), "");
    f.script->writeResult = kUsbErrorPipe;
    EXPECT_EQ(failed([&] { EXPECT_EQ(f.link.SendCommand(0x25, 0, 0), -1); }),
              "sending command 0x25: pipe error");
    f.script->writeResult = 0;
    // With the camera gone, the clearing done before sending fails first, and the cause is
    // reported for the previous command 0x25.
    f.script->attached = false;
    EXPECT_EQ(failed([&] { EXPECT_EQ(f.link.SendCommand(0x25, 0, 0), -1); }),
              "clearing what the camera sent after 0x25: no device");
    // The log saw each of them as it happened.
    EXPECT_EQ(logged,
              (std::vector<std::string>{"no camera found", "reading the reply of 0x50: timed out",
                                        "reading the reply of 0x50: 6 of 12 bytes",
                                        "out of step: a reply to 0x21 came for 0x50",
                                        "the camera refused 0x30 with status -5",
                                        "sending command 0x25: pipe error",
                                        "clearing what the camera sent after 0x25: no device"}));

    auto script = std::make_shared<ScriptedTransport::Script>();
    DeviceLink busy(std::make_unique<BusyClaimTransport>(script));
    // With a null log the cause is still kept in LastErrorText.
    busy.SetLog(nullptr);
    EXPECT_EQ(busy.OpenDevice(), -1);
    EXPECT_EQ(busy.LastErrorText(), "claiming interface 2: busy");
}

// While the main thread holds Exclusive, the other thread's SendCommand returns -1 without writing
// and its own Exclusive is not held; each refusal counts one violation, 2 in all, and the holder
// still sends.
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

// The first thread's Exclusive is released when its lambda ends, so the second thread may send
// without one, and neither counts a violation.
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

// Statuses 0, 1 and 8, and any reply code other than 0x50, pass as idle with no box and one
// command; statuses 2, 4 and 6 ask the question, No cancels with -1, and Yes sends 0x121 as a
// second command, showing the stopped text only when the stop status is 0.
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
        // Queued after the state reply, so it answers the second exchange, the stop command.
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
        // Only the stopped notice, the second box of a successful run, is informational.
        if (c.texts.size() == 2 && c.want == 0) {
            EXPECT_EQ(f.boxes.shown[1].icon, MsgIcon::Information);
        }
    }
}

// Refuses the stop command's frame.
class StopWriteFails : public ScriptedTransport {
  public:
    using ScriptedTransport::ScriptedTransport;
    // Fails only a 12-byte frame whose first word is 0x121; all other writes go through.
    int BulkWrite(uint8_t ep, const uint8_t* data, uint32_t n, uint32_t timeoutMs) override {
        if (n == kFrameSize && GetU32LE(data) == 0x121) return kUsbErrorIo;
        return ScriptedTransport::BulkWrite(ep, data, n, timeoutMs);
    }
};

// For each of the four text sets, a stop command that cannot be written returns -1, releases the
// link and shows nothing but the question.
TEST(RecordingGuard, AStopThatDoesNotGoOutAbandonsInEveryDialog) {
    for (const RecordingGuardTexts* texts :
         {&kDownloadGuard, &kMemoryCheckGuard, &kFirmwareGuard, &kDiagnosisGuard}) {
        auto script = std::make_shared<ScriptedTransport::Script>();
        DeviceLink link(std::make_unique<StopWriteFails>(script));
        ScriptedMessageBoxes boxes;
        script->Header(0x50, 2, 0);
        boxes.answers = {MsgAnswer::Yes};
        ASSERT_EQ(link.OpenDevice(), 0);
        EXPECT_EQ(RecordingGuard(link, boxes, *texts), -1) << texts->question;
        EXPECT_FALSE(link.InUse());
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{texts->question});
    }
}

// No stop reply is scripted: with the firmware texts this abandons with -1 and closes the link,
// whereas the download table's last row goes on with 0.
TEST(RecordingGuard, FirmwareAbandonsWhenTheStopReplyFails) {
    Fixture f;
    f.script->Header(0x50, 2, 0);
    f.boxes.answers = {MsgAnswer::Yes};
    ASSERT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(RecordingGuard(f.link, f.boxes, kFirmwareGuard), -1);
    EXPECT_FALSE(f.link.InUse());
}

// With no answer scripted, the memory-check texts return -1 after the question alone, showing no
// cancellation text.
TEST(RecordingGuard, MemoryCheckHasNoCancellationText) {
    Fixture f;
    f.script->Header(0x50, 2, 0);
    ASSERT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(RecordingGuard(f.link, f.boxes, kMemoryCheckGuard), -1);
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{kMemoryCheckGuard.question});
}

// No state reply is scripted, so the state read fails: -1, no box, and the link is closed.
TEST(RecordingGuard, FailedStateReadAbandons) {
    Fixture f;
    ASSERT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(RecordingGuard(f.link, f.boxes, kDiagnosisGuard), -1);
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_FALSE(f.link.InUse());
}

// The catalogue holds 23 commands, and FindCommand returns null for a code outside it such as
// 0x02.
TEST(DeviceCommand, EveryCodeHasItsName) {
    EXPECT_EQ(AllCommands().size(), 23u);
    ASSERT_NE(FindCommand(0x50), nullptr);
    EXPECT_STREQ(FindCommand(0x50)->name, "CMD_GET_RECORD_STATE");
    EXPECT_STREQ(FindCommand(0x201)->name, "CMD_WRITE_BOOTLOADER");
    EXPECT_EQ(FindCommand(0x31)->replyTimeoutMs, 100000u);
    EXPECT_EQ(FindCommand(0x02), nullptr);
}

// Continuous lists use 0x10 with param1 0, while Event and Manual share 0x13 and differ by param1
// 1 or 0; a zero-length reply is success and clears the prior entries.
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

// Builds one record: up to 64 name bytes, zero padded, then the size at offset 64 and the id at
// offset 68, both little-endian.
std::vector<uint8_t> Entry(const std::string& name, uint32_t size, uint32_t id) {
    std::vector<uint8_t> e(kFileListEntrySize, 0);
    std::memcpy(e.data(), name.data(), std::min<size_t>(name.size(), 64));
    PutU32LE(e.data() + 64, size);
    PutU32LE(e.data() + 68, id);
    return e;
}

// The second name fills all 64 bytes with no NUL, and the decoded name is 63 characters, so the
// decoder bounds the name to one byte fewer than the field.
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

// 1501 entries of 84 bytes, 126084 in all, exceed the 1500-entry limit: -1 with the -U007 box, the
// payload drained and the link closed, after which an 84-byte list decodes to one entry.
TEST(DeviceCommand, ListBeyond1500EntriesIsRefused) {
    Fixture f;
    ASSERT_EQ(f.link.OpenDevice(), 0);
    f.script->Header(0x10, 0, 1501 * 84);
    f.script->Bytes(std::vector<uint8_t>(1501 * 84, 'x'));
    std::vector<FileListEntry> entries;
    EXPECT_EQ(ReadFileList(f.link, f.boxes, RecordingKind::Continuous, entries), -1);
    EXPECT_EQ(f.boxes.Texts(), std::vector<std::string>{
                                   "USB 재 연결 후 다시 수행하여 주십시오.\n[오류코드: -U007]"});
    // The refused list is off the pipe and the link released, as after any
    // failed exchange; the next list is read whole.
    EXPECT_TRUE(f.script->reads.empty());
    EXPECT_FALSE(f.link.InUse());
    f.script->Header(0x10, 0, 84);
    f.script->Bytes(std::vector<uint8_t>(84, 0));
    EXPECT_EQ(ReadFileList(f.link, f.boxes, RecordingKind::Continuous, entries), 0);
    EXPECT_EQ(entries.size(), 1u);
}

// QuickFormat writes the command and then its argument as a 4-byte data write (3 gives 03 00 00
// 00); it returns 0 only for code 0x32 with status 0, and 1 for a nonzero status or another code.
TEST(DeviceCommand, QuickFormatNeedsCodeAndZeroStatus) {
    const struct {
        uint32_t code;
        int32_t status;
        int want;
    } cases[] = {{0x32, 0, 0}, {0x32, 1, 1}, {0x32, -2, 1}, {0x30, 0, 1}};
    for (const auto& c : cases) {
        Fixture f;
        f.script->Header(c.code, c.status, 0);
        EXPECT_EQ(QuickFormat(f.link, 3), c.want);
        ASSERT_EQ(f.script->writes.size(), 2u);
        EXPECT_EQ(f.script->writes[1], (std::vector<uint8_t>{3, 0, 0, 0}));
    }
    // No reply at all is a failed exchange, told apart from a refusal.
    Fixture f;
    // Opened first so that the failed exchange can be seen closing the link.
    ASSERT_EQ(f.link.OpenDevice(), 0);
    EXPECT_EQ(QuickFormat(f.link, 0), -1);
    EXPECT_FALSE(f.link.InUse());
}

// Code 0x00 with 8 bytes yields the text cut at its first NUL, "V1.2"; the code 0x01 reply fails
// with -1, and its 2 bytes are still taken off the pipe.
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
