#pragma once

// A window timer on virtual time. It ticks only when a test lets time pass, and otherwise keeps its
// settings like a window timer: enabling restarts its interval, enabling it again does not.

#include "platform/ITimer.h"

#include <functional>

namespace nimbrel::test {

class FakeTimer : public ITimer {
public:
    void SetInterval(int milliseconds) override {
        m_interval = milliseconds;
        m_due = now + m_interval;
    }
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override {
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        m_due = now + m_interval;
    }
    bool IsEnabled() const override { return m_enabled; }

    // Lets the time pass, ticking whenever the timer is due. A tick may itself take time (a run
    // does) and may switch the timer off and on.
    void Pass(long long milliseconds) {
        const long long end = now + milliseconds;
        while (m_enabled && m_interval > 0 && m_due <= end) {
            now = m_due;
            m_due = now + m_interval;
            ++ticks;
            if (onTick)
                onTick();
        }
        if (now < end)
            now = end;
    }

    long long now = 0; // milliseconds of virtual time
    long long ticks = 0;
    std::function<void()> onTick;

private:
    int m_interval = 0;
    bool m_enabled = false;
    long long m_due = 0;
};

} // namespace nimbrel::test
