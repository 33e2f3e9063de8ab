/*
 * Builds the page with the plugin list and its four buttons, and ties them to the program's
 * PluginList. Ticks and button clicks go to that list; the rows come back from it when ShowPlugins
 * runs, which the constructor does not do. Row numbers and list indexes are the same, so the tree
 * must keep the order of Items().
 */
#include "ui/PluginsTab.h"

#include "ui/PageBuilder.h"
#include "ui/PaletteCheckDelegate.h"
#include "ui/PictureButton.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace nimbrel {

PluginsTab::PluginsTab(PageBuilder& build, Program& program, Dialogs dialogs, QWidget* parent)
    : QWidget(parent), m_plugins(program.engine.pluginList) {
    setObjectName(QStringLiteral("SSTabMain_5"));
    QGroupBox* frame = PageBuilder::Frame(this, "fraPlugins", "Application Plugins");
    build.Place(frame, 8, 4, 549, 412);
    build.Anchored(frame, PageBuilder::kGrowRight | PageBuilder::kGrowDown);
    build.Place(
        PageBuilder::Note(frame, "lblPluginsNote", "Select plugins to eliminate program tracks. "),
        10, 20, 529, 18);
    m_lstPlugins = new QTreeWidget(frame);
    m_lstPlugins->setObjectName(QStringLiteral("lstPlugins"));
    m_lstPlugins->setHeaderLabels({Q("Plugin"), Q("Decription")});
    m_lstPlugins->setRootIsDecorated(false);
    // The list ends at 362, 10 above the buttons at 372, and its right edge at 539 lines up with
    // Deselect All, 444 + 95.
    build.Place(m_lstPlugins, 10, 42, 529, 320);
    m_lstPlugins->header()->resizeSection(0, build.Px(170));
    auto* download = build.Button(frame, "cmdDownload", "Update", 10, 372, 90, 28);
    auto* import = build.Button(frame, "cmdImport", "Import", 106, 372, 90, 28);
    auto* selectAll = build.Button(frame, "cmdSelectAllPlugins", "&Select All", 343, 372, 95, 28);
    auto* deselectAll =
        build.Button(frame, "cmdDeSelectAllPlugins", "&Deselect All", 444, 372, 95, 28);
    // The list takes up the frame's growth, the left buttons follow its bottom edge, and the right
    // pair follows the corner.
    build.Anchored(m_lstPlugins, PageBuilder::kGrowRight | PageBuilder::kGrowDown);
    build.Anchored(download, PageBuilder::kMoveDown);
    build.Anchored(import, PageBuilder::kMoveDown);
    build.Anchored(selectAll, PageBuilder::kMoveDown | PageBuilder::kMoveRight);
    build.Anchored(deselectAll, PageBuilder::kMoveDown | PageBuilder::kMoveRight);

    // The handlers capture the PluginList itself through this reference, not the local name, so
    // they stay valid after the constructor; the list must outlive the tab.
    PluginList& plugins = m_plugins;
    // Only a user's tick reaches here: the refill blocks the tree's signals.
    connect(m_lstPlugins, &QTreeWidget::itemChanged, this,
            [this, &plugins](QTreeWidgetItem* item, int column) {
                // A row that is not at top level gives -1, which must not reach the cast to an
                // unsigned index.
                const int row = m_lstPlugins->indexOfTopLevelItem(item);
                if (column == 0 && row >= 0)
                    plugins.SetTicked(static_cast<std::size_t>(row),
                                      item->checkState(0) == Qt::Checked);
            });
    connect(import, &PictureButton::Click, this, [&plugins, open = dialogs.openPluginFile] {
        // An empty path means cancelled, and so does a missing dialog function; cmdImport is still
        // called, with false.
        const std::string path = open ? open() : std::string();
        plugins.cmdImport(!path.empty(), path);
    });
    // Kept by reference too; the program folder is asked for at the click.
    const IMachine& machine = program.ctx.platform.machine;
    connect(download, &PictureButton::Click, this, [&machine, open = dialogs.openPage] {
        if (open)
            open(machine.ProgramFolder() + "/plugin.htm", true);
    });
    // Neither handler touches the rows here; they show the new ticks once ShowPlugins has run.
    connect(selectAll, &PictureButton::Click, this, [&plugins] { plugins.cmdSelectAllPlugins(); });
    connect(deselectAll, &PictureButton::Click, this,
            [&plugins] { plugins.cmdDeSelectAllPlugins(); });
    // The boxes in the palette's own colours, readable on a dark base.
    m_lstPlugins->setItemDelegate(new PaletteCheckDelegate(m_lstPlugins));
}

void PluginsTab::ShowPlugins() {
    const QSignalBlocker blocker(m_lstPlugins);
    // Taken before clear(), which deletes the items; -1 when no row is current. With row 4
    // current, a refill of six rows selects row 4 again, while one of three rows selects none.
    const int current = m_lstPlugins->indexOfTopLevelItem(m_lstPlugins->currentItem());
    m_lstPlugins->clear();
    QList<QTreeWidgetItem*> rows;
    for (const PluginItem& plugin : m_plugins.Items()) {
        auto* row = new QTreeWidgetItem({Q(plugin.text), Q(plugin.description)});
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(0, plugin.ticked ? Qt::Checked : Qt::Unchecked);
        rows.push_back(row);
    }
    // The tree owns the rows from here on.
    m_lstPlugins->addTopLevelItems(rows);
    // Select All and a new import refill the rows: the user's place in the list stays.
    if (current >= 0 && current < m_lstPlugins->topLevelItemCount())
        m_lstPlugins->setCurrentItem(m_lstPlugins->topLevelItem(current));
}

} // namespace nimbrel
