#pragma once
// The camera's USB pipes as the link sees them, and the framing of the
// emulated camera's Unix socket. Shared by the link, the emulated camera and
// the tests, so both ends of the socket agree on every byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace qirano {

// Identity and pipes of the camera.
inline constexpr uint16_t kCameraVendorId = 0x1EAC;
inline constexpr uint16_t kCameraProductId = 0xE000;
inline constexpr int kCameraConfiguration = 1;
inline constexpr int kCameraInterface = 2;
inline constexpr uint8_t kEndpointOut = 0x03;
inline constexpr uint8_t kEndpointIn = 0x82;

// Timeouts in milliseconds.
inline constexpr uint32_t kWriteTimeoutMs = 3000;
inline constexpr uint32_t kReadTimeoutMs = 10000;
inline constexpr uint32_t kSlowReplyTimeoutMs = 30000;  // settings dialog: 0x65, 0x20, 0x22, 0x30
inline constexpr uint32_t kReportTimeoutMs = 100000;    // 0x31 and the end of an image transfer
// How long the IN pipe must stay silent before the link counts it as clear,
// when it clears it after a failed exchange.
inline constexpr uint32_t kQuietTimeoutMs = 50;

// libusb-1.0's error codes. The socket protocol carries them unchanged.
enum UsbError : int {
    kUsbOk = 0,
    kUsbErrorIo = -1,
    kUsbErrorInvalidParam = -2,
    kUsbErrorAccess = -3,
    kUsbErrorNoDevice = -4,
    kUsbErrorNotFound = -5,
    kUsbErrorBusy = -6,
    kUsbErrorTimeout = -7,
    kUsbErrorOverflow = -8,
    kUsbErrorPipe = -9,
    kUsbErrorInterrupted = -10,
    kUsbErrorNoMem = -11,
    kUsbErrorNotSupported = -12,
    kUsbErrorOther = -99,
};

// Maps any negative code from libusb or a peer to one of the codes above
// (unknown values become kUsbErrorOther). The one place errors are mapped.
UsbError ToUsbError(int code);
const char* UsbErrorName(int code);

// One attachment of a camera. Two finds of the same attachment compare equal;
// unplugging and plugging in again gives a new attachment.
struct DeviceIdentity {
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint64_t attachment = 0;

    bool IsCamera() const { return vendor == kCameraVendorId && product == kCameraProductId; }
    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// What the link needs of a USB stack. Every call returns at once with a
// result: a byte count (>= 0) or a negative UsbError. Implementations need not
// be thread-safe: the link calls them from one thread at a time.
class Transport {
  public:
    virtual ~Transport() = default;

    // Rescans for the camera. Fills `found` and returns 0 when one is attached,
    // otherwise returns a negative code. Leaves an open handle alone.
    virtual int Find(DeviceIdentity& found) = 0;
    // Opens the camera of the last successful Find; a handle of an earlier
    // attachment is dropped.
    virtual int Open() = 0;
    virtual int SetConfiguration(int value) = 0;
    virtual int ClaimInterface(int number) = 0;
    // Bulk OUT: returns the bytes taken (a short count is possible).
    virtual int BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t n,
                          uint32_t timeoutMs) = 0;
    // Bulk IN: returns the bytes received, at most `max`. A longer transfer
    // of the camera leaves its rest for the next read.
    virtual int BulkRead(uint8_t endpoint, uint8_t* data, uint32_t max, uint32_t timeoutMs) = 0;
};

// libusb-1.0 transport: the first device with the camera's vendor and product.
std::unique_ptr<Transport> MakeUsbTransport();
// Emulated camera on a Unix stream socket at `path`.
std::unique_ptr<Transport> MakeSocketTransport(const std::string& path);
// The transport QIRANO_CAMERA names ("unix:PATH"), libusb when it is unset.
// An unusable value gives a transport that never finds a camera.
std::unique_ptr<Transport> MakeTransportFromEnvironment();

// Little-endian helpers for frames and payloads.
inline uint32_t GetU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t GetI32LE(const uint8_t* p) {
    return static_cast<int32_t>(GetU32LE(p));
}
inline uint16_t GetU16LE(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void PutI32LE(uint8_t* p, int32_t v) {
    PutU32LE(p, static_cast<uint32_t>(v));
}
inline void PutU16LE(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The two 12-byte frames of every exchange, little-endian. Encoded and
// decoded only here, so the link, the emulated camera and the tests cannot
// disagree on a byte.
struct CommandFrame {
    uint32_t code = 0;
    uint32_t param1 = 0;
    uint32_t param2 = 0;  // the size of the data phase, for a command that has one
};

struct ReplyHeader {
    uint32_t code = 0;    // the command this answers
    int32_t status = 0;   // 0 success, negative a camera error, or a command's value
    uint32_t length = 0;  // payload bytes that follow on the IN endpoint
};

inline constexpr size_t kFrameSize = 12;

inline void EncodeCommandFrame(const CommandFrame& f, uint8_t out[kFrameSize]) {
    PutU32LE(out, f.code);
    PutU32LE(out + 4, f.param1);
    PutU32LE(out + 8, f.param2);
}
inline CommandFrame DecodeCommandFrame(const uint8_t in[kFrameSize]) {
    return {GetU32LE(in), GetU32LE(in + 4), GetU32LE(in + 8)};
}
inline void EncodeReplyHeader(const ReplyHeader& h, uint8_t out[kFrameSize]) {
    PutU32LE(out, h.code);
    PutI32LE(out + 4, h.status);
    PutU32LE(out + 8, h.length);
}
inline ReplyHeader DecodeReplyHeader(const uint8_t in[kFrameSize]) {
    return {GetU32LE(in), GetI32LE(in + 4), GetU32LE(in + 8)};
}

// The emulated camera's socket protocol. USB bulk semantics over a stream:
//   camera -> host on connect: hello "QCAM", u16 vendor, u16 product, u32 attachment
//   host -> camera: request op, u8 endpoint, u32 timeout ms, u32 value
//     'W': value = n, followed by n bytes; answer i32 bytes taken or error
//     'R': value = max; answer i32 r, then r bytes when r > 0 (r <= max)
//     'C' / 'I': endpoint 0, timeout 0, value = configuration / interface;
//                answer i32 0 or error
// Closing the socket is unplugging.
namespace wire {

inline constexpr size_t kHelloSize = 12;
inline constexpr size_t kRequestSize = 10;
inline constexpr size_t kAnswerSize = 4;
inline constexpr uint8_t kOpWrite = 'W';
inline constexpr uint8_t kOpRead = 'R';
inline constexpr uint8_t kOpConfigure = 'C';
inline constexpr uint8_t kOpClaim = 'I';
// Largest single 'R' or 'W' the host sends; a peer may refuse more.
inline constexpr uint32_t kMaxTransfer = 1u << 20;

struct Hello {
    uint16_t vendor = kCameraVendorId;
    uint16_t product = kCameraProductId;
    uint32_t attachment = 0;
};

struct Request {
    uint8_t op = 0;
    uint8_t endpoint = 0;
    uint32_t timeoutMs = 0;
    uint32_t value = 0;
};

inline void EncodeHello(const Hello& h, uint8_t out[kHelloSize]) {
    std::memcpy(out, "QCAM", 4);
    PutU16LE(out + 4, h.vendor);
    PutU16LE(out + 6, h.product);
    PutU32LE(out + 8, h.attachment);
}

// False when the magic is wrong.
inline bool DecodeHello(const uint8_t in[kHelloSize], Hello& h) {
    if (std::memcmp(in, "QCAM", 4) != 0) return false;
    h.vendor = GetU16LE(in + 4);
    h.product = GetU16LE(in + 6);
    h.attachment = GetU32LE(in + 8);
    return true;
}

inline void EncodeRequest(const Request& r, uint8_t out[kRequestSize]) {
    out[0] = r.op;
    out[1] = r.endpoint;
    PutU32LE(out + 2, r.timeoutMs);
    PutU32LE(out + 6, r.value);
}

inline Request DecodeRequest(const uint8_t in[kRequestSize]) {
    Request r;
    r.op = in[0];
    r.endpoint = in[1];
    r.timeoutMs = GetU32LE(in + 2);
    r.value = GetU32LE(in + 6);
    return r;
}

inline void EncodeAnswer(int32_t result, uint8_t out[kAnswerSize]) {
    PutI32LE(out, result);
}
inline int32_t DecodeAnswer(const uint8_t in[kAnswerSize]) {
    return GetI32LE(in);
}

}  // namespace wire

}  // namespace qirano
