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
    void TabSelected(int tab);
    // The "Keep..." buttons of the cleaning tab.
    void ShowKeptCookies();
    void ShowKeptTypedUrls();
    void ShowKeptHistory();

    // The twelve buttons that move items between a current list and its keep list, each one row
    // of one table (Transfer): the list pair, the direction and how much moves.
    enum class TransferButton {
        // Cookies page
        KeepCookie,
        KeepAllCookies,
        UnkeepCookie,
        UnkeepAllCookies,
        // IE History page
        KeepHistoryUrl,
        KeepAllHistory,
        UnkeepHistoryUrl,
        UnkeepAllHistory,
        // Typed URLs page
        KeepTypedUrl,
        KeepAllTypedUrls,
        UnkeepTypedUrl,
        UnkeepAllTypedUrls,
    };
    void Transfer(TransferButton button);

    // Cookies page.
    void KeepCookie() { Transfer(TransferButton::KeepCookie); }
    void KeepAllCookies() { Transfer(TransferButton::KeepAllCookies); }
    void UnkeepCookie() { Transfer(TransferButton::UnkeepCookie); }
    void UnkeepAllCookies() { Transfer(TransferButton::UnkeepAllCookies); }
    void RefreshCookies();
    // IE History page.
    void KeepHistoryUrl() { Transfer(TransferButton::KeepHistoryUrl); }
    void KeepAllHistory() { Transfer(TransferButton::KeepAllHistory); }
    void UnkeepHistoryUrl() { Transfer(TransferButton::UnkeepHistoryUrl); }
    void UnkeepAllHistory() { Transfer(TransferButton::UnkeepAllHistory); }
    // Typed URLs page.
    void KeepTypedUrl() { Transfer(TransferButton::KeepTypedUrl); }
    void KeepAllTypedUrls() { Transfer(TransferButton::KeepAllTypedUrls); }
    void UnkeepTypedUrl() { Transfer(TransferButton::UnkeepTypedUrl); }
    void UnkeepAllTypedUrls() { Transfer(TransferButton::UnkeepAllTypedUrls); }

    // Double clicks: on a current list, its "&Add"; on a keep list, its "&Remove".
    void CookiesDoubleClicked() { KeepCookie(); }
    void KeptCookiesDoubleClicked() { UnkeepCookie(); }
    void HistoryDoubleClicked() { KeepHistoryUrl(); }
    void KeptHistoryDoubleClicked() { UnkeepHistoryUrl(); }
    void TypedUrlsDoubleClicked() { KeepTypedUrl(); }
    void KeptTypedUrlsDoubleClicked() { UnkeepTypedUrl(); }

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
