#pragma once
// A clock the test moves on by hand.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/clock.h"
#include "common/timerqueue.h"

namespace qirano {

// Time stands still until Advance; timers that fall due fire inside Advance,
// in time order, each as often as its interval fits. A tick may stop or destroy
// any timer, its own included, and may start new ones.
class ManualClock : public Clock {
  public:
    std::int64_t NowMs() const override { return now_; }

    std::unique_ptr<RepeatingTimer> Every(int intervalMs, std::function<void()> tick) override {
        return timers_.Add(now_, intervalMs, std::move(tick));
    }

    void Advance(std::int64_t ms) {
        const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
        for (auto due = timers_.NextDue(); due && *due <= target; due = timers_.NextDue()) {
            now_ = *due;
            timers_.FireNext();
        }
        now_ = target;
    }

    // Timers still running (tests check that a dialog stopped its own).
    int ActiveTimers() const { return timers_.Active(); }

  private:
    std::int64_t now_ = 0;
    TimerQueue timers_;
};

}  // namespace qirano
