#pragma once

// Runs the ticked plugins once per cleaning run: the registry keys whose subkeys go, the keys whose
// values (and then the keys themselves) go, single values with their numbered siblings, and file
// patterns, each plugin ending with one row.

#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "core/Reg32.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SetErasers.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMessageBox.h"
#include "platform/IProfile.h"
#include "platform/IRegistry.h"
#include "plugins/PluginList.h"

#include <string>

namespace nimbrel {

class PluginRunner {
public:
    struct Services {
        const PluginList& list;
        IRegistry& registry;
        Reg32& reg;
        IFileSystem& files;
        IProfile& profile;
        IMessageBox& messages;
        SetErasers& setErasers;
        const EnvironmentValues& environment; // %APPDATA%, %USERNAME%, %WIN%
        std::string homeFolder;               // %HOME%: the host user's home folder
        std::string driveC;                   // where a "C:\" path of a plugin lies
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };

    explicit PluginRunner(Services services) : m_s(std::move(services)) {}

    void RunPlugins();

    // The hive named before the first backslash (blanks around it dropped, the seven names in
    // exact upper case); 0 for any other text. An entry without a backslash is logged.
    HKEY StripHkey(const std::string& entry);
    // Removes every value of the key, then the key with its subtree (only the values when the
    // subkey is empty). False after an unexpected failure, which is logged.
    bool DelRegValueList(HKEY hive, const std::string& subkey);
    // A file entry with its markers replaced, as the diagnostic log shows it.
    std::string ExpandMarkers(const std::string& entry) const;

private:
    // One plugin's entries; false when its registry changes could not be saved (they are undone).
    bool RunPlugin(const std::string& path);
    Services m_s;
};

} // namespace nimbrel
