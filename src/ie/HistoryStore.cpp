#include "ie/HistoryStore.h"

#include "core/CivilDate.h"
#include "core/RunError.h"

namespace nimbrel {

LocalDateTime AddDays(const LocalDateTime& when, int days) {
    LocalDateTime moved = when;
    CivilFromDays(DaysFromCivil(when.year, when.month, when.day) + days, moved.year, moved.month,
                  moved.day);
    moved.epochSeconds = when.epochSeconds + static_cast<std::int64_t>(days) * 86400;
    return moved;
}

void HistoryStore::Check(std::int32_t hr, const char* what) {
    if (hr < 0)
        throw RunError(hr, std::string("The history store failed to ") + what);
}

HistoryStore::HistoryStore(Services services) : m_s(services) {
    std::int32_t hr = hresult::kFail;
    m_store = m_s.factory.CreateUrlHistory(hr);
    if (!m_store)
        throw RunError(hr < 0 ? hr : hresult::kFail, "The history store cannot be created");
    Refresh("", 0);
}

void HistoryStore::AddURL(const std::string& url, const std::string& title, std::uint32_t flags) {
    Check(m_store->AddUrl(url, title, flags), "add a URL");
}

void HistoryStore::Refresh(const std::string& urlStartsWith, std::uint32_t flags) {
    std::unique_ptr<IEnumStatUrl> enumerator;
    Check(m_store->EnumUrls(enumerator), "list its URLs");
    if (!enumerator)
        throw RunError(hresult::kFail, "The history store failed to list its URLs");
    Check(enumerator->SetFilter(urlStartsWith, flags), "filter its URLs");
    std::vector<HistoryItem> items;
    for (;;) {
        StatUrl record;
        std::uint32_t fetched = 0;
        const std::int32_t hr = enumerator->Next(record, fetched);
        Check(hr, "list its URLs");
        if (fetched == 0 || hr != hresult::kOk)
            break;
        items.emplace_back(std::move(record), m_s.clock);
    }
    m_items = std::move(items);
}

void HistoryStore::Clear() {
    Check(m_store->ClearHistory(), "clear the history");
    Refresh("", 0);
}

void HistoryStore::ClearAll() {
    SetLocalDateTime(AddDays(m_s.clock.Now(), 1));
    const std::int32_t hr = m_store->ClearHistory();
    // Read again from the moved clock, so the time the clearing took is kept.
    SetLocalDateTime(AddDays(m_s.clock.Now(), -1));
    Check(hr, "clear the history");
    Refresh("", 0);
}

void HistoryStore::DeleteURL(const std::string& url, std::uint32_t flags) {
    m_store->DeleteUrl(url, flags);
    Refresh("", 0);
}

void HistoryStore::Remove(int index) {
    const HistoryItem& victim = item(index);
    m_store->DeleteUrl(victim.URL(), 0);
    m_items.erase(m_items.begin() + (index - 1));
}

void HistoryStore::SetLocalDateTime(const LocalDateTime& when) {
    m_s.clockSetter.SetLocalTime(when);
}

} // namespace nimbrel
