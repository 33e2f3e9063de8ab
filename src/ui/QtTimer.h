#pragma once

#include "platform/ITimer.h"

#include <functional>
#include <QObject>
#include <QTimer>

namespace nimbrel {

// A window timer on a QTimer. Like a window timer, it ticks only while enabled with an interval
// above zero, and a new interval starts counting afresh.
class QtTimer : public QObject, public ITimer {
    Q_OBJECT
public:
    explicit QtTimer(QObject* parent = nullptr);

    void SetInterval(int milliseconds) override;
    int Interval() const override { return m_interval; }
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override { return m_enabled; }
    // Whether the underlying timer is counting (enabled, with an interval).
    bool IsRunning() const { return m_timer.isActive(); }

    std::function<void()> onTick;

private:
    void Apply();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = false;
};

} // namespace nimbrel
