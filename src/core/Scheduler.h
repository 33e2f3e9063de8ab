#pragma once

// The scheduler's timer and its tick count, as the options and the run arm and disarm them.

#include "platform/ITimer.h"

#include <cstdint>

namespace nimbrel {

class Scheduler {
public:
    // The largest interval a window timer accepts: one tick is 65.535 seconds.
    static constexpr int kTickMilliseconds = 65535;

    explicit Scheduler(ITimer& timer) : m_timer(timer) {}

    // Switching on restarts the interval; the tick count is the caller's business.
    void SwitchOn() {
        m_timer.SetInterval(kTickMilliseconds);
        m_timer.SetEnabled(true);
    }
    void SwitchOff() { m_timer.SetEnabled(false); }
    // Enables the timer as it stands (interval and ticks untouched), as a run's end does.
    void Enable() { m_timer.SetEnabled(true); }
    bool IsOn() const { return m_timer.IsEnabled(); }
    int Interval() const { return m_timer.Interval(); }

    std::int16_t ScheduleTicks = 0;

private:
    ITimer& m_timer;
};

} // namespace nimbrel
