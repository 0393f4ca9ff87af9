#pragma once
// The player has stopped (it is quitting or has quit).

#include "zvex/zvexstate.h"

namespace qirano {

class PlayerStat2 : public PlayerState {
  public:
    using PlayerState::PlayerState;
    int Close() override;
    int StateId() const override { return 2; }
    void Idle() override;
};

}  // namespace qirano
