/*
 * Serves cache and history entries from plain vectors that tests fill and read directly. Each
 * enumeration works on a copy made when it starts, so entries can be deleted during a walk without
 * disturbing it. A cache walk is known by its handle from the first find until it is closed;
 * history goes from factory to store to enumerator. The stores work on the factory's own vector,
 * so the factory must outlive them.
 */
#pragma once

// Internet Explorer's URL cache and history store in memory, for tests that need them present but
// not on disk (the window, the keep tab). The cache and history cleaners themselves are tested on
// real index.dat files.

#include "platform/IUrlCache.h"
#include "platform/IUrlHistory.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace nimbrel::test {

class FakeUrlCache : public IUrlCache {
public:
    struct Entry {
        std::string url;
        std::string localFile;
    };
    std::vector<Entry> entries;

    // Copies the matching entries and hands out the first. A return of 0 means failure, so handles
    // are counted up before use and begin at 1.
    std::int64_t FindFirstUrlCacheEntry(const std::string& pattern, std::uint8_t* block,
                                        std::uint32_t& size) override {
        Walk walk;
        for (const Entry& entry : entries) {
            if (Matches(entry.url, pattern))
                walk.items.push_back(entry);
        }
        if (walk.items.empty()) {
            // A size of 0 marks the end of the entries, as distinct from a block that Fill turned
            // down.
            size = 0;
            return 0;
        }
        if (!cacheentry::Fill(walk.items[0].url, walk.items[0].localFile, block, size))
            return 0;
        // The first entry has already been delivered, so the walk goes on from the second.
        walk.next = 1;
        m_walks[++m_handles] = walk;
        return m_handles;
    }
    bool FindNextUrlCacheEntry(std::int64_t handle, std::uint8_t* block,
                               std::uint32_t& size) override {
        auto found = m_walks.find(handle);
        if (found == m_walks.end() || found->second.next >= found->second.items.size()) {
            size = 0;
            return false;
        }
        if (!cacheentry::Fill(found->second.items[found->second.next].url,
                              found->second.items[found->second.next].localFile, block, size))
            return false;
        // Moves on only once Fill has succeeded, so a caller whose block was turned down can ask
        // again and get the same entry.
        ++found->second.next;
        return true;
    }
    void FindCloseUrlCache(std::int64_t handle) override { m_walks.erase(handle); }
    // Removes the first entry whose URL is exactly equal, case included. The eraser is not called,
    // so the local file is left alone.
    bool DeleteUrlCacheEntry(const std::string& url, const FileEraser&) override {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->url == url) {
                entries.erase(it);
                return true;
            }
        }
        return false;
    }

private:
    struct Walk {
        std::vector<Entry> items;
        std::size_t next = 0;
    };
    // The pattern is a prefix compared without regard to case; an empty one matches every URL.
    static bool Matches(const std::string& url, const std::string& pattern) {
        if (url.size() < pattern.size())
            return false;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            // The casts matter because tolower is undefined for negative values, which a plain
            // char above 127 can have.
            if (std::tolower(static_cast<unsigned char>(url[i])) !=
                std::tolower(static_cast<unsigned char>(pattern[i])))
                return false;
        }
        return true;
    }
    std::map<std::int64_t, Walk> m_walks;
    std::int64_t m_handles = 0;
};

class FakeUrlHistory : public IUrlHistoryFactory {
public:
    std::vector<StatUrl> entries;
    bool failClear = false;

    // Each call makes a new store, but they all share this factory's entries.
    std::unique_ptr<IUrlHistoryStg> CreateUrlHistory(std::int32_t& hr) override {
        hr = hresult::kOk;
        return std::make_unique<Store>(*this);
    }

private:
    class Enumerator : public IEnumStatUrl {
    public:
        explicit Enumerator(std::vector<StatUrl> all) : m_all(std::move(all)) {}
        std::int32_t SetFilter(const std::string& prefix, std::uint32_t) override {
            m_prefix = prefix;
            return hresult::kOk;
        }
        std::int32_t Next(StatUrl& entry, std::uint32_t& fetched) override {
            while (m_next < m_all.size()) {
                // The position moves past skipped entries too, so each is looked at once. The
                // prefix is compared with case, and an empty one lets everything through.
                const StatUrl& candidate = m_all[m_next++];
                if (candidate.url.compare(0, m_prefix.size(), m_prefix) == 0) {
                    entry = candidate;
                    fetched = 1;
                    return hresult::kOk;
                }
            }
            fetched = 0;
            return hresult::kFalse;
        }

    private:
        std::vector<StatUrl> m_all;
        std::size_t m_next = 0;
        std::string m_prefix;
    };
    class Store : public IUrlHistoryStg {
    public:
        explicit Store(FakeUrlHistory& owner) : m_owner(owner) {}
        std::int32_t AddUrl(const std::string& url, const std::string& title,
                            std::uint32_t flags) override {
            m_owner.entries.push_back(StatUrl{url, title, 0, 0, 0, flags});
            return hresult::kOk;
        }
        // Removes only the first entry with exactly this URL, and fails when there is none.
        std::int32_t DeleteUrl(const std::string& url, std::uint32_t) override {
            for (auto it = m_owner.entries.begin(); it != m_owner.entries.end(); ++it) {
                if (it->url == url) {
                    m_owner.entries.erase(it);
                    return hresult::kOk;
                }
            }
            return hresult::kFail;
        }
        std::int32_t EnumUrls(std::unique_ptr<IEnumStatUrl>& enumerator) override {
            enumerator = std::make_unique<Enumerator>(m_owner.entries);
            return hresult::kOk;
        }
        std::int32_t ClearHistory() override {
            // The refusal comes before the clearing, so the entries are still there for the test
            // to check.
            if (m_owner.failClear)
                return hresult::kFail;
            m_owner.entries.clear();
            return hresult::kOk;
        }

    private:
        FakeUrlHistory& m_owner;
    };
};

} // namespace nimbrel::test
