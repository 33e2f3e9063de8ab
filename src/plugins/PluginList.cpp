#include "plugins/PluginList.h"

#include "core/CleaningOptions.h"
#include "core/RunError.h"
#include "erase/Wildcard.h"
#include "plugins/clsIni.h"

#include <algorithm>
#include <memory>

namespace nimbrel {

std::string PluginList::PluginFolder() const {
    return m_s.programFolder + "/plugins";
}

std::string PluginList::PluginPath(const std::string& text) const {
    return PluginFolder() + "/" + Trim(text) + ".plg";
}

void PluginList::Changed() {
    if (onChanged)
        onChanged();
}

void PluginList::SetTicked(std::size_t row, bool ticked) {
    if (row < m_items.size())
        m_items[row].ticked = ticked;
}

void PluginList::LoadPlugins() {
    m_items.clear();
    std::vector<std::string> names;
    std::unique_ptr<IFolder> folder;
    if (!m_s.files.OpenFolder(PluginFolder(), folder)) {
        std::vector<FolderEntry> entries;
        folder->List(entries);
        for (const FolderEntry& entry : entries) {
            // A link to a plugin file elsewhere is a plugin file all the same; a folder is not.
            if (entry.info.kind != EntryKind::Folder && entry.info.kind != EntryKind::System &&
                WildcardMatch("*.plg", entry.name))
                names.push_back(entry.name);
        }
    }
    std::sort(names.begin(), names.end(), [this](const std::string& a, const std::string& b) {
        return m_s.locale.CompareNoCase(a, b) < 0;
    });
    clsIni ini(m_s.profile, m_s.files, m_s.messages);
    for (const std::string& name : names) {
        ini.IniPath = PluginFolder() + "/" + name;
        const std::string selected = ini.GetIniSetting("Info", "Selected");
        PluginItem item;
        const std::size_t length = Trim(name).size();
        item.text = name.substr(0, length >= 4 ? length - 4 : 0);
        item.ticked = selected != "1";
        item.description = ini.GetIniSetting("Info", "Description");
        m_items.push_back(std::move(item));
    }
    Changed();
}

void PluginList::SavePluginSettings() {
    clsIni ini(m_s.profile, m_s.files, m_s.messages);
    for (const PluginItem& item : m_items) {
        ini.IniPath = PluginPath(item.text);
        if (!ini.SaveIniSetting("Info", "Selected", item.ticked ? "0" : "1"))
            m_s.log.Write(errnum::PermissionDenied,
                          "The tick of " + ini.IniPath +
                              " could not be saved; the file is left as it is",
                          0);
    }
}

void PluginList::cmdImport(bool chosen, const std::string& path) {
    if (!chosen || path.empty())
        return;
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string target = PluginFolder() + "/" + name;
    bool copied = false;
    if (!name.empty()) {
        const FileInfo source = m_s.files.Inspect(path);
        // Copying a file onto itself is no import: the copy fails, as it always has.
        const bool itself = source.SameEntry(m_s.files.Inspect(target));
        std::string bytes;
        copied = !itself && source.kind == EntryKind::File && !m_s.files.ReadAll(path, bytes) &&
                 !m_s.files.WriteAtomic(target, bytes);
    }
    if (!copied) {
        m_s.messages.Show(std::string("Import error, ") + kAppName +
                              " not able to impore this plugin",
                          "Import Failure", MessageIcon::Critical, MessageButtons::Ok);
        return;
    }
    LoadPlugins();
}

void PluginList::cmdSelectAllPlugins() {
    for (PluginItem& item : m_items)
        item.ticked = true;
    Changed();
}

void PluginList::cmdDeSelectAllPlugins() {
    for (PluginItem& item : m_items)
        item.ticked = false;
    Changed();
}

} // namespace nimbrel
