#include "ui/QtTimer.h"

#include "UiApplication.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using test::PumpUntil;

// How long the tests let a timer that should not tick have: the helper timer of PumpUntil fires
// this often, at the same 1 ms interval as the timers under test.
constexpr int kRounds = 20;

TEST(QtTimer, KeepsItsSettings) {
    test::UiApplication();
    QtTimer timer;
    EXPECT_EQ(timer.Interval(), 0);
    EXPECT_FALSE(timer.IsEnabled());
    timer.SetInterval(65535);
    timer.SetEnabled(true);
    EXPECT_EQ(timer.Interval(), 65535);
    EXPECT_TRUE(timer.IsEnabled());
    EXPECT_TRUE(timer.IsRunning());
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.IsEnabled());
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.Interval(), 65535);
}

TEST(QtTimer, RunsOnlyWhenEnabledWithAnInterval) {
    test::UiApplication();
    struct Case {
        int interval;
        bool enabled;
        bool runs;
    };
    for (const Case c : {Case{0, false, false}, Case{0, true, false}, Case{1, false, false},
                         Case{1, true, true}, Case{-5, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.interval << (c.enabled ? " enabled" : " disabled"));
        QtTimer timer;
        int ticks = 0;
        timer.onTick = [&ticks] { ++ticks; };
        timer.SetEnabled(c.enabled);
        timer.SetInterval(c.interval);
        EXPECT_EQ(timer.IsEnabled(), c.enabled);
        EXPECT_EQ(timer.IsRunning(), c.runs);
        EXPECT_EQ(PumpUntil([&ticks] { return ticks > 0; }, kRounds), c.runs);
    }
}

TEST(QtTimer, StopsTickingWhenDisabled) {
    test::UiApplication();
    QtTimer timer;
    int ticks = 0;
    timer.onTick = [&] {
        ++ticks;
        timer.SetEnabled(false); // as a handler switching its own timer off
    };
    timer.SetInterval(1);
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&ticks] { return ticks > 0; }, kRounds));
    EXPECT_FALSE(PumpUntil([&ticks] { return ticks > 1; }, kRounds));
    EXPECT_EQ(ticks, 1);

    // Switched on again, it ticks again; with no handler it still runs.
    timer.onTick = [&ticks] { ++ticks; };
    timer.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&ticks] { return ticks > 1; }, kRounds));
    timer.onTick = nullptr;
    EXPECT_TRUE(timer.IsRunning());
    PumpUntil([] { return false; }, 3);
}

} // namespace
} // namespace nimbrel
