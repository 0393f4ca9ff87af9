// The emulated camera's factory state: its three settings records.

#include "emulator/camera.h"

#include <cstring>

namespace qirano::emu {

namespace {

SettingsRecord BaseSettings() {
    SettingsRecord r{};
    r.videoBitrate = 1800;
    r.cameraPosition = 0;
    r.autoExposure = 1;
    r.audioRecording = 1;
    r.micVolume = 8;
    r.eventOverwrite = 1;
    r.gSensorLevel = 7;
    r.gpsState = r.gSensorState = r.rtcState = r.audioState = r.cmosState = 1;
    std::memcpy(r.productBarcode, "QX1001A00012345", 15);
    std::memcpy(r.productName, "QX-100", 6);
    r.eventAreaMB = 100;
    r.manualAreaMB = 100;
    r.formatPending = 0;
    r.buzzerVolume = 5;
    r.manualOverwrite = 1;
    // The reserved words hold values of the camera's own, so that a writer
    // that should keep them can be told from one that zeroes them.
    r.reserved120 = 0x5A5A0120;
    r.reserved124 = 0x5A5A0124;
    r.videoCodec = 0;
    r.parkingQuality = 0;
    r.parkingDetect = 1;
    r.reserved152 = 0x5A5A0152;
    r.highTempProtect = 0;
    r.reserved160 = 0x5A5A0160;
    r.parkingAutoSwitch = 0;
    r.shockLevel = 6;
    r.reserved172 = 0x5A5A0172;
    r.motionLevel = 6;
    r.motionAreaMask = 0xFFFF;
    r.parkingEntryVolt = 12.4f;
    r.recordStopVolt = 11.8f;
    r.writeMark = 0;
    for (size_t i = 0; i < sizeof r.uninterpreted; ++i)
        r.uninterpreted[i] = uint8_t(i * 7 + 3);
    return r;
}

}  // namespace

SettingsRecord DefaultCurrentSettings() {
    return BaseSettings();
}

SettingsRecord DefaultFactorySettings() {
    SettingsRecord r = BaseSettings();
    r.videoBitrate = 1400;
    r.buzzerVolume = 3;
    return r;
}

SettingsRecord DefaultParkingSettings() {
    SettingsRecord r = BaseSettings();
    r.parkingQuality = 1;
    r.parkingDetect = 3;
    r.shockLevel = 5;
    r.motionLevel = 5;
    r.motionAreaMask = 0x0FF0;
    r.parkingEntryVolt = 12.2f;
    r.recordStopVolt = 11.6f;
    return r;
}

}  // namespace qirano::emu
