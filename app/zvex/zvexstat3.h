#pragma once
// The open file has played to its end; the player waits for the next one.

#include <mutex>
#include <string>

#include "zvex/zvexstate.h"

namespace qirano {

class PlayerStat3 : public PlayerState {
  public:
    using PlayerState::PlayerState;
    int Close() override;  // "quit", wait for the player to stop, unload
    int Start(const char* name1, const char* name2) override;
    int Load(const char* name1, const char* name2) override;
    int Play() override;  // plays the kept names again
    int SetSpeed(float value, uint8_t relative) override;
    int ScaleSpeed(float value, uint8_t multiply) override;
    int PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    int PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                      uint16_t height) override;
    int RefreshVideo(int which) override;
    int StateId() const override { return 3; }
    void Idle() override;

  private:
    std::mutex namesMutex_;
    bool haveNames_ = false;
    std::string name1_, name2_;
};

}  // namespace qirano
