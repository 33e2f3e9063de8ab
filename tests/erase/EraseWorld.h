/*
 * Supplies a ready-wired world to eraser tests, written once as a template over the class that
 * stores the files. RealFiles and MemoryFiles offer the same calls for planting, finding and
 * reading by relative path, so a test body can run over either. World inherits one of them, builds
 * the services on top of its files member, and then fills in the machine's folders. Tests act
 * through eraser or set and look at the results through Tasks, Log and the store.
 */
#pragma once

// The erasers wired as the program wires them, over real files in a scratch folder (EraseWorld:
// the Linux file service) or over the in-memory file system with its fault injectors
// (FakeEraseWorld). Clock, locale and machine answers are fakes; the machine's drive C: is
// Path("drive_c") in both.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "erase/SetErasers.h"
#include "erase/Wildcard.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeMachine.h"
#include "keeplists/ListModel.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/WindowsPaths.h"
#include "platform/WinTypes.h"
#include "TestHome.h"

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace nimbrel::test {

// names has to stay declared before files, which is built from it.
struct RealFiles {
    TempDir dir;
    FakeLocale names;
    LinuxFileSystem files{names};

    std::string Root() const { return dir.str(); }
    void Plant(const std::string& relative, const std::string& bytes) {
        WriteFile(dir.path() / relative, bytes);
    }
    void PlantFolder(const std::string& relative) {
        std::filesystem::create_directories(dir.path() / relative);
    }
    // symlink_status does not follow links, so a link whose target is gone still exists here. A
    // lookup that fails for any reason other than "not found" also counts as existing.
    bool Exists(const std::string& relative) const {
        std::error_code ec;
        return std::filesystem::symlink_status(dir.path() / relative, ec).type() !=
               std::filesystem::file_type::not_found;
    }
    std::string Read(const std::string& relative) const { return ReadFile(dir.path() / relative); }
};

struct MemoryFiles {
    FakeFileSystem files;

    std::string Root() const { return "/m"; }
    void Plant(const std::string& relative, const std::string& bytes) {
        files.Put(Root() + "/" + relative, bytes);
    }
    void PlantFolder(const std::string& relative) { files.AddFolder(Root() + "/" + relative); }
    bool Exists(const std::string& relative) const { return files.Exists(Root() + "/" + relative); }
    std::string Read(const std::string& relative) const {
        return files.Text(Root() + "/" + relative);
    }
};

// The store is a base class, so it is complete before any member below is built. Its names depend
// on the template parameter and are found only through this->.
template <class Files> struct World : Files {
    World() {
        machine.driveC = Path("drive_c");
        machine.windowsFolder = Path("drive_c/WINDOWS");
        machine.programFolder = Path("drive_c/Program Files/Nimbrel");
        machine.specialFolders[CSIDL_PROFILE] = Path("drive_c/Documents and Settings/alice");
        // The temp folder is the only path set here that ends in a slash.
        machine.tempFolder = Path("drive_c/Temp") + "/";
        this->PlantFolder("drive_c/Temp");
        // Over real files, the machine's paths are found on its drive as the program finds them.
        if constexpr (std::is_same_v<Files, RealFiles>) {
            auto paths =
                std::make_shared<WindowsPaths>(WindowsPaths::ForDriveC(Path("drive_c"), locale));
            // The captured shared_ptr keeps the path table alive after this constructor returns.
            machine.fromWindowsPath = [paths](const std::string& path) {
                return paths->ToHost(path);
            };
        }
    }

    // Later members take references to earlier ones, so the order of declaration is the order of
    // wiring: clock, locale and log come before eraser, and set comes last.
    FakeClock clock;
    FakeLocale locale;
    FakeMachine machine;
    RunState run;
    TaskLog taskLog;
    CleaningOptions options;
    // The log file lies under Root() in the same store as the planted files, which is how Log()
    // reads it back.
    DiagnosticLog log{this->files, clock, locale, Path("error.log"), nullptr};
    SecureEraser eraser{this->files, run, taskLog, log, clock, locale};
    ListModel lstFiles{locale, false};
    ListModel lstDirs{locale, false};
    // The services are matched by position, so their order must follow that of
    // SetErasers::Services.
    SetErasers set{SetErasers::Services{this->files, machine, eraser, options, run, taskLog, log,
                                        clock, locale, lstFiles, lstDirs}};

    // Uses only the base class, so it can already be called while the members are being
    // initialised, as log does.
    std::string Path(const std::string& relative) const { return this->Root() + "/" + relative; }
    std::vector<std::string> Tasks() const {
        std::vector<std::string> tasks;
        for (const auto& row : taskLog.Rows())
            tasks.push_back(row.task);
        return tasks;
    }
    std::string Log() const { return this->Read("error.log"); }
    // Made from the same clock and locale that the erasers were given, so a test can build the
    // expected stamp itself.
    std::string Stamp() const { return StatusStamp(clock, locale); }
};

using EraseWorld = World<RealFiles>;
using FakeEraseWorld = World<MemoryFiles>;

} // namespace nimbrel::test
