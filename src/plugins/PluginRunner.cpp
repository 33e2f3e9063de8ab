#include "plugins/PluginRunner.h"

#include "core/CleaningOptions.h"
#include "platform/RegistryChanges.h"
#include "platform/RegKeyGuard.h"
#include "platform/WinTypes.h"
#include "plugins/clsIni.h"

#include <cctype>
#include <utility>

namespace nimbrel {
namespace {

std::string Upper(std::string text) {
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// Every occurrence of marker (written in upper case) in text, which is upper case where it
// matters, replaced by value.
std::string ReplaceMarker(std::string text, const std::string& marker, const std::string& value) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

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

std::string PluginRunner::ExpandMarkers(const std::string& entry) const {
    std::string path = ReplaceMarker(Upper(entry), "%APPDATA%", m_s.environment.AppDataFolder);
    path = ReplaceMarker(Upper(path), "%USERNAME%", m_s.environment.CurrentUser);
    path = ReplaceMarker(Upper(path), "%WIN%", m_s.environment.WindowsFolder);
    // The desktop's own traces: found the same way, without upper-casing the Windows folder's
    // text again, so every older plugin reads as it always did.
    return ReplaceMarker(path, "%HOME%", m_s.homeFolder);
}

bool PluginRunner::RunPlugin(const std::string& path) {
    clsIni ini(m_s.profile, m_s.files, m_s.messages);
    ini.IniPath = path;
    // Reads each kind's entries until the first gap (or Stop), one key at a time.
    auto each = [&](const char* kind, const auto& action) {
        for (int n = 1;; ++n) {
            const std::string value = ini.GetIniSetting("Info", kind + std::to_string(n));
            if (value.empty() || m_s.run.abort)
                return;
            action(value);
        }
    };
    // The plugin's registry changes go together, in one save of each hive they touch.
    RegistryChanges changes(m_s.registry);
    each("DelRegKeyList", [&](const std::string& entry) {
        const HKEY hive = StripHkey(entry);
        m_s.run.registryKeysRemoved += 1;
        m_s.reg.DelRegKeyList(hive, SubkeyOf(entry));
    });
    each("DelRegValueList", [&](const std::string& entry) {
        const HKEY hive = StripHkey(entry);
        m_s.run.registryKeysRemoved += 1;
        DelRegValueList(hive, SubkeyOf(entry));
    });
    each("DelRegValue", [&](const std::string& entry) {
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
                      "The registry changes of the plugin " + path + " could not be saved", 0);
    }
    each("DelFile", [&](const std::string& entry) {
        std::string pattern = ExpandMarkers(entry);
        // Drive C: is the machine's drive.
        if (pattern.size() >= 3 && pattern[0] == 'C' && pattern[1] == ':' &&
            (pattern[2] == '\\' || pattern[2] == '/'))
            pattern = m_s.driveC + "/" + pattern.substr(3);
        // A plugin names files by full paths: one that is not would act on whatever folder the
        // program happens to run in.
        if (pattern.empty() || pattern.front() != '/') {
            m_s.log.SetProcedure("RunPlugins");
            m_s.log.Write(errnum::PathNotFound, "Not a full path in " + path + ": " + pattern, 0);
            return;
        }
        m_s.setErasers.DeleteFiles(pattern, true);
    });
    return stored;
}

void PluginRunner::RunPlugins() {
    if (m_s.run.abort)
        return;
    const std::vector<PluginItem> items = m_s.list.Items();
    for (const PluginItem& item : items) {
        if (item.ticked) {
            const std::string name = Trim(item.text);
            const bool stored = RunPlugin(m_s.list.PluginPath(item.text));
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
