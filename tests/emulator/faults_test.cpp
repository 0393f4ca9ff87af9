// Injected faults: each kind on the transfer it names, counted and spent as
// asked, and the firmware acceptance with the camera's reset.

#include "emulator/camera.h"
#include "emulator/server.h"
#include "support/rawclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qirano::emu {
namespace {

using testing::MakeFirmwareImage;
using testing::PatternBytes;
using testing::RawClient;
using Reply = RawClient::Reply;

// Every test gets a freshly started camera and a raw client that has passed the hello. Errors a
// test provokes on purpose must be taken with TakeProtocolErrors, or TearDown fails the test.
class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cam.Start(), 0);
        client = std::make_unique<RawClient>(cam.SocketPath());
        ASSERT_TRUE(client->HelloOk());
    }
    // Whatever a test provokes on purpose it takes; anything left is a fault
    // of the host side.
    void TearDown() override { EXPECT_EQ(cam.ProtocolErrors(), std::vector<std::string>{}); }
    // skip and times keep Fault's defaults, which the header test shows spend a fault after one
    // hit. The index counts transfers of the chosen part from 0. For writes, index 0 is the
    // command frame and index 1 is the data phase.
    Fault F(FaultKind kind, uint32_t cmd, FaultPart part, int64_t value = 0, uint32_t index = 0) {
        Fault f;
        f.kind = kind;
        f.command = cmd;
        f.part = part;
        f.value = value;
        f.index = index;
        return f;
    }

    // The short reset delay keeps firmware tests quick: their waits of 2000 to 3000 ms for the
    // replug are far longer than 150 ms.
    CameraServer cam{[] {
        CameraConfig c;
        c.resetMs = 150;
        return c;
    }()};
    std::unique_ptr<RawClient> client;
    Reply r;
    std::vector<uint8_t> payload;
};

// Each case puts one header fault on 0x25 and checks all three header fields, so a fault that
// spilled into another field would fail. The plain reply has code 0x25, status 1998 and length 0,
// as the second exchange shows. In the Length case the header announces 1<<30 bytes but none
// follow, so the next exchange still lines up.
TEST_F(FaultTest, HeaderFaultsChangeOnlyTheirField) {
    struct Case {
        FaultKind kind;
        int64_t value;
        uint32_t code;
        int32_t status;
        uint32_t length;
    } cases[] = {
        {FaultKind::WrongCode, 0x51, 0x51, 1998, 0},
        {FaultKind::Status, -9, 0x25, -9, 0},
        {FaultKind::Length, 1 << 30, 0x25, 1998, 1u << 30},
    };
    for (const Case& c : cases) {
        cam.AddFault(F(c.kind, 0x25, FaultPart::Header, c.value));
        // Command returns the number of bytes written, and 12 is a whole command frame.
        ASSERT_EQ(client->Command(0x25), 12);
        ASSERT_TRUE(client->ReadHeader(r));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.length, c.length);
        // Spent after one hit.
        ASSERT_TRUE(client->Exchange(0x25, 0, 0, r, payload));
        EXPECT_EQ(r.code, 0x25u);
        EXPECT_EQ(r.status, 1998);
    }
}

// The fault names 0x23, so the earlier 0x25 exchange passes untouched.
TEST_F(FaultTest, DroppedReplyTimesOutAndOnlyTheChosenCommandIsHit) {
    cam.AddFault(F(FaultKind::Drop, 0x23, FaultPart::Header));
    ASSERT_TRUE(client->Exchange(0x25, 0, 0, r, payload));
    EXPECT_EQ(r.code, 0x25u);
    ASSERT_EQ(client->Command(0x23), 12);
    std::vector<uint8_t> b;
    // The payload that followed the dropped header is still sent.
    ASSERT_EQ(client->Read(b, 64, 100), 23);
    EXPECT_EQ(b.back(), 0);
    EXPECT_EQ(client->Read(b, 12, 60), kUsbErrorTimeout);
}

TEST_F(FaultTest, ShortHeaderAndShortPayload) {
    // A value of 8 cuts the 12-byte header to its first 8 bytes.
    cam.AddFault(F(FaultKind::Short, 0x00, FaultPart::Header, 8));
    ASSERT_EQ(client->Command(0x00), 12);
    std::vector<uint8_t> b;
    EXPECT_EQ(client->Read(b, 12), 8);
    // The payload is still on its way: a host that lost the header takes it
    // off the pipe before its next command.
    EXPECT_GT(client->Read(b, 4096), 8);
    // Cutting the payload to 3 bytes leaves the header's announced length as it was, so the host
    // sees more announced than it gets.
    cam.AddFault(F(FaultKind::Short, 0x00, FaultPart::Payload, 3));
    ASSERT_EQ(client->Command(0x00), 12);
    ASSERT_TRUE(client->ReadHeader(r));
    EXPECT_GT(r.length, 3u);
    EXPECT_EQ(client->Read(b, r.length), 3);
}

TEST_F(FaultTest, LateReplyArrivesAfterItsDelayOrTimesOut) {
    // Worked example: the reply waits 120 ms. The 40 ms read times out, and about 80 ms remain.
    // The check only asks for at least 40 ms, a bound below that remainder.
    cam.AddFault(F(FaultKind::Late, 0x50, FaultPart::Header, 120));
    ASSERT_EQ(client->Command(0x50), 12);
    std::vector<uint8_t> b;
    EXPECT_EQ(client->Read(b, 12, 40), kUsbErrorTimeout);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(client->Read(b, 12, 1000), 12);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
}

TEST_F(FaultTest, LateBeyondAnyTimeoutTimesOutAtOnceAndArrivesAfter) {
    // A value of -1 means later than any timeout. The 10 s read fails at once, checked against 5 s
    // rather than waited out, and the reply stays queued for the next read.
    cam.AddFault(F(FaultKind::Late, 0x25, FaultPart::Header, -1));
    ASSERT_EQ(client->Command(0x25), 12);
    std::vector<uint8_t> b;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(client->Read(b, 12, 10000), kUsbErrorTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5000));
    // The reply is there for the next read, as a late one would be.
    ASSERT_TRUE(client->ReadHeader(r));
    EXPECT_EQ(r.code, 0x25u);
    // A write that misses its timeout is not taken.
    cam.AddFault(F(FaultKind::Late, 0x50, FaultPart::Write, -1));
    EXPECT_EQ(client->Command(0x50), kUsbErrorTimeout);
    // The late write was not taken, so the last command the camera logged is still the earlier
    // 0x25.
    EXPECT_EQ(cam.Commands().back().code, 0x25u);
    EXPECT_TRUE(cam.ProtocolErrors().empty());
}

TEST_F(FaultTest, ExtraPayloadIsAnnouncedAndSent) {
    // Replies without a payload get one, replies with one get a longer one.
    cam.AddFault(F(FaultKind::Extra, 0x25, FaultPart::Header, 40));
    ASSERT_TRUE(client->Exchange(0x25, 0, 0, r, payload));
    EXPECT_EQ(r.status, 1998);
    EXPECT_EQ(r.length, 40u);
    EXPECT_EQ(payload, std::vector<uint8_t>(40, 0xA5));
    cam.AddFault(F(FaultKind::Extra, 0x23, FaultPart::Header, 5));
    ASSERT_TRUE(client->Exchange(0x23, 0, 0, r, payload));
    ASSERT_EQ(payload.size(), 23u + 5u);
    EXPECT_EQ(payload[22], 0);
    EXPECT_EQ(payload[23], 0xA5);
    // Spent: the next reply is plain.
    ASSERT_TRUE(client->Exchange(0x25, 0, 0, r, payload));
    EXPECT_EQ(r.length, 0u);
    EXPECT_TRUE(cam.ProtocolErrors().empty());
}

TEST_F(FaultTest, SkipAndTimesChooseWhichRepliesAreHit) {
    // skip 1 lets the first matching reply pass, and times 2 hits the next two. The fourth reply
    // is plain again, with the unfaulted status 0.
    Fault f = F(FaultKind::Status, 0x50, FaultPart::Header, -3);
    f.skip = 1;
    f.times = 2;
    cam.AddFault(f);
    std::vector<int32_t> seen;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(client->Exchange(0x50, 0, 0, r, payload));
        seen.push_back(r.status);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, -3, -3, 0}));
}

TEST_F(FaultTest, ChunkFaultsHitTheChosenChunk) {
    // The recording goes out as four 65536-byte chunks, each preceded by a 4-byte tag, while the
    // header still announces the full size. The tag fault on index 1 sets that tag to 0, and the
    // Short fault on index 2 cuts that chunk to 1000 bytes. Chunks 0 and 3 show that each fault
    // hits only its index.
    auto bytes = PatternBytes(4 * 65536, 3);
    uint32_t id = cam.AddRecording(Area::Continuous, "inf_x.mp4", bytes);
    cam.AddFault(F(FaultKind::WrongCode, 0x11, FaultPart::ChunkTag, 0, 1));
    cam.AddFault(F(FaultKind::Short, 0x11, FaultPart::Chunk, 1000, 2));
    // The command announces 4 data bytes, which the following SendU32 delivers as the recording
    // id.
    ASSERT_EQ(client->Command(0x11, 0, 4), 12);
    ASSERT_EQ(client->SendU32(id), 4);
    ASSERT_TRUE(client->ReadHeader(r));
    EXPECT_EQ(r.length, bytes.size());
    std::vector<uint8_t> tag, chunk;
    std::vector<uint32_t> tags;
    std::vector<int> sizes;
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(client->Read(tag, 4), 4);
        tags.push_back(GetU32LE(tag.data()));
        sizes.push_back(client->Read(chunk, 65536));
    }
    EXPECT_EQ(tags[0], cam.ChunkTag(Area::Continuous, id, 0));
    EXPECT_EQ(tags[1], 0u);
    EXPECT_EQ(tags[2], cam.ChunkTag(Area::Continuous, id, 2));
    EXPECT_EQ(sizes, (std::vector<int>{65536, 65536, 1000, 65536}));
}

TEST_F(FaultTest, UnplugPartWayClosesTheSocketAndReplugsLater) {
    auto bytes = PatternBytes(4 * 65536, 3);
    uint32_t id = cam.AddRecording(Area::Continuous, "inf_x.mp4", bytes);
    uint32_t first = client->Hello().attachment;
    // The unplug hits chunk 2. Chunks 0 and 1 arrive whole, and chunk 2's tag still comes. The
    // chunk read then fails with NoDevice and the socket closes.
    cam.AddFault(F(FaultKind::Unplug, 0x11, FaultPart::Chunk, 100, 2));
    ASSERT_EQ(client->Command(0x11, 0, 4), 12);
    ASSERT_EQ(client->SendU32(id), 4);
    ASSERT_TRUE(client->ReadHeader(r));
    std::vector<uint8_t> b;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(client->Read(b, 4), 4);
        ASSERT_EQ(client->Read(b, 65536), 65536);
    }
    ASSERT_EQ(client->Read(b, 4), 4);
    EXPECT_EQ(client->Read(b, 65536), kUsbErrorNoDevice);
    EXPECT_TRUE(client->Closed());
    ASSERT_TRUE(cam.WaitPlugged(2000));
    RawClient again(cam.SocketPath());
    ASSERT_TRUE(again.HelloOk());
    // A replug gives a new attachment number, so a host cannot mistake it for the old one.
    EXPECT_NE(again.Hello().attachment, first);
}

TEST_F(FaultTest, WriteFaults) {
    // The host sees only 8 bytes written, yet the camera got the whole frame and replies.
    cam.AddFault(F(FaultKind::ShortWrite, 0x50, FaultPart::Write, 8));
    EXPECT_EQ(client->Command(0x50), 8);
    // The camera acted on the whole frame all the same.
    ASSERT_TRUE(client->ReadHeader(r));
    EXPECT_EQ(r.code, 0x50u);
    cam.AddFault(F(FaultKind::WriteError, 0x50, FaultPart::Write, kUsbErrorPipe));
    // A failed write is not acted on, so no reply arrives within 50 ms.
    EXPECT_EQ(client->Command(0x50), kUsbErrorPipe);
    std::vector<uint8_t> b;
    EXPECT_EQ(client->Read(b, 12, 50), kUsbErrorTimeout);
    cam.AddFault(F(FaultKind::Late, 0x50, FaultPart::Write, 5000));
    // The frame holds code 0x50 and zeros elsewhere; the 5000 ms delay far exceeds the 50 ms write
    // timeout.
    uint8_t frame[12] = {0x50};
    EXPECT_EQ(client->Write(frame, 12, kEndpointOut, 50), kUsbErrorTimeout);
    // The data phase counts from write 1.
    cam.AddFault(F(FaultKind::WriteError, 0x32, FaultPart::Write, kUsbErrorIo, 1));
    EXPECT_EQ(client->Command(0x32, 0xBEEFBEEF, 4), 12);
    EXPECT_EQ(client->SendU32(3), kUsbErrorIo);
}

TEST_F(FaultTest, SideDataCanHoldFewerOrMoreRecords) {
    auto bytes = PatternBytes(20 * 512, 4);
    uint32_t id = cam.AddRecording(Area::Event, "evt_x.mp4", bytes);
    // The delta changes the record count in the reply. Worked numbers: -3 gives 17*16+1152 = 1424
    // bytes, and 5 gives 25*16+1152 = 1552. After the payload a second header with length 0
    // follows.
    for (int64_t delta : {-3, 5}) {
        cam.AddFault(F(FaultKind::SideRecords, 0x15, FaultPart::Header, delta));
        ASSERT_EQ(client->Command(0x15, 1, 4), 12);
        ASSERT_EQ(client->SendU32(id), 4);
        ASSERT_TRUE(client->ReadHeader(r));
        EXPECT_EQ(r.length, uint32_t((20 + delta) * 16 + 1152));
        std::vector<uint8_t> b;
        ASSERT_EQ(client->Read(b, 32768), int(r.length));
        ASSERT_TRUE(client->ReadHeader(r));
        EXPECT_EQ(r.length, 0u);
    }
}

TEST(FaultText, ParsesEveryFieldAndRefusesNonsense) {
    Fault f;
    std::string error;
    ASSERT_TRUE(
        ParseFault("late,cmd=0x11,part=chunk,index=2,value=20000,times=-1,skip=3", f, error));
    EXPECT_EQ(f.kind, FaultKind::Late);
    EXPECT_EQ(f.command, 0x11u);
    EXPECT_EQ(f.part, FaultPart::Chunk);
    EXPECT_EQ(f.index, 2u);
    EXPECT_EQ(f.value, 20000);
    EXPECT_EQ(f.times, -1);
    EXPECT_EQ(f.skip, 3);
    // write-error without a part defaults to the Write part.
    ASSERT_TRUE(ParseFault("write-error,value=-9", f, error));
    EXPECT_EQ(f.part, FaultPart::Write);
    ASSERT_TRUE(ParseFault("extra,cmd=0x25,value=8", f, error));
    EXPECT_EQ(f.kind, FaultKind::Extra);
    EXPECT_EQ(f.value, 8);
    ASSERT_TRUE(ParseFault("late,value=-1", f, error));
    EXPECT_EQ(f.value, -1);
    // index=any maps to kAnyIndex, and a missing cmd maps to kAnyCommand.
    ASSERT_TRUE(ParseFault("drop,index=any", f, error));
    EXPECT_EQ(f.index, kAnyIndex);
    EXPECT_EQ(f.command, kAnyCommand);
    // These are refused: an empty string, an unknown kind, an unknown part, a non-numeric cmd, a
    // negative index, an unknown key and exponent notation in a value.
    for (const char* bad : {"", "melt", "drop,part=body", "drop,cmd=x", "drop,index=-1",
                            "drop,foo=1", "late,value=1e3"})
        EXPECT_FALSE(ParseFault(bad, f, error)) << bad;
}

// ---- Firmware and bootloader acceptance ----

class FirmwareTest : public FaultTest {
  protected:
    // Sends an image as the update does: the command, 512-byte pieces, one reply.
    bool SendImage(uint32_t code, uint32_t p1, const std::vector<uint8_t>& img,
                   size_t piece = 512) {
        // The command announces the full size. Pieces follow, the last one shorter: 1024 bytes go
        // as 512+512, and 600 as 512+88. Any short write returns false before the reply is read.
        // An empty image sends only the command.
        if (client->Command(code, p1, uint32_t(img.size())) != 12) return false;
        for (size_t off = 0; off < img.size(); off += piece) {
            uint32_t n = uint32_t(std::min(piece, img.size() - off));
            if (client->Write(img.data() + off, n) != int(n)) return false;
        }
        return client->ReadHeader(r);
    }
};

TEST_F(FirmwareTest, GoodImageIsTakenThenTheCameraResetsWithTheNewVersion) {
    auto img = MakeFirmwareImage(1024, "1.90");
    uint32_t first = client->Hello().attachment;
    // Acceptance shows in a status of 0, the stored image and an update count of 1. The camera
    // then drops off: reads fail with NoDevice and new connections fail the hello until the
    // replug.
    ASSERT_TRUE(SendImage(0x01, 0, img));
    EXPECT_EQ(r.code, 0x01u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cam.ReceivedFirmware(), img);
    EXPECT_EQ(cam.FirmwareUpdates(), 1);
    // It drops off right after its answer and is not there for a while.
    std::vector<uint8_t> b;
    EXPECT_EQ(client->Read(b, 12, 50), kUsbErrorNoDevice);
    RawClient away(cam.SocketPath());
    EXPECT_FALSE(away.HelloOk());
    ASSERT_TRUE(cam.WaitPlugged(3000));
    RawClient back(cam.SocketPath());
    ASSERT_TRUE(back.HelloOk());
    EXPECT_NE(back.Hello().attachment, first);
    ASSERT_TRUE(back.Exchange(0x00, 0, 0, r, payload));
    // The version payload ends in a zero byte, so the char* constructor stops there.
    std::string text(reinterpret_cast<char*>(payload.data()));
    EXPECT_EQ(text, "ORVALENTIS QX-100 VER 1.90 Nov 02 2011");
}

// Each refusal still answers with the sent code, keeps the camera plugged and leaves the version
// unchanged. The forced write with param1 0 also logs a protocol error, which the test takes so
// TearDown passes.
TEST_F(FirmwareTest, BadImagesAreRefusedWithNegativeStatusAndNoReset) {
    struct Case {
        const char* what;
        uint32_t code, p1;
        std::vector<uint8_t> img;
        int32_t status;
    } cases[] = {
        {"checksum off by one", 0x01, 0, MakeFirmwareImage(1024, "1.90", 1), kStatusChecksum},
        {"no trailer", 0x01, 0,
         [] {
             std::vector<uint8_t> v(600, 0);
             v[0] = 1;
             v[1] = 0xFF;
             return v;
         }(),
         kStatusBadImage},
        {"forced without its value", 0x200, 0, MakeFirmwareImage(1024, "1.80"), kStatusFailed},
        {"empty", 0x01, 0, {}, kStatusTooLarge},
    };
    std::string before = cam.VersionText();
    for (const Case& c : cases) {
        ASSERT_TRUE(SendImage(c.code, c.p1, c.img)) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(cam.Plugged()) << c.what;
    }
    EXPECT_EQ(cam.VersionText(), before);
    EXPECT_EQ(cam.FirmwareUpdates(), 0);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"CMD_WRITE_FIRMWARE_FORCED with param1 0x0"});
    // More than 1 MiB is refused at once, before any data.
    ASSERT_EQ(client->Command(0x01, 0, 0x100001), 12);
    ASSERT_TRUE(client->ReadHeader(r));
    EXPECT_EQ(r.status, kStatusTooLarge);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"CMD_WRITE_FIRMWARE announces 1048577 data bytes"});
}

TEST_F(FirmwareTest, RecordingCameraRefusesAnUpdate) {
    // While recording, the camera answers busy and logs a protocol error, which the test then
    // takes.
    cam.SetRecordState(kStateRecording);
    ASSERT_TRUE(SendImage(0x01, 0, MakeFirmwareImage(600, "1.90")));
    EXPECT_EQ(r.status, kStatusBusy);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"CMD_WRITE_FIRMWARE while the camera records"});
}

TEST_F(FirmwareTest, ForcedOlderImageAndBootloaderInOneWrite) {
    auto img = MakeFirmwareImage(700, "1.80");
    // With that param1, the forced code accepts an older version, and the camera resets
    // afterwards.
    ASSERT_TRUE(SendImage(0x200, 0x0FA55AF0, img));
    EXPECT_EQ(r.code, 0x200u);
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(cam.WaitPlugged(3000));
    RawClient c(cam.SocketPath());
    ASSERT_TRUE(c.HelloOk());
    // The old client's socket closed with the reset, so a fresh one replaces it for the rest of
    // the test and TearDown.
    client = std::make_unique<RawClient>(cam.SocketPath());
    // A bootloader needs only its checksum, and the camera stays.
    std::vector<uint8_t> boot = PatternBytes(3000, 5);
    // The bootloader's bytes must sum to 0 modulo 256. Lowering boot[0] by the running sum does
    // that: if the sum were 0x37, boot[0] drops by 0x37 and the total becomes 0. Flipping a bit in
    // boot[1] later breaks it.
    uint8_t sum = 0;
    for (uint8_t b : boot)
        sum = uint8_t(sum + b);
    boot[0] = uint8_t(boot[0] - sum);
    // The whole bootloader goes in one write, since the piece size equals its length.
    ASSERT_TRUE(SendImage(0x201, 0xA5F00F5A, boot, boot.size()));
    EXPECT_EQ(r.code, 0x201u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cam.ReceivedBootloader(), boot);
    EXPECT_TRUE(cam.Plugged());
    boot[1] ^= 1;
    ASSERT_TRUE(SendImage(0x201, 0xA5F00F5A, boot, boot.size()));
    EXPECT_EQ(r.status, kStatusChecksum);
}

}  // namespace
}  // namespace qirano::emu
