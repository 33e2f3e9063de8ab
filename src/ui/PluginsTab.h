#pragma once

// The " Plugins " tab: the imported plugins with a tick each, Update, Import, Select All and
// Deselect All.

#include "program/Program.h"

#include <functional>
#include <QWidget>
#include <string>

class QTreeWidget;

namespace nimbrel {

class PageBuilder;

class PluginsTab : public QWidget {
    Q_OBJECT
public:
    struct Dialogs {
        std::function<std::string()> openPluginFile; // "Import"; empty when cancelled
        // "Update": a local page opened with the desktop.
        std::function<void(const std::string& path, bool maximised)> openPage;
    };
    PluginsTab(PageBuilder& build, Program& program, Dialogs dialogs, QWidget* parent);

    // The rows again as the plugin list holds them; the user's place in the list stays.
    void ShowPlugins();

private:
    PluginList& m_plugins;
    QTreeWidget* m_lstPlugins = nullptr;
};

} // namespace nimbrel
