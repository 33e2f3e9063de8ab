#pragma once

// The plugin list of the Plugins tab: one row per plugin file, in alphabetical order, each with
// its description and a tick that decides whether a run executes it. The ticks on screen are the
// working state; the files' "Selected" keys are their saved copy.
//
// Plugins come from two folders. The machine's plugin folder (beside the program, inside the
// machine) holds what any Windows program on the machine may have written: its plugins reach the
// machine's drives only. The user's own plugin folder (on the host, outside every machine) holds
// the plugins that come with the program and those the user put there: only they may name the
// host's home folder. Where both hold a plugin of one name, the user's own is listed.

#include "core/DiagnosticLog.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMessageBox.h"
#include "platform/IProfile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

struct PluginItem {
    std::string text;        // the file name without its extension (".plg" in any case)
    std::string description; // "Description" of section "Info"
    bool ticked = true;      // unless "Selected" is exactly "1"
    std::string path = {};   // the file, under the name it was found by
    bool usersOwn = false;   // found in the user's own plugin folder: it may name the home
    bool operator==(const PluginItem&) const = default;
};

class PluginList {
public:
    struct Services {
        IFileSystem& files;
        IProfile& profile;
        IMessageBox& messages;
        const ILocale& locale;
        DiagnosticLog& log;
        std::string programFolder; // the machine's plugin folder is its "plugins" folder
        std::string userFolder;    // the user's own plugin folder; empty when there is none
    };

    explicit PluginList(Services services) : m_s(std::move(services)) {}

    // The machine's plugin folder.
    std::string PluginFolder() const;
    const std::string& UserFolder() const { return m_s.userFolder; }

    const std::vector<PluginItem>& Items() const { return m_items; }
    // A tick changed on screen (row counted from 0).
    void SetTicked(std::size_t row, bool ticked);

    // Refills the list from both folders; ticks not yet saved are dropped.
    void LoadPlugins();
    // Writes every row's tick into its file: "0" ticked, "1" not.
    void SavePluginSettings();
    // "Import": the file the open-file dialog returned (nothing when it was cancelled), copied
    // over the file of the listed plugin of the same name, or else into the machine's plugin
    // folder; then the list is reloaded. A failure shows "Import Failure" and changes nothing.
    void cmdImport(bool chosen, const std::string& path);
    // "Update" opens the program folder's plugin.htm with the desktop: the window does that.
    void cmdSelectAllPlugins();
    void cmdDeSelectAllPlugins();

    // Called after every change of the rows, so the view can show them again.
    std::function<void()> onChanged;

private:
    struct Found {
        std::string name; // the file name
        std::string path;
        bool usersOwn = false;
    };
    void Changed();
    // The plugin files of a folder, whatever the case of their extension.
    void List(const std::string& folder, bool usersOwn, std::vector<Found>& found);

    Services m_s;
    std::vector<PluginItem> m_items;
};

} // namespace nimbrel
