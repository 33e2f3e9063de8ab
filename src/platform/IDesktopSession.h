#pragma once

// Requests to the desktop as a whole: minimise every window, end the session or the system, and
// the Windows 9x task-list entry.

#include <cstdint>
#include <string>

namespace nimbrel {

// Flags of ExitWindowsEx; no force flag is ever given.
inline constexpr std::uint32_t EWX_LOGOFF = 0;
inline constexpr std::uint32_t EWX_SHUTDOWN = 1;

class IDesktopSession {
public:
    virtual ~IDesktopSession() = default;

    // Asks the desktop to minimise every top-level window. Empty when the request was made, or
    // when there is no desktop to ask (nothing to report then); otherwise what failed.
    virtual std::string MinimizeAllWindows() = 0;

    // EWX_LOGOFF ends the user's own session, EWX_SHUTDOWN powers the system off; both may be
    // refused or delayed by the system and its applications. The outcome is not reported.
    virtual void ExitWindowsEx(std::uint32_t flags) = 0;

    // The shutdown privilege of an NT-family system, taken before ExitWindowsEx.
    virtual void EnableShutdownPrivilege() = 0;

    // Windows 95, 98 and Me: type 1 takes the process out of the task list, 0 puts it back.
    // False when the request failed.
    virtual bool RegisterServiceProcess(std::uint32_t processId, std::uint32_t type) = 0;
    virtual std::uint32_t GetCurrentProcessId() const = 0;
};

} // namespace nimbrel
