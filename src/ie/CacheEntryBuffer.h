#pragma once

// The one memory block a cache walk holds at a time, sized to the entry it is about to receive.
// Reads from it are bounds-checked against the block itself: whatever the offsets stored in an
// entry say, nothing before or after the block is ever read or written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

class CacheEntryBuffer {
public:
    CacheEntryBuffer() = default;
    ~CacheEntryBuffer() { ReleaseMemory(); }
    CacheEntryBuffer(const CacheEntryBuffer&) = delete;
    CacheEntryBuffer& operator=(const CacheEntryBuffer&) = delete;

    // Lets the current block go, then takes a zeroed one of count bytes.
    void Allocate(std::uint32_t count);
    // The block's start, null when there is none.
    std::uint8_t* Handle() { return m_block.empty() ? nullptr : m_block.data(); }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_block.size()); }
    // Copies the block's first length bytes to target, only when the block holds that many;
    // otherwise does nothing. False when nothing was copied.
    bool ReadFrom(void* target, std::size_t length) const;
    // The zero-terminated text that starts at offset within the block, looked for within limit
    // bytes and never past the block's end; empty when there is none (offset 0 names none).
    std::string ExtractString(std::uint32_t offset, std::uint32_t limit) const;
    void ReleaseMemory();

private:
    std::vector<std::uint8_t> m_block;
};

} // namespace nimbrel
