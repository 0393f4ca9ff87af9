#pragma once
// An engine that records the window's calls and behaves like the engine in
// the few ways the window relies on: the fields it reads and writes, and the
// end-of-recording message held back by `stopping` and `clearingList`.
// Its two reports go to `ended` and `position` (the window test posts them
// as the window's messages).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "shell/engineport.h"

namespace qirano::test {

class RecordingEngine : public EnginePort {
  public:
    explicit RecordingEngine(std::vector<std::string>* log) : log_(log) {}

    void PlaceVideo(int which, int x, int y, int w, int h) override {
        Note("PlaceVideo " + std::to_string(which) + " " + std::to_string(x) + " " +
             std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h));
    }
    int OpenLibrary(const std::string&) override {
        Note("OpenLibrary");
        return 0;
    }
    void Idle() override { ++idles; }
    int Load(const std::string& path) override {
        Note("Load " + path);
        loaded = path;
        if (loadResult == 0) playerPaused = false;
        return loadResult;
    }
    void Pause() override {
        Note("Pause");
        playerPaused = !playerPaused;
    }
    void Stop() override { Note("Stop"); }
    void FrameStep() override {
        Note("FrameStep");
        playerPaused = true;
    }
    void Seek(float v, bool rel) override {
        Note(Fmt("Seek %.2f %d", v, rel));
        playerPaused = paused;  // a seek resumes; the engine pauses again while its flag is set
    }
    void SetSpeed(float v, bool rel) override { Note(Fmt("SetSpeed %.2f %d", v, rel)); }
    void SetVolume(float v, bool rel) override { Note(Fmt("SetVolume %.0f %d", v, rel)); }
    void NotifyMoved() override { Note("NotifyMoved"); }
    void Shutdown() override { Note("Shutdown"); }

    int currentSecond() const override { return second; }
    void setCurrentSecond(int s) override { second = s; }
    int lengthWholeSeconds() const override { return length; }
    void setLengthWholeSeconds(int s) override { length = s; }
    bool pausedFlag() const override { return paused; }
    void setPausedFlag(bool on) override { paused = on; }
    void setStopping(bool on) override { stopping = on; }
    void setClearingList(bool on) override { clearing = on; }
    void setContainerMode(int m) override { containerMode = m; }
    EngineReadings Readings() const override { return readings; }
    std::vector<SensorSample> SensorSamples() const override { return samples; }
    bool CopyPicture(VideoPicture* out) const override {
        if (picture.Empty() || pictureSerial == copiedSerial) return false;
        *out = picture;
        copiedSerial = pictureSerial;
        return true;
    }

    // A picture of one colour (B, G, R) for the next copy.
    void NewPicture(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r) {
        picture.width = w;
        picture.height = h;
        picture.stride = w * 4;
        picture.pixels.resize(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < picture.pixels.size(); i += 4) {
            picture.pixels[i] = b;
            picture.pixels[i + 1] = g;
            picture.pixels[i + 2] = r;
            picture.pixels[i + 3] = 0xFF;
        }
        ++pictureSerial;
    }

    // The engine's side of the end of a file.
    void EndOfFile() {
        if (!clearing && !stopping && ended) ended();
        clearing = stopping = false;
    }
    void Report() {
        if (position) position();
    }

    int second = 0, length = 0, idles = 0, containerMode = -1, loadResult = 0;
    bool paused = false, stopping = false, clearing = false;
    // Whether the player itself stands still, as the library keeps it: a load
    // resumes, pause toggles, a frame step pauses.
    bool playerPaused = false;
    std::string loaded;
    EngineReadings readings;
    std::vector<SensorSample> samples;
    VideoPicture picture;
    uint64_t pictureSerial = 0;
    mutable uint64_t copiedSerial = 0;
    std::function<void()> ended, position;

  private:
    static std::string Fmt(const char* f, float v, bool rel) {
        char b[64];
        std::snprintf(b, sizeof b, f, static_cast<double>(v), rel ? 1 : 0);
        return b;
    }
    void Note(const std::string& s) { log_->push_back(s); }
    std::vector<std::string>* log_;
};

}  // namespace qirano::test
