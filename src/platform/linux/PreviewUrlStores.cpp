/*
 * Forwards cache and history calls to m_copy and records in the ledger the removals that succeed.
 * Cache removals and single history deletions are recorded at once, while URLs removed by a
 * clearing wait in m_cleared, where a later AddUrl can take them out. ListCleared moves what is
 * left to the ledger when a store object or PreviewUrlStores itself is destroyed. Store objects
 * refer back to PreviewUrlStores, so they must be destroyed before it, and the ledger must outlive
 * both.
 */
#include "platform/linux/PreviewUrlStores.h"

#include <algorithm>

namespace nimbrel {
namespace {

// A store object of the preview: reads go to the copy's own store object, changes through the
// preview, which lists what they remove.
class PreviewHistoryStorage : public IUrlHistoryStg {
public:
    PreviewHistoryStorage(PreviewUrlStores& stores, std::unique_ptr<IUrlHistoryStg> copy)
        : m_stores(stores), m_copy(std::move(copy)) {}
    ~PreviewHistoryStorage() override { m_stores.ListCleared(); }
    // The last argument is dropped, here and in DeleteUrl: the operations of PreviewUrlStores take
    // none.
    std::int32_t AddUrl(const std::string& url, const std::string& title, std::uint32_t) override {
        return m_stores.AddUrl(url, title);
    }
    std::int32_t DeleteUrl(const std::string& url, std::uint32_t) override {
        return m_stores.DeleteUrl(url);
    }
    std::int32_t EnumUrls(std::unique_ptr<IEnumStatUrl>& enumerator) override {
        return m_copy->EnumUrls(enumerator);
    }
    std::int32_t ClearHistory() override { return m_stores.ClearHistory(); }

private:
    PreviewUrlStores& m_stores;
    std::unique_ptr<IUrlHistoryStg> m_copy;
};

} // namespace

PreviewUrlStores::PreviewUrlStores(const IMachine& machine, PreviewFileSystem& files,
                                   const IClock& clock, IeUrlStores::Report report,
                                   PreviewLedger& ledger)
    : m_copy(machine, files, clock, std::move(report), IeUrlStores::Mode::Copy), m_ledger(ledger) {}

PreviewUrlStores::~PreviewUrlStores() {
    ListCleared();
}

std::int64_t PreviewUrlStores::FindFirstUrlCacheEntry(const std::string& pattern,
                                                      std::uint8_t* block, std::uint32_t& size) {
    return m_copy.FindFirstUrlCacheEntry(pattern, block, size);
}

bool PreviewUrlStores::FindNextUrlCacheEntry(std::int64_t handle, std::uint8_t* block,
                                             std::uint32_t& size) {
    return m_copy.FindNextUrlCacheEntry(handle, block, size);
}

void PreviewUrlStores::FindCloseUrlCache(std::int64_t handle) {
    m_copy.FindCloseUrlCache(handle);
}

// When the copy refuses the removal, no cache entry is added to the ledger.
bool PreviewUrlStores::DeleteUrlCacheEntry(const std::string& url, const FileEraser& erase) {
    // The copy opened its subfolders through the preview's file service, so erase removes the
    // local file there: listed, and left in place.
    if (!m_copy.DeleteUrlCacheEntry(url, erase))
        return false;
    m_ledger.Add(PreviewKind::CacheEntry, url);
    return true;
}

std::unique_ptr<IUrlHistoryStg> PreviewUrlStores::CreateUrlHistory(std::int32_t& hr) {
    auto copy = m_copy.CreateUrlHistory(hr);
    // hr already holds the copy's result, so the caller gets it along with the null pointer.
    if (!copy)
        return nullptr;
    return std::make_unique<PreviewHistoryStorage>(*this, std::move(copy));
}

std::int32_t PreviewUrlStores::AddUrl(const std::string& url, const std::string& title) {
    const std::int32_t hr = m_copy.AddUrl(url, title);
    // Written back after a clearing: the URL stays, so it is not among what goes.
    if (hr == hresult::kOk)
        std::erase(m_cleared, url);
    return hr;
}

std::int32_t PreviewUrlStores::DeleteUrl(const std::string& url) {
    const std::int32_t hr = m_copy.DeleteUrl(url);
    if (hr == hresult::kOk)
        ListHistoryEntry(url);
    return hr;
}

// URLs in removed are queued whatever hr says, so those reported by a clearing that failed are
// still listed. If a clearing removes A and B and AddUrl then succeeds for A, m_cleared holds only
// B, and only B reaches the ledger.
std::int32_t PreviewUrlStores::ClearHistory() {
    std::vector<std::string> removed;
    const std::int32_t hr = m_copy.ClearHistory(&removed);
    for (std::string& url : removed) {
        if (!m_listed.contains(url) &&
            std::find(m_cleared.begin(), m_cleared.end(), url) == m_cleared.end())
            m_cleared.push_back(std::move(url));
    }
    return hr;
}

// Emptying the list lets this run again without effect, as when a store object and then
// PreviewUrlStores are destroyed.
void PreviewUrlStores::ListCleared() {
    for (const std::string& url : m_cleared)
        ListHistoryEntry(url);
    m_cleared.clear();
}

// insert gives true only for a new URL, so one that is waiting in m_cleared and is then deleted
// singly is listed by DeleteUrl and skipped by ListCleared.
void PreviewUrlStores::ListHistoryEntry(const std::string& url) {
    if (m_listed.insert(url).second)
        m_ledger.Add(PreviewKind::HistoryEntry, url);
}

} // namespace nimbrel
