#pragma once

// The three keep lists (cookies, IE history, typed URLs) with the current lists beside them, the
// files they are kept in, and the loaders that fill them.

#include "core/DiagnosticLog.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "keeplists/ListModel.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IRegistry.h"

#include <functional>
#include <string>

namespace nimbrel {

class KeepLists {
public:
    struct Services {
        IFileSystem& files;
        IRegistry& registry;
        RegistryLayer& reg;
        DiagnosticLog& log;
        const RunState& run;
        const ILocale& locale;
        std::string programFolder;
        // Reads the history keep list and fills the current history as well; without one the
        // keep list is read from its file alone.
        std::function<void()> historyLoader = {};
    };
    static constexpr const char* kTypedUrlsKey =
        "Software\\Microsoft\\Internet Explorer\\TypedURLs";

    explicit KeepLists(Services services);

    std::string CookiesPath() const { return m_s.programFolder + "/SafeCookie.dat"; }
    std::string HistoryPath() const { return m_s.programFolder + "/SafeHistory.dat"; }
    std::string TypedUrlsPath() const { return m_s.programFolder + "/SafeURLs.dat"; }

    // The keep list from SafeURLs.dat, the current typed URLs from the registry less the kept ones.
    void LoadTypedUrls();
    // What start-up reads before any run: the history and typed-URL keep lists, and the cookie
    // keep list too, so that no run starts with a keep list it has not read. The history keep
    // list is read by the services' historyLoader when there is one.
    void LoadAtStartUp();

    // A keep list whose file exists but could not be trusted (see LoadL): the cleaner that relies
    // on it must erase nothing of its kind. Each answer follows the latest load of its list.
    bool CookiesReadable() const { return !lstSafeList.Refused(); }
    bool HistoryReadable() const { return !lstSafeHistory.Refused(); }
    bool TypedUrlsReadable() const { return !lstSafeTypedURLs.Refused(); }

    ListModel lstSafeList;      // kept cookies
    ListModel lstCookies;       // current cookies
    ListModel lstSafeHistory;   // kept history items
    ListModel lstHistory;       // current history items
    ListModel lstSafeTypedURLs; // kept typed URLs
    ListModel lstTypedURLs;     // current typed URLs

    // Removes from current every item kept names (the locale's comparison), then yields.
    void DropKept(const ListModel& kept, ListModel& current);

private:
    Services m_s;
};

} // namespace nimbrel
