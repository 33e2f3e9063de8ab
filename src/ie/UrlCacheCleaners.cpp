#include "ie/UrlCacheCleaners.h"

#include "core/RunError.h"
#include "ie/UrlCacheWalk.h"
#include "keeplists/KeepListFile.h"
#include "text/Text.h"

#include <algorithm>

namespace nimbrel {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

constexpr const char* kAborted = "Aborted by user";

} // namespace

std::string UrlCacheCleaners::CookieName(const std::string& localFile) {
    const auto slash = localFile.find_last_of('/');
    return slash == std::string::npos ? localFile : localFile.substr(slash + 1);
}

bool UrlCacheCleaners::DeleteEntry(const std::string& url, std::int64_t& freed) {
    const int passes = m_s.options.PassesToWrite();
    freed = 0;
    // The size is the eraser's own look at the file, through its folder: every local file goes
    // through the eraser, so a look by path beforehand would only cost a second one.
    return m_s.cache.DeleteUrlCacheEntry(
        url,
        [this, passes, &freed](IFolder& folder, const std::string& name, const std::string& path) {
            return m_s.eraser.EraseUncounted(folder, name, path, passes, &freed);
        });
}

bool UrlCacheCleaners::KeptCookie(const ListModel& lstSafeList, const UrlCacheEntry& entry,
                                  const ILocale& locale, DiagnosticLog& log) {
    // By its URL, whatever its file is called now; or by its file's name, as older keep lists
    // name cookies.
    std::string url = entry.url;
    std::string name = CookieName(entry.localFile);
    int index = -1;
    return SearchList(lstSafeList, url, index, locale, log) ||
           SearchList(lstSafeList, name, index, locale, log);
}

void UrlCacheCleaners::Failed(const std::exception& error) {
    m_s.log.Failure(error);
}

bool UrlCacheCleaners::ClearNetCache() {
    m_s.log.SetProcedure("ClearNetCache");
    m_s.log.Trace("Started ClearNetCache");
    if (m_s.run.abort)
        return false;
    WalkUrlCache(m_s.cache, "", m_s.run, [this](const UrlCacheEntry& entry) {
        try {
            const std::string url = CtypeUpper(entry.url);
            if (StartsWith(url, "VISITED:") || StartsWith(url, "COOKIE:"))
                return;
            // Only what was really freed is counted: an entry that stays frees nothing.
            std::int64_t freed = 0;
            if (!entry.url.empty() && DeleteEntry(entry.url, freed))
                m_s.run.bytesFreed += freed;
        } catch (const std::exception& error) {
            Failed(error);
        }
    });
    if (m_s.run.abort)
        m_s.taskLog.AddLogRow("Internet Temporary Files(Cache)", kAborted);
    else
        m_s.taskLog.AddLogRow("Internet Temporary Files(Cache) Cleared", Stamp());
    return true;
}

bool UrlCacheCleaners::ClearVisitedURL() {
    m_s.log.SetProcedure("ClearVisitedURL");
    m_s.log.Trace("Started ClearVisitedURL");
    if (m_s.run.abort)
        return false;
    WalkUrlCache(m_s.cache, "visited:", m_s.run, [this](const UrlCacheEntry& entry) {
        try {
            std::int64_t freed = 0; // visited records free no space of their own
            if (CtypeUpper(entry.url).find("FILE:") != std::string::npos && !entry.url.empty())
                DeleteEntry(entry.url, freed);
        } catch (const std::exception& error) {
            Failed(error);
        }
    });
    if (m_s.run.abort)
        m_s.taskLog.AddLogRow("Internet Visited URLs", kAborted);
    else
        m_s.taskLog.AddLogRow("Internet Visited URLs Cleared", Stamp());
    return true;
}

bool UrlCacheCleaners::ClearNetCookies(const ListModel& lstSafeList, bool keepReadable) {
    m_s.log.SetProcedure("ClearNetCookies");
    m_s.log.Trace("Started ClearNetCookies");
    if (m_s.run.abort)
        return false;
    if (!keepReadable) {
        // The kept cookies are unknown: erasing now would lose the ones the user keeps.
        m_s.log.Write(errnum::InvalidFileFormat,
                      "The cookie keep list SafeCookie.dat cannot be read; cookies are not cleared",
                      0);
        m_s.taskLog.AddLogRow("Internet Cookies ", "Terminated");
        return true;
    }
    WalkUrlCache(m_s.cache, "Cookie:", m_s.run, [&](const UrlCacheEntry& entry) {
        try {
            if (!StartsWith(entry.url, "Cookie:"))
                return;
            if (KeptCookie(lstSafeList, entry, m_s.locale, m_s.log))
                return; // kept: nothing was freed
            std::int64_t freed = 0;
            if (DeleteEntry(entry.url, freed))
                m_s.run.bytesFreed += freed;
        } catch (const std::exception& error) {
            Failed(error);
        }
    });
    m_s.log.SetProcedure("ClearNetCookies"); // SearchList records its own name
    if (m_s.run.abort)
        m_s.taskLog.AddLogRow("Internet Cookies ", kAborted);
    else
        m_s.taskLog.AddLogRow("Internet Cookies Cleared", Stamp());
    return true;
}

} // namespace nimbrel
