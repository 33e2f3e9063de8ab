/*
 * Moves items between the current lists and the keep lists and saves the keep list after each
 * move. The add and remove handlers go through Transfer, differing in direction, in how items are
 * chosen and in which file is written. Showing the tab reloads all three pairs of lists.
 */
#include "program/KeepTab.h"

#include "keeplists/KeepListFile.h"

namespace nimbrel {

// saved is the keep list whichever way the items go, and path is its file: adding a cookie passes
// lstSafeList as both to and saved, removing one passes it as both from and saved.
void KeepTab::Transfer(ListModel& from, ListModel& to, Move how, ListModel& saved,
                       const std::string& path) {
    // With nothing selected this ends before the refusal check, so no message appears.
    if (how == Move::Selected && from.SelCount() < 1)
        return;
    // AllUnconditionally skips this test, so an empty source still reaches the save.
    if (how == Move::All && from.Count() < 1)
        return;
    if (saved.Refused()) {
        // Its file was not read: a move would be lost, or would save the list over what the file
        // holds.
        m_ctx.platform.messages.Show(RefusalNotice(saved), "List Not Used",
                                     MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    // Moving everything is selecting everything first; one move routine then serves all three
    // modes.
    if (how != Move::Selected)
        SelectAllItems(from);
    MoveSelectedItems(from, to);
    // Saved after the move, so the file holds the new contents.
    SaveL(saved, path, m_ctx.platform.files, m_ctx.log, m_ctx.run);
}

// Other tabs load nothing. Page 0 is selected here, so a caller wanting another page must select
// it afterwards.
void KeepTab::SSTabMain_Click(int tab) {
    if (tab != 2)
        return;
    m_view.SelectKeepPage(0);
    m_ctx.run.Yield();
    m_view.SetBusyPointer(true);
    LoadCookies();
    m_lists.LoadTypedUrls();
    LoadHistory();
    m_view.SetBusyPointer(false);
}

// SelectTab does not run the loaders, so the click handler is called directly.
void KeepTab::cmdCookiesCust_Click() {
    m_view.SelectTab(2);
    SSTabMain_Click(2);
    m_view.SelectKeepPage(0);
}

// Page 1 is chosen last because SSTabMain_Click goes back to page 0.
void KeepTab::cmdURLCust_Click() {
    m_view.SelectTab(2);
    SSTabMain_Click(2);
    m_view.SelectKeepPage(1);
}

void KeepTab::cmdHistoryCust_Click() {
    m_view.SelectTab(2);
    SSTabMain_Click(2);
    m_view.SelectKeepPage(2);
}

void KeepTab::cmdAddtoSafe_Click() {
    Transfer(m_lists.lstCookies, m_lists.lstSafeList, Move::Selected, m_lists.lstSafeList,
             m_lists.CookiesPath());
}
void KeepTab::cmdAddAll_Click() {
    Transfer(m_lists.lstCookies, m_lists.lstSafeList, Move::All, m_lists.lstSafeList,
             m_lists.CookiesPath());
}
void KeepTab::cmdRemoveCookie_Click() {
    Transfer(m_lists.lstSafeList, m_lists.lstCookies, Move::Selected, m_lists.lstSafeList,
             m_lists.CookiesPath());
}
// The one handler using AllUnconditionally: with an empty keep list it still writes the file,
// where the history and typed URL counterparts return early.
void KeepTab::cmdRemoveAllCookies_Click() {
    Transfer(m_lists.lstSafeList, m_lists.lstCookies, Move::AllUnconditionally, m_lists.lstSafeList,
             m_lists.CookiesPath());
}
// Reloads only; nothing is moved or saved through Transfer.
void KeepTab::cmdRefreshCookies_Click() {
    LoadCookies();
}

void KeepTab::cmdAddUrl_Click() {
    Transfer(m_lists.lstHistory, m_lists.lstSafeHistory, Move::Selected, m_lists.lstSafeHistory,
             m_lists.HistoryPath());
}
void KeepTab::cmdAddUrlAll_Click() {
    Transfer(m_lists.lstHistory, m_lists.lstSafeHistory, Move::All, m_lists.lstSafeHistory,
             m_lists.HistoryPath());
}
void KeepTab::cmdRemoveUrl_Click() {
    Transfer(m_lists.lstSafeHistory, m_lists.lstHistory, Move::Selected, m_lists.lstSafeHistory,
             m_lists.HistoryPath());
}
void KeepTab::cmdRemoveUrlAll_Click() {
    Transfer(m_lists.lstSafeHistory, m_lists.lstHistory, Move::All, m_lists.lstSafeHistory,
             m_lists.HistoryPath());
}

void KeepTab::cmdtURLadd_Click() {
    Transfer(m_lists.lstTypedURLs, m_lists.lstSafeTypedURLs, Move::Selected,
             m_lists.lstSafeTypedURLs, m_lists.TypedUrlsPath());
}
void KeepTab::cmdtURLaddall_Click() {
    Transfer(m_lists.lstTypedURLs, m_lists.lstSafeTypedURLs, Move::All, m_lists.lstSafeTypedURLs,
             m_lists.TypedUrlsPath());
}
void KeepTab::cmdtURLremove_Click() {
    Transfer(m_lists.lstSafeTypedURLs, m_lists.lstTypedURLs, Move::Selected,
             m_lists.lstSafeTypedURLs, m_lists.TypedUrlsPath());
}
void KeepTab::cmdtURLremoveall_Click() {
    Transfer(m_lists.lstSafeTypedURLs, m_lists.lstTypedURLs, Move::All, m_lists.lstSafeTypedURLs,
             m_lists.TypedUrlsPath());
}

} // namespace nimbrel
