#pragma once

// Save Log and Clear Log of the task log.

#include "core/Context.h"
#include "program/IMainWindowView.h"

#include <string>
#include <vector>

namespace nimbrel {

class LogPanel {
public:
    LogPanel(Context& context, IMainWindowView& view) : m_ctx(context), m_view(view) {}

    // Asks for a file and writes the report there.
    void SaveLog();
    // Asks first, and only when the log has rows.
    void ClearLog();

    // The report's lines: the header, then every row but the last, trimmed.
    std::vector<std::string> ReportLines() const;

private:
    Context& m_ctx;
    IMainWindowView& m_view;
};

} // namespace nimbrel
