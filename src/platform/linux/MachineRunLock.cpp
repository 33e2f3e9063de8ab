#include "platform/linux/MachineRunLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace nimbrel {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(10);

} // namespace

MachineRunLock::MachineRunLock(const std::string& machineFolder, Mode mode,
                               std::function<std::string()> refusal)
    : m_path(machineFolder + "/.run.lock"), m_mode(mode), m_refusal(std::move(refusal)) {}

IRunLock::Result MachineRunLock::Held(std::string& problem) {
    // Asked with the lock held, so no other run of ours starts meanwhile.
    if (m_refusal) {
        if (std::string why = m_refusal(); !why.empty()) {
            m_fd.Reset();
            problem = std::move(why);
            return Result::Refused;
        }
    }
    m_held = true;
    return Result::Taken;
}

IRunLock::Result MachineRunLock::Take(int waitMs, std::string& problem) {
    problem.clear();
    if (m_held)
        return Result::Taken;
    if (!m_fd.valid()) {
        // Never through a link, and never waiting on a FIFO put in its place. A machine folder
        // the user may not write to can still be locked through a lock file that is there.
        const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        // A preview opens the file only to read: the lock needs no more.
        if (m_mode == Mode::Run)
            m_fd.Reset(::open(m_path.c_str(), O_RDWR | O_CREAT | flags, 0666));
        if (m_mode == Mode::Preview || (!m_fd.valid() && (errno == EACCES || errno == EROFS)))
            m_fd.Reset(::open(m_path.c_str(), O_RDONLY | flags));
        if (!m_fd.valid() && m_mode == Mode::Preview && errno == ENOENT)
            return Held(problem);
        if (!m_fd.valid()) {
            problem = "cannot open " + m_path + ": " + std::strerror(errno);
            return Result::Failed;
        }
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            m_fd.Reset();
            problem = m_path + " is not a regular file";
            return Result::Failed;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0)
            return Held(problem);
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            problem = "cannot lock " + m_path + ": " + std::strerror(errno);
            return Result::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return Result::Busy;
        std::this_thread::sleep_for(kRetry);
    }
}

void MachineRunLock::Release() {
    if (!m_held)
        return;
    // Closing lets the lock go; the file is opened afresh for the next run.
    m_fd.Reset();
    m_held = false;
}

} // namespace nimbrel
