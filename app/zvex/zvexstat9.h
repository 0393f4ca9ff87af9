#pragma once
// Loading: entered by the owner before every Load; every operation goes to the
// state it was entered from.

#include "zvex/zvexstate.h"

namespace qirano {

class PlayerStat9 : public PlayerState {
  public:
    using PlayerState::PlayerState;
    int OpenLibrary(const char* path) override;
    int Close() override;
    int Start(const char* name1, const char* name2) override;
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
    int StateId() const override { return 9; }
    void Idle() override;

  private:
    // The state this one was entered from; never itself.
    PlayerState* From() const;
};

}  // namespace qirano
