// The socket framing: hello, W/R/C/I requests, bulk semantics of partial
// reads, time-outs, wrong endpoints, and unplugging.

#include "emulator/server.h"
#include "support/rawclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qirano::emu {
namespace {

using testing::RawClient;

// Each test gets its own started CameraServer. A nonzero Start fails SetUp, and with it the test.
class ProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(cam.Start(), 0); }
    // Whatever a test provokes on purpose it takes; anything left is a fault
    // of the host side.
    void TearDown() override { EXPECT_EQ(cam.ProtocolErrors(), std::vector<std::string>{}); }
    CameraServer cam;
};

// The hello carries vendor 0x1EAC, product 0xE000 and a nonzero attachment equal to the server's
// current one.
TEST_F(ProtocolTest, HelloCarriesTheCameraIdentityAndAttachment) {
    RawClient a(cam.SocketPath());
    ASSERT_TRUE(a.HelloOk());
    EXPECT_EQ(a.Hello().vendor, 0x1EAC);
    EXPECT_EQ(a.Hello().product, 0xE000);
    EXPECT_NE(a.Hello().attachment, 0u);
    EXPECT_EQ(a.Hello().attachment, cam.CurrentAttachment());
    // A second look at the same attachment sees the same identity.
    RawClient b(cam.SocketPath());
    ASSERT_TRUE(b.HelloOk());
    EXPECT_EQ(b.Hello().attachment, a.Hello().attachment);
}

TEST_F(ProtocolTest, ConfigurationOneAndInterfaceTwoOnly) {
    // Passing false leaves configuration and claiming to the test, which the next two tests rely
    // on.
    RawClient c(cam.SocketPath(), false);
    ASSERT_TRUE(c.HelloOk());
    // Only configuration 1 and interface 2 are accepted. Any other number gets kUsbErrorNotFound.
    EXPECT_EQ(c.Control(wire::kOpConfigure, 1), 0);
    EXPECT_EQ(c.Control(wire::kOpConfigure, 2), kUsbErrorNotFound);
    EXPECT_EQ(c.Control(wire::kOpClaim, 2), 0);
    EXPECT_EQ(c.Control(wire::kOpClaim, 0), kUsbErrorNotFound);
}

// The camera still answers, but it notes a protocol error. Taking it here empties the list, so
// TearDown's check passes.
TEST_F(ProtocolTest, BulkTransferBeforeClaimWorksButIsNoted) {
    RawClient c(cam.SocketPath(), false);
    RawClient::Reply r;
    std::vector<uint8_t> p;
    ASSERT_TRUE(c.Exchange(0x25, 0, 0, r, p));
    EXPECT_EQ(r.code, 0x25u);
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"bulk transfer before interface 2 was claimed"});
}

TEST_F(ProtocolTest, ReadTakesAtMostMaxAndLeavesTheRestOfTheTransfer) {
    RawClient c(cam.SocketPath());
    // Command returns 12, the size of the command frame it wrote.
    ASSERT_EQ(c.Command(0x00), 12);
    std::vector<uint8_t> a, b, payload;
    // The first read asks for 5 bytes and gets 5 of the 12-byte reply header.
    ASSERT_EQ(c.Read(a, 5), 5);
    // The rest of the header, not the payload behind it: transfers do not merge.
    ASSERT_EQ(c.Read(b, 4096), 7);
    a.insert(a.end(), b.begin(), b.end());
    // The header is three little-endian words: the first echoes command 0x00, and the third, at
    // offset 8, is the payload length.
    EXPECT_EQ(GetU32LE(a.data()), 0u);
    uint32_t length = GetU32LE(a.data() + 8);
    ASSERT_GT(length, 0u);
    // The payload arrives as its own transfer of exactly `length` bytes, even though up to 4096
    // were allowed.
    ASSERT_EQ(c.Read(payload, 4096), int(length));
    // The payload is compared as text, up to its first zero byte, with the server's version
    // string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(payload.data())), cam.VersionText());
    EXPECT_TRUE(cam.ProtocolErrors().empty());
}

TEST_F(ProtocolTest, CommandFrameMayArriveInPieces) {
    RawClient c(cam.SocketPath());
    // A 0x50 frame with every other byte zero, sent as 5 bytes and then 7. The camera must hold
    // the partial frame until all 12 bytes are in.
    uint8_t frame[12] = {0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Setting the state first makes the expected reply status known.
    cam.SetRecordState(kStateRecording);
    ASSERT_EQ(c.Write(frame, 5), 5);
    ASSERT_EQ(c.Write(frame + 5, 7), 7);
    RawClient::Reply r;
    ASSERT_TRUE(c.ReadHeader(r));
    EXPECT_EQ(r.code, 0x50u);
    EXPECT_EQ(r.status, kStateRecording);
    // 0x50 has no payload; the state travels in the status word.
    EXPECT_EQ(r.length, 0u);
}

TEST_F(ProtocolTest, ReadWithNothingPendingTimesOutAfterTheHostsTimeout) {
    RawClient c(cam.SocketPath());
    std::vector<uint8_t> b;
    auto t0 = std::chrono::steady_clock::now();
    // The third argument is the time-out in ms. With no command sent, the read waits the full 80
    // ms and then gets kUsbErrorTimeout. The noted error names last command 0xFFFFFFFF because no
    // command has been seen yet.
    EXPECT_EQ(c.Read(b, 12, 80), kUsbErrorTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(80));
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"read with no reply pending (last command 0xFFFFFFFF)"});
}

TEST_F(ProtocolTest, WrongEndpointsAreRefused) {
    RawClient c(cam.SocketPath());
    uint8_t frame[12] = {};
    std::vector<uint8_t> b;
    // Writing to the IN endpoint or reading from the OUT endpoint is refused with
    // kUsbErrorNotFound. Each refusal is noted with its endpoint number.
    EXPECT_EQ(c.Write(frame, 12, kEndpointIn), kUsbErrorNotFound);
    EXPECT_EQ(c.Read(b, 12, 50, kEndpointOut), kUsbErrorNotFound);
    // Nothing was taken: the camera still waits for a first frame.
    EXPECT_TRUE(cam.Commands().empty());
    EXPECT_EQ(cam.TakeProtocolErrors(),
              (std::vector<std::string>{"write to endpoint 0x82", "read from endpoint 0x3"}));
}

TEST_F(ProtocolTest, OversizedWriteIsRefusedAndTheConnectionGoesOn) {
    RawClient c(cam.SocketPath());
    // One byte past kMaxTransfer. It is refused with kUsbErrorInvalidParam, and the exchange that
    // follows shows the connection survives.
    std::vector<uint8_t> big(wire::kMaxTransfer + 1, 0);
    EXPECT_EQ(c.Write(big.data(), uint32_t(big.size())), kUsbErrorInvalidParam);
    RawClient::Reply r;
    std::vector<uint8_t> p;
    ASSERT_TRUE(c.Exchange(0x25, 0, 0, r, p));
    EXPECT_EQ(r.code, 0x25u);
}

TEST_F(ProtocolTest, UnknownRequestClosesTheConnection) {
    RawClient c(cam.SocketPath());
    // A kRequestSize request that starts with 'X' and is zero elsewhere, sent one byte at a time.
    // An unrecognised request kind makes the camera close the socket, so the read sees
    // kUsbErrorNoDevice and the client reports Closed.
    uint8_t req[wire::kRequestSize] = {'X'};
    for (uint8_t b : req)
        ASSERT_TRUE(c.SendRawByte(b));
    std::vector<uint8_t> b;
    EXPECT_EQ(c.Read(b, 12, 100), kUsbErrorNoDevice);
    EXPECT_TRUE(c.Closed());
}

TEST_F(ProtocolTest, UnplugClosesEveryConnectionAndReplugGivesANewAttachment) {
    RawClient a(cam.SocketPath());
    ASSERT_TRUE(a.HelloOk());
    uint32_t first = a.Hello().attachment;
    // Here -1 leaves the camera away until the Plug call below. An open connection's next read
    // gets kUsbErrorNoDevice.
    cam.Unplug(-1);
    std::vector<uint8_t> b;
    EXPECT_EQ(a.Read(b, 12, 100), kUsbErrorNoDevice);
    // While away, a connection gets no hello: no camera is found.
    RawClient away(cam.SocketPath());
    EXPECT_FALSE(away.HelloOk());
    // While unplugged the current attachment is 0.
    EXPECT_EQ(cam.CurrentAttachment(), 0u);
    cam.Plug();
    RawClient back(cam.SocketPath());
    ASSERT_TRUE(back.HelloOk());
    // Replugging gives a fresh attachment, and the new connection serves commands normally.
    EXPECT_NE(back.Hello().attachment, first);
    RawClient::Reply r;
    std::vector<uint8_t> p;
    ASSERT_TRUE(back.Exchange(0x50, 0, 0, r, p));
    EXPECT_EQ(r.code, 0x50u);
}

TEST_F(ProtocolTest, TimedReplugComesBackByItself) {
    // With a positive argument the camera comes back without any Plug call. WaitPlugged is given
    // up to 2000 to see that happen.
    cam.Unplug(60);
    EXPECT_FALSE(cam.Plugged());
    EXPECT_TRUE(cam.WaitPlugged(2000));
    RawClient c(cam.SocketPath());
    EXPECT_TRUE(c.HelloOk());
}

TEST_F(ProtocolTest, HandleOfAnEarlierAttachmentGetsNoDevice) {
    uint32_t old = cam.CurrentAttachment();
    cam.Unplug(0);
    ASSERT_TRUE(cam.WaitPlugged(1000));
    uint8_t frame[12] = {0x50};
    bool unplugged = false;
    // Although the camera is back, an attachment number from before the unplug gets
    // kUsbErrorNoDevice on both write and read.
    EXPECT_EQ(cam.BulkWrite(old, kEndpointOut, frame, 12, 100, unplugged), kUsbErrorNoDevice);
    std::vector<uint8_t> b(12);
    EXPECT_EQ(cam.BulkRead(old, kEndpointIn, b.data(), 12, 100, unplugged), kUsbErrorNoDevice);
}

TEST_F(ProtocolTest, StopEndsAReadThatWaitsForever) {
    RawClient c(cam.SocketPath());
    // A time-out of 0 makes the read wait with no limit. Stop must end it with kUsbErrorNoDevice,
    // otherwise join would hang.
    std::thread reader([&] {
        std::vector<uint8_t> b;
        EXPECT_EQ(c.Read(b, 12, 0), kUsbErrorNoDevice);
    });
    // The 50 ms gives the reader time to be waiting before Stop. The noted error confirms the read
    // reached the camera.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cam.Stop();
    reader.join();
    EXPECT_EQ(cam.TakeProtocolErrors(),
              std::vector<std::string>{"read with no reply pending (last command 0xFFFFFFFF)"});
}

}  // namespace
}  // namespace qirano::emu
