// The libusb transport against the emulated camera, with umockdev standing in
// for the kernel's USB device files. usbfs requests (claim, configuration,
// bulk URBs) are answered by an ioctl handler that hands every bulk transfer
// to the emulated camera. Runs under umockdev-wrapper; skipped without it.

#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"
#include "device/transfer.h"
#include "emulator/camera.h"
#include "support/scriptedmessageboxes.h"

namespace qirano {
namespace {

// Descriptors of the camera: device 1EAC:E000, one configuration (1) with
// interface 2 and the bulk endpoints 0x03 (out) and 0x82 (in).
constexpr const char* kDescriptors =
    "120100020000004"
    "0ac1e00e0000101020301"
    "09022000010100c032"
    "0904020002ffffff00"
    "07050302000200"
    "07058202000200";

// The same camera as most are built: storage (0) and serial (1) interfaces
// beside interface 2, the three in configuration 1.
constexpr const char* kCompositeDescriptors =
    "120100020000004"
    "0ac1e00e0000101020301"
    "09023200030100c032"
    "090400000008065000"
    "090401000002020000"
    "0904020002ffffff00"
    "07050302000200"
    "07058202000200";

// The kernel side of one attachment: every usbfs request of the device file.
class UsbfsCamera {
  public:
    // The signal handler receives this object as its user data, so the UsbfsCamera must stay alive
    // for as long as the testbed may route requests to the handler.
    explicit UsbfsCamera(emu::EmulatedCamera& camera) : camera_(camera) {
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect_after(handler_, "handle-ioctl", G_CALLBACK(&UsbfsCamera::OnIoctl), this);
    }
    // Frees the URB data still held in urbs_, meaning URBs that were submitted but never reaped,
    // and then the handler itself.
    ~UsbfsCamera() {
        for (auto& u : urbs_)
            umockdev_ioctl_data_unref(u.urb);
        g_object_unref(handler_);
    }
    UMockdevIoctlBase* handler() const { return handler_; }
    // Both counters count requests, not successes: claims is incremented before the driver check,
    // and configurations before the EBUSY refusal, so refused attempts are counted too.
    int claims = 0;
    int configurations = 0;
    // Kernel drivers bound to interfaces ("usbfs" once a program claimed one).
    std::map<unsigned, std::string> drivers;

    // Entries are appended in the order drivers were removed, by DISCONNECT_CLAIM or by a
    // USBDEVFS_IOCTL disconnect.
    std::vector<unsigned> detached;  // interfaces whose kernel driver was taken off

  private:
    // A claim succeeds only on an interface no kernel driver holds.
    void Claim(UMockdevIoctlClient* client, unsigned number) {
        ++claims;
        const auto bound = drivers.find(number);
        if (bound != drivers.end() && bound->second != "usbfs") {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
            return;
        }
        const int rc = camera_.ClaimInterface(camera_.CurrentAttachment(), number);
        if (rc == 0) drivers[number] = "usbfs";
        umockdev_ioctl_client_complete(client, rc < 0 ? -1 : 0, rc < 0 ? EBUSY : 0);
    }

    // One submitted bulk URB waiting to be reaped. An OUT URB is finished at submit time. An IN
    // URB stays not done until a reap reads from the camera. The data reference is released when
    // the URB is reaped, or in the destructor.
    struct Urb {
        UMockdevIoctlData* urb = nullptr;  // the client's struct usbdevfs_urb, resolved
        bool in = false;
        bool done = false;
        int status = 0;
        std::vector<uint8_t> data;  // what an IN transfer received
    };

    // GObject trampoline. Returning TRUE tells umockdev the request was answered. FALSE leaves it
    // unhandled.
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<UsbfsCamera*>(self)->Handle(client);
    }

    // libusb's statuses for a camera answer.
    static int Status(int rc) {
        if (rc == kUsbErrorNoDevice) return -ENODEV;
        if (rc == kUsbErrorPipe) return -EPIPE;
        return rc < 0 ? -EPROTO : 0;
    }

    // The mutex serialises every request against the shared drivers map, the counters and urbs_.
    // The attachment is read once per request. unplugged is only an output argument to the camera
    // calls.
    gboolean Handle(UMockdevIoctlClient* client) {
        std::lock_guard<std::mutex> lock(mu_);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const uint32_t attachment = camera_.CurrentAttachment();
        bool unplugged = false;
        switch (static_cast<unsigned long>(umockdev_ioctl_client_get_request(client))) {
            // Advertising no packet-size limit lets libusb submit each bulk transfer as one URB
            // instead of splitting it. The reap path therefore sees whole transfers.
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
                const uint32_t caps = USBDEVFS_CAP_BULK_CONTINUATION |
                                      USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET;
                std::memcpy(d->data, &caps, sizeof caps);
                umockdev_ioctl_data_unref(d);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            // The argument points at the configuration value. Any interface held by a non-usbfs
            // driver refuses the request with EBUSY before the camera is asked. A camera failure
            // is reported as EIO.
            case USBDEVFS_SETCONFIGURATION: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
                unsigned value;
                std::memcpy(&value, d->data, sizeof value);
                umockdev_ioctl_data_unref(d);
                ++configurations;
                // As Linux does: not while a kernel driver holds an interface.
                for (const auto& [number, driver] : drivers) {
                    if (driver != "usbfs") {
                        umockdev_ioctl_client_complete(client, -1, EBUSY);
                        return TRUE;
                    }
                }
                const int rc = camera_.SetConfiguration(attachment, value);
                umockdev_ioctl_client_complete(client, rc < 0 ? -1 : 0, rc < 0 ? EIO : 0);
                return TRUE;
            }
            // The argument points at the interface number. All the policy lives in Claim.
            case USBDEVFS_CLAIMINTERFACE: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
                unsigned number;
                std::memcpy(&number, d->data, sizeof number);
                umockdev_ioctl_data_unref(d);
                Claim(client, number);
                return TRUE;
            }
            // The driver is detached only when the EXCEPT_DRIVER flag is set and the bound driver
            // differs from the named one. For example, in the composite test interface 2 has
            // "usbserial_generic", which differs from "usbfs", so it is detached and then claimed.
            // An interface already marked "usbfs" is simply claimed again.
            case USBDEVFS_DISCONNECT_CLAIM: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_disconnect_claim), nullptr);
                usbdevfs_disconnect_claim dc;
                std::memcpy(&dc, d->data, sizeof dc);
                umockdev_ioctl_data_unref(d);
                // Forces a terminator so that comparing the client's name against the map entry
                // cannot read past the array.
                dc.driver[sizeof dc.driver - 1] = 0;
                const auto bound = drivers.find(dc.interface);
                if (bound != drivers.end() &&
                    (dc.flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) &&
                    bound->second != dc.driver) {
                    detached.push_back(dc.interface);
                    drivers.erase(bound);
                }
                Claim(client, dc.interface);
                return TRUE;
            }
            // Release always succeeds and leaves the drivers map as it is, so "usbfs" stays
            // recorded for the interface.
            case USBDEVFS_RELEASEINTERFACE:
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            // The driver name is written in place into the client's struct. An interface with no
            // entry answers ENODATA, which libusb reads as no kernel driver being active.
            case USBDEVFS_GETDRIVER: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
                auto* gd = reinterpret_cast<usbdevfs_getdriver*>(d->data);
                const auto bound = drivers.find(gd->interface);
                if (bound == drivers.end()) {
                    umockdev_ioctl_data_unref(d);
                    umockdev_ioctl_client_complete(client, -1, ENODATA);
                    return TRUE;
                }
                std::snprintf(gd->driver, sizeof gd->driver, "%s", bound->second.c_str());
                umockdev_ioctl_data_unref(d);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            // Only USBDEVFS_DISCONNECT on an interface that has an entry is honoured, and it
            // removes even a "usbfs" entry. Any other wrapped request, or an unbound interface,
            // answers ENODATA.
            case USBDEVFS_IOCTL: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
                usbdevfs_ioctl io;
                std::memcpy(&io, d->data, sizeof io);
                umockdev_ioctl_data_unref(d);
                const auto bound = drivers.find(static_cast<unsigned>(io.ifno));
                if (io.ioctl_code != static_cast<int>(USBDEVFS_DISCONNECT) ||
                    bound == drivers.end()) {
                    umockdev_ioctl_client_complete(client, -1, ENODATA);
                    return TRUE;
                }
                detached.push_back(bound->first);
                drivers.erase(bound);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            // Non-bulk URBs are left unhandled. An OUT transfer is written to the camera at once,
            // using kWriteTimeoutMs. An IN transfer is only queued, because its data is produced
            // at reap time. The resolved URB is kept so the reap can hand the client back its own
            // pointer.
            case USBDEVFS_SUBMITURB: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
                auto* urb = reinterpret_cast<usbdevfs_urb*>(d->data);
                if (urb->type != USBDEVFS_URB_TYPE_BULK) {
                    umockdev_ioctl_data_unref(d);
                    return FALSE;
                }
                Urb u;
                u.urb = d;
                u.in = (urb->endpoint & 0x80) != 0;
                if (!u.in) {
                    // Resolving the buffer field with buffer_length gives access to the client's
                    // outgoing bytes.
                    UMockdevIoctlData* b = umockdev_ioctl_data_resolve(
                        d, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length),
                        nullptr);
                    const int rc = camera_.BulkWrite(attachment, urb->endpoint, b->data,
                                                     static_cast<uint32_t>(urb->buffer_length),
                                                     kWriteTimeoutMs, unplugged);
                    umockdev_ioctl_data_unref(b);
                    u.done = true;
                    u.status = Status(rc);
                    // actual_length is the number of bytes the camera accepted, or 0 on error.
                    urb->actual_length = rc < 0 ? 0 : rc;
                }
                urbs_.push_back(std::move(u));
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            // Both reaps scan URBs in submission order and return the first one that is already
            // done or whose read completes within 1 ms. An IN URB whose read times out is skipped
            // and stays queued. When nothing is ready, even the blocking reap answers EAGAIN. For
            // example, after an OUT then an IN submit, the first reap returns the OUT URB.
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY: {
                for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
                    auto* urb = reinterpret_cast<usbdevfs_urb*>(it->urb->data);
                    if (!it->done) {
                        // IN transfers wait here until the camera has something.
                        std::vector<uint8_t> buf(static_cast<size_t>(urb->buffer_length));
                        const int rc =
                            camera_.BulkRead(attachment, urb->endpoint, buf.data(),
                                             static_cast<uint32_t>(buf.size()), 1, unplugged);
                        if (rc == kUsbErrorTimeout) continue;
                        it->done = true;
                        it->status = Status(rc);
                        urb->actual_length = rc < 0 ? 0 : rc;
                        // Same process: the client's buffer is ours to fill.
                        if (rc > 0) std::memcpy(urb->buffer, buf.data(), static_cast<size_t>(rc));
                    }
                    // The stored status reaches the client's struct here, including -ENOENT for a
                    // discarded URB.
                    urb->status = it->status;
                    // The reap argument is an out-pointer. set_ptr stores the client-side address
                    // of the reaped URB into it, which is how libusb matches the completion to its
                    // transfer.
                    UMockdevIoctlData* ptr =
                        umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
                    umockdev_ioctl_data_set_ptr(ptr, 0, it->urb);
                    umockdev_ioctl_data_unref(ptr);
                    umockdev_ioctl_data_unref(it->urb);
                    urbs_.erase(it);
                    umockdev_ioctl_client_complete(client, 0, 0);
                    return TRUE;
                }
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
                return TRUE;
            }
            // The argument's value is the client's URB pointer itself, so it is compared with
            // client_addr rather than resolved. A match is only marked done with -ENOENT, and the
            // next reap returns it as cancelled. An unknown pointer answers EINVAL.
            case USBDEVFS_DISCARDURB: {
                for (auto& u : urbs_) {
                    if (u.urb->client_addr ==
                        reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data))) {
                        u.done = true;
                        u.status = -ENOENT;
                        umockdev_ioctl_client_complete(client, 0, 0);
                        return TRUE;
                    }
                }
                umockdev_ioctl_client_complete(client, -1, EINVAL);
                return TRUE;
            }
            // Requests not listed here are left unhandled.
            default:
                return FALSE;
        }
    }

    emu::EmulatedCamera& camera_;
    UMockdevIoctlBase* handler_;
    // Guards the drivers map, the counters and urbs_ across concurrent ioctl calls.
    std::mutex mu_;
    // A list, so that one element can be erased while the rest stay in submission order.
    std::list<Urb> urbs_;
};

class UsbTransportTest : public ::testing::Test {
  protected:
    // The order matters. The ioctl handler is attached to the node path before the device exists.
    // Prepare binds drivers before the device is added and before the link is built, so the
    // transport sees the prepared state when it opens. A failed ASSERT returns early, which is why
    // TearDown checks testbed.
    void SetUp() override {
        const char* preload = std::getenv("LD_PRELOAD");
        ASSERT_TRUE(preload && std::strstr(preload, "libumockdev-preload"))
            << "run under umockdev-wrapper, as ctest does";
        testbed = umockdev_testbed_new();
        usbfs = std::make_unique<UsbfsCamera>(camera);
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed, "/dev/bus/usb/001/005", usbfs->handler(),
                                                  nullptr));
        Prepare(*usbfs);
        AddDevice();
        link = std::make_unique<DeviceLink>(MakeUsbTransport());
    }
    // What the kernel holds of the device before the test opens it.
    virtual void Prepare(UsbfsCamera&) {}
    virtual std::string Descriptors() const { return kDescriptors; }
    virtual std::string ActiveConfiguration() const { return "1"; }
    // Builds a umockdev device record. P gives the sysfs path, N the node, E the properties, A
    // text attributes and H a hex-encoded binary attribute. The escaped \n makes each attribute
    // value end in a newline, as sysfs values do. An ActiveConfiguration of "0" describes an
    // unconfigured device.
    void AddDevice() {
        const std::string device = std::string(
                                       "P: /devices/usb1/1-1\n"
                                       "N: bus/usb/001/005\n"
                                       "E: SUBSYSTEM=usb\n"
                                       "E: DEVTYPE=usb_device\n"
                                       "E: DEVNAME=/dev/bus/usb/001/005\n"
                                       "E: BUSNUM=001\n"
                                       "E: DEVNUM=005\n"
                                       "A: busnum=1\\n\n"
                                       "A: devnum=5\\n\n"
                                       "A: bConfigurationValue=") +
                                   ActiveConfiguration() +
                                   "\\n\n"
                                   "A: speed=480\\n\n"
                                   "H: descriptors=" +
                                   Descriptors() + "\n";
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, device.c_str(), nullptr));
    }
    // The link closes first, so no transfer is in flight when protocol errors are checked and the
    // camera shuts down. The usbfs handler goes before the testbed that holds it.
    void TearDown() override {
        link.reset();
        EXPECT_EQ(camera.ProtocolErrors(), std::vector<std::string>{});
        camera.Shutdown();
        usbfs.reset();
        if (testbed) g_object_unref(testbed);
    }

    // Declared before usbfs, which keeps a reference to it, so the camera is constructed first and
    // destroyed last.
    emu::EmulatedCamera camera;
    UMockdevTestbed* testbed = nullptr;
    std::unique_ptr<UsbfsCamera> usbfs;
    std::unique_ptr<DeviceLink> link;
    ScriptedMessageBoxes boxes;
};

// A second OpenDevice on an open link must not claim again. Because bConfigurationValue is already
// 1, no SETCONFIGURATION is expected.
TEST_F(UsbTransportTest, FindsOpensAndClaimsOnceWithoutResettingTheConfiguration) {
    ASSERT_EQ(link->OpenDevice(), 0);
    ASSERT_EQ(link->OpenDevice(), 0);
    // Already in configuration 1: setting it again would reset the device.
    EXPECT_EQ(usbfs->configurations, 0);
    EXPECT_EQ(usbfs->claims, 1);
    int32_t status = -1;
    ASSERT_EQ(ReadRecordState(*link, status), 0);
    EXPECT_EQ(status, 0);
}

// The seed is fixed, so the 3 * 65536 + 1234 = 197842 bytes are the same on every run. The length
// spans more than three 64 KiB blocks and ends on a partial one.
TEST_F(UsbTransportTest, SettingsAndARecordingOverUsbfs) {
    std::mt19937 rng(5);
    std::vector<uint8_t> original(3 * 65536 + 1234);
    for (auto& b : original)
        b = static_cast<uint8_t>(rng());
    const uint32_t id = camera.AddRecording(emu::Area::Event, "evt_usb.mp4", original);
    camera.SetFlipPattern(5, 3);
    ASSERT_EQ(link->OpenDevice(), 0);
    SettingsRecord record{};
    ASSERT_EQ(ReadSettings(*link, boxes, 0, record, SettingsReplyCheck::MatchingCode), 0);
    EXPECT_EQ(record.ToBytes(), camera.Settings(0).ToBytes());

    const std::string dir = ::testing::TempDir();
    TransferRequest request;
    request.kind = RecordingKind::Event;
    request.fileId = id;
    request.size = static_cast<uint32_t>(original.size());
    request.recordingPath = dir + "/qirano-usb-evt.mp4";
    request.sidePath = request.recordingPath + ".ecc";
    TransferResult result;
    // TransferRecording returns 1 when the file was written.
    ASSERT_EQ(TransferRecording(*link, boxes, nullptr, request, result), 1);
    std::FILE* f = std::fopen(request.recordingPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One spare byte makes a file longer than the original show up as a mismatch instead of being
    // cut off.
    std::vector<uint8_t> got(original.size() + 1);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    std::remove(request.recordingPath.c_str());
    EXPECT_EQ(got, original);
    // Given the flip pattern, the file can only equal the original if at least one correction was
    // made.
    EXPECT_GT(result.corrected, 0u);
    EXPECT_EQ(camera.ProtocolErrors(), std::vector<std::string>{});
}

// A camera as Linux leaves it: configured, its storage and serial interfaces
// bound to their kernel drivers, and a driver on interface 2 as well.
class CompositeCameraTest : public UsbTransportTest {
  protected:
    // Interface 2 also has a kernel driver, so opening must detach it, while interfaces 0 and 1
    // must keep theirs.
    void Prepare(UsbfsCamera& u) override {
        u.drivers = {{0, "usb-storage"}, {1, "cdc_acm"}, {2, "usbserial_generic"}};
    }
    std::string Descriptors() const override { return kCompositeDescriptors; }
};

TEST_F(CompositeCameraTest, OpensWithoutTouchingTheConfigurationOrTheOtherInterfaces) {
    ASSERT_EQ(link->OpenDevice(), 0);
    EXPECT_EQ(usbfs->configurations, 0);
    // Only interface 2 lost its driver, and it is ours now.
    EXPECT_EQ(usbfs->detached, std::vector<unsigned>{2});
    EXPECT_EQ(usbfs->drivers,
              (std::map<unsigned, std::string>{{0, "usb-storage"}, {1, "cdc_acm"}, {2, "usbfs"}}));
    int32_t status = -1;
    ASSERT_EQ(ReadRecordState(*link, status), 0);
    EXPECT_EQ(camera.ProtocolErrors(), std::vector<std::string>{});
}

// An unconfigured camera is configured once.
class UnconfiguredCameraTest : public UsbTransportTest {
  protected:
    // With bConfigurationValue 0, the transport must issue exactly one SETCONFIGURATION.
    std::string ActiveConfiguration() const override { return "0"; }
};

TEST_F(UnconfiguredCameraTest, IsSetToConfigurationOne) {
    ASSERT_EQ(link->OpenDevice(), 0);
    EXPECT_EQ(usbfs->configurations, 1);
    EXPECT_EQ(usbfs->claims, 1);
}

// Replugging is not tested here: umockdev 0.17 does not deliver add and
// remove uevents to libusb's hotplug monitor, which keeps libusb's device list.
// The socket and scripted transports cover a new attachment.
TEST_F(UsbTransportTest, NoCameraIsNotFound) {
    // Removing the sysfs device leaves libusb nothing to enumerate, so opening fails with -1.
    umockdev_testbed_remove_device(testbed, "/sys/devices/usb1/1-1");
    EXPECT_EQ(link->OpenDevice(), -1);
}

}  // namespace
}  // namespace qirano
