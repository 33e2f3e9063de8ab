#pragma once

// The AOL client's built-in browser: its visited-URL files and its cache folders, inside the AOL
// data folder that the client's appdata.ini names below the shared application data folder.

#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SetErasers.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMessageBox.h"

#include <optional>
#include <string>

namespace nimbrel {

class AolCleaners {
public:
    struct Services {
        RegistryLayer& reg;
        Probes& probes;
        IFileSystem& files;
        SetErasers& setErasers;
        IMessageBox& messages;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };

    static constexpr const char* kAolKey = "Software\\America Online\\AOL\\CurrentVersion\\";
    static constexpr const char* kShellFoldersKey =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\";

    explicit AolCleaners(Services services) : m_s(services) {}

    // The AOL data folder, with a trailing separator; empty when it cannot be found.
    std::string loadAOLBrowserFolder();
    bool CleanVisited();
    bool CleanCache();

private:
    // A folder below the data folder, found through the machine's door (a name on the way may be
    // a link off its drive); nothing without a data folder.
    std::optional<std::string> Below(const std::string& data, const char* name);
    // PathFileExists: a file or a folder, found without regard to letter case.
    bool Exists(const std::string& path) const;
    // A cleaner's failure: logged, and the user is told; no row.
    void Failed(const char* name, const std::exception& error, const char* message);

    Services m_s;
};

} // namespace nimbrel
