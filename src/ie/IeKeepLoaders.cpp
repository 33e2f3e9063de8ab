#include "ie/IeKeepLoaders.h"

#include "core/RunError.h"
#include "ie/UrlCacheCleaners.h"
#include "ie/UrlCacheWalk.h"
#include "keeplists/KeepListFile.h"
#include "text/Text.h"

namespace nimbrel {

void IeKeepLoaders::LoadCookies() {
    ListModel& kept = m_lists.lstSafeList;
    ListModel& current = m_lists.lstCookies;
    kept.Clear();
    LoadL(kept, m_lists.CookiesPath(), m_s.files, m_s.log, m_s.run);
    current.Clear();
    // Each cookie by its URL, which is what keeping it stores: Wine renames a cookie's file
    // whenever the site sets it again, its URL stays. One kept by either is not offered.
    WalkUrlCache(m_s.cache, "Cookie:", m_s.run, [&](const UrlCacheEntry& entry) {
        if (entry.url.compare(0, 7, "Cookie:") == 0 &&
            !UrlCacheCleaners::KeptCookie(kept, entry, m_s.locale, m_s.log))
            current.AddItem(entry.url);
    });
    m_s.run.Yield();
}

void IeKeepLoaders::LoadHistory() {
    ListModel& kept = m_lists.lstSafeHistory;
    ListModel& current = m_lists.lstHistory;
    std::vector<std::string> urls;
    try {
        HistoryStore history(m_s.history);
        for (const HistoryItem& item : history)
            urls.push_back(item.URL());
    } catch (const RunError& error) {
        m_s.log.SetProcedure("LoadHistory");
        m_s.log.Error(error);
    }
    kept.Clear();
    current.Clear();
    for (const std::string& url : urls) {
        // Local files opened in the browser are never offered.
        if (CtypeUpper(url.substr(0, 4)) != "FILE")
            current.AddItem(url);
    }
    m_s.run.Yield();
    LoadL(kept, m_lists.HistoryPath(), m_s.files, m_s.log, m_s.run);
    m_lists.DropKept(kept, current);
}

} // namespace nimbrel
