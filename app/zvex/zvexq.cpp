/*
 * A mutex-guarded ring: Push writes at write_ and Pop reads at read_, both wrapping at kSlots, and
 * equal indices mean empty, so one slot always stays unused and at most four entries wait.
 */
#include "zvex/zvexq.h"

namespace qirano {

int TransitionQueue::Push(const TransitionEntry& entry) {
    std::lock_guard lock(mutex_);
    // With write_ 4 and read_ 0, next wraps to 0, which equals read_, so a fifth entry is refused.
    int next = (write_ + 1) % kSlots;
    if (next == read_) return 1;  // overwriting would make the ring look empty
    slots_[write_] = entry;
    write_ = next;
    return 0;
}

int TransitionQueue::Peek(TransitionEntry* out) const {
    std::lock_guard lock(mutex_);
    if (read_ == write_) return 1;
    if (!out) return 2;
    *out = slots_[read_];
    return 0;
}

int TransitionQueue::Pop(TransitionEntry* out) {
    std::lock_guard lock(mutex_);
    if (read_ == write_) return 1;
    if (out) *out = slots_[read_];
    read_ = (read_ + 1) % kSlots;
    return 0;
}

bool TransitionQueue::Empty() const {
    std::lock_guard lock(mutex_);
    return read_ == write_;
}

}  // namespace qirano
