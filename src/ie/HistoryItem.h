#pragma once

// One entry of the URL history store, as its enumerator reported it.

#include "platform/IClock.h"
#include "platform/IUrlHistory.h"

#include <cstdint>
#include <string>

namespace nimbrel {

class HistoryItem {
public:
    static constexpr const char* kNoTitle = "     (No Title Given)";

    HistoryItem(StatUrl record, const IClock& clock)
        : m_record(std::move(record)), m_clock(&clock) {}

    const std::string& URL() const { return m_record.url; }
    std::string Title() const { return m_record.title.empty() ? kNoTitle : m_record.title; }
    // The store's UTC times in the machine's local time, to the second; the item is not changed.
    LocalDateTime LastVisited() const { return Local(m_record.lastVisited); }
    LocalDateTime LastUpdated() const { return Local(m_record.lastUpdated); }
    LocalDateTime Expires() const { return Local(m_record.expires); }
    std::uint32_t flags() const { return m_record.flags; }

    // FILETIME (100-nanosecond ticks since 1601, UTC) to seconds since 1970, UTC.
    static std::int64_t EpochSeconds(std::uint64_t fileTime);

private:
    LocalDateTime Local(std::uint64_t fileTime) const {
        return m_clock->ToLocal(EpochSeconds(fileTime));
    }

    StatUrl m_record;
    const IClock* m_clock;
};

} // namespace nimbrel
