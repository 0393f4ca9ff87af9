#pragma once
// The viewer's clock for the Qt-free dialog logic: QTimer on the window thread.

#include <QElapsedTimer>

#include "common/clock.h"

namespace qirano {

class QtClock : public Clock {
  public:
    QtClock() { started_.start(); }
    std::int64_t NowMs() const override { return started_.elapsed(); }
    std::unique_ptr<RepeatingTimer> Every(int intervalMs, std::function<void()> tick) override;

  private:
    QElapsedTimer started_;
};

}  // namespace qirano
