#include "program/ShownState.h"

namespace nimbrel {
namespace {

void CopyList(const ListModel& from, ListModel& to) {
    to.Clear();
    to.AddItems(from.Items());
    // A keep list the window could not trust keeps its cleaner from erasing in the preview too.
    if (from.Refused())
        to.Refuse(from.RefusedFile(), from.RefusedReason());
    else
        to.ClearRefusal();
}

} // namespace

void CopyShownState(const Engine& shown, Engine& preview) {
    preview.ctx.options = shown.ctx.options;
    preview.ctx.environment = shown.ctx.environment;
    CopyList(shown.lstFiles, preview.lstFiles);
    CopyList(shown.lstDirs, preview.lstDirs);
    const KeepLists& keep = shown.keepLists;
    CopyList(keep.lstSafeList, preview.keepLists.lstSafeList);
    CopyList(keep.lstSafeHistory, preview.keepLists.lstSafeHistory);
    CopyList(keep.lstSafeTypedURLs, preview.keepLists.lstSafeTypedURLs);

    // A plugin the window does not list (put there since it loaded) is not run by its cleaning.
    const std::vector<PluginItem>& ticks = shown.pluginList.Items();
    const std::vector<PluginItem>& rows = preview.pluginList.Items();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        bool ticked = false;
        for (const PluginItem& item : ticks) {
            if (item.path == rows[row].path && item.text == rows[row].text)
                ticked = item.ticked;
        }
        if (rows[row].ticked != ticked)
            preview.pluginList.SetTicked(row, ticked);
    }
}

} // namespace nimbrel
