#include "keeplists/KeepLists.h"

#include "core/CleaningOptions.h"
#include "keeplists/KeepListFile.h"
#include "registry/RegKeyGuard.h"
#include "text/Text.h"

namespace nimbrel {

// The lists hold a reference to the locale, so it must outlive this object.
KeepLists::KeepLists(Services services)
    : lstSafeList(services.locale, true), lstCookies(services.locale, true),
      lstSafeHistory(services.locale, true), lstHistory(services.locale, true),
      lstSafeTypedURLs(services.locale, true), lstTypedURLs(services.locale, true),
      m_s(std::move(services)) {}

void KeepLists::DropKept(const ListModel& kept, ListModel& current) {
    for (int i = 0; i < kept.Count(); ++i) {
        // SearchList trims its argument in place, so it gets a copy.
        std::string text = kept.Item(i);
        int index = -1;
        if (SearchList(current, text, index, m_s.locale, m_s.log))
            current.RemoveItem(index);
    }
    m_s.run.Yield();
}

void KeepLists::LoadTypedUrls() {
    try {
        lstSafeTypedURLs.Clear();
        LoadL(lstSafeTypedURLs, TypedUrlsPath(), m_s.files, m_s.log, m_s.run);
        lstTypedURLs.Clear();

        {
            // The guard's scope ends before the yield below.
            RegKeyGuard key(m_s.registry);
            if (m_s.registry.OpenKey(HKEY_CURRENT_USER, kTypedUrlsKey, KEY_FULL_ACCESS,
                                     key.Out()) == ERROR_SUCCESS) {
                std::string name;
                // The enumeration yields only value names; each URL is the data under its name.
                for (std::uint32_t index = 0;
                     m_s.registry.EnumValue(key.Get(), index, name, 2000) == ERROR_SUCCESS; ++index)
                    lstTypedURLs.AddItem(
                        Trim(m_s.reg.GetRegString(HKEY_CURRENT_USER, kTypedUrlsKey, name)));
            }
        }
        m_s.run.Yield();
        DropKept(lstSafeTypedURLs, lstTypedURLs);
    } catch (const std::exception&) {
        // The loader ends silently on any failure; what it filled stays.
    }
}

void KeepLists::LoadAtStartUp() {
    if (m_s.historyLoader)
        m_s.historyLoader();
    else
        LoadL(lstSafeHistory, HistoryPath(), m_s.files, m_s.log, m_s.run);
    LoadTypedUrls();
    LoadL(lstSafeList, CookiesPath(), m_s.files, m_s.log, m_s.run);
}

} // namespace nimbrel
