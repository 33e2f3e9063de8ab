#include "platform/qt/LinuxDesktopSession.h"

#include "LogindMock.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::LogindMock;
using test::ScopedEnv;

TEST(LinuxDesktopSession, EndsTheSessionThroughLogindAndKeepsNothingElse) {
    const LogindMock logind;
    ASSERT_EQ(logind.Error(), "");
    const ScopedEnv session("XDG_SESSION_ID", "c7");
    const ScopedEnv display("DISPLAY", std::nullopt);
    LinuxDesktopSession desktop(logind.Connection());

    EXPECT_EQ(desktop.GetCurrentProcessId(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(desktop.RegisterServiceProcess(desktop.GetCurrentProcessId(), 1));
    EXPECT_TRUE(desktop.RegisterServiceProcess(desktop.GetCurrentProcessId(), 0));
    desktop.EnableShutdownPrivilege();
    EXPECT_EQ(desktop.MinimizeAllWindows(), ""); // no desktop to ask
    // None of the above went to logind; the request to log off does.
    desktop.ExitWindowsEx(EWX_LOGOFF);
    // One call is waited for and exactly one required. Calls on a connection arrive in the order
    // they were sent, so a stray earlier one would already be counted beside TerminateSession.
    const auto calls = logind.WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().method, "TerminateSession");
    EXPECT_EQ(calls.front().arguments, QVariantList{QString("c7")});
}

} // namespace
} // namespace nimbrel
