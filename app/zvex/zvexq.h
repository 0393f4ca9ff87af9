#pragma once
// Transitions queued for the engine's worker: a ring of five entries, four of
// which can wait at once (equal indices mean empty).

#include <cstdint>
#include <mutex>

namespace qirano {

struct TransitionEntry {
    uint32_t fromState = 0;  // state ids (StateId)
    uint32_t toState = 0;
    uint32_t action = 0;
    uint32_t sender = 0;
};

class TransitionQueue {
  public:
    static constexpr int kSlots = 5;

    // 0 queued; 1 the ring is full and the entry is refused (the oldest stays).
    int Push(const TransitionEntry& entry);
    // Copies the oldest entry: 0 copied, 1 empty, 2 no destination given.
    int Peek(TransitionEntry* out) const;
    // Removes the oldest entry, copying it when `out` is given: 0 done, 1 empty.
    int Pop(TransitionEntry* out = nullptr);
    bool Empty() const;

  private:
    mutable std::mutex mutex_;
    TransitionEntry slots_[kSlots];
    int write_ = 0;
    int read_ = 0;
};

}  // namespace qirano
