#include "playerengineport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <thread>

#include "viewerevents.h"
#include "zvex/zvexudat.h"

namespace qirano {

PlayerEnginePort::PlayerEnginePort(QObject* owner) : owner_(owner) {
    // The engine asks for the display size from its own threads; the screens
    // may only be read here, on the window's thread.
    for (QScreen* s : QGuiApplication::screens()) {
        displayWidthSum_ += s->geometry().width();
        displayHeight_ = s->geometry().height();
    }
    engine_ = std::make_unique<PlayerEngine>(static_cast<PlayerOwner*>(this));
}

PlayerEnginePort::~PlayerEnginePort() {
    Shutdown();
    engine_.reset();
}

void PlayerEnginePort::Notify(int message, intptr_t wParam, intptr_t lParam) {
    // Reports come from the library's threads; after Shutdown none is posted.
    std::lock_guard<std::mutex> lock(postMutex_);
    if (!posting_ || !owner_) return;
    QCoreApplication::postEvent(owner_.data(),
                                new WindowMessage(message, static_cast<uintptr_t>(wParam), lParam));
}

void PlayerEnginePort::DisplaySize(int& widthSum, int& height) {
    widthSum = displayWidthSum_;
    height = displayHeight_;
}

void PlayerEnginePort::PlaceVideo(int which, int x, int y, int width, int height) {
    engine_->PlaceVideo(static_cast<uint8_t>(which), static_cast<uint16_t>(x),
                        static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                        static_cast<uint16_t>(height));
}

int PlayerEnginePort::OpenLibrary(const std::string& path) {
    return engine_->OpenLibrary(path.c_str());
}

int PlayerEnginePort::Load(const std::string& path) {
    // From the initial state the load starts the player thread, and only the
    // player's core can tell whether it came up: wait for its first word.
    const bool starting = engine_->StateId() == 0 && !engine_->PlayerRunning();
    int r = engine_->Load(path.c_str(), "");
    if (r == kLoadNotRecording) return kLoadNotMp4;
    if (r == qirano::kLoadNoPlayer) return kLoadPlayerFailed;
    if (r != kLoadOk || !starting) return r;
    return AwaitPlayer() ? r : kLoadPlayerFailed;
}

bool PlayerEnginePort::AwaitPlayer() {
    // The core reports ready (stat4) and then the open file (stat1); a core
    // that cannot start goes back to the initial state and its thread ends.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    for (;;) {
        int state = engine_->StateId();
        if (state == 4 || state == 1 || state == 3) return true;
        if (!engine_->PlayerRunning()) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PlayerEnginePort::Shutdown() {
    engine_->Shutdown();
    std::lock_guard<std::mutex> lock(postMutex_);
    posting_ = false;
}

EngineReadings PlayerEnginePort::Readings() const {
    PlayerReadings r = engine_->Readings();
    EngineReadings out;
    out.gpsFound = r.gpsFound;
    out.noGpsNow = r.noGpsNow != 0;
    out.noMetadata = r.noMetadata != 0;
    out.noSensor = !engine_->TrackHasSensor();
    GpsFields f = DecodeGpsData(r.gpsCurrent.data());
    out.latitude = f.latitude;
    out.longitude = f.longitude;
    out.latitudeHemisphere = f.latitudeHemisphere;
    out.longitudeHemisphere = f.longitudeHemisphere;
    out.heading = f.heading;
    out.speed = f.speed;
    return out;
}

std::vector<SensorSample> PlayerEnginePort::SensorSamples() const {
    const std::vector<SensorReading> samples = engine_->SensorSamples();
    std::vector<SensorSample> out;
    out.reserve(samples.size());
    for (const SensorReading& r : samples)
        out.push_back({r.x, r.y, r.z});
    return out;
}

bool PlayerEnginePort::CopyPicture(VideoPicture* out) const {
    uint32_t w = 0, h = 0;
    uint64_t serial = 0;
    engine_->PictureInfo(&w, &h, &serial);
    if (serial == pictureSerial_ || w == 0 || h == 0 || w > 16384 || h > 16384) return false;
    if (out->width != w || out->height != h) {
        out->stride = w * 4;
        out->pixels.resize(static_cast<size_t>(out->stride) * h);
        out->width = w;
        out->height = h;
    }
    // One pass from the engine's buffer into the caller's, the fourth byte set
    // opaque on the way.
    if (engine_->CopyOpaquePicture(out->pixels.data(), out->stride, w, h, &pictureSerial_))
        return true;
    out->Clear();  // the size changed meanwhile: show nothing rather than stale bytes
    return false;
}

}  // namespace qirano
