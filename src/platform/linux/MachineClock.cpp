/*
 * Answers the time as host seconds plus a clamped offset, and turns a wish for some local time
 * into a new offset. Both setters end in SetOffsetSeconds, which has the offset kept before it
 * changes the member, so a refused one leaves the clock as it was.
 */
#include "platform/linux/MachineClock.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace nimbrel {

long long MachineClock::Clamped(long long offset) {
    return std::clamp(offset, -kMostOffsetSeconds, kMostOffsetSeconds);
}

MachineClock::MachineClock(long long offset, Keep keep)
    : m_offset(Clamped(offset)), m_keep(std::move(keep)) {}

LocalDateTime MachineClock::Now() const {
    return ToLocal(CurrentSecond());
}

std::int64_t MachineClock::CurrentSecond() const {
    return static_cast<std::int64_t>(std::time(nullptr)) + m_offset;
}

bool MachineClock::SetLocalTime(const LocalDateTime& local) {
    std::tm fields{};
    // A tm counts years from 1900 and months from 0, so March 2004 goes in as 104 and 2.
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    fields.tm_isdst = -1; // whatever the zone says for that day
    const std::time_t wanted = std::mktime(&fields);
    if (wanted == static_cast<std::time_t>(-1))
        return false;
    // Measured from the raw host time, not CurrentSecond, so an earlier offset is not counted
    // twice.
    return SetOffsetSeconds(static_cast<long long>(wanted) -
                            static_cast<long long>(std::time(nullptr)));
}

LocalDateTime MachineClock::ToLocal(std::int64_t epochSeconds) const {
    const std::time_t now = static_cast<std::time_t>(epochSeconds);
    std::tm local{};
    ::localtime_r(&now, &local);
    LocalDateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.epochSeconds = static_cast<std::int64_t>(now);
    return t;
}

bool MachineClock::SetOffsetSeconds(long long asked) {
    const long long offset = Clamped(asked);
    // The clamped value is what gets kept; with no keeper it lives in memory only.
    if (m_keep && !m_keep(offset))
        return false;
    m_offset = offset;
    return true;
}

} // namespace nimbrel
