/*
 * Backs Clock::Every with a QTimer owned by the returned object: it starts at once, calls the tick
 * on each timeout and stops on Stop or destruction; intervals below 1 ms run at 1 ms.
 */
#include "qtclock.h"

#include <QTimer>

namespace qirano {

namespace {

class QtRepeatingTimer : public RepeatingTimer {
  public:
    QtRepeatingTimer(int intervalMs, std::function<void()> tick) {
        timer_.setInterval(std::max(intervalMs, 1));
        QObject::connect(&timer_, &QTimer::timeout, [t = std::move(tick)] { t(); });
        timer_.start();
    }
    void Stop() override { timer_.stop(); }
    bool Active() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

}  // namespace

std::unique_ptr<RepeatingTimer> QtClock::Every(int intervalMs, std::function<void()> tick) {
    return std::make_unique<QtRepeatingTimer>(intervalMs, std::move(tick));
}

}  // namespace qirano
