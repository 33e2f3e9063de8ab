#pragma once

// The scheduler's tick: about once a minute it counts, and starts a run once the chosen period
// (an hour, a day or N minutes, in ticks) has passed since the last one.

#include "core/CleaningOptions.h"
#include "core/RunState.h"
#include "core/Scheduler.h"

#include <functional>

namespace nimbrel {

class ScheduledCleaning {
public:
    static constexpr int kHourTicks = 60;
    static constexpr int kDayTicks = 1440;

    // startRun starts a run as the Start button does.
    ScheduledCleaning(Scheduler& scheduler, const CleaningOptions& options, const RunState& run,
                      std::function<void()> startRun)
        : m_scheduler(scheduler), m_options(options), m_run(run), m_startRun(std::move(startRun)) {}

    // timerScheduler's tick; a run it starts happens inside it.
    void SchedulerTick();

private:
    void Start();

    Scheduler& m_scheduler;
    const CleaningOptions& m_options;
    const RunState& m_run;
    std::function<void()> m_startRun;
};

} // namespace nimbrel
