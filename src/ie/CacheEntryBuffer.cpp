#include "ie/CacheEntryBuffer.h"

#include <algorithm>
#include <cstring>

namespace nimbrel {

void CacheEntryBuffer::Allocate(std::uint32_t count) {
    ReleaseMemory();
    m_block.assign(count, 0);
}

bool CacheEntryBuffer::ReadFrom(void* target, std::size_t length) const {
    if (target == nullptr || length > m_block.size())
        return false;
    std::memcpy(target, m_block.data(), length);
    return true;
}

std::string CacheEntryBuffer::ExtractString(std::uint32_t offset, std::uint32_t limit) const {
    if (offset == 0 || offset >= m_block.size())
        return {};
    const std::size_t room = std::min<std::size_t>(m_block.size() - offset, limit);
    const auto* start = reinterpret_cast<const char*>(m_block.data()) + offset;
    const void* end = std::memchr(start, 0, room);
    if (end == nullptr)
        return {}; // no terminator inside the block: not a string we may trust
    return std::string(start, static_cast<const char*>(end));
}

void CacheEntryBuffer::ReleaseMemory() {
    std::vector<std::uint8_t>().swap(m_block);
}

} // namespace nimbrel
