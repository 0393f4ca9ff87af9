#pragma once
// Repeating timers fired by whoever drives time itself: a test's clock moved
// on by hand, or a command's own loop on real time. A tick may stop or destroy
// any timer, its own included, and may start new ones.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/clock.h"

namespace qirano {

class TimerQueue {
  public:
    // A timer first due `intervalMs` (at least 1) after `now`.
    std::unique_ptr<RepeatingTimer> Add(std::int64_t now, int intervalMs,
                                        std::function<void()> tick);
    // When the running timer due first falls due; none when no timer runs.
    std::optional<std::int64_t> NextDue();
    // Fires the timer NextDue named and moves its due time on by its interval.
    void FireNext();
    // Timers still running.
    int Active() const;

  private:
    struct Entry {
        int interval = 1;
        std::int64_t due = 0;
        bool active = true;
        std::function<void()> tick;
    };
    class Handle;
    std::shared_ptr<Entry> First();

    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace qirano
