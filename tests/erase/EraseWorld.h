#pragma once

// Real files in a scratch folder, the Linux file service over them, and the erasers wired as the
// program wires them; clock, locale and machine answers are fakes.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "erase/SetErasers.h"
#include "erase/Wildcard.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeMachine.h"
#include "keeplists/ListModel.h"
#include "platform/linux/LinuxFileSystem.h"
#include "TestHome.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace nimbrel::test {

// Fails the deletion of chosen paths, as a file held open elsewhere would on Windows.
class StubbornFileSystem : public LinuxFileSystem {
public:
    using LinuxFileSystem::LinuxFileSystem;
    FileError Remove(const std::string& path) override {
        if (stubborn.count(path) != 0)
            return FileError{70, "Permission denied"};
        return LinuxFileSystem::Remove(path);
    }
    std::set<std::string> stubborn;
};

struct EraseWorld {
    EraseWorld() {
        machine.driveC = (dir.path() / "drive_c").string();
        machine.tempFolder = machine.driveC + "/Temp/";
        std::filesystem::create_directories(machine.tempFolder);
    }

    TempDir dir;
    StubbornFileSystem files{dir.str()};
    FakeClock clock;
    FakeLocale locale;
    FakeMachine machine;
    RunState run;
    TaskLog taskLog;
    CleaningOptions options;
    DiagnosticLog log{files, clock, locale, dir / "error.log", nullptr};
    SecureEraser eraser{files, run, taskLog, log, clock, locale};
    ListModel lstFiles{locale, false};
    ListModel lstDirs{locale, false};
    SetErasers set{SetErasers::Services{files, machine, eraser, options, run, taskLog, log, clock,
                                        locale, lstFiles, lstDirs}};

    std::string Path(const std::string& relative) const { return dir / relative; }
    void Plant(const std::string& relative, const std::string& bytes) {
        WriteFile(dir.path() / relative, bytes);
    }
    bool Exists(const std::string& relative) const {
        std::error_code ec;
        return std::filesystem::symlink_status(dir.path() / relative, ec).type() !=
               std::filesystem::file_type::not_found;
    }
    std::vector<std::string> Tasks() const {
        std::vector<std::string> tasks;
        for (const auto& row : taskLog.Rows())
            tasks.push_back(row.task);
        return tasks;
    }
    std::string Stamp() const { return StatusStamp(clock, locale); }
};

} // namespace nimbrel::test
