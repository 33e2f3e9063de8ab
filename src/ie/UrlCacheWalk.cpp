#include "ie/UrlCacheWalk.h"

#include "ie/CacheEntryBuffer.h"

#include <cstring>

namespace nimbrel {
namespace {

UrlCacheEntry ReadEntry(const CacheEntryBuffer& buffer) {
    std::uint8_t header[cacheentry::kHeaderSize] = {};
    buffer.ReadFrom(header, sizeof header);
    std::uint32_t urlAt = 0;
    std::uint32_t fileAt = 0;
    std::memcpy(&urlAt, header + cacheentry::kSourceUrlName, sizeof urlAt);
    std::memcpy(&fileAt, header + cacheentry::kLocalFileName, sizeof fileAt);
    return UrlCacheEntry{buffer.ExtractString(urlAt, buffer.Size()),
                         buffer.ExtractString(fileAt, buffer.Size())};
}

} // namespace

void WalkUrlCache(IUrlCache& cache, const std::string& pattern, const RunState& run,
                  const std::function<void(const UrlCacheEntry&)>& process) {
    CacheEntryBuffer buffer;
    std::uint32_t size = 0;
    cache.FindFirstUrlCacheEntry(pattern, nullptr, size);
    std::int64_t handle = 0;
    if (size >= 1) {
        buffer.Allocate(size);
        handle = cache.FindFirstUrlCacheEntry(pattern, buffer.Handle(), size);
        process(ReadEntry(buffer));
    }
    while (handle > 0 && !run.abort) {
        size = 0;
        cache.FindNextUrlCacheEntry(handle, nullptr, size);
        if (size < 1)
            break;
        buffer.Allocate(size); // a fresh block for every entry
        cache.FindNextUrlCacheEntry(handle, buffer.Handle(), size);
        process(ReadEntry(buffer));
        run.Yield();
    }
    cache.FindCloseUrlCache(handle);
    buffer.ReleaseMemory();
}

} // namespace nimbrel
