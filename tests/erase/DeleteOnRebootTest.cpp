#include "erase/DeleteAtNextStart.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeMachine.h"
#include "fakes/FakeServices.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/WindowsPaths.h"
#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

// The host path of C:\WINDOWS\WinInit.ini, which holds as long as WinDir keeps the value
// RebootWorld gives it.
const std::string kSchedule = "/machine/drive_c/WINDOWS/WinInit.ini";
const std::string kTarget = "/machine/drive_c/Temp/secret.doc";
// The target as Windows names it in the schedule.
const std::string kTargetEntry = "NUL=C:\\Temp\\secret.doc\r\n";

struct RebootWorld {
    explicit RebootWorld(IFileSystem& fileService) : files(fileService) {
        machine.environment["WinDir"] = "C:\\WINDOWS";
    }
    // The diagnostic log's records, time text and TAB taken off.
    std::vector<std::string> LogBodies() const {
        std::vector<std::string> bodies;
        std::istringstream lines(logFiles.Text("/log/error.log"));
        for (std::string line; std::getline(lines, line);) {
            // Records end in CR LF and getline removes only the LF.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A line without a TAB is kept whole: find gives npos, and npos + 1 wraps round to 0.
            bodies.push_back(line.substr(line.find('\t') + 1));
        }
        return bodies;
    }

    IFileSystem& files;
    FakeMachine machine;
    FakeFileSystem logFiles;
    FakeClock clock;
    FakeLocale locale;
    FakeProfile profile;
    DiagnosticLog log{logFiles, clock, locale, "/log/error.log", nullptr};
    Probes probes{machine, files, profile, log};
    DeleteAtNextStart eraser{machine, files, probes};
};

struct FakeRebootWorld : RebootWorld {
    // The target is planted in the constructor body because fake, being a member, is built after
    // the base class.
    FakeRebootWorld() : RebootWorld(fake) { fake.Put(kTarget, "secret"); }
    FakeFileSystem fake;
};

TEST(DeleteOnReboot, NewScheduleStartsTheRenameSection) {
    FakeRebootWorld w;
    EXPECT_EQ(w.eraser.DestroyOnReboot(kTarget).number, 0);
    EXPECT_EQ(w.fake.Text(kSchedule), "[Rename]\r\n" + kTargetEntry);

    FakeRebootWorld folder;
    folder.fake.AddFolder("/machine/drive_c/Temp/old");
    folder.eraser.DestroyOnReboot("/machine/drive_c/Temp/old");
    EXPECT_EQ(folder.fake.Text(kSchedule), "[Rename]\r\nNUL=C:\\Temp\\old\r\n")
        << "a folder has a short form too";
}

// A target that does not exist still gets a line, with nothing after the equals sign. Other tests
// therefore plant their target first.
TEST(DeleteOnReboot, MissingTargetGetsAnEmptyEntry) {
    FakeRebootWorld w;
    w.eraser.DestroyOnReboot("/machine/drive_c/Temp/gone.txt");
    EXPECT_EQ(w.fake.Text(kSchedule), "[Rename]\r\nNUL=\r\n");
}

// The old text is kept up to its first NUL, and CR LF is added unless it already ends that way. A
// bare LF does not count, so "[Rename]\n" gains a further CR LF. A file that exists but holds no
// text gets the entry alone, without the section header that a new schedule receives.
TEST(DeleteOnReboot, EntriesAreAddedToAnExistingSchedule) {
    struct Case {
        const char* name;
        std::string old;
        std::string expected; // before the new entry
    };
    // The explicit lengths carry the bytes beyond the first NUL, which a plain literal would drop:
    // 2 + 3 + 4 = 9 here, and 18 + 1 + 3 = 22 in the next string.
    const std::string nulTail = std::string("\r\n\0\0\0junk", 9);
    const std::string cutInLine = std::string("[Rename]\r\nNUL=C:\\A\0B\r\n", 22);
    const std::vector<Case> cases = {
        {"ends with CR LF", "[Rename]\r\nNUL=C:\\A\r\n", "[Rename]\r\nNUL=C:\\A\r\n"},
        {"ends without CR LF", "[Rename]\r\nNUL=C:\\A", "[Rename]\r\nNUL=C:\\A\r\n"},
        {"ends with a bare LF", "[Rename]\n", "[Rename]\n\r\n"},
        {"text stops at a NUL", "[Rename]" + nulTail, "[Rename]\r\n"},
        {"NUL inside a line", cutInLine, "[Rename]\r\nNUL=C:\\A\r\n"},
        {"one character", "x", "x\r\n"},
        {"empty file", "", ""},
        {"NUL first", std::string("\0[Rename]\r\n", 11), ""},
    };
    for (const Case& c : cases) {
        FakeRebootWorld w;
        w.fake.Put(kSchedule, c.old);
        w.eraser.DestroyOnReboot(kTarget);
        EXPECT_EQ(w.fake.Text(kSchedule), c.expected + kTargetEntry) << c.name;
    }
}

// The size decides whether a NUL ends the text. At 32767 bytes only the 10 bytes before the NUL
// are kept; at 32768 the whole file is, and CR LF follows it because it ends in 'z'.
TEST(DeleteOnReboot, LargeScheduleIsKeptWholeNulsAndAll) {
    struct Case {
        std::size_t size;
        bool keptWhole;
    };
    for (const Case c : {Case{32767, false}, Case{32768, true}, Case{40000, true}}) {
        FakeRebootWorld w;
        std::string old = "[Rename]\r\n";
        old += '\0';
        // Pads with 'z' after the NUL, so the file has exactly the size of the case and its NUL
        // sits right behind the header line.
        old.resize(c.size, 'z');
        w.fake.Put(kSchedule, old);
        w.eraser.DestroyOnReboot(kTarget);
        const std::string kept = c.keptWhole ? old + "\r\n" : "[Rename]\r\n";
        EXPECT_EQ(w.fake.Text(kSchedule), kept + kTargetEntry) << c.size;
    }
}

TEST(DeleteOnReboot, SuccessiveCallsAppendInOrder) {
    FakeRebootWorld w;
    std::string expected = "[Rename]\r\n";
    for (const std::string name : {"a.txt", "b.txt", "c.txt"}) {
        // Each file has to exist, or its entry would be empty. The header is expected once, from
        // the call that creates the schedule.
        w.fake.Put("/machine/drive_c/" + name, "x");
        w.eraser.DestroyOnReboot("/machine/drive_c/" + name);
        expected += "NUL=C:\\" + name + "\r\n";
    }
    EXPECT_EQ(w.fake.Text(kSchedule), expected);
}

TEST(DeleteOnReboot, FailedWriteLeavesTheOldScheduleAndSaysNothing) {
    FakeRebootWorld w;
    w.fake.Put(kSchedule, "[Rename]\r\nNUL=C:\\OLD\r\n");
    // Set after the old schedule is planted, so only the eraser's own write fails. The old text
    // must then survive whole, with no part of the new entry in it.
    w.fake.failWrites = true;
    EXPECT_NE(w.eraser.DestroyOnReboot(kTarget).number, 0) << "the caller is told";
    EXPECT_EQ(w.fake.Text(kSchedule), "[Rename]\r\nNUL=C:\\OLD\r\n");
    EXPECT_TRUE(w.logFiles.Files().empty()) << "nothing logged";

    // With no schedule to begin with, a failed write must not leave a new or empty file behind.
    FakeRebootWorld fresh;
    fresh.fake.failWrites = true;
    EXPECT_NE(fresh.eraser.DestroyOnReboot(kTarget).number, 0);
    EXPECT_FALSE(fresh.fake.Has(kSchedule));
}

// WinDir holds a Windows path, found on the machine's drives; one that is not there schedules
// nothing, and the log names it.
TEST(DeleteOnReboot, WindowsFolderFromTheEnvironment) {
    struct Case {
        const char* name;
        // nullopt means the variable is not set at all, which is a different case from an empty
        // value. Neither schedules or logs anything; only a value that is present but unusable is
        // logged.
        std::optional<std::string> winDir;
        std::string schedule; // empty: nothing is written
        bool logged = false;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, ""},
        {"empty", std::string(), ""},
        {"as Windows writes it", "C:\\WINNT", "/machine/drive_c/WINNT/WinInit.ini"},
        {"trailing separator", "C:\\WINNT\\", "/machine/drive_c/WINNT/WinInit.ini"},
        {"an older machine folder's host path", "/machine/drive_c/WINNT",
         "/machine/drive_c/WINNT/WinInit.ini"},
        {"another drive", "D:\\WINDOWS", "", true},
        {"a host folder outside", "/etc", "", true},
        {"a relative path", "WINDOWS", "", true},
    };
    for (const Case& c : cases) {
        FakeRebootWorld w;
        // RebootWorld has already set WinDir, so the absent case must erase it and not merely
        // leave it alone.
        if (c.winDir)
            w.machine.environment["WinDir"] = *c.winDir;
        else
            w.machine.environment.erase("WinDir");
        // All files are compared before and after, so a schedule written to some other folder
        // would show up too.
        const auto before = w.fake.Files();
        const FileError result = w.eraser.DestroyOnReboot(kTarget);
        auto expected = before;
        if (!c.schedule.empty())
            expected[c.schedule] = "[Rename]\r\n" + kTargetEntry;
        EXPECT_EQ(w.fake.Files(), expected) << c.name;
        // Success is reported exactly when a schedule is written; the cases that write nothing
        // must return an error number, even those that log nothing.
        EXPECT_EQ(result.number == 0, !c.schedule.empty()) << c.name;
        const auto bodies = w.LogBodies();
        if (c.logged) {
            // ASSERT and not EXPECT, because the next check reads bodies[0].
            ASSERT_EQ(bodies.size(), 1u) << c.name;
            EXPECT_NE(bodies[0].find("\"" + *c.winDir + "\" of the variable WinDir is refused"),
                      std::string::npos)
                << bodies[0];
        } else {
            EXPECT_TRUE(bodies.empty()) << c.name;
        }
    }
}

// A file Windows cannot name gets no entry: a "NUL=" line naming something else, or a host
// path, would have Windows delete another file or nothing at all.
TEST(DeleteOnReboot, AFileWithoutAWindowsPathIsNotScheduled) {
    const struct {
        const char* name;
        std::string target;
        const char* why;
    } cases[] = {
        {"outside the drive", "/elsewhere/secret.doc", "lies off the machine's drives"},
        {"a backslash in a name", "/machine/drive_c/Temp/a\\b.doc", "with a backslash"},
        {"a quote in a name", "/machine/drive_c/Temp/a\"b.doc", "Windows cannot have"},
        {"a device name", "/machine/drive_c/Temp/nul.txt", "Windows cannot have"},
        {"a trailing dot", "/machine/drive_c/Temp/doc.", "Windows cannot have"},
    };
    for (const auto& c : cases) {
        FakeRebootWorld w;
        w.fake.Put(kSchedule, "[Rename]\r\nNUL=C:\\OLD\r\n");
        // The target really exists, so the refusal comes from its name or place and not from the
        // rule for missing files.
        w.fake.Put(c.target, "secret");
        EXPECT_NE(w.eraser.DestroyOnReboot(c.target).number, 0) << c.name;
        EXPECT_EQ(w.fake.Text(kSchedule), "[Rename]\r\nNUL=C:\\OLD\r\n") << c.name;
        const auto bodies = w.LogBodies();
        ASSERT_EQ(bodies.size(), 1u) << c.name;
        EXPECT_NE(bodies[0].find("\"" + c.target +
                                 "\" of a file to delete at restart has no "
                                 "Windows form"),
                  std::string::npos)
            << bodies[0];
        // The record gives the reason as well as the path, which tells a file off the drives from
        // a name Windows does not allow.
        EXPECT_NE(bodies[0].find(c.why), std::string::npos) << bodies[0];
    }
}

// On the real file service a schedule stored as "wininit.ini" is the one that gets the entry, and
// the machine's own door finds both paths.
TEST(DeleteOnReboot, ScheduleInAnotherLetterCaseOnDisk) {
    TempDir root;
    const std::filesystem::path windows = root.path() / "drive_c" / "windows";
    // The folder is lower case too, while WinDir says C:\WINDOWS, so both the folder and the file
    // must be found without regard to case.
    std::filesystem::create_directories(windows);
    // The old text has no final CR LF, so the result also shows that the line is closed before the
    // new entry is added.
    WriteFile(windows / "wininit.ini", "[Rename]\r\nNUL=C:\\OLD");
    WriteFile(root.path() / "drive_c" / "doomed.tmp", "x");

    FakeLocale locale;
    LinuxFileSystem files(locale);
    RebootWorld w(files);
    const std::string drive = root / "drive_c";
    // Held by a shared_ptr that the function below captures: the path table lives as long as the
    // function does, and the function stays copyable, as std::function requires.
    auto paths = std::make_shared<WindowsPaths>(WindowsPaths::ForDriveC(drive, locale));
    w.machine.driveC = drive;
    w.machine.fromWindowsPath = [paths](const std::string& path) { return paths->ToHost(path); };
    w.machine.environment["WinDir"] = "C:\\WINDOWS";
    EXPECT_EQ(w.eraser.DestroyOnReboot(root / "drive_c/doomed.tmp").number, 0);

    EXPECT_EQ(ReadFile(windows / "wininit.ini"),
              "[Rename]\r\nNUL=C:\\OLD\r\nNUL=C:\\doomed.tmp\r\n");
    // A host disk that tells letter cases apart would hold a second WinInit.ini beside the old
    // one, so the folder is listed and not just the expected file read.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(windows))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"wininit.ini"}) << "no second schedule, no leftovers";
}

} // namespace
} // namespace nimbrel::test
