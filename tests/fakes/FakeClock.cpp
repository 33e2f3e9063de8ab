#include "fakes/FakeClock.h"

namespace nimbrel::test {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

} // namespace

LocalDateTime FakeClock::ToLocal(std::int64_t epochSeconds) const {
    const long long local = epochSeconds + m_zone;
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
