#pragma once
// The emulated camera on its socket, a link to it, scripted message boxes and
// a manual clock: everything the link, the transfer and a dialog's logic need,
// without a screen.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/devicelink.h"
#include "device/transport.h"
#include "emulator/camera.h"
#include "emulator/server.h"
#include "support/manualclock.h"
#include "support/scriptedmessageboxes.h"

namespace qirano::testing {

class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override { StartCamera({}); }

    // Replaces the camera with one of the given configuration.
    void StartCamera(emu::CameraConfig config) {
        link.reset();
        if (camera) camera->Stop();
        config.resetMs = resetMs;
        camera = std::make_unique<emu::CameraServer>(config);
        ASSERT_EQ(camera->Start(), 0);
        link = std::make_unique<DeviceLink>(MakeSocketTransport(camera->SocketPath()));
    }

    void TearDown() override {
        if (camera) {
            if (checkProtocol) {
                EXPECT_EQ(camera->ProtocolErrors(), std::vector<std::string>{});
            }
            camera->Stop();
        }
    }

    // Codes of the commands the camera received, in order.
    std::vector<std::uint32_t> Codes() {
        std::vector<std::uint32_t> codes;
        for (const auto& c : camera->Commands())
            codes.push_back(c.code);
        return codes;
    }
    bool Received(std::uint32_t code) {
        for (const auto c : Codes())
            if (c == code) return true;
        return false;
    }

    int resetMs = 200;  // how long the camera is away after an update
    // False where a test breaks the exchange on purpose and the host moves on
    // before the camera's reply is read.
    bool checkProtocol = true;
    std::unique_ptr<emu::CameraServer> camera;
    std::unique_ptr<DeviceLink> link;
    ScriptedMessageBoxes boxes;
    ManualClock clock;
};

}  // namespace qirano::testing
