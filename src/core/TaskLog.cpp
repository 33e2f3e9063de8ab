#include "core/TaskLog.h"

namespace nimbrel {

void TaskLog::AddLogRow(const std::string& task, const std::string& status) noexcept {
    try {
        m_rows.push_back(TaskRow{task, status});
        if (onAppended)
            onAppended(m_rows.back());
    } catch (...) {
        // A row that cannot be shown is simply not shown; the run goes on.
    }
}

void TaskLog::AddLogRow(std::string&& task, const std::string& status) noexcept {
    try {
        m_rows.push_back(TaskRow{std::move(task), status});
        if (onAppended)
            onAppended(m_rows.back());
    } catch (...) {
    }
}

void TaskLog::Clear() noexcept {
    m_rows.clear();
    try {
        if (onCleared)
            onCleared();
    } catch (...) {
    }
}

std::string StatusStamp(const IClock& clock, const ILocale& locale) {
    const LocalDateTime now = clock.Now();
    return locale.LongDate(now) + " @ " + locale.LongTime(now);
}

} // namespace nimbrel
