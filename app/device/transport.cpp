/*
 * Maps raw result codes onto the UsbError set, names them for messages, and picks the transport
 * from the QIRANO_CAMERA environment variable. UsbErrorName goes through ToUsbError, so any code,
 * known or not, gets a name. MakeTransportFromEnvironment chooses libusb when the variable is
 * unset or empty, a socket transport for "unix:PATH" with a non-empty path, and otherwise a
 * transport that never finds a camera.
 */
#include "device/transport.h"

#include <cstdlib>
#include <string_view>

namespace qirano {

UsbError ToUsbError(int code) {
    switch (code) {
        case kUsbOk:
        case kUsbErrorIo:
        case kUsbErrorInvalidParam:
        case kUsbErrorAccess:
        case kUsbErrorNoDevice:
        case kUsbErrorNotFound:
        case kUsbErrorBusy:
        case kUsbErrorTimeout:
        case kUsbErrorOverflow:
        case kUsbErrorPipe:
        case kUsbErrorInterrupted:
        case kUsbErrorNoMem:
        case kUsbErrorNotSupported:
        case kUsbErrorOther:
            return static_cast<UsbError>(code);
        default:
            // Positive values are byte counts and become kUsbOk; an unlisted negative such as -13
            // becomes kUsbErrorOther.
            return code > 0 ? kUsbOk : kUsbErrorOther;
    }
}

const char* UsbErrorName(int code) {
    switch (ToUsbError(code)) {
        case kUsbOk:
            return "success";
        case kUsbErrorIo:
            return "input/output error";
        case kUsbErrorInvalidParam:
            return "invalid parameter";
        case kUsbErrorAccess:
            return "access denied";
        case kUsbErrorNoDevice:
            return "no device";
        case kUsbErrorNotFound:
            return "not found";
        case kUsbErrorBusy:
            return "busy";
        case kUsbErrorTimeout:
            return "timed out";
        case kUsbErrorOverflow:
            return "overflow";
        case kUsbErrorPipe:
            return "pipe error";
        case kUsbErrorInterrupted:
            return "interrupted";
        case kUsbErrorNoMem:
            return "out of memory";
        case kUsbErrorNotSupported:
            return "not supported";
        case kUsbErrorOther:
            return "other error";
    }
    // ToUsbError returns only listed enumerators, so the switch covers every result; this return
    // only gives the function a value on every path the compiler sees.
    return "other error";
}

namespace {

// Stands in when QIRANO_CAMERA names something we cannot reach: no camera.
class AbsentTransport : public Transport {
  public:
    // Each call answers kUsbErrorNoDevice, so the link sees no camera attached.
    int Find(DeviceIdentity&) override { return kUsbErrorNoDevice; }
    int Open() override { return kUsbErrorNoDevice; }
    int SetConfiguration(int) override { return kUsbErrorNoDevice; }
    int ClaimInterface(int) override { return kUsbErrorNoDevice; }
    int BulkWrite(uint8_t, const uint8_t*, uint32_t, uint32_t) override {
        return kUsbErrorNoDevice;
    }
    int BulkRead(uint8_t, uint8_t*, uint32_t, uint32_t) override { return kUsbErrorNoDevice; }
};

}  // namespace

std::unique_ptr<Transport> MakeTransportFromEnvironment() {
    const char* value = std::getenv("QIRANO_CAMERA");
    if (!value || !*value) return MakeUsbTransport();
    const std::string_view v(value);
    constexpr std::string_view kUnix = "unix:";
    // "unix:" with nothing after it fails the length test and falls through to AbsentTransport;
    // "unix:/tmp/cam.sock" gives the path "/tmp/cam.sock".
    if (v.substr(0, kUnix.size()) == kUnix && v.size() > kUnix.size())
        return MakeSocketTransport(std::string(v.substr(kUnix.size())));
    return std::make_unique<AbsentTransport>();
}

}  // namespace qirano
