// error.log as the program writes it on Linux: through one descriptor held from the first record,
// each record one write at the end of the file. A record written is in the file whatever happens
// to the program next, and the file is reached exactly as each record reached it before: never
// through a link, made again where it was removed, and refused where it cannot be written.

#include "core/DiagnosticLog.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLocale.h"
#include "platform/linux/LinuxFileSystem.h"
#include "TestHome.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStamp = "3/6/2006 3:04:05 PM\t";

std::string Records(const std::vector<std::string>& bodies) {
    std::string text;
    for (const std::string& body : bodies)
        text += kStamp + body + "\r\n";
    return text;
}

struct LogWorld {
    LogWorld() { clock.Set(2006, 3, 6, 15, 4, 5); }
    DiagnosticLog Log(const fs::path& path) {
        return DiagnosticLog(files, clock, locale, path.string(),
                             [this](const FileError& failure) { failures.push_back(failure); });
    }
    FakeClock clock;
    FakeLocale locale;
    LinuxFileSystem files{locale};
    std::vector<FileError> failures;
    TempDir dir;
};

// The program killed outright (no destructor, no flush at exit) right after its records were
// written: every one of them is in the file, whole.
TEST(ErrorLogFile, RecordsWrittenSurviveAKill) {
    LogWorld w;
    const fs::path path = w.dir.path() / "error.log";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        DiagnosticLog log = w.Log(path);
        log.Trace("Started ClearDirectory - /tmp/a");
        log.SetProcedure("DeleteFile");
        log.Write(70, "Permission denied", 0);
        // Told only once both calls have returned; then it waits to be killed, holding the log.
        if (::write(ready[1], "w", 1) != 1)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char sign = 0;
    const ssize_t got = ::read(ready[0], &sign, 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 1) << "the child did not get to write its records";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadFile(path),
              Records({"Started ClearDirectory - /tmp/a",
                       "Error: 70 - Permission denied occured in DeleteFile"}));
}

// What stands at the log's place, before the first record or between two: each record reaches
// the file as an open of the path would, and a failure is told to the handler as before.
TEST(ErrorLogFile, EachRecordReachesThePathAsItStandsThen) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& log, const fs::path& outside)> between;
        std::string after;  // the log's content after the two records
        std::size_t failures;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](const fs::path&, const fs::path&) {},
         Records({"first", "second"}), 0},
        {"the log removed between the records: made again at its place",
         [](const fs::path& log, const fs::path&) { fs::remove(log); }, Records({"second"}), 0},
        {"the log moved away and a link to an outside file put in its place: the held file "
         "gets the record, the link is never written through",
         [](const fs::path& log, const fs::path& outside) {
             fs::rename(log, log.string() + ".moved");
             fs::create_symlink(outside, log);
         },
         "", 0},
    };
    for (const Case& c : cases) {
        LogWorld w;
        const fs::path log = w.dir.path() / "error.log";
        const fs::path outside = w.dir.path() / "outside.txt";
        WriteFile(outside, "the user's own");
        DiagnosticLog diagnostic = w.Log(log);
        diagnostic.Trace("first");
        c.between(log, outside);
        diagnostic.Trace("second");
        EXPECT_EQ(ReadFile(outside), "the user's own") << c.what;
        EXPECT_EQ(w.failures.size(), c.failures) << c.what;
        if (fs::is_symlink(log))
            EXPECT_EQ(ReadFile(log.string() + ".moved"), Records({"first", "second"})) << c.what;
        else
            EXPECT_EQ(ReadFile(log), c.after) << c.what;
    }
}

// A log that cannot be opened as a file of its own fails its first record, as every record did:
// the handler hears of it and nothing is written elsewhere.
TEST(ErrorLogFile, ALogThatCannotBeOpenedFailsItsRecords) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& log, const fs::path& outside)> plant;
    };
    const std::vector<Case> cases = {
        {"a link to an outside file",
         [](const fs::path& log, const fs::path& outside) { fs::create_symlink(outside, log); }},
        {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }},
        {"no folder to hold it",
         [](const fs::path& log, const fs::path&) { fs::remove_all(log.parent_path()); }},
    };
    for (const Case& c : cases) {
        LogWorld w;
        const fs::path log = w.dir.path() / "program" / "error.log";
        const fs::path outside = w.dir.path() / "outside.txt";
        fs::create_directory(log.parent_path());
        WriteFile(outside, "the user's own");
        c.plant(log, outside);
        DiagnosticLog diagnostic = w.Log(log);
        diagnostic.Trace("first");
        diagnostic.Trace("second");
        EXPECT_EQ(w.failures.size(), 2u) << c.what << ": each record tries again, as before";
        EXPECT_EQ(ReadFile(outside), "the user's own") << c.what;
    }
}

// Two logs of one file (the headless run and its start-up, say) keep each other's records: each
// goes at the end of the file as it is when written, never over another's.
TEST(ErrorLogFile, TwoLogsOfOneFileKeepEachOthersRecordsInCallOrder) {
    LogWorld w;
    const fs::path path = w.dir.path() / "error.log";
    DiagnosticLog one = w.Log(path);
    DiagnosticLog two = w.Log(path);
    one.Trace("one a");
    two.Trace("two a");
    one.Trace("one b");
    two.Trace("two b");
    EXPECT_EQ(ReadFile(path), Records({"one a", "two a", "one b", "two b"}));
    EXPECT_TRUE(w.failures.empty());
}

} // namespace
} // namespace nimbrel::test
