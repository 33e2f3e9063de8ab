/*
 * Starts a mock login manager on a private bus, connects to that bus and reads back the calls the
 * mock has recorded. The constructor does the set-up in order and stops at the first failure,
 * leaving its text in m_error, so callers check Error() first. Calls() asks the mock for its log,
 * and WaitForCalls() repeats that until enough have come in.
 */
#include "LogindMock.h"

#include <atomic>
#include <chrono>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <thread>

namespace nimbrel::test {
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
constexpr auto kTimeout = std::chrono::seconds(15);

} // namespace

LogindMock::LogindMock() {
    // Qt keeps connections in a table by name for the whole process, so each mock needs a name of
    // its own: nimbrel-test-bus-0, then -1 and so on.
    static std::atomic<int> counter{0};
    m_connectionName = QStringLiteral("nimbrel-test-bus-%1").arg(counter++);
    if (!m_bus.Error().empty()) {
        m_error = m_bus.Error();
        return;
    }
    m_logind = m_bus.StartService(
        {"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"}, "logind");
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(m_bus.Address()), m_connectionName);
    if (!bus.isConnected()) {
        m_error = "cannot connect to the private bus: " + bus.lastError().message().toStdString();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!bus.interface()->isServiceRegistered(kLogind)) {
        // A mock that has exited ends the wait at once rather than after the full timeout.
        if (!m_logind.Running() || std::chrono::steady_clock::now() > deadline) {
            m_error = "the logind stand-in did not come up\n" + m_bus.Output("logind");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LogindMock::~LogindMock() {
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_logind.Stop();
}

QDBusConnection LogindMock::Connection() const {
    // Looks the connection up by name; after a failed set-up this may be one that is not
    // connected.
    return QDBusConnection(m_connectionName);
}

std::vector<LogindMock::Call> LogindMock::Calls() const {
    std::vector<Call> calls;
    const QDBusMessage reply = Connection().call(QDBusMessage::createMethodCall(
        kLogind, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetCalls")));
    // A failed query looks the same as no calls at all.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return calls;
    // a(tsav): when, method, arguments
    const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
    // The reads must follow the signature exactly. The time is read only to get past it.
    list.beginArray();
    while (!list.atEnd()) {
        Call call;
        qulonglong when = 0;
        list.beginStructure();
        list >> when >> call.method;
        list.beginArray();
        while (!list.atEnd()) {
            QDBusVariant argument;
            list >> argument;
            call.arguments.push_back(argument.variant());
        }
        list.endArray();
        list.endStructure();
        calls.push_back(call);
    }
    list.endArray();
    return calls;
}

std::vector<LogindMock::Call> LogindMock::WaitForCalls(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<Call> calls = Calls();
    // The result may hold fewer calls than asked for after the timeout, or more.
    while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        calls = Calls();
    }
    return calls;
}

} // namespace nimbrel::test
