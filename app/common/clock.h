#pragma once
// Time and repeating timers for the Qt-free dialog logic. The viewer passes a
// QTimer-backed clock (app/qtclock.h); tests pass a ManualClock and move time
// on by hand, so nothing sleeps and every tick is deterministic.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qirano {

// A running repeating timer. Destroying it stops it, so a timer never outlives
// the object whose method it calls.
class RepeatingTimer {
  public:
    virtual ~RepeatingTimer() = default;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale; only differences mean anything.
    virtual std::int64_t NowMs() const = 0;
    // Calls tick every intervalMs (> 0) on the caller's thread until stopped.
    virtual std::unique_ptr<RepeatingTimer> Every(int intervalMs, std::function<void()> tick) = 0;
};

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
