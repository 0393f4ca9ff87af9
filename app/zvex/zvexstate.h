#pragma once
// The common base of the engine's six states. Every operation of the base
// returns -1 and does nothing; each state overrides what applies to it.

#include <atomic>
#include <cstdint>

namespace qirano {

class PlayerEngine;

class PlayerState {
  public:
    explicit PlayerState(PlayerEngine* engine) : engine(engine) {}
    virtual ~PlayerState() = default;
    PlayerState(const PlayerState&) = delete;
    PlayerState& operator=(const PlayerState&) = delete;

    virtual int OpenLibrary(const char* path);
    virtual int Close();
    virtual int Start(const char* name1, const char* name2);
    virtual int Load(const char* name1, const char* name2);
    virtual int Play();
    virtual int Stop();
    virtual int Pause();
    virtual int FrameStep();
    virtual int Seek(float value, uint8_t relative);
    virtual int SetSpeed(float value, uint8_t relative);
    virtual int ScaleSpeed(float value, uint8_t multiply);
    virtual int SetVolume(float value, uint8_t relative);
    virtual int PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    virtual int PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                              uint16_t height);
    virtual int RefreshVideo(int which);
    virtual int StateId() const { return -1; }
    virtual void Idle() = 0;

    PlayerEngine* const engine;
    std::atomic<PlayerState*> previousState{nullptr};

    // "command value suffix" with the value at two decimals, independent of
    // the C locale (a comma-decimal locale must still send "seek 1.00").
    static void FormatLine(char (&buffer)[256], const char* command, float value,
                           const char* suffix);

  protected:
    // The 10 ms every request gets for the library to act, then the trace line.
    static void IdleWait(const char* trace);
};

}  // namespace qirano
