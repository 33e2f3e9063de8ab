#include "erase/clsDeleteOnReboot.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeMachine.h"
#include "fakes/FakeServices.h"
#include "platform/linux/LinuxFileSystem.h"
#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

const std::string kWinDir = "/machine/drive_c/WINDOWS";
const std::string kSchedule = kWinDir + "/WinInit.ini";
const std::string kTarget = "/machine/drive_c/Temp/secret.doc";

struct RebootWorld {
    explicit RebootWorld(IFileSystem& fileService) : files(fileService) {
        machine.environment["WinDir"] = kWinDir;
    }

    IFileSystem& files;
    FakeMachine machine;
    FakeFileSystem logFiles;
    FakeClock clock;
    FakeLocale locale;
    FakeProfile profile;
    DiagnosticLog log{logFiles, clock, locale, "/log/error.log", nullptr};
    Probes probes{machine, files, profile, log};
    clsDeleteOnReboot eraser{machine, files, probes};
};

struct FakeRebootWorld : RebootWorld {
    FakeRebootWorld() : RebootWorld(fake) { fake.Put(kTarget, "secret"); }
    FakeFileSystem fake;
};

TEST(DeleteOnReboot, NewScheduleStartsTheRenameSection) {
    FakeRebootWorld w;
    w.eraser.DestroyOnReboot(kTarget);
    EXPECT_EQ(w.fake.Text(kSchedule), "[Rename]\r\nNUL=" + kTarget + "\r\n");

    FakeRebootWorld folder;
    folder.fake.AddFolder("/machine/drive_c/Temp/old");
    folder.eraser.DestroyOnReboot("/machine/drive_c/Temp/old");
    EXPECT_EQ(folder.fake.Text(kSchedule), "[Rename]\r\nNUL=/machine/drive_c/Temp/old\r\n")
        << "a folder has a short form too";
}

TEST(DeleteOnReboot, MissingTargetGetsAnEmptyEntry) {
    FakeRebootWorld w;
    w.eraser.DestroyOnReboot("/machine/drive_c/Temp/gone.txt");
    EXPECT_EQ(w.fake.Text(kSchedule), "[Rename]\r\nNUL=\r\n");
}

TEST(DeleteOnReboot, EntriesAreAddedToAnExistingSchedule) {
    struct Case {
        const char* name;
        std::string old;
        std::string expected; // before the new entry
    };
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
        EXPECT_EQ(w.fake.Text(kSchedule), c.expected + "NUL=" + kTarget + "\r\n") << c.name;
    }
}

TEST(DeleteOnReboot, LargeScheduleIsKeptWholeNulsAndAll) {
    struct Case {
        std::size_t size;
        bool keptWhole;
    };
    for (const Case c : {Case{32767, false}, Case{32768, true}, Case{40000, true}}) {
        FakeRebootWorld w;
        std::string old = "[Rename]\r\n";
        old += '\0';
        old.resize(c.size, 'z');
        w.fake.Put(kSchedule, old);
        w.eraser.DestroyOnReboot(kTarget);
        const std::string kept = c.keptWhole ? old + "\r\n" : "[Rename]\r\n";
        EXPECT_EQ(w.fake.Text(kSchedule), kept + "NUL=" + kTarget + "\r\n") << c.size;
    }
}

TEST(DeleteOnReboot, SuccessiveCallsAppendInOrder) {
    FakeRebootWorld w;
    const std::vector<std::string> targets = {"/machine/drive_c/a.txt", "/machine/drive_c/b.txt",
                                              "/machine/drive_c/c.txt"};
    std::string expected = "[Rename]\r\n";
    for (const std::string& target : targets) {
        w.fake.Put(target, "x");
        w.eraser.DestroyOnReboot(target);
        expected += "NUL=" + target + "\r\n";
    }
    EXPECT_EQ(w.fake.Text(kSchedule), expected);
}

TEST(DeleteOnReboot, FailedWriteLeavesTheOldScheduleAndSaysNothing) {
    FakeRebootWorld w;
    w.fake.Put(kSchedule, "[Rename]\r\nNUL=C:\\OLD\r\n");
    w.fake.failWrites = true;
    w.eraser.DestroyOnReboot(kTarget);
    EXPECT_EQ(w.fake.Text(kSchedule), "[Rename]\r\nNUL=C:\\OLD\r\n");
    EXPECT_TRUE(w.logFiles.Files().empty()) << "nothing logged";

    FakeRebootWorld fresh;
    fresh.fake.failWrites = true;
    fresh.eraser.DestroyOnReboot(kTarget);
    EXPECT_FALSE(fresh.fake.Has(kSchedule));
}

TEST(DeleteOnReboot, WindowsFolderFromTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> winDir;
        std::string schedule; // empty: nothing is written
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, ""},
        {"empty", std::string(), ""},
        {"trailing separator", "/machine/drive_c/WINNT/", "/machine/drive_c/WINNT/WinInit.ini"},
        {"other folder", "/machine/drive_c/WINNT", "/machine/drive_c/WINNT/WinInit.ini"},
    };
    for (const Case& c : cases) {
        FakeRebootWorld w;
        if (c.winDir)
            w.machine.environment["WinDir"] = *c.winDir;
        else
            w.machine.environment.erase("WinDir");
        const auto before = w.fake.Files();
        w.eraser.DestroyOnReboot(kTarget);
        auto expected = before;
        if (!c.schedule.empty())
            expected[c.schedule] = "[Rename]\r\nNUL=" + kTarget + "\r\n";
        EXPECT_EQ(w.fake.Files(), expected) << c.name;
    }
}

// On the real file service a schedule stored as "wininit.ini" is the one that gets the entry.
TEST(DeleteOnReboot, ScheduleInAnotherLetterCaseOnDisk) {
    TempDir root;
    const std::filesystem::path windows = root.path() / "drive_c" / "windows";
    std::filesystem::create_directories(windows);
    WriteFile(windows / "wininit.ini", "[Rename]\r\nNUL=C:\\OLD");
    WriteFile(root.path() / "drive_c" / "doomed.tmp", "x");

    FakeLocale locale;
    LinuxFileSystem files(locale);
    RebootWorld w(files);
    w.machine.environment["WinDir"] = root / "drive_c/WINDOWS";
    const std::string target = root / "drive_c/doomed.tmp";
    w.eraser.DestroyOnReboot(target);

    EXPECT_EQ(ReadFile(windows / "wininit.ini"),
              "[Rename]\r\nNUL=C:\\OLD\r\nNUL=" + target + "\r\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(windows))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"wininit.ini"}) << "no second schedule, no leftovers";
}

} // namespace
} // namespace nimbrel::test
