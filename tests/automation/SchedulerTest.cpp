#include "automation/ScheduledCleaning.h"
#include "core/CoreWorld.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

constexpr long long kTick = 65535; // milliseconds

// The scheduler on virtual time: the timer ticks as time passes, a run takes its own time, and
// each run's start and end are recorded.
struct SchedulerWorld : CoreWorld {
    SchedulerWorld() {
        timer.onTick = [this] { scheduling.SchedulerTick(); };
        ctx.cleaning.cleaners.runHistory = [this] {
            starts.push_back(timer.now);
            timer.now += runMilliseconds;
        };
    }

    // The user's clicks on the scheduling frame.
    void Enable(bool on) {
        ctx.controls.chkScheduling = on ? 1 : 0;
        ctx.panel.ApplySchedulingBox();
    }
    void Choose(int kind) {
        ctx.controls.optScheduling = kind;
        ctx.panel.ApplyScheduleChoice(kind);
    }
    void Minutes(const std::string& text) {
        ctx.controls.txtminutes = text;
        Choose(2);
    }

    long long runMilliseconds = 5000;
    std::vector<long long> starts;
    ScheduledCleaning scheduling{ctx.scheduler, ctx.options, ctx.run, [this] {
                                     ctx.SaveAllSettings();
                                     ctx.cleaning.DoCleaning();
                                 }};
};

TEST(Scheduler, EachKindRunsAfterItsTicksCountedFromTheEndOfTheLastRun) {
    // The minutes of the day and hour rows are not put into the box; they serve only to label a
    // failure.
    const struct {
        int kind;
        const char* minutes;
        long long ticks;
    } cases[] = {{1, "10", 60}, {0, "10", 1440}, {2, "1", 1}, {2, "10", 10}, {2, "30", 30}};
    for (const auto& c : cases) {
        SchedulerWorld w;
        w.Enable(true);
        if (c.kind == 2)
            w.Minutes(c.minutes);
        else
            w.Choose(c.kind);
        EXPECT_EQ(w.timer.Interval(), kTick) << "one tick is 65.535 seconds, not a minute";

        // One millisecond short of the last tick nothing may run; the next millisecond completes
        // it.
        w.timer.Pass(c.ticks * kTick - 1);
        EXPECT_TRUE(w.starts.empty()) << c.kind << " " << c.minutes;
        w.timer.Pass(1);
        ASSERT_EQ(w.starts.size(), 1u) << c.kind << " " << c.minutes;
        EXPECT_EQ(w.starts[0], c.ticks * kTick);

        // The next period starts when the run ends; the run's own time is not counted.
        w.timer.Pass(c.ticks * kTick + w.runMilliseconds);
        ASSERT_EQ(w.starts.size(), 2u) << c.kind << " " << c.minutes;
        // For one minute: the first run starts at 65535 and ends at 70535, so the second starts at
        // 70535 + 65535 = 136070.
        EXPECT_EQ(w.starts[1], w.starts[0] + w.runMilliseconds + c.ticks * kTick);
    }
    // Sixty ticks of 65.535 seconds make 3932.1 seconds, so a scheduled hour is about five and a
    // half minutes longer than a real one.
    SchedulerWorld hour;
    hour.Enable(true);
    hour.Choose(1);
    hour.timer.Pass(60 * kTick);
    ASSERT_EQ(hour.starts.size(), 1u);
    EXPECT_DOUBLE_EQ(static_cast<double>(hour.starts[0]) / 1000.0, 3932.1);
}

TEST(Scheduler, SwitchingFromDayToTenMinutesAfterAHundredTicksRunsAtTheNextTick) {
    SchedulerWorld w;
    w.Enable(true);
    w.Choose(0);
    w.timer.Pass(100 * kTick);
    EXPECT_EQ(w.ctx.scheduler.ScheduleTicks, 100);
    w.Minutes("10");
    EXPECT_EQ(w.ctx.scheduler.ScheduleTicks, 100) << "changing the kind keeps the count";
    // The count of 100 is already past 10, but the period is tested when the timer ticks, so the
    // run comes at tick 101. The test must be "at least", since an exact match with 10 would be
    // missed.
    w.timer.Pass(kTick);
    ASSERT_EQ(w.starts.size(), 1u);
    EXPECT_EQ(w.starts[0], 101 * kTick);
    EXPECT_EQ(w.ctx.scheduler.ScheduleTicks, 0);
}

TEST(Scheduler, AScheduledRunSavesTheSettingsFirst) {
    SchedulerWorld w;
    w.Enable(true);
    w.Minutes("1");
    w.ctx.options.Hide = 1; // changed since the last save
    w.timer.Pass(kTick);
    ASSERT_EQ(w.starts.size(), 1u);
    EXPECT_EQ(w.Stored("HotKeyActions", "Hide"), "1");
    EXPECT_EQ(w.Stored("Scheduling", "ScheduleMinutes"), "1");
}

TEST(Scheduler, UntickingStopsRunsAndAManualRunDoesNotStartTheTimerAgain) {
    SchedulerWorld w;
    w.Enable(true);
    w.Minutes("1");
    w.timer.Pass(kTick);
    ASSERT_EQ(w.starts.size(), 1u);
    w.Enable(false);
    EXPECT_FALSE(w.timer.IsEnabled());
    // The end of a run arms the timer again when scheduling is on, so a manual run is the case
    // that could wrongly bring it back.
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(w.starts.size(), 2u);
    EXPECT_FALSE(w.timer.IsEnabled());
    w.timer.Pass(100 * kTick);
    EXPECT_EQ(w.starts.size(), 2u);
}

TEST(Scheduler, AManualRunPausesTheCountWithoutResettingIt) {
    SchedulerWorld w;
    w.Enable(true);
    w.Minutes("10");
    w.timer.Pass(4 * kTick);
    // Three ticks' worth of time passes inside the run, yet the count must stay at 4.
    w.runMilliseconds = 3 * kTick; // a long manual run
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(w.ctx.scheduler.ScheduleTicks, 4);
    EXPECT_TRUE(w.timer.IsEnabled()) << "the run's end arms the timer again";
    const long long manualEnd = w.timer.now;
    w.runMilliseconds = 5000;
    w.timer.Pass(6 * kTick);
    ASSERT_EQ(w.starts.size(), 2u);
    // Four ticks before the manual run and six after it make the ten. Entry 0 of the starts is the
    // manual run itself.
    EXPECT_EQ(w.starts[1], manualEnd + 6 * kTick);
}

TEST(Scheduler, WithNoKindTheCountStopsAtItsLargestValueAndTheProgramGoesOn) {
    SchedulerWorld w;
    w.Enable(true);
    w.timer.Pass(40000 * kTick);
    EXPECT_TRUE(w.starts.empty());
    // The largest signed 16-bit value: 40000 ticks would run past it, so the count stays there
    // instead of overflowing.
    EXPECT_EQ(w.ctx.scheduler.ScheduleTicks, 32767);
    w.Choose(1);
    w.timer.Pass(kTick);
    EXPECT_EQ(w.starts.size(), 1u) << "a kind chosen later finds its period passed";
}

TEST(Scheduler, MinutesBoxArrowsStepTheTextAndLeaveTheSpinner) {
    const struct {
        const char* text;
        int key;
        const char* after;
    } cases[] = {{"10", OptionsPanel::kKeyUp, "11"},
                 {"30", OptionsPanel::kKeyUp, "30"},
                 {"10", OptionsPanel::kKeyDown, "9"},
                 {"1", OptionsPanel::kKeyDown, "1"},
                 {"5x", OptionsPanel::kKeyUp, "6"},
                 {"", OptionsPanel::kKeyUp, "1"},
                 {"12", 'A', "12"}};
    for (const auto& c : cases) {
        SchedulerWorld w;
        w.Enable(true);
        w.Minutes("10");
        const int spinner = w.ctx.controls.minutesStepper;
        w.ctx.controls.txtminutes = c.text;
        w.ctx.panel.MinutesKeyDown(c.key);
        EXPECT_EQ(w.ctx.controls.txtminutes, c.after) << c.text << " " << c.key;
        EXPECT_EQ(w.ctx.options.ScheduleMin, c.after) << "the store follows the box";
        EXPECT_EQ(w.ctx.controls.minutesStepper, spinner);
    }
}

TEST(Scheduler, MinutesOutOfRangeAreRefusedAndKeepTheFocus) {
    const struct {
        const char* text;
        bool refused;
        int spinner;
    } cases[] = {{"45", true, 0}, {"0", true, 0},    {"ab", true, 0},
                 {"7", false, 7}, {"30", false, 30}, {"1", false, 1}};
    for (const auto& c : cases) {
        SchedulerWorld w;
        w.Enable(true);
        w.Minutes("10");
        w.ctx.controls.txtminutes = c.text;
        EXPECT_EQ(w.ctx.panel.MinutesOutOfRange(), c.refused) << c.text;
        if (c.refused) {
            ASSERT_EQ(w.messages.shown.size(), 1u) << c.text;
            EXPECT_EQ(w.messages.shown[0].text, "Enter value in range 1 to 30 only");
            EXPECT_EQ(w.messages.shown[0].title, "Value out of range");
            EXPECT_EQ(w.messages.shown[0].icon, MessageIcon::Information);
            EXPECT_EQ(w.ctx.options.ScheduleMin, "10") << c.text;
        } else {
            EXPECT_TRUE(w.messages.shown.empty());
            EXPECT_EQ(w.ctx.controls.minutesStepper, c.spinner);
            EXPECT_EQ(w.ctx.options.ScheduleMin, c.text);
        }
    }
}

TEST(Scheduler, TheSpinnerWritesTheBoxAndTheStore) {
    SchedulerWorld w;
    w.Enable(true);
    w.Minutes("10");
    w.ctx.controls.minutesStepper = 9; // its upper arrow, from 10
    w.ctx.panel.ApplyMinutesStepper();
    EXPECT_EQ(w.ctx.controls.txtminutes, "9");
    EXPECT_EQ(w.ctx.options.ScheduleMin, "9");
    w.timer.Pass(9 * kTick);
    EXPECT_EQ(w.starts.size(), 1u);
}

} // namespace
} // namespace nimbrel::test
