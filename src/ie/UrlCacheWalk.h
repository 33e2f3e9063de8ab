#pragma once

// The walk over the URL cache's entries that the cache cleaners and the cookie loader share: each
// entry's size asked first, a fresh block of exactly that size taken, the entry fetched into it.

#include "core/RunState.h"
#include "platform/IUrlCache.h"

#include <functional>
#include <string>

namespace nimbrel {

struct UrlCacheEntry {
    std::string url;       // the entry's source URL
    std::string localFile; // the path of its local file, empty for none
};

// Calls process for every entry whose URL begins with pattern (empty: all), yielding after each
// entry but the first; stops before the next entry once the abort flag is set.
void WalkUrlCache(IUrlCache& cache, const std::string& pattern, const RunState& run,
                  const std::function<void(const UrlCacheEntry&)>& process);

} // namespace nimbrel
