/*
 * Adapts PlayerEngine to the EnginePort the main window drives, and as the engine's PlayerOwner
 * takes its callbacks. Most methods forward straight to the engine, turning bools into the 1 and 0
 * its flags and relative arguments take. Notify posts each engine report to the owner as a
 * WindowMessage until Shutdown stops posting. A Load that starts the player from the initial state
 * waits up to kStartWaitMs for the core.
 */
#pragma once
// The window's engine port over the real PlayerEngine: the engine's
// notifications become posted window messages.

#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>

#include "shell/engineport.h"
#include "zvex/zvexadap.h"

namespace qirano {

class PlayerEnginePort : public EnginePort, public PlayerOwner {
  public:
    explicit PlayerEnginePort(QObject* owner);
    ~PlayerEnginePort() override;

    void PlaceVideo(int which, int x, int y, int width, int height) override;
    int OpenLibrary(const std::string& path) override;
    void Idle() override { engine_->Idle(); }
    int Load(const std::string& path) override;
    void Pause() override { engine_->Pause(); }
    void Stop() override { engine_->Stop(); }
    void FrameStep() override { engine_->FrameStep(); }
    void Seek(float v, bool relative) override { engine_->Seek(v, relative ? 1 : 0); }
    void SetSpeed(float v, bool relative) override { engine_->SetSpeed(v, relative ? 1 : 0); }
    void SetVolume(float v, bool relative) override { engine_->SetVolume(v, relative ? 1 : 0); }
    void NotifyMoved() override { engine_->NotifyMoved(); }
    void Shutdown() override;

    int currentSecond() const override { return engine_->currentSecond.load(); }
    void setCurrentSecond(int s) override { engine_->currentSecond.store(s); }
    int lengthWholeSeconds() const override { return engine_->lengthWholeSeconds.load(); }
    void setLengthWholeSeconds(int s) override { engine_->lengthWholeSeconds.store(s); }
    // Only a stored 1 reads as paused; any other value reads false.
    bool pausedFlag() const override { return engine_->pausedFlag.load() == 1; }
    void setPausedFlag(bool on) override { engine_->pausedFlag.store(on ? 1 : 0); }
    void setStopping(bool on) override { engine_->stopping.store(on ? 1 : 0); }
    void setClearingList(bool on) override { engine_->clearingList.store(on ? 1 : 0); }
    void setContainerMode(int mode) override { engine_->containerMode.store(mode); }

    EngineReadings Readings() const override;
    std::vector<SensorSample> SensorSamples() const override;
    bool CopyPicture(VideoPicture* out) const override;

    PlayerEngine& engine() { return *engine_; }

    // How long a load from the initial state waits for the player's core.
    static constexpr int kStartWaitMs = 10000;

  private:
    bool AwaitPlayer();
    // Runs on the library's threads; it posts nothing once Shutdown has run or the owner object is
    // gone.
    void Notify(int message, intptr_t wParam, intptr_t lParam) override;
    void DisplaySize(int& widthSum, int& height) override;

    // Held by Notify while it posts and by Shutdown while it clears posting_, so no post is under
    // way once Shutdown returns.
    std::mutex postMutex_;
    QPointer<QObject> owner_;
    bool posting_ = true;
    int displayWidthSum_ = 0, displayHeight_ = 0;
    mutable uint64_t pictureSerial_ = 0;  // serial of the picture last copied
    std::unique_ptr<PlayerEngine> engine_;
};

}  // namespace qirano
