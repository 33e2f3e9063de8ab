#pragma once

// The task log the user sees: rows of (task, status), only ever appended or all cleared. The
// window shows it through a list model; the headless mode prints each row as it arrives.

#include "platform/IClock.h"
#include "platform/ILocale.h"

#include <functional>
#include <string>
#include <vector>

namespace nimbrel {

struct TaskRow {
    std::string task;
    std::string status;
    bool operator==(const TaskRow&) const = default;
};

class TaskLog {
public:
    // Appends a row and tells the listeners. Never fails: a failing listener is ignored.
    void AddLogRow(const std::string& task, const std::string& status) noexcept;
    // The same for a task made for the row, which the row takes over (a deep path is long).
    void AddLogRow(std::string&& task, const std::string& status) noexcept;
    void Clear() noexcept;

    const std::vector<TaskRow>& Rows() const { return m_rows; }
    std::size_t RowCount() const { return m_rows.size(); }

    std::function<void(const TaskRow&)> onAppended;
    std::function<void()> onCleared;

private:
    std::vector<TaskRow> m_rows;
};

// The status of a successful row: long date, " @ ", long time.
std::string StatusStamp(const IClock& clock, const ILocale& locale);

} // namespace nimbrel
