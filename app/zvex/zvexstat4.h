#pragma once
// The library is loaded and idle: the first Load starts the player thread.

#include "zvex/zvexstate.h"

namespace qirano {

class PlayerStat4 : public PlayerState {
  public:
    using PlayerState::PlayerState;
    int Close() override;
    int Start(const char* name1, const char* name2) override;
    // Start; when the player already runs without a file (its first file
    // failed to open), the file is handed to the running player instead.
    int Load(const char* name1, const char* name2) override;
    int Play() override { return 1; }
    int PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    int PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                      uint16_t height) override;
    int StateId() const override { return 4; }
    void Idle() override;
};

}  // namespace qirano
