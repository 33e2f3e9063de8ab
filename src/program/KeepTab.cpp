#include "program/KeepTab.h"

#include "keeplists/KeepListFile.h"

#include <array>
#include <cstddef>

namespace nimbrel {
namespace {

// A current list, the keep list beside it and the file the keep list is saved in.
struct ListPair {
    ListModel KeepLists::*current;
    ListModel KeepLists::*kept;
    std::string (KeepLists::*path)() const;
};
constexpr ListPair kCookies{&KeepLists::lstCookies, &KeepLists::lstSafeList,
                            &KeepLists::CookiesPath};
constexpr ListPair kHistory{&KeepLists::lstHistory, &KeepLists::lstSafeHistory,
                            &KeepLists::HistoryPath};
constexpr ListPair kTypedUrls{&KeepLists::lstTypedURLs, &KeepLists::lstSafeTypedURLs,
                              &KeepLists::TypedUrlsPath};

// Selected: nothing selected moves nothing. All: an empty list moves nothing. AllUnconditionally:
// an empty list is still saved (or refused).
enum class Move { Selected, All, AllUnconditionally };

struct TransferRow {
    ListPair pair;
    bool toKeep; // from the current list into the keep list, or back
    Move how;
};
// In the order of KeepTab::TransferButton.
constexpr std::array<TransferRow, 12> kTransfers{{
    {kCookies, true, Move::Selected},
    {kCookies, true, Move::All},
    {kCookies, false, Move::Selected},
    {kCookies, false, Move::AllUnconditionally},
    {kHistory, true, Move::Selected},
    {kHistory, true, Move::All},
    {kHistory, false, Move::Selected},
    {kHistory, false, Move::All},
    {kTypedUrls, true, Move::Selected},
    {kTypedUrls, true, Move::All},
    {kTypedUrls, false, Move::Selected},
    {kTypedUrls, false, Move::All},
}};

} // namespace

void KeepTab::TabSelected(int tab) {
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

void KeepTab::ShowKeptCookies() {
    m_view.SelectTab(2);
    TabSelected(2);
    m_view.SelectKeepPage(0);
}

void KeepTab::ShowKeptTypedUrls() {
    m_view.SelectTab(2);
    TabSelected(2);
    m_view.SelectKeepPage(1);
}

void KeepTab::ShowKeptHistory() {
    m_view.SelectTab(2);
    TabSelected(2);
    m_view.SelectKeepPage(2);
}

void KeepTab::RefreshCookies() {
    LoadCookies();
}

void KeepTab::Transfer(TransferButton button) {
    const TransferRow& t = kTransfers[static_cast<std::size_t>(button)];
    ListModel& kept = m_lists.*t.pair.kept;
    ListModel& current = m_lists.*t.pair.current;
    ListModel& from = t.toKeep ? current : kept;
    ListModel& to = t.toKeep ? kept : current;
    if (t.how == Move::Selected && from.SelCount() < 1)
        return;
    if (t.how == Move::All && from.Count() < 1)
        return;
    if (kept.Refused()) {
        // Its file was not read: a move would be lost, or would save the list over what the file
        // holds.
        m_ctx.platform.messages.Show(RefusalNotice(kept), "List Not Used", MessageIcon::Exclamation,
                                     MessageButtons::Ok);
        return;
    }
    if (t.how != Move::Selected)
        SelectAllItems(from);
    MoveSelectedItems(from, to);
    SaveL(kept, (m_lists.*t.pair.path)(), m_ctx.platform.files, m_ctx.log, m_ctx.run);
}

} // namespace nimbrel
