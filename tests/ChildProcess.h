#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace nimbrel::test {

// Environment variables to set (or, with nothing, to unset) in a child only.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ChildOptions {
    EnvChanges env;
    // Standard output and errors go to this file; to /dev/null when empty.
    std::string log;
    // A descriptor the child gets as its descriptor 3 (for -displayfd 3 and the like).
    int passAsFd3 = -1;
};

// A helper program that a test starts, such as an X server or a message bus. It is stopped and
// waited for when the object goes, however the test ends; should the test process die first, the
// child is sent SIGTERM by the kernel.
class ChildProcess {
public:
    ChildProcess() = default;
    // argv[0] is looked up in PATH. Started() tells whether it could be run.
    explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // False once the child has ended (it is then reaped).
    bool Running();
    // SIGTERM, then SIGKILL if it has not ended within the grace time; waits for it either way.
    void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    pid_t m_pid = -1;
};

struct ToolRun {
    int exitCode = -1;  // -1 when it could not be run or did not exit normally
    std::string output; // standard output and errors together
};

// Runs a program to its end, without a shell.
ToolRun RunTool(const std::vector<std::string>& argv, const EnvChanges& env = {});

// Reads from a descriptor until a newline or its end, for at most the timeout; the line without
// its newline, or nothing when none came in time.
std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds timeout);

} // namespace nimbrel::test
