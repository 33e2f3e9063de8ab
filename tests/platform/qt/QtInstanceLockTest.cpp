/*
 * Checks that a lock file in the runtime folder admits one holder at a time, first between two
 * objects in one process, then between processes. For the second case a forked child holds the
 * file through a plain QLockFile and is killed, which leaves the file behind for the next holder
 * to take over.
 */
#include "platform/qt/QtInstanceLock.h"

#include "ScopedEnv.h"
#include "TestHome.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <QLockFile>
#include <QString>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbrel {
namespace {

TEST(QtInstanceLock, LivesInTheUsersRuntimeFolder) {
    test::TempDir runtime;
    const test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.str());
    EXPECT_EQ(QtInstanceLock::DefaultPath(), runtime / "nimbrel.lock");
    EXPECT_EQ(QtInstanceLock().Path(), runtime / "nimbrel.lock");
}

TEST(QtInstanceLock, OnlyOneHolderInAProcessUntilItGoes) {
    test::TempDir runtime;
    const test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.str());
    // Held by pointer so that the test can destroy it midway; its destruction must both remove the
    // file and let the refused second one in.
    auto first = std::make_unique<QtInstanceLock>();
    QtInstanceLock second;
    ASSERT_TRUE(first->TryLock());
    EXPECT_TRUE(first->TryLock()); // asking again keeps it
    EXPECT_FALSE(second.TryLock());
    EXPECT_TRUE(std::filesystem::exists(runtime / "nimbrel.lock"));

    first.reset();
    EXPECT_FALSE(std::filesystem::exists(runtime / "nimbrel.lock"));
    EXPECT_TRUE(second.TryLock());
}

// A child process takes the lock and keeps it until it is killed, so it never unlocks.
class LockingChild {
public:
    explicit LockingChild(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            QLockFile lock(QString::fromStdString(path));
            // A timeout of 0 tries once without waiting.
            const char locked = lock.tryLock(0) ? '1' : '0';
            if (::write(ready[1], &locked, 1) != 1)
                ::_exit(2);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        // The constructor returns only after the child's answer, so Locked() is settled. A failed
        // fork or a child that dies silently leaves it false.
        m_locked = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
        ::close(ready[0]);
    }
    ~LockingChild() { Kill(); }
    bool Locked() const { return m_locked; }
    void Kill() {
        // kill with -1 would signal every process it may reach. Resetting m_pid below makes the
        // destructor's second call harmless.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        // Until it is waited for, a killed child keeps its process id and would still look alive
        // to the lock.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

TEST(QtInstanceLock, AnotherRunningProcessKeepsItAndADeadOneDoesNot) {
    test::TempDir runtime;
    const std::string path = runtime / "nimbrel.lock";
    LockingChild child(path);
    ASSERT_TRUE(child.Locked());

    QtInstanceLock lock(path);
    EXPECT_FALSE(lock.TryLock());
    EXPECT_FALSE(lock.TryLock());

    // Killed, the child leaves its lock file behind; it names a process that no longer runs.
    child.Kill();
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(lock.TryLock());
}

} // namespace
} // namespace nimbrel
