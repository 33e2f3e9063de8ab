#include "fakes/FakeClock.h"

#include "core/CivilDate.h"

namespace nimbrel::test {

LocalDateTime FakeClock::ToLocal(std::int64_t epochSeconds) const {
    const long long local = epochSeconds + m_zone;
    // Division rounds toward zero, so moments before the epoch are pushed down to the earlier day:
    // -1 gives day -1 and rest 86399, which is 23:59:59.
    const long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const long long rest = local - days * 86400;
    LocalDateTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    t.epochSeconds = epochSeconds;
    return t;
}

bool FakeClock::SetLocalTime(const LocalDateTime& local) {
    if (refuseSetting)
        return false;
    Set(local.year, local.month, local.day, local.hour, local.minute, local.second);
    ++settings;
    return true;
}

void FakeClock::Set(int year, int month, int day, int hour, int minute, int second) {
    m_now.epochSeconds =
        DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    Advance(0);
}

void FakeClock::Advance(long long seconds) {
    m_now.epochSeconds += seconds;
    const long long days = m_now.epochSeconds / 86400;
    const long long rest = m_now.epochSeconds % 86400;
    CivilFromDays(days, m_now.year, m_now.month, m_now.day);
    m_now.hour = static_cast<int>(rest / 3600);
    m_now.minute = static_cast<int>(rest / 60 % 60);
    m_now.second = static_cast<int>(rest % 60);
}

} // namespace nimbrel::test
