#pragma once
// A clock the test moves on by hand.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/clock.h"

namespace qirano {

// Time stands still until Advance; timers that fall due fire inside Advance,
// in time order, each as often as its interval fits. A tick may stop or destroy
// any timer, its own included, and may start new ones.
class ManualClock : public Clock {
  public:
    std::int64_t NowMs() const override { return now_; }

    std::unique_ptr<RepeatingTimer> Every(int intervalMs, std::function<void()> tick) override {
        auto entry = std::make_shared<Entry>();
        entry->interval = std::max(intervalMs, 1);
        entry->due = now_ + entry->interval;
        entry->tick = std::move(tick);
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    void Advance(std::int64_t ms) {
        const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
        for (;;) {
            std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return !e->active; });
            std::shared_ptr<Entry> next;
            for (const auto& e : entries_)
                if (e->due <= target && (!next || e->due < next->due)) next = e;
            if (!next) break;
            now_ = next->due;
            next->due += next->interval;
            auto tick = next->tick;  // the tick may destroy its own entry's handle
            tick();
        }
        now_ = target;
    }

    // Timers still running (tests check that a dialog stopped its own).
    int ActiveTimers() const {
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                              [](const auto& e) { return e->active; }));
    }

  private:
    struct Entry {
        int interval = 1;
        std::int64_t due = 0;
        bool active = true;
        std::function<void()> tick;
    };
    class Handle : public RepeatingTimer {
      public:
        explicit Handle(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
        ~Handle() override { Stop(); }
        void Stop() override { entry_->active = false; }
        bool Active() const override { return entry_->active; }

      private:
        std::shared_ptr<Entry> entry_;
    };

    std::int64_t now_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace qirano
