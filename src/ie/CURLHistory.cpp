#include "ie/CURLHistory.h"

#include "core/RunError.h"

namespace nimbrel {
namespace {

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

LocalDateTime AddDays(const LocalDateTime& when, int days) {
    LocalDateTime moved = when;
    // Going through a day count carries over month and year ends: 31 December plus 1 becomes 1
    // January.
    CivilFromDays(DaysFromCivil(when.year, when.month, when.day) + days, moved.year, moved.month,
                  moved.day);
    moved.epochSeconds = when.epochSeconds + static_cast<std::int64_t>(days) * 86400;
    return moved;
}

void CURLHistory::Check(std::int32_t hr, const char* what) {
    if (hr < 0)
        throw RunError(hr, std::string("The history store failed to ") + what);
}

CURLHistory::CURLHistory(Services services) : m_s(services) {
    std::int32_t hr = hresult::kFail;
    m_store = m_s.factory.CreateUrlHistory(hr);
    if (!m_store)
        throw RunError(hr < 0 ? hr : hresult::kFail, "The history store cannot be created");
    Refresh("", 0);
}

void CURLHistory::AddURL(const std::string& url, const std::string& title, std::uint32_t flags) {
    Check(m_store->AddUrl(url, title, flags), "add a URL");
}

void CURLHistory::Refresh(const std::string& urlStartsWith, std::uint32_t flags) {
    std::unique_ptr<IEnumStatUrl> enumerator;
    Check(m_store->EnumUrls(enumerator), "list its URLs");
    if (!enumerator)
        throw RunError(hresult::kFail, "The history store failed to list its URLs");
    Check(enumerator->SetFilter(urlStartsWith, flags), "filter its URLs");
    std::vector<URLHistoryItem> items;
    for (;;) {
        StatUrl record;
        std::uint32_t fetched = 0;
        const std::int32_t hr = enumerator->Next(record, fetched);
        Check(hr, "list its URLs");
        // A non-negative code other than kOk passes Check, so the end of the list needs its own
        // test.
        if (fetched == 0 || hr != hresult::kOk)
            break;
        items.emplace_back(std::move(record), m_s.clock);
    }
    // Replaced only after the whole walk, so a throw midway leaves the old snapshot intact.
    m_items = std::move(items);
}

void CURLHistory::Clear() {
    Check(m_store->ClearHistory(), "clear the history");
    Refresh("", 0);
}

void CURLHistory::ClearAll() {
    SetLocalDateTime(AddDays(m_s.clock.Now(), 1));
    // Held until the clock is back: a throw here would leave it a day ahead.
    const std::int32_t hr = m_store->ClearHistory();
    // Read again from the moved clock, so the time the clearing took is kept.
    SetLocalDateTime(AddDays(m_s.clock.Now(), -1));
    Check(hr, "clear the history");
    Refresh("", 0);
}

void CURLHistory::DeleteURL(const std::string& url, std::uint32_t flags) {
    m_store->DeleteUrl(url, flags);
    Refresh("", 0);
}

void CURLHistory::Remove(int index) {
    // An index outside 1 to Count throws here, before the store is touched. The reference is
    // invalid after the erase below.
    const URLHistoryItem& victim = item(index);
    m_store->DeleteUrl(victim.URL(), 0);
    m_items.erase(m_items.begin() + (index - 1));
}

void CURLHistory::SetLocalDateTime(const LocalDateTime& when) {
    m_s.clockSetter.SetLocalTime(when);
}

} // namespace nimbrel
