#pragma once

// Internet Explorer's URL cache and history store in a preview run: the real stores' own code,
// run on copies of the index.dat files in memory (IeUrlStores in Copy mode) over the preview's
// file service, so every call is answered and decided as the real stores would answer and decide
// it, later calls see what earlier ones removed, and no index.dat or cache file changes.
//
// What would go is listed in the ledger: a cache entry by its URL, after its local file (which the
// eraser met through the preview's folders, so it is listed there as a file); a history entry by
// the URL the history lists, once however often it would go. The URLs a clearing of the history
// removes are listed only when the store object that cleared it goes: the history cleaner writes
// the kept URLs back right after clearing, and a URL written back stays.

#include "platform/IClock.h"
#include "platform/IMachine.h"
#include "platform/IUrlCache.h"
#include "platform/IUrlHistory.h"
#include "platform/linux/IeUrlStores.h"
#include "preview/PreviewFileSystem.h"
#include "preview/PreviewLedger.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nimbrel {

class PreviewUrlStores : public IUrlCache, public IUrlHistoryFactory {
public:
    // What the real stores are made of, with the preview's file service in place of the real
    // one; files and ledger are borrowed.
    PreviewUrlStores(const IMachine& machine, PreviewFileSystem& files, const IClock& clock,
                     IeUrlStores::Report report, PreviewLedger& ledger);
    ~PreviewUrlStores() override;
    PreviewUrlStores(const PreviewUrlStores&) = delete;
    PreviewUrlStores& operator=(const PreviewUrlStores&) = delete;

    // IUrlCache
    std::int64_t FindFirstUrlCacheEntry(const std::string& pattern, std::uint8_t* block,
                                        std::uint32_t& size) override;
    bool FindNextUrlCacheEntry(std::int64_t handle, std::uint8_t* block,
                               std::uint32_t& size) override;
    void FindCloseUrlCache(std::int64_t handle) override;
    bool DeleteUrlCacheEntry(const std::string& url, const FileEraser& erase) override;

    // IUrlHistoryFactory
    std::unique_ptr<IUrlHistoryStg> CreateUrlHistory(std::int32_t& hr) override;

    // The history store's operations, for the store objects it makes.
    std::int32_t AddUrl(const std::string& url, const std::string& title);
    std::int32_t DeleteUrl(const std::string& url);
    std::int32_t ClearHistory();
    // A store object went: what its clearings removed and nothing wrote back is listed.
    void ListCleared();

private:
    void ListHistoryEntry(const std::string& url);

    IeUrlStores m_copy;
    PreviewLedger& m_ledger;
    std::vector<std::string> m_cleared; // removed by a clearing, not yet listed
    std::set<std::string> m_listed;     // history URLs in the ledger
};

} // namespace nimbrel
