#include "platform/qt/LinuxDesktopSession.h"

#include <unistd.h>

namespace nimbrel {

LinuxDesktopSession::LinuxDesktopSession(QDBusConnection logindBus)
    : m_logind(std::move(logindBus)) {}

std::string LinuxDesktopSession::MinimizeAllWindows() {
    return m_desktop.MinimizeAllWindows();
}

void LinuxDesktopSession::ExitWindowsEx(std::uint32_t flags) {
    m_logind.Request(flags);
}

std::uint32_t LinuxDesktopSession::GetCurrentProcessId() const {
    return static_cast<std::uint32_t>(::getpid());
}

} // namespace nimbrel
