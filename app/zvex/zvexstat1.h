/*
 * Declares state 1, where playback requests become command lines sent to the player, Close queues
 * the move to state 2 and asks the player to quit, and video placement goes through stat0 only
 * while a video window exists.
 */
#pragma once
// A file is open, playing or paused.

#include "zvex/zvexstate.h"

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
    // Id 1 is the fromState of the transition that Close queues.
    int StateId() const override { return 1; }
    void Idle() override;
};

}  // namespace qirano
