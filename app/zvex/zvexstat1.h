#pragma once
// A file is open, playing or paused.

#include "zvexstate.h"

namespace qirano {

class PlayerStat1 : public PlayerState {
  public:
    using PlayerState::PlayerState;
    int Close() override;  // asks the player to quit; the worker unloads
    int Load(const char* name1, const char* name2) override;
    int Play() override;
    int Stop() override;
    int Pause() override;
    int FrameStep() override;
    int Seek(float value, uint8_t relative) override;
    int SetSpeed(float value, uint8_t relative) override;
    int ScaleSpeed(float value, uint8_t multiply) override;
    int SetVolume(float value, uint8_t relative) override;
    int PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    int PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                      uint16_t height) override;
    int RefreshVideo(int which) override;
    int StateId() const override { return 1; }
    void Idle() override;
};

class PlayerEngine;

// Shared by the states that hand a file to a running player.
// Formats "zvex_loadfile \"name1\" \"name2\"" with backslashes made slashes and
// sends it: 0 sent, kLoadNameTooLong when the line would pass 255 characters.
int SendLoadLine(PlayerEngine& engine, const char* name1, const char* name2);
// A flag the owner set for a stopped file must not silence the end of the
// next one: every file handed to the player starts without it.
void ForgetQuietEnd(PlayerEngine& engine);
// Clears those flags, keeps the names, reads the metadata and sends the load line.
int LoadIntoPlayer(PlayerEngine& engine, const char* name1, const char* name2);
void SendSpeedLine(PlayerEngine& engine, float value, uint8_t relative);
void SendScaleLine(PlayerEngine& engine, float value, uint8_t multiply);

}  // namespace qirano
