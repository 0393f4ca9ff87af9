/*
 * Checks that QtClock timers tick only inside a running Qt event loop and stop for good on Stop()
 * or once their handle is reset.
 */
#include "qtclock.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

namespace qirano {
namespace {

void RunEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(QtClock, TimersTickInTheEventLoopUntilTheirHandleGoes) {
    QtClock clock;
    int ticks = 0;
    auto timer = clock.Every(5, [&] { ++ticks; });
    EXPECT_TRUE(timer->Active());
    RunEventLoopFor(100);
    EXPECT_GT(ticks, 0);
    timer->Stop();
    EXPECT_FALSE(timer->Active());
    const int stopped = ticks;
    RunEventLoopFor(50);
    EXPECT_EQ(ticks, stopped);

    int other = 0;
    timer = clock.Every(5, [&] { ++other; });
    timer.reset();
    RunEventLoopFor(50);
    EXPECT_EQ(other, 0);
    // The three loops ran 100 + 50 + 50 ms, so NowMs is at least 200.
    EXPECT_GE(clock.NowMs(), 200);
}

}  // namespace
}  // namespace qirano
