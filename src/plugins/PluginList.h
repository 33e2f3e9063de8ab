#pragma once

// The plugin list of the Plugins tab: one row per plugin file of the plugin folder, in
// alphabetical order, each with its description and a tick that decides whether a run executes
// it. The ticks on screen are the working state; the files' "Selected" keys are their saved copy.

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
    std::string text;        // the file name without ".plg"
    std::string description; // "Description" of section "Info"
    bool ticked = true;      // unless "Selected" is exactly "1"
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
        std::string programFolder; // the plugin folder is its "plugins" folder
    };

    explicit PluginList(Services services) : m_s(std::move(services)) {}

    std::string PluginFolder() const;
    // The file of a row: the plugin folder + the text with blanks around it removed + ".plg".
    std::string PluginPath(const std::string& text) const;

    const std::vector<PluginItem>& Items() const { return m_items; }
    // A tick changed on screen (row counted from 0).
    void SetTicked(std::size_t row, bool ticked);

    // Refills the list from the folder; ticks not yet saved are dropped.
    void LoadPlugins();
    // Writes every row's tick into its file: "0" ticked, "1" not.
    void SavePluginSettings();
    // "Import": the file the open-file dialog returned (nothing when it was cancelled), copied
    // into the plugin folder over a file of the same name; then the list is reloaded. A failure
    // shows "Import Failure" and changes nothing.
    void cmdImport(bool chosen, const std::string& path);
    // "Update" opens the program folder's plugin.htm with the desktop: the window does that.
    void cmdSelectAllPlugins();
    void cmdDeSelectAllPlugins();

    // Called after every change of the rows, so the view can show them again.
    std::function<void()> onChanged;

private:
    void Changed();

    Services m_s;
    std::vector<PluginItem> m_items;
};

} // namespace nimbrel
