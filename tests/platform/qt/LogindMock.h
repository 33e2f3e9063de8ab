#pragma once

#include "ChildProcess.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <string>
#include <vector>

namespace nimbrel::test {

// A stand-in for systemd-logind (python3-dbusmock's logind template) on a private bus, and the
// test's connection to that bus. It records the methods called on it; nothing is ended or powered
// off.
class LogindMock {
public:
    struct Call {
        QString method;
        QVariantList arguments;
        bool operator==(const Call&) const = default;
    };

    LogindMock();
    ~LogindMock();
    LogindMock(const LogindMock&) = delete;
    LogindMock& operator=(const LogindMock&) = delete;

    // Empty once the bus is up and the stand-in owns org.freedesktop.login1 on it.
    const std::string& Error() const { return m_error; }
    const PrivateBus& Bus() const { return m_bus; }
    pid_t Pid() const { return m_logind.Pid(); }
    // The test's connection to the private bus.
    QDBusConnection Connection() const;

    // The calls made on the stand-in's manager so far, in order.
    std::vector<Call> Calls() const;
    // Waits a few seconds at most for that many calls to have come in, then answers Calls().
    std::vector<Call> WaitForCalls(std::size_t count) const;

private:
    PrivateBus m_bus;
    ChildProcess m_logind;
    QString m_connectionName;
    std::string m_error;
};

} // namespace nimbrel::test
