#pragma once

// Internet Explorer's URL history store: the pages visited, with their titles and times.

#include <cstdint>
#include <memory>
#include <string>

namespace nimbrel {

// HRESULT values the store answers.
namespace hresult {
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFalse = 1;
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kInvalidArg = static_cast<std::int32_t>(0x80070057u);
} // namespace hresult

// One history entry as the enumerator reports it. Times are FILETIME values, UTC.
struct StatUrl {
    std::string url;
    std::string title; // empty when the page gave none
    std::uint64_t lastVisited = 0;
    std::uint64_t lastUpdated = 0;
    std::uint64_t expires = 0;
    std::uint32_t flags = 0;
};

class IEnumStatUrl {
public:
    virtual ~IEnumStatUrl() = default;
    // Only entries whose URL begins with prefix (empty: all) are reported from here on.
    virtual std::int32_t SetFilter(const std::string& prefix, std::uint32_t flags) = 0;
    // The next entry; kFalse, with fetched 0, when none is left.
    virtual std::int32_t Next(StatUrl& entry, std::uint32_t& fetched) = 0;
};

class IUrlHistoryStg {
public:
    virtual ~IUrlHistoryStg() = default;
    virtual std::int32_t AddUrl(const std::string& url, const std::string& title,
                                std::uint32_t flags) = 0;
    virtual std::int32_t DeleteUrl(const std::string& url, std::uint32_t flags) = 0;
    virtual std::int32_t EnumUrls(std::unique_ptr<IEnumStatUrl>& enumerator) = 0;
    virtual std::int32_t ClearHistory() = 0;
};

// Makes a store object, as creating the system's history class does; null when it cannot be had.
class IUrlHistoryFactory {
public:
    virtual ~IUrlHistoryFactory() = default;
    virtual std::unique_ptr<IUrlHistoryStg> CreateUrlHistory(std::int32_t& hr) = 0;
};

} // namespace nimbrel
