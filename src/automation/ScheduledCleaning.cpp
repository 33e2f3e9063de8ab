#include "automation/ScheduledCleaning.h"

#include <cstdint>
#include <limits>

namespace nimbrel {

void ScheduledCleaning::Start() {
    m_scheduler.ScheduleTicks = 0;
    m_startRun();
}

void ScheduledCleaning::SchedulerTick() {
    m_run.Yield();
    // Scheduling with no kind chosen counts for ever: the count stops at its largest value
    // rather than turning negative, so a kind chosen later still finds its period passed.
    std::int16_t& ticks = m_scheduler.ScheduleTicks;
    if (ticks < std::numeric_limits<std::int16_t>::max())
        ++ticks;

    if (m_options.ScheduleHour && ticks >= kHourTicks)
        Start();
    else if (m_options.ScheduleDay && ticks >= kDayTicks)
        Start();
    else if (m_options.ScheduleMinutes && LeadingNumber(m_options.ScheduleMin) <= ticks)
        Start();
}

} // namespace nimbrel
