#pragma once

// Internet Explorer's URL cache: its entries (cached pages, cookies, visited records) found one at
// a time and deleted by URL, each with the local file behind it.

#include "platform/IFileSystem.h"

#include <cstddef>
#include <cstdint>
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
