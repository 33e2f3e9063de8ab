#pragma once

// The three cleaners of Internet Explorer's URL cache: the cached pages, the visited records of
// local files, and the cookies the user does not keep.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "ie/UrlCacheWalk.h"
#include "keeplists/ListModel.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IUrlCache.h"

#include <string>

namespace nimbrel {

class UrlCacheCleaners {
public:
    struct Services {
        IUrlCache& cache;
        IFileSystem& files;
        SecureEraser& eraser;
        const CleaningOptions& options;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };

    explicit UrlCacheCleaners(Services services) : m_s(std::move(services)) {}

    // Each answers false when the abort flag was already set on entry (no row then).
    bool ClearNetCache();
    bool ClearVisitedURL();
    // keepReadable: false when the cookie keep list's file could not be read; no cookie is
    // erased then.
    bool ClearNetCookies(const ListModel& lstSafeList, bool keepReadable);

    // The last component of a local file's path: a cookie's name in older keep lists.
    static std::string CookieName(const std::string& localFile);
    // Whether the cookie keep list names a cookie: by its URL ("Cookie:user@host/"), which stays
    // when Wine gives the cookie's file a new name each time a site sets it again, or by its file's
    // name, as older keep lists do. Letter case is ignored.
    static bool KeptCookie(const ListModel& lstSafeList, const UrlCacheEntry& entry,
                           const ILocale& locale, DiagnosticLog& log);

private:
    // Deletes an entry and destroys its file at the run's deletion level; freed receives the
    // size of the regular file that went with it (a link, or no file, frees nothing).
    bool DeleteEntry(const std::string& url, std::int64_t& freed);
    void Failed(const std::exception& error);
    std::string Stamp() const { return StatusStamp(m_s.clock, m_s.locale); }

    Services m_s;
};

} // namespace nimbrel
