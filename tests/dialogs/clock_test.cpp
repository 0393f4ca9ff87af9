/*
 * Tests the manual clock that the dialog tests drive their timers with. Every registers a
 * repeating callback and returns its handle, and Advance moves time forward, firing each due tick
 * in time order. A timer ends when its handle is destroyed or stopped, even from inside its own
 * tick.
 */
#include "common/clock.h"
#include "support/manualclock.h"

#include <gtest/gtest.h>

namespace qirano {
namespace {

TEST(ManualClock, TimersFireOncePerIntervalPassed) {
    ManualClock clock;
    int ticks = 0;
    auto timer = clock.Every(1000, [&] { ++ticks; });
    clock.Advance(999);
    EXPECT_EQ(ticks, 0);
    clock.Advance(1);
    EXPECT_EQ(ticks, 1);
    // Going from 1000 to 4500, the ticks due at 2000, 3000 and 4000 fire, three more in all.
    clock.Advance(3500);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(clock.NowMs(), 4500);
}

TEST(ManualClock, TimersFireInTimeOrderAndSeeTheirOwnTime) {
    ManualClock clock;
    std::vector<std::pair<char, std::int64_t>> seen;
    auto a = clock.Every(300, [&] { seen.push_back({'a', clock.NowMs()}); });
    auto b = clock.Every(200, [&] { seen.push_back({'b', clock.NowMs()}); });
    clock.Advance(600);
    // The two timers' ticks interleave by due time, and NowMs inside each callback is that tick's
    // due time, not the end of the Advance.
    const std::vector<std::pair<char, std::int64_t>> want = {
        {'b', 200}, {'a', 300}, {'b', 400}, {'a', 600}, {'b', 600}};
    // Equal due times may fire in either order; compare the times only there.
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(seen[i], want[i]);
    EXPECT_EQ(seen[3].second, 600);
    EXPECT_EQ(seen[4].second, 600);
}

TEST(ManualClock, ATickMayStopOrDestroyItsOwnTimer) {
    ManualClock clock;
    int ticks = 0;
    std::unique_ptr<RepeatingTimer> timer;
    timer = clock.Every(100, [&] {
        // Resetting the handle inside the second tick destroys the timer while it runs, and no
        // later tick fires.
        if (++ticks == 2) timer.reset();
    });
    clock.Advance(1000);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(clock.ActiveTimers(), 0);

    int other = 0;
    std::unique_ptr<RepeatingTimer> stopper;
    stopper = clock.Every(100, [&] {
        ++other;
        // Stop inside the tick leaves the handle alive but inactive, so only one tick fires.
        stopper->Stop();
    });
    clock.Advance(1000);
    EXPECT_EQ(other, 1);
    EXPECT_FALSE(stopper->Active());
}

TEST(ManualClock, DestroyingTheHandleStopsTheTimer) {
    ManualClock clock;
    int ticks = 0;
    {
        auto timer = clock.Every(100, [&] { ++ticks; });
        clock.Advance(100);
    }
    clock.Advance(1000);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(clock.ActiveTimers(), 0);
}

}  // namespace
}  // namespace qirano
