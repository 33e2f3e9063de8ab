/*
 * Writes a bus configuration into a temporary folder, starts dbus-daemon on it and learns the
 * bus's address from a pipe. The constructor reports failure through m_error and leaves m_address
 * empty, so a test has to look at Error() before it calls StartService. Logs of the daemon and of
 * the services share the folder, from where Output collects them.
 */
#include "PrivateBus.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace nimbrel::test {

PrivateBus::PrivateBus() {
    // Anyone of this user may connect, own any name and call anything: the bus is the test's
    // alone, in a folder only the test knows.
    WriteFile(m_folder / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:dir=" +
                  m_folder.str() +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
    int address[2];
    if (::pipe2(address, O_CLOEXEC) != 0) {
        m_error = "no pipe for dbus-daemon";
        return;
    }
    ChildOptions options;
    options.log = m_folder / "dbus-daemon.log";
    options.passAsFd3 = address[1];
    m_daemon = ChildProcess({"dbus-daemon", "--config-file=" + (m_folder / "bus.conf"), "--nofork",
                             "--nopidfile", "--nosyslog", "--print-address=3"},
                            options);
    ::close(address[1]);
    // This process's write end is closed by now, so a daemon that exits without printing leaves
    // the pipe at end of file.
    const auto line =
        m_daemon.Started() ? ReadLine(address[0], std::chrono::seconds(15)) : std::nullopt;
    ::close(address[0]);
    if (!line || line->empty()) {
        m_error = "dbus-daemon did not start\n" + Output("");
        return;
    }
    m_address = *line;
}

PrivateBus::~PrivateBus() {
    // A failed constructor still ends in this call, with m_daemon possibly default-constructed.
    // The folder is declared first and so destroyed last, after the daemon that uses it.
    m_daemon.Stop();
}

ChildProcess PrivateBus::StartService(const std::vector<std::string>& argv,
                                      const std::string& logName) {
    ChildOptions options;
    options.log = m_folder / (logName + ".log");
    // A starter address inherited from the surrounding session would name another bus.
    options.env = {{"DBUS_SYSTEM_BUS_ADDRESS", m_address},
                   {"DBUS_SESSION_BUS_ADDRESS", m_address},
                   {"DBUS_STARTER_ADDRESS", std::nullopt},
                   {"DBUS_STARTER_BUS_TYPE", std::nullopt}};
    return ChildProcess(argv, options);
}

std::string PrivateBus::Output(const std::string& logName) const {
    std::string output = "--- dbus-daemon:\n" + ReadFile(m_folder / "dbus-daemon.log");
    // The constructor passes an empty name, as no service has a log yet.
    if (!logName.empty())
        output += "--- " + logName + ":\n" + ReadFile(m_folder / (logName + ".log"));
    return output;
}

} // namespace nimbrel::test
