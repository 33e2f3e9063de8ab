#pragma once

#include "platform/IDesktopSession.h"
#include "platform/qt/LogindSession.h"
#include "platform/qt/X11Desktop.h"

#include <QDBusConnection>

namespace nimbrel {

// The desktop session on Linux: windows are minimised through the X server, the session and the
// system are ended by systemd-logind on the given bus (the system bus in the program).
class LinuxDesktopSession : public IDesktopSession {
public:
    explicit LinuxDesktopSession(QDBusConnection logindBus);

    std::string MinimizeAllWindows() override;
    void ExitWindowsEx(std::uint32_t flags) override;
    // logind and its authorisation agent decide who may end the session or the system: there is
    // no privilege to take beforehand.
    void EnableShutdownPrivilege() override {}
    // A Linux task list lists windows, not processes: there is nothing to leave out of it.
    bool RegisterServiceProcess(std::uint32_t, std::uint32_t) override { return true; }
    std::uint32_t GetCurrentProcessId() const override;

private:
    X11Desktop m_desktop;
    LogindSession m_logind;
};

} // namespace nimbrel
