#pragma once

// A window timer as the engine sees it: the window's is a QTimer, the headless mode's never fires.

namespace nimbrel {

class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
};

// The headless mode's timer: it keeps its settings and never ticks.
class InertTimer : public ITimer {
public:
    void SetInterval(int milliseconds) override { m_interval = milliseconds; }
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() const override { return m_enabled; }

private:
    int m_interval = 0;
    bool m_enabled = false;
};

} // namespace nimbrel
