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

    // "command value suffix" with the value at two decimals, independent of
    // the C locale (a comma-decimal locale must still send "seek 1.00").
    static void FormatLine(char (&buffer)[256], const char* command, float value,
                           const char* suffix);

  protected:
    // The 10 ms every request gets for the library to act, then the trace line.
    static void IdleWait(const char* trace);

    // Shared by the states that hand a file to a running player.
    // Formats "zvex_loadfile \"name1\" \"name2\"" with backslashes made slashes
    // and sends it, once the player has entered its library: 0 sent (or kept
    // for a player on its way in), kLoadNameTooLong when the line would pass
    // 255 characters.
    int SendLoadLine(const char* name1, const char* name2);
    // A flag the owner set for a stopped file must not silence the end of the
    // next one: every file handed to the player starts without it.
    void ForgetQuietEnd();
    // Clears those flags, keeps the names, reads the metadata and sends the
    // load line.
    int LoadIntoPlayer(const char* name1, const char* name2);
    void SendSpeedLine(float value, uint8_t relative);
    void SendScaleLine(float value, uint8_t multiply);

    PlayerEngine* const engine;
    // The state this one was last entered from; written by the engine.
    std::atomic<PlayerState*> previousState{nullptr};

  private:
    friend class PlayerEngine;
};

}  // namespace qirano
