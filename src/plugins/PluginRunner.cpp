#include "plugins/PluginRunner.h"

#include "core/CleaningOptions.h"
#include "platform/WinTypes.h"
#include "plugins/IniFile.h"
#include "registry/RegistryChanges.h"
#include "registry/RegKeyGuard.h"
#include "text/Text.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace nimbrel {
namespace {

// Every occurrence of marker (written in upper case) in text, which is upper case where it
// matters, replaced by value.
std::string ReplaceMarker(std::string text, const std::string& marker, const std::string& value) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The names of a path, split at either separator (a Windows path) or at the host's only; empty
// names and "." left out, ".." kept for the caller to judge.
std::vector<std::string> Names(const std::string& text, bool windows) {
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !(windows ? IsSeparator(text[i]) : text[i] == '/')) {
            name += text[i];
            continue;
        }
        if (!name.empty() && name != ".")
            names.push_back(name);
        name.clear();
    }
    return names;
}

// What %USERNAME% may stand for: one name, never a path or a drive.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

constexpr const char* kHome = "%HOME%";

// The subkey of an entry: what follows its first backslash; the whole entry without one.
std::string SubkeyOf(const std::string& entry) {
    const auto slash = entry.find('\\');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

} // namespace

HKEY PluginRunner::StripHkey(const std::string& entry) {
    const auto slash = entry.find('\\');
    if (slash == std::string::npos) {
        m_s.log.SetProcedure("StripHkey");
        m_s.log.Write(errnum::InvalidProcedureCall, "Invalid procedure call or argument", 0);
        return 0;
    }
    const std::string hive = Trim(entry.substr(0, slash));
    const std::pair<const char*, HKEY> hives[] = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", HKEY_USERS},
        {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {"HKEY_DYN_DATA", HKEY_DYN_DATA},
    };
    for (const auto& [name, handle] : hives) {
        if (hive == name)
            return handle;
    }
    return 0;
}

bool PluginRunner::DelRegValueList(HKEY hive, const std::string& subkey) {
    m_s.log.SetProcedure("DelRegValueList");
    try {
        {
            RegKeyGuard key(m_s.registry);
            long status = m_s.registry.OpenKey(hive, subkey, KEY_FULL_ACCESS, key.Out());
            // Always index 0: each deletion removes the value just found. A value that cannot be
            // deleted ends the loop; the key goes all the same below.
            while (status == ERROR_SUCCESS && !m_s.run.abort) {
                std::string name;
                if (m_s.registry.EnumValue(key.Get(), 0, name, 2000) != ERROR_SUCCESS)
                    break;
                status = m_s.registry.DeleteValue(key.Get(), name);
            }
        }
        // A hive's root is never deleted: an entry naming only the hive empties its values.
        if (!subkey.empty())
            m_s.registry.DeleteTree(hive, subkey);
        return true;
    } catch (const std::exception& error) {
        m_s.log.SetProcedure("DelRegValueList");
        m_s.log.Failure(error);
    }
    return false;
}

PluginRunner::FileEntry PluginRunner::ExpandMarkers(const std::string& entry) const {
    FileEntry out;
    std::string text = CtypeUpper(entry);
    // The host's home is a root of its own, never a text inside another path.
    if (text.rfind(kHome, 0) == 0) {
        out.home = true;
        text.erase(0, std::string(kHome).size());
        if (!text.empty() && !IsSeparator(text.front()))
            out.refusal = "%HOME% is not followed by a backslash";
    }
    if (out.refusal.empty() && text.find(kHome) != std::string::npos)
        out.refusal = "%HOME% may only begin a path";
    // The folders as the machine's programs know them, so the whole path is a Windows path
    // that the machine's door can find, whatever letter case the upper-casing left.
    const auto windowsPath = [this](const std::string& hostFolder) -> std::optional<std::string> {
        if (hostFolder.empty())
            return std::nullopt;
        return m_s.machine.ToWindowsPath(hostFolder);
    };
    const auto replace = [&](const char* marker, const std::optional<std::string>& value,
                             const std::string& refusal) {
        text = CtypeUpper(text);
        if (text.find(marker) == std::string::npos)
            return;
        if (!value) {
            if (out.refusal.empty())
                out.refusal = refusal;
            return;
        }
        text = ReplaceMarker(text, marker, *value);
    };
    const std::string& user = m_s.environment.CurrentUser;
    replace("%APPDATA%", windowsPath(m_s.environment.AppDataFolder),
            "%APPDATA% stands for no folder on the machine's drives");
    replace("%USERNAME%", PlainName(user) ? std::optional<std::string>(user) : std::nullopt,
            "the user name \"" + user + "\" for %USERNAME% is not one plain name");
    replace("%WIN%", windowsPath(m_s.environment.WindowsFolder),
            "%WIN% stands for no folder on the machine's drives");
    out.path = std::move(text);
    return out;
}

void PluginRunner::Refuse(const PluginItem& plugin, const std::string& key,
                          const std::string& entry, const std::string& why) {
    m_s.log.SetProcedure("RunPlugins");
    m_s.log.Write(errnum::PathNotFound,
                  "The entry " + key + "=" + entry + " of the plugin " + plugin.path +
                      " is refused: " + why + "; nothing is erased for it",
                  0);
}

bool PluginRunner::OnItsDrive(const std::string& hostPath, std::string& root,
                              std::vector<std::string>& names) const {
    const auto windows = m_s.machine.ToWindowsPath(hostPath);
    if (!windows || windows->size() < 2 || (*windows)[1] != ':')
        return false;
    const HostPath drive = m_s.machine.FromWindowsPath(windows->substr(0, 2) + "\\");
    if (!drive)
        return false;
    root = drive.path;
    names.clear();
    if (hostPath == root)
        return true;
    const std::string head = root == "/" ? root : root + "/";
    if (hostPath.compare(0, head.size(), head) != 0)
        return false;
    names = Names(hostPath.substr(head.size()), false);
    return true;
}

PluginRunner::Opened PluginRunner::OpenBelow(const std::string& root,
                                             const std::vector<std::string>& names) {
    Opened out;
    std::unique_ptr<IFolder> folder;
    if (const FileError failure = m_s.files.OpenFolder(root, folder)) {
        out.failure = FileError{failure.number, failure.description + ": " + root};
        return out;
    }
    std::string path = root;
    for (const std::string& wanted : names) {
        std::string name = wanted;
        FileInfo info = folder->Inspect(name);
        if (info.kind == EntryKind::Missing) {
            // As Windows finds it: the one entry of that name in another letter case.
            std::vector<FolderEntry> entries;
            folder->List(entries);
            name.clear();
            for (const FolderEntry& entry : entries) {
                if (m_s.locale.EqualsNoCase(entry.name, wanted) &&
                    (name.empty() || entry.name < name)) {
                    name = entry.name;
                    info = entry.info;
                }
            }
            if (name.empty()) {
                out.failure =
                    FileError{errnum::PathNotFound, "Path not found: " + JoinName(path, wanted)};
                return out;
            }
        }
        const std::string next = JoinName(path, name);
        if (info.kind == EntryKind::Link) {
            out.refusal = "it passes through the link " + next;
            return out;
        }
        std::unique_ptr<IFolder> inner;
        if (const FileError failure = folder->OpenFolder(name, inner)) {
            out.failure = FileError{failure.number, failure.description + ": " + next};
            return out;
        }
        folder = std::move(inner);
        path = next;
    }
    out.folder = std::move(folder);
    out.path = std::move(path);
    return out;
}

void PluginRunner::DelFile(const PluginItem& plugin, const std::string& key,
                           const std::string& entry) {
    const FileEntry expanded = ExpandMarkers(entry);
    if (expanded.home && !plugin.usersOwn)
        return Refuse(plugin, key, entry,
                      "%HOME% is only for the plugins of the user's own plugin folder");
    if (!expanded.refusal.empty())
        return Refuse(plugin, key, entry, expanded.refusal);
    // The folder part is a path; the last name is the pattern of the files in it.
    const std::string& path = expanded.path;
    const auto last = path.find_last_of("\\/");
    if (last == std::string::npos)
        return Refuse(plugin, key, entry, "it is not a full path");
    const std::string folderText = path.substr(0, last + 1);
    const std::string pattern = path.substr(last + 1);
    if (pattern.empty() || pattern == "." || pattern == "..")
        return Refuse(plugin, key, entry, "it names no file after its last backslash");

    std::string root;
    std::vector<std::string> names;
    std::string shown;
    if (expanded.home) {
        const std::string& home = m_s.homeFolder;
        if (home.empty() || home.front() != '/')
            return Refuse(plugin, key, entry, "there is no home folder");
        names = Names(folderText, true);
        if (std::find(names.begin(), names.end(), "..") != names.end())
            return Refuse(plugin, key, entry, "\"..\" would climb out of the home folder");
        root = home;
        shown = home + path;
    } else {
        const HostPath found = m_s.machine.FromWindowsPath(folderText);
        if (!found)
            return Refuse(plugin, key, entry, "its folder \"" + folderText + "\" " + found.refusal);
        if (!OnItsDrive(found.path, root, names))
            return Refuse(plugin, key, entry,
                          "its folder \"" + folderText + "\" is on none of the machine's drives");
        shown = path;
    }
    m_s.log.SetProcedure("DeleteFiles");
    m_s.log.Trace("Started DeleteFiles - " + shown);
    Opened opened = OpenBelow(root, names);
    if (!opened.refusal.empty())
        return Refuse(plugin, key, entry, opened.refusal);
    if (opened.failure) {
        m_s.log.SetProcedure("DeleteFiles");
        m_s.log.Write(opened.failure.number, opened.failure.description, 0);
        return;
    }
    m_s.setErasers.EraseMatching(*opened.folder, JoinName(opened.path, ""), pattern);
}

bool PluginRunner::RunPlugin(const PluginItem& plugin) {
    IniFile ini(m_s.profile, m_s.files, m_s.messages);
    ini.IniPath = plugin.path;
    // The file is read once: each kind's entries until the first gap (or Stop) are looked up in
    // what was read, so a plugin of n entries costs n look-ups, not n readings of the file.
    const IniSection info = ini.GetIniSection("Info", m_s.locale);
    auto each = [&](const char* kind, const auto& action) {
        for (int n = 1;; ++n) {
            const std::string key = kind + std::to_string(n);
            const std::string value = info.Get(key);
            if (value.empty() || m_s.run.abort)
                return;
            action(key, value);
        }
    };
    // The plugin's registry changes go together, in one save of each hive they touch.
    RegistryChanges changes(m_s.registry);
    each("DelRegKeyList", [&](const std::string&, const std::string& entry) {
        const HKEY hive = StripHkey(entry);
        m_s.run.registryKeysRemoved += 1;
        m_s.reg.DelRegKeyList(hive, SubkeyOf(entry));
    });
    each("DelRegValueList", [&](const std::string&, const std::string& entry) {
        const HKEY hive = StripHkey(entry);
        m_s.run.registryKeysRemoved += 1;
        DelRegValueList(hive, SubkeyOf(entry));
    });
    each("DelRegValue", [&](const std::string&, const std::string& entry) {
        const HKEY hive = StripHkey(entry);
        const std::string rest = SubkeyOf(entry);
        const auto comma = rest.find(',');
        const std::string subkey = rest.substr(0, comma);
        std::string name = comma == std::string::npos ? "" : rest.substr(comma + 1);
        if (name.empty())
            name = "Default"; // a value of that name, not the key's unnamed value
        m_s.run.registryKeysRemoved += 1;
        m_s.reg.RemoveRegValue(hive, subkey, name);
        for (int j = 1; j <= 49 && !m_s.run.abort; ++j)
            m_s.reg.RemoveRegValue(hive, subkey, name + std::to_string(j));
    });
    const bool stored = changes.End() == ERROR_SUCCESS;
    if (!stored) {
        m_s.log.SetProcedure("RunPlugins");
        m_s.log.Write(errnum::RegistryNotSaved,
                      "The registry changes of the plugin " + plugin.path + " could not be saved",
                      0);
    }
    each("DelFile",
         [&](const std::string& key, const std::string& entry) { DelFile(plugin, key, entry); });
    return stored;
}

void PluginRunner::RunPlugins() {
    if (m_s.run.abort)
        return;
    const std::vector<PluginItem> items = m_s.list.Items();
    for (const PluginItem& item : items) {
        if (item.ticked) {
            const std::string name = Trim(item.text);
            const bool stored = RunPlugin(item);
            if (m_s.run.abort) {
                m_s.taskLog.AddLogRow("Plugin : " + name, "**aborted**");
                return;
            }
            // Its registry entries are still there: the plugin did not complete.
            if (!stored) {
                m_s.taskLog.AddLogRow("Plugin : " + name, "Terminated");
                continue;
            }
            const LocalDateTime now = m_s.clock.Now();
            m_s.taskLog.AddLogRow("Plugin : " + name, "Completed : " + m_s.locale.LongDate(now) +
                                                          " @ " + m_s.locale.LongTime(now));
        }
        if (m_s.run.abort)
            return;
    }
}

} // namespace nimbrel
