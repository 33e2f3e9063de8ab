#pragma once

// The URL history store as a collection: a snapshot of its items, taken at creation and by every
// Refresh, and the store's own operations. Each object lives for one procedure call.
//
// A failing store operation throws RunError (the store's HRESULT as the number), so that it
// reaches the caller's error path.

#include "ie/HistoryItem.h"
#include "platform/IClock.h"
#include "platform/IUrlHistory.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class HistoryStore {
public:
    struct Services {
        IUrlHistoryFactory& factory;
        const IClock& clock;
        IClockSetter& clockSetter;
    };

    // Creates the store, then takes a full snapshot.
    explicit HistoryStore(Services services);

    void AddURL(const std::string& url, const std::string& title, std::uint32_t flags);
    void Refresh(const std::string& urlStartsWith = "", std::uint32_t flags = 0);
    void Clear();
    // Clears the history with the machine's clock a day ahead, then refreshes. The clock is set
    // back even when the clearing fails, before the failure goes on to the caller.
    void ClearAll();
    // Failures of the store are ignored; the snapshot is refreshed.
    void DeleteURL(const std::string& url, std::uint32_t flags);

    int Count() const { return static_cast<int>(m_items.size()); }
    // 1-based, as the collection always was.
    const HistoryItem& item(int index) const { return m_items.at(index - 1); }
    // Deletes that item's URL from the store and drops it from the snapshot, without a refresh.
    void Remove(int index);

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    // Sets the machine's clock to a date-time, to the second; a refusal is ignored.
    void SetLocalDateTime(const LocalDateTime& when);
    static void Check(std::int32_t hr, const char* what);

    Services m_s;
    std::unique_ptr<IUrlHistoryStg> m_store;
    std::vector<HistoryItem> m_items;
};

// The same wall-clock time days later (or earlier), as date arithmetic on a date-time value.
LocalDateTime AddDays(const LocalDateTime& when, int days);

} // namespace nimbrel
