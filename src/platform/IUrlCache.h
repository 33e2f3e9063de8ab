#pragma once

// Internet Explorer's URL cache: its entries (cached pages, cookies, visited records) found one at
// a time and deleted by URL, each with the local file behind it.

#include "platform/IFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace nimbrel {

// The block a find call fills: a fixed header, then the strings it names. The header keeps the
// layout the cleaners were written for, with each string field holding the offset of its
// zero-terminated text from the start of the block (0 for none) in place of an address, so that
// nothing in the block can point outside it.
namespace cacheentry {
constexpr std::size_t kHeaderSize = 84;     // what a cleaner copies into its own record
constexpr std::size_t kStructSize = 0;      // 32-bit: the header's size
constexpr std::size_t kSourceUrlName = 4;   // 32-bit offset of the entry's URL
constexpr std::size_t kLocalFileName = 8;   // 32-bit offset of the local file's path, 0 for none
constexpr std::size_t kCacheEntryType = 12; // 32-bit
constexpr std::size_t kUseCount = 16;       // 32-bit
constexpr std::size_t kSizeLow = 24;        // 32-bit: the local file's size as the entry says

// Fills a block with an entry, as a find call does: when the block is missing or smaller than
// the entry needs, only size is set (to what it needs) and the answer is false.
inline bool Fill(const std::string& url, const std::string& localFile, std::uint8_t* block,
                 std::uint32_t& size) {
    const std::size_t need =
        kHeaderSize + url.size() + 1 + (localFile.empty() ? 0 : localFile.size() + 1);
    if (block == nullptr || size < need) {
        size = static_cast<std::uint32_t>(need);
        return false;
    }
    auto put32 = [block](std::size_t at, std::size_t value) {
        const auto word = static_cast<std::uint32_t>(value);
        std::memcpy(block + at, &word, sizeof word);
    };
    std::memset(block, 0, need);
    put32(kStructSize, kHeaderSize);
    std::size_t at = kHeaderSize;
    put32(kSourceUrlName, at);
    std::memcpy(block + at, url.data(), url.size());
    at += url.size() + 1;
    if (!localFile.empty()) {
        put32(kLocalFileName, at);
        std::memcpy(block + at, localFile.data(), localFile.size());
    }
    size = static_cast<std::uint32_t>(need);
    return true;
}
} // namespace cacheentry

class IUrlCache {
public:
    // Destroys the local file name of folder (the entry's cache subfolder, held open); true
    // when the name is gone.
    using FileEraser =
        std::function<bool(IFolder& folder, const std::string& name, const std::string& path)>;

    virtual ~IUrlCache() = default;

    // Starts a walk over the entries whose URL begins with pattern (any letter case; empty for
    // every entry) and fetches the first. With a block too small for it (none: size 0) nothing is
    // fetched, size receives the bytes the entry needs (0 when there is no entry) and the result
    // is 0. Otherwise the block is filled, the walk advances and its handle (positive) is
    // answered.
    virtual std::int64_t FindFirstUrlCacheEntry(const std::string& pattern, std::uint8_t* block,
                                                std::uint32_t& size) = 0;
    // The walk's next entry, with the same size probe; false when nothing was fetched.
    virtual bool FindNextUrlCacheEntry(std::int64_t handle, std::uint8_t* block,
                                       std::uint32_t& size) = 0;
    virtual void FindCloseUrlCache(std::int64_t handle) = 0;
    // Deletes the entry of url, and its local file through erase first: when the file stays, so
    // does the entry, and the answer is false. A local file whose name would lead outside its
    // subfolder is not touched; the entry goes.
    virtual bool DeleteUrlCacheEntry(const std::string& url, const FileEraser& erase) = 0;
};

} // namespace nimbrel
