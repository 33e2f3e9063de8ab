#pragma once

// The keep tab's loaders of what Internet Explorer holds now: the current cookies and the current
// history items, each less the ones the user keeps.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "ie/HistoryStore.h"
#include "keeplists/KeepLists.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IUrlCache.h"

namespace nimbrel {

class IeKeepLoaders {
public:
    struct Services {
        IUrlCache& cache;
        HistoryStore::Services history;
        IFileSystem& files;
        DiagnosticLog& log;
        const RunState& run;
        const ILocale& locale;
    };

    IeKeepLoaders(Services services, KeepLists& lists) : m_s(std::move(services)), m_lists(lists) {}

    // The cookie keep list from SafeCookie.dat; the cookies' URLs from the URL cache, less those
    // the keep list names by URL or, as older lists do, by file name.
    void LoadCookies();
    // The history store's URLs (never a local file's), then the keep list from SafeHistory.dat.
    // A store that cannot be read leaves the current list empty and is logged.
    void LoadHistory();

private:
    Services m_s;
    KeepLists& m_lists;
};

} // namespace nimbrel
