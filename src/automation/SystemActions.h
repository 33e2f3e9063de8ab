#pragma once

// The panic actions on the desktop as a whole: minimise every window, log off, shut down. Nothing
// is confirmed first.

#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "platform/IDesktopSession.h"

#include <cstdint>

namespace nimbrel {

class SystemActions {
public:
    SystemActions(IDesktopSession& session, const Probes& probes, DiagnosticLog& log)
        : m_session(session), m_probes(probes), m_log(log) {}

    void MinimizeAllWindows();
    // EWX_LOGOFF or EWX_SHUTDOWN; the outcome is not examined.
    void ShutDownOrLogOff(std::uint32_t flags);
    void EnableShutdownPrivilege();

    // The "Window" menu, whose actions the tray menu shares.
    void MinimizeWindows() { MinimizeAllWindows(); }
    void LogOff() { ShutDownOrLogOff(EWX_LOGOFF); }
    void ShutDown() { ShutDownOrLogOff(EWX_SHUTDOWN); }

private:
    IDesktopSession& m_session;
    const Probes& m_probes;
    DiagnosticLog& m_log;
};

} // namespace nimbrel
