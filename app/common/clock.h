#pragma once
// Time and repeating timers for the Qt-free dialog logic. The viewer passes a
// QTimer-backed clock (qtclock.h); tests pass a clock they move on by hand,
// so nothing sleeps and every tick is deterministic.

#include <cstdint>
#include <functional>
#include <memory>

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

}  // namespace qirano
