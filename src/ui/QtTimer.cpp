/*
 * Keeps the wanted interval and the on/off flag apart, and lets Apply start or stop the QTimer
 * from the two of them; timeouts go to onTick.
 */
#include "ui/QtTimer.h"

namespace nimbrel {

QtTimer::QtTimer(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (onTick)
            onTick();
    });
}

void QtTimer::SetInterval(int milliseconds) {
    m_interval = milliseconds < 0 ? 0 : milliseconds;
    Apply();
}

void QtTimer::SetEnabled(bool enabled) {
    if (enabled == m_enabled)
        return; // enabling a running timer does not restart its count
    m_enabled = enabled;
    Apply();
}

void QtTimer::Apply() {
    // At 0 a QTimer would fire on each pass of the event loop, so it is stopped instead.
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}

} // namespace nimbrel
