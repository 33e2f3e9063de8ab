#include "platform/qt/LogindSession.h"

#include "LogindMock.h"
#include "platform/IDesktopSession.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace nimbrel::test {

void PrintTo(const LogindMock::Call& call, std::ostream* out) {
    *out << call.method.toStdString() << "(";
    for (const QVariant& argument : call.arguments)
        *out << argument.toString().toStdString() << " ";
    *out << ")";
}

} // namespace nimbrel::test

namespace nimbrel {
namespace {

using test::LogindMock;
using test::ScopedEnv;
using Call = LogindMock::Call;
using Calls = std::vector<Call>;

class LogindSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_logind.Error(), ""); }
    LogindMock m_logind;
};

// The bus the tests talk to is run by the test's own dbus-daemon, and the login manager on it is
// the test's stand-in: the real system bus is never reached.
TEST_F(LogindSessionTest, TheTestTalksToItsPrivateBusOnly) {
    QDBusConnectionInterface* bus = m_logind.Connection().interface();
    const QDBusReply<uint> daemon = bus->servicePid("org.freedesktop.DBus");
    ASSERT_TRUE(daemon.isValid()) << daemon.error().message().toStdString();
    EXPECT_EQ(static_cast<pid_t>(daemon.value()), m_logind.Bus().DaemonPid());
    const QDBusReply<uint> logind = bus->servicePid("org.freedesktop.login1");
    ASSERT_TRUE(logind.isValid()) << logind.error().message().toStdString();
    EXPECT_EQ(static_cast<pid_t>(logind.value()), m_logind.Pid());
    EXPECT_EQ(m_logind.Calls(), Calls{});
}

TEST_F(LogindSessionTest, LogOffTerminatesTheSessionNamedByXdgSessionId) {
    const ScopedEnv session("XDG_SESSION_ID", "c7");
    LogindSession logind(m_logind.Connection());
    logind.Request(EWX_LOGOFF);
    EXPECT_EQ(m_logind.WaitForCalls(1), (Calls{{"TerminateSession", {QString("c7")}}}));
}

TEST_F(LogindSessionTest, LogOffWithoutASessionIdTerminatesTheCallersSession) {
    LogindSession logind(m_logind.Connection());
    for (const std::optional<std::string>& id :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedEnv session("XDG_SESSION_ID", id);
        logind.Request(EWX_LOGOFF);
    }
    EXPECT_EQ(m_logind.WaitForCalls(2), (Calls{{"TerminateSession", {QString("auto")}},
                                               {"TerminateSession", {QString("auto")}}}));
}

TEST_F(LogindSessionTest, ShutDownPowersOffInteractively) {
    LogindSession logind(m_logind.Connection());
    logind.Request(EWX_SHUTDOWN);
    EXPECT_EQ(m_logind.WaitForCalls(1), (Calls{{"PowerOff", {true}}}));
}

TEST_F(LogindSessionTest, OtherFlagsAskForNothing) {
    LogindSession logind(m_logind.Connection());
    for (const std::uint32_t flags : {2u, 4u, 5u, 8u, 0xffffffffu})
        logind.Request(flags);
    // Calls arrive in the order they were sent: once the shutdown is in, nothing before it is
    // still on its way.
    logind.Request(EWX_SHUTDOWN);
    EXPECT_EQ(m_logind.WaitForCalls(1), (Calls{{"PowerOff", {true}}}));
}

} // namespace
} // namespace nimbrel
