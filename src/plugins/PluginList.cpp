#include "plugins/PluginList.h"

#include "core/CleaningOptions.h"
#include "core/RunError.h"
#include "erase/Wildcard.h"
#include "plugins/IniFile.h"
#include "text/Text.h"

#include <algorithm>
#include <memory>

namespace nimbrel {

std::string PluginList::PluginFolder() const {
    return m_s.programFolder + "/plugins";
}

void PluginList::Changed() {
    if (onChanged)
        onChanged();
}

void PluginList::SetTicked(std::size_t row, bool ticked) {
    if (row < m_items.size())
        m_items[row].ticked = ticked;
}

void PluginList::List(const std::string& folder, bool usersOwn, std::vector<Found>& found) {
    std::unique_ptr<IFolder> open;
    if (m_s.files.OpenFolder(folder, open))
        return;
    std::vector<FolderEntry> entries;
    open->List(entries);
    for (const FolderEntry& entry : entries) {
        // A link to a plugin file elsewhere is listed (it reads as empty: plugin files are never
        // read through a link); a folder is not. The extension matches in any case, as Windows
        // matches it.
        if (entry.info.kind != EntryKind::Folder && entry.info.kind != EntryKind::System &&
            WildcardMatch("*.plg", entry.name))
            found.push_back(Found{entry.name, folder + "/" + entry.name, usersOwn});
    }
}

void PluginList::LoadPlugins() {
    m_items.clear();
    std::vector<Found> found;
    List(PluginFolder(), false, found);
    if (!m_s.userFolder.empty())
        List(m_s.userFolder, true, found);
    std::sort(found.begin(), found.end(), [this](const Found& a, const Found& b) {
        const int order = m_s.locale.CompareNoCase(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    const auto textOf = [](const std::string& name) {
        const std::size_t length = Trim(name).size();
        return name.substr(0, length >= 4 ? length - 4 : 0);
    };
    IniFile ini(m_s.profile, m_s.files, m_s.messages);
    for (const Found& file : found) {
        PluginItem item;
        item.text = textOf(file.name);
        if (!file.usersOwn) {
            // A machine's plugin never stands in for one of the user's own of the same name.
            const auto own = std::find_if(found.begin(), found.end(), [&](const Found& other) {
                return other.usersOwn &&
                       m_s.locale.EqualsNoCase(Trim(textOf(other.name)), Trim(item.text));
            });
            if (own != found.end()) {
                m_s.log.SetProcedure("LoadPlugins");
                m_s.log.Trace("The plugin " + file.path +
                              " is not listed: the plugin of that name is " + own->path);
                continue;
            }
        }
        ini.IniPath = file.path;
        item.ticked = ini.GetIniSetting("Info", "Selected") != "1";
        item.description = ini.GetIniSetting("Info", "Description");
        item.path = file.path;
        item.usersOwn = file.usersOwn;
        m_items.push_back(std::move(item));
    }
    Changed();
}

void PluginList::SavePluginSettings() {
    IniFile ini(m_s.profile, m_s.files, m_s.messages);
    for (const PluginItem& item : m_items) {
        // Into the file the row was found in, under its own name: "X.PLG" stays one file.
        ini.IniPath = item.path;
        if (!ini.SaveIniSetting("Info", "Selected", item.ticked ? "0" : "1"))
            m_s.log.Write(
                errnum::PermissionDenied,
                "The tick of " + ini.IniPath + " could not be saved; the file is left as it is", 0);
    }
}

void PluginList::cmdImport(bool chosen, const std::string& path) {
    if (!chosen || path.empty())
        return;
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A plugin of that name is replaced where it is listed from; a new one goes beside the program.
    std::string target = PluginFolder() + "/" + name;
    const std::size_t length = Trim(name).size();
    const std::string text = name.substr(0, length >= 4 ? length - 4 : 0);
    for (const PluginItem& item : m_items) {
        if (WildcardMatch("*.plg", name) && m_s.locale.EqualsNoCase(Trim(item.text), Trim(text)))
            target = item.path;
    }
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
