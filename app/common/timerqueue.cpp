/*
 * Keeps repeating timers as shared entries that both the queue and each returned handle point at.
 * Stopping a handle only flags its entry, and the queue drops flagged entries the next time First
 * runs. The driver alternates NextDue and FireNext, moving its own time forward in between.
 */
#include "common/timerqueue.h"

#include <algorithm>

namespace qirano {

class TimerQueue::Handle : public RepeatingTimer {
  public:
    explicit Handle(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
    // Destroying the handle stops the timer, and the entry lives on until the next First prunes
    // it.
    ~Handle() override { Stop(); }
    void Stop() override { entry_->active = false; }
    bool Active() const override { return entry_->active; }

  private:
    std::shared_ptr<Entry> entry_;
};

std::unique_ptr<RepeatingTimer> TimerQueue::Add(std::int64_t now, int intervalMs,
                                                std::function<void()> tick) {
    auto entry = std::make_shared<Entry>();
    // An interval of 0 or below becomes 1.
    entry->interval = std::max(intervalMs, 1);
    entry->due = now + entry->interval;
    entry->tick = std::move(tick);
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
}

std::shared_ptr<TimerQueue::Entry> TimerQueue::First() {
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return !e->active; });
    std::shared_ptr<Entry> first;
    for (const auto& e : entries_)
        if (!first || e->due < first->due) first = e;
    return first;
}

std::optional<std::int64_t> TimerQueue::NextDue() {
    const auto first = First();
    if (!first) return std::nullopt;
    return first->due;
}

void TimerQueue::FireNext() {
    const auto first = First();
    if (!first) return;
    // The due time moves on before the tick runs, so a tick that calls NextDue already sees the
    // next round.
    first->due += first->interval;
    auto tick = first->tick;  // the tick may destroy its own timer's handle
    tick();
}

int TimerQueue::Active() const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->active; }));
}

}  // namespace qirano
