/*
 * Declares state 0, where Load and Start go through stat4's Start and opening or closing the
 * library is left to the engine.
 */
#pragma once
// Initial state: no library, or loaded and not yet reported ready.

#include "zvex/zvexstate.h"

namespace qirano {

class PlayerStat0 : public PlayerState {
  public:
    using PlayerState::PlayerState;
    int OpenLibrary(const char* path) override;
    int Close() override;
    int Start(const char* name1, const char* name2) override;
    int Load(const char* name1, const char* name2) override;
    int PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    int PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                      uint16_t height) override;
    // The id that queued transitions carry for this state.
    int StateId() const override { return 0; }
    void Idle() override;
};

}  // namespace qirano
