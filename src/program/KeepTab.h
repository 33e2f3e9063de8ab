#pragma once

// The " Keep  " tab: moving items between the current lists and the keep lists, each change saved
// at once, and the loaders run when the tab is shown.

#include "core/Context.h"
#include "ie/IeKeepLoaders.h"
#include "keeplists/KeepLists.h"
#include "program/IMainWindowView.h"

namespace nimbrel {

class KeepTab {
public:
    KeepTab(Context& context, KeepLists& lists, IeKeepLoaders& loaders, IMainWindowView& view)
        : m_ctx(context), m_lists(lists), m_loaders(loaders), m_view(view) {}

    // SSTabMain's click with the tab now selected.
    void SSTabMain_Click(int tab);
    // The "Keep..." buttons of the cleaning tab.
    void cmdCookiesCust_Click();
    void cmdURLCust_Click();
    void cmdHistoryCust_Click();

    // Cookies page.
    void cmdAddtoSafe_Click();
    void cmdAddAll_Click();
    void cmdRemoveCookie_Click();
    void cmdRemoveAllCookies_Click();
    void cmdRefreshCookies_Click();
    // IE History page.
    void cmdAddUrl_Click();
    void cmdAddUrlAll_Click();
    void cmdRemoveUrl_Click();
    void cmdRemoveUrlAll_Click();
    // Typed URLs page.
    void cmdtURLadd_Click();
    void cmdtURLaddall_Click();
    void cmdtURLremove_Click();
    void cmdtURLremoveall_Click();

    // Double clicks: on a current list, its "&Add"; on a keep list, its "&Remove".
    void lstCookies_DblClick() { cmdAddtoSafe_Click(); }
    void lstSafeList_DblClick() { cmdRemoveCookie_Click(); }
    void lstHistory_DblClick() { cmdAddUrl_Click(); }
    void lstSafeHistory_DblClick() { cmdRemoveUrl_Click(); }
    void lstTypedURLs_DblClick() { cmdtURLadd_Click(); }
    void lstSafeTypedURLs_DblClick() { cmdtURLremove_Click(); }

    // The loaders the tab runs: each keep list from its file, the current list from Internet
    // Explorer's store less the kept items.
    void LoadCookies() { m_loaders.LoadCookies(); }
    void LoadHistory() { m_loaders.LoadHistory(); }

private:
    enum class Move { Selected, All, AllUnconditionally };
    void Transfer(ListModel& from, ListModel& to, Move how, ListModel& saved,
                  const std::string& path);

    Context& m_ctx;
    KeepLists& m_lists;
    IeKeepLoaders& m_loaders;
    IMainWindowView& m_view;
};

} // namespace nimbrel
