#pragma once

// Runs the ticked plugins once per cleaning run: the registry keys whose subkeys go, the keys whose
// values (and then the keys themselves) go, single values with their numbered siblings, and file
// patterns, each plugin ending with one row.
//
// A plugin is outside input (the machine's plugin folder is written by whatever runs on the
// machine), so its file entries reach only where they may: the folder part of an entry, its
// markers replaced, is found through the machine's one door onto its drives; %HOME% reaches below
// the host's home folder, never through ".." or a link, and only for the plugins of the user's
// own plugin folder; a marker's value is used only as what it stands for. A folder is opened one
// name at a time from the drive's root or the home folder, never through a link, so nothing swapped
// in after the door looked can lead elsewhere. An entry refused erases nothing and is named, with
// its plugin file, in one line of the diagnostic log.

#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SetErasers.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMachine.h"
#include "platform/IMessageBox.h"
#include "platform/IProfile.h"
#include "platform/IRegistry.h"
#include "plugins/PluginList.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class PluginRunner {
public:
    struct Services {
        const PluginList& list;
        IRegistry& registry;
        RegistryLayer& reg;
        IFileSystem& files;
        IProfile& profile;
        IMessageBox& messages;
        SetErasers& setErasers;
        const IMachine& machine;              // its door: where a plugin's paths lie
        const EnvironmentValues& environment; // %APPDATA%, %USERNAME%, %WIN%
        std::string homeFolder;               // %HOME%: the host user's home folder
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

    // A file entry with its markers replaced, upper case but for the Windows folder's text.
    struct FileEntry {
        std::string path;    // %APPDATA% and %WIN% as the machine's Windows paths
        bool home = false;   // begins with %HOME%, which path leaves out
        std::string refusal; // why the entry cannot be used; empty when it can
    };
    FileEntry ExpandMarkers(const std::string& entry) const;

private:
    // A folder a file entry names, opened.
    struct Opened {
        std::unique_ptr<IFolder> folder;
        std::string path;    // as found, for the rows
        std::string refusal; // a link on the way
        FileError failure;   // not there, or not to be opened
    };
    // One plugin's entries; false when its registry changes could not be saved (they are undone).
    bool RunPlugin(const PluginItem& plugin);
    void DelFile(const PluginItem& plugin, const std::string& key, const std::string& entry);
    // The folder names below root, each as written or else the one entry that matches it
    // without regard to case (the first in byte order), opened one inside the other.
    Opened OpenBelow(const std::string& root, const std::vector<std::string>& names);
    // Where a folder the door found lies: its drive's root and the names below it.
    bool OnItsDrive(const std::string& hostPath, std::string& root,
                    std::vector<std::string>& names) const;
    void Refuse(const PluginItem& plugin, const std::string& key, const std::string& entry,
                const std::string& why);

    Services m_s;
};

} // namespace nimbrel
