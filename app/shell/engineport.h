#pragma once
// What the main window asks of the player engine and reads from it. The
// viewer plugs in the real engine; tests plug in a recorder.

#include <cstdint>
#include <string>
#include <vector>

#include "zvex/zvexudat.h"  // SensorSample

namespace qirano {

struct EngineReadings {
    bool gpsFound = false;  // a fix exists for the current frame
    bool noGpsNow = true;
    bool noMetadata = true;
    bool noSensor = true;  // the track has no acceleration record
    double latitude = 0, longitude = 0;
    uint8_t latitudeHemisphere = 0, longitudeHemisphere = 0;  // 0 N/E, 1 S/W
    float heading = 0, speed = 0;
};

// A video picture as the window shows it: 32-bit pixels B, G, R, 0xFF, rows
// top-down, `stride` bytes apart.
struct VideoPicture {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0, stride = 0;
    bool Empty() const { return width == 0 || height == 0; }
    void Clear() {
        pixels.clear();
        width = height = stride = 0;
    }
};

class EnginePort {
  public:
    // Load results the window tells apart.
    enum : int {
        kLoadNotMp4 = -2,
        kLoadPlayerFailed = -3,  // the player (its library or its core) could not start
    };

    virtual ~EnginePort() = default;
    virtual void PlaceVideo(int which, int x, int y, int width, int height) = 0;
    virtual int OpenLibrary(const std::string& path) = 0;
    virtual void Idle() = 0;
    // Owner-level load: into the loading state, then the load of the state before.
    virtual int Load(const std::string& path) = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void FrameStep() = 0;
    virtual void Seek(float value, bool relative) = 0;
    virtual void SetSpeed(float factor, bool relative) = 0;
    virtual void SetVolume(float level, bool relative) = 0;
    virtual void NotifyMoved() = 0;
    // Back to the initial state, marked closing, metadata freed and every
    // engine and library thread ended; nothing reports afterwards.
    virtual void Shutdown() = 0;

    virtual int currentSecond() const = 0;
    virtual void setCurrentSecond(int s) = 0;
    virtual int lengthWholeSeconds() const = 0;
    virtual void setLengthWholeSeconds(int s) = 0;
    virtual bool pausedFlag() const = 0;
    virtual void setPausedFlag(bool on) = 0;
    virtual void setStopping(bool on) = 0;
    virtual void setClearingList(bool on) = 0;
    virtual void setContainerMode(int mode) = 0;

    virtual EngineReadings Readings() const = 0;
    // The loaded recording's acceleration samples (empty without a sensor record).
    virtual std::vector<SensorSample> SensorSamples() const = 0;
    // Copies the picture last decoded into `out` (resized to it) when it is
    // newer than the one copied before; false when there is none newer.
    virtual bool CopyPicture(VideoPicture* out) const = 0;
};

}  // namespace qirano
