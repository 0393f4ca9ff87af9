// libusb-1.0 transport. The handle stays open for the life of the transport;
// a handle of an unplugged attachment is closed when the new one is opened.

#include <libusb.h>

#include <cstdint>

#include "device/transport.h"

namespace qirano {
namespace {

// libusb's codes have the same values as ours; map through the one table so
// anything unexpected becomes kUsbErrorOther.
int Mapped(int rc) {
    return rc < 0 ? ToUsbError(rc) : rc;
}

class UsbTransport : public Transport {
  public:
    ~UsbTransport() override {
        if (handle_) libusb_close(handle_);
        if (found_) libusb_unref_device(found_);
        if (ctx_) libusb_exit(ctx_);
    }

    int Find(DeviceIdentity& found) override {
        if (!ctx_) {
            const int rc = libusb_init(&ctx_);
            if (rc < 0) {
                ctx_ = nullptr;
                return Mapped(rc);
            }
        }
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(ctx_, &list);
        if (count < 0) return Mapped(static_cast<int>(count));
        libusb_device* match = nullptr;
        libusb_device_descriptor desc{};
        for (ssize_t i = 0; i < count && !match; ++i) {
            if (libusb_get_device_descriptor(list[i], &desc) == 0 &&
                desc.idVendor == kCameraVendorId && desc.idProduct == kCameraProductId)
                match = libusb_ref_device(list[i]);
        }
        libusb_free_device_list(list, 1);
        if (found_) libusb_unref_device(found_);
        found_ = match;
        if (!match) return kUsbErrorNoDevice;
        // libusb keeps one device record per attachment while it is referenced,
        // and the open handle references its own: equal records mean the same
        // attachment.
        found.vendor = desc.idVendor;
        found.product = desc.idProduct;
        found.attachment = reinterpret_cast<uintptr_t>(match);
        return 0;
    }

    int Open() override {
        if (!found_) return kUsbErrorNoDevice;
        if (handle_) {
            libusb_close(handle_);
            handle_ = nullptr;
        }
        const int rc = libusb_open(found_, &handle_);
        if (rc < 0) {
            handle_ = nullptr;
            return Mapped(rc);
        }
        // A kernel driver bound to the camera's interface is detached when it
        // is claimed (and the other interfaces are left to their drivers).
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        return 0;
    }

    int SetConfiguration(int value) override {
        if (!handle_) return kUsbErrorNoDevice;
        // Setting a configuration resets a configured device, and Linux refuses
        // it (busy) while a kernel driver holds another of the camera's
        // interfaces: set it only when the device is not in it already.
        int current = -1;
        if (libusb_get_configuration(handle_, &current) == 0 && current == value) return 0;
        return Mapped(libusb_set_configuration(handle_, value));
    }

    int ClaimInterface(int number) override {
        if (!handle_) return kUsbErrorNoDevice;
        return Mapped(libusb_claim_interface(handle_, number));
    }

    int BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t n, uint32_t timeoutMs) override {
        return Bulk(endpoint, const_cast<uint8_t*>(data), n, timeoutMs);
    }

    int BulkRead(uint8_t endpoint, uint8_t* data, uint32_t max, uint32_t timeoutMs) override {
        return Bulk(endpoint, data, max, timeoutMs);
    }

  private:
    int Bulk(uint8_t endpoint, uint8_t* data, uint32_t n, uint32_t timeoutMs) {
        if (!handle_) return kUsbErrorNoDevice;
        int transferred = 0;
        const int rc = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(n),
                                            &transferred, timeoutMs);
        if (rc == 0) return transferred;
        // A timed-out transfer that moved some bytes reports them: the caller
        // sees a short count.
        if (rc == LIBUSB_ERROR_TIMEOUT && transferred > 0) return transferred;
        return Mapped(rc);
    }

    libusb_context* ctx_ = nullptr;
    libusb_device* found_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Transport> MakeUsbTransport() {
    return std::make_unique<UsbTransport>();
}

}  // namespace qirano
