/*
 * Runs MachineRunLock against real lock files, threads and forked processes in throwaway folders,
 * and checks who gets the lock, who is told Busy and what is left on disk. The Take helper carries
 * the calls that should end in Taken or Busy and checks the problem text along the way. The
 * failure and refusal tests call the lock itself, because they need that text. Each test makes its
 * own TempDir, so no lock state passes from one test to the next.
 */
#include "platform/linux/MachineRunLock.h"

#include "TestHome.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using Result = IRunLock::Result;
using test::TempDir;

// The text starts as "stale" so that a lock which leaves it alone is caught: Taken and Busy must
// empty it, Failed must fill it. Refused comes with a text too, so a lock that can refuse must not
// be asked through this helper.
Result Take(IRunLock& lock, int waitMs = 0) {
    std::string problem = "stale";
    const Result result = lock.Take(waitMs, problem);
    EXPECT_EQ(problem.empty(), result != Result::Failed) << problem;
    return result;
}

TEST(MachineRunLock, OneRunAtATimeOnAMachineFolder) {
    TempDir machine;
    MachineRunLock first(machine.str());
    MachineRunLock second(machine.str());
    MachineRunLock elsewhere((machine / "other"));
    fs::create_directory(machine / "other");
    EXPECT_EQ(first.Path(), machine / ".run.lock");

    ASSERT_EQ(Take(first), Result::Taken);
    EXPECT_EQ(Take(first), Result::Taken); // asking again keeps it
    EXPECT_EQ(Take(second), Result::Busy);
    EXPECT_EQ(Take(elsewhere), Result::Taken); // another machine folder is another lock

    first.Release();
    EXPECT_EQ(Take(second), Result::Taken);
    EXPECT_EQ(Take(first), Result::Busy);
    second.Release();
    second.Release(); // nothing held: nothing happens
    EXPECT_EQ(Take(first), Result::Taken);
    EXPECT_TRUE(fs::is_regular_file(machine / ".run.lock")); // the file stays for the next run
}

TEST(MachineRunLock, WaitsForTheRunBeforeOrGivesUpAfterTheTimeGiven) {
    TempDir machine;
    MachineRunLock first(machine.str());
    MachineRunLock second(machine.str());
    ASSERT_EQ(Take(first), Result::Taken);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Take(second, 150), Result::Busy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));

    start = std::chrono::steady_clock::now();
    std::thread releaser([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first.Release();
    });
    // The limit of 20 s is far above the release at 200 ms, and the 15 s bound below lies under
    // it, so passing shows that the release ended the wait and not the timeout.
    const Result waited = Take(second, 20000);
    const auto took = std::chrono::steady_clock::now() - start;
    releaser.join();
    EXPECT_EQ(waited, Result::Taken);
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST(MachineRunLock, ARunKilledMidwayDoesNotKeepTheNextOneOut) {
    TempDir machine;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        MachineRunLock lock(machine.str());
        std::string problem;
        // The child reports through the pipe, since a failed gtest check in a forked process would
        // not reach the parent's result.
        const char taken = lock.Take(0, problem) == Result::Taken ? '1' : '0';
        (void)!::write(ready[1], &taken, 1);
        ::pause(); // killed while holding the lock: it is never released
        ::_exit(0);
    }
    ::close(ready[1]);
    char taken = '0';
    // Blocks until the child has tried for the lock. If it died first, the pipe is at its end,
    // read returns 0 and the test stops.
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(taken, '1');

    MachineRunLock next(machine.str());
    EXPECT_EQ(Take(next), Result::Busy);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // waitpid has reaped the child, so its descriptors are closed and the lock has to be free with
    // no waiting time at all.
    EXPECT_EQ(Take(next), Result::Taken);
}

TEST(MachineRunLock, FailsWhenTheLockFileCannotBeHad) {
    TempDir tmp;
    const fs::path target = tmp.path() / "target";
    fs::create_directory(tmp.path() / "linked");
    // target is never made, so the link dangles: opening it with O_CREAT and following it would
    // create target, which the last check looks for.
    fs::create_symlink(target, tmp.path() / "linked" / ".run.lock");
    fs::create_directory(tmp.path() / "fifo");
    ASSERT_EQ(::mkfifo((tmp.path() / "fifo" / ".run.lock").c_str(), 0600), 0);
    fs::create_directories(tmp.path() / "folder" / ".run.lock");

    const struct {
        const char* machine;
        const char* problem;
    } cases[] = {
        {"missing", "No such file or directory"},
        {"linked", "Too many levels of symbolic links"},
        {"fifo", "is not a regular file"},
        {"folder", "Is a directory"},
    };
    for (const auto& c : cases) {
        MachineRunLock lock((tmp.path() / c.machine).string());
        std::string problem;
        EXPECT_EQ(lock.Take(1000, problem), Result::Failed) << c.machine;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.machine << ": " << problem;
        EXPECT_NE(problem.find(lock.Path()), std::string::npos) << c.machine << ": " << problem;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link was followed";
}

TEST(MachineRunLock, APreviewMakesNoLockFileAndOtherwiseLocksAsARunDoes) {
    const struct {
        const char* name;
        bool fileThere;
        bool runHoldsIt;
        Result result;
    } cases[] = {
        {"no lock file", false, false, Result::Taken},
        {"a free lock", true, false, Result::Taken},
        {"a run holding it", true, true, Result::Busy},
    };
    for (const auto& c : cases) {
        TempDir machine;
        MachineRunLock run(machine.str());
        if (c.fileThere)
            test::WriteFile(run.Path(), "left by a run");
        if (c.runHoldsIt) {
            ASSERT_EQ(Take(run), Result::Taken) << c.name;
        }
        struct stat before {};
        const bool existed = ::stat(run.Path().c_str(), &before) == 0;

        // A file opened for writing says so when it is closed, written to or not.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The watch starts after the file is written and the run has taken its lock, so their
        // events are not counted against the preview.
        ASSERT_GE(::inotify_add_watch(watch, machine.str().c_str(),
                                      IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE),
                  0);
        MachineRunLock preview(machine.str(), MachineRunLock::Mode::Preview);
        EXPECT_EQ(Take(preview), c.result) << c.name;
        struct stat after {};
        EXPECT_EQ(::stat(run.Path().c_str(), &after) == 0, existed) << c.name;
        if (existed) {
            // In the last case the run took the lock after this text was written, so a run is
            // shown to leave the contents alone as well.
            EXPECT_EQ(test::ReadFile(run.Path()), "left by a run") << c.name;
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name;
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.name;
        }
        preview.Release();
        alignas(inotify_event) char events[4096];
        // The release comes first so that closing the file is seen too. With IN_NONBLOCK an empty
        // queue gives -1 instead of a wait.
        EXPECT_LE(::read(watch, events, sizeof events), 0)
            << c.name << ": the preview wrote to, made or changed the lock file";
        ::close(watch);
        if (c.result == Result::Taken && c.fileThere) { // held for real: a run waits for it
            ASSERT_EQ(Take(preview), Result::Taken) << c.name;
            EXPECT_EQ(Take(run), Result::Busy) << c.name;
            preview.Release();
        }
        if (!c.runHoldsIt) {
            EXPECT_EQ(Take(run), Result::Taken) << c.name;
        }
    }
}

TEST(MachineRunLock, ARefusalLetsTheLockGoAndSaysWhy) {
    TempDir machine;
    std::string inUse = "Wine is running in the prefix";
    // inUse is captured by reference, so clearing it later changes the answer: a text refuses the
    // lock, an empty string lets it be taken.
    MachineRunLock refused(machine.str(), MachineRunLock::Mode::Run, [&inUse] { return inUse; });
    MachineRunLock other(machine.str());
    std::string problem;
    EXPECT_EQ(refused.Take(0, problem), IRunLock::Result::Refused);
    EXPECT_EQ(problem, inUse);
    EXPECT_EQ(other.Take(0, problem), IRunLock::Result::Taken); // not kept by the refused one
    other.Release();
    inUse.clear();
    EXPECT_EQ(refused.Take(0, problem), IRunLock::Result::Taken);
    EXPECT_EQ(other.Take(0, problem), IRunLock::Result::Busy);
}

} // namespace
} // namespace nimbrel
