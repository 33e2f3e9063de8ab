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

    // The twelve buttons that move items between a current list and its keep list, each one row
    // of one table (Transfer): the list pair, the direction and how much moves.
    enum class TransferButton {
        // Cookies page
        cmdAddtoSafe,
        cmdAddAll,
        cmdRemoveCookie,
        cmdRemoveAllCookies,
        // IE History page
        cmdAddUrl,
        cmdAddUrlAll,
        cmdRemoveUrl,
        cmdRemoveUrlAll,
        // Typed URLs page
        cmdtURLadd,
        cmdtURLaddall,
        cmdtURLremove,
        cmdtURLremoveall,
    };
    void Transfer(TransferButton button);

    // Cookies page.
    void cmdAddtoSafe_Click() { Transfer(TransferButton::cmdAddtoSafe); }
    void cmdAddAll_Click() { Transfer(TransferButton::cmdAddAll); }
    void cmdRemoveCookie_Click() { Transfer(TransferButton::cmdRemoveCookie); }
    void cmdRemoveAllCookies_Click() { Transfer(TransferButton::cmdRemoveAllCookies); }
    void cmdRefreshCookies_Click();
    // IE History page.
    void cmdAddUrl_Click() { Transfer(TransferButton::cmdAddUrl); }
    void cmdAddUrlAll_Click() { Transfer(TransferButton::cmdAddUrlAll); }
    void cmdRemoveUrl_Click() { Transfer(TransferButton::cmdRemoveUrl); }
    void cmdRemoveUrlAll_Click() { Transfer(TransferButton::cmdRemoveUrlAll); }
    // Typed URLs page.
    void cmdtURLadd_Click() { Transfer(TransferButton::cmdtURLadd); }
    void cmdtURLaddall_Click() { Transfer(TransferButton::cmdtURLaddall); }
    void cmdtURLremove_Click() { Transfer(TransferButton::cmdtURLremove); }
    void cmdtURLremoveall_Click() { Transfer(TransferButton::cmdtURLremoveall); }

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
    Context& m_ctx;
    KeepLists& m_lists;
    IeKeepLoaders& m_loaders;
    IMainWindowView& m_view;
};

} // namespace nimbrel
