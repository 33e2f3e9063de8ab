#pragma once

#include <cstdint>
#include <QDBusConnection>

namespace nimbrel {

// Ends the user's session or powers the system off by asking systemd-logind on the given bus
// (the system bus in the program). logind may ask the user to authorise it, and it or the
// applications of the session may refuse or delay it; nothing is ever forced. The requests are
// sent without waiting for an answer, so the window never stops responding.
class LogindSession {
public:
    explicit LogindSession(QDBusConnection bus);

    // EWX_LOGOFF: TerminateSession of $XDG_SESSION_ID, or of the caller's own session where that
    // is not set. EWX_SHUTDOWN: PowerOff. Any other flags: nothing.
    void Request(std::uint32_t flags);

private:
    QDBusConnection m_bus;
};

} // namespace nimbrel
