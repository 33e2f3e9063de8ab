#include "automation/SystemActions.h"

namespace nimbrel {

void SystemActions::MinimizeAllWindows() {
    m_log.SetProcedure("MinimizeAllWindows");
    const std::string failure = m_session.MinimizeAllWindows();
    if (!failure.empty())
        m_log.Write(errnum::InternalError, failure, 0);
}

void SystemActions::ShutDownOrLogOff(std::uint32_t flags) {
    // Log off needs no privilege, but taking it does no harm either.
    if (m_probes.IsWindowsNT())
        EnableShutdownPrivilege();
    m_session.ExitWindowsEx(flags);
}

void SystemActions::EnableShutdownPrivilege() {
    m_session.EnableShutdownPrivilege();
}

} // namespace nimbrel
