#pragma once

#include "ChildProcess.h"
#include "TestHome.h"

#include <string>
#include <vector>

namespace nimbrel::test {

// A D-Bus message bus of the test's own (dbus-daemon with a minimal configuration, listening in a
// temporary folder), stopped again when the object goes. Services a test starts on it with
// StartService see it as both their session and their system bus, so a stand-in for a system
// service never reaches the real system bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty once the bus is up; otherwise what went wrong.
    const std::string& Error() const { return m_error; }
    // The bus's address, "unix:path=...,guid=...".
    const std::string& Address() const { return m_address; }
    // The process of dbus-daemon.
    pid_t DaemonPid() const { return m_daemon.Pid(); }

    // Starts a program with this bus in its environment; its output goes to <logName>.log in the
    // bus's folder. The caller stops it (by letting it go) before the bus goes.
    ChildProcess StartService(const std::vector<std::string>& argv, const std::string& logName);
    // What the bus and the services have written so far, for a failing test's message.
    std::string Output(const std::string& logName) const;

private:
    TempDir m_folder;
    std::string m_address;
    std::string m_error;
    ChildProcess m_daemon;
};

} // namespace nimbrel::test
