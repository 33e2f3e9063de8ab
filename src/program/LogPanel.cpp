#include "program/LogPanel.h"

#include "core/CleaningOptions.h"
#include "text/Text.h"

namespace nimbrel {

std::vector<std::string> LogPanel::ReportLines() const {
    const LocalDateTime now = m_ctx.platform.clock.Now();
    std::vector<std::string> lines{
        std::string(kAppName) + " log Report",
        " Log generated at " + m_ctx.platform.locale.LongDate(now) + "  " +
            m_ctx.platform.locale.LongTime(now),
        "",
        "System Information :-",
        "Operating System : " + m_ctx.environment.OsDescription,
        "Current User : " + m_ctx.environment.CurrentUser,
        std::string(55, '-'),
    };
    // The index runs one ahead of the row it writes, so an empty log never computes size() - 1 on
    // an unsigned zero: three rows give rows 0 and 1, while one row or none gives the header
    // alone.
    const auto& rows = m_ctx.taskLog.Rows();
    // Every row but the last one, as the report has always been written.
    for (std::size_t r = 1; r < rows.size(); ++r)
        lines.push_back(Trim(rows[r - 1].task) + ", " + Trim(rows[r - 1].status));
    return lines;
}

void LogPanel::SaveLog() {
    const std::string path =
        Trim(m_view.SaveFileDialog("Text Files(*.txt)", "*.txt", "Enter File name to save log"));
    if (path.empty())
        return;
    std::string text;
    for (const std::string& line : ReportLines())
        text += line + "\r\n";
    // A write that fails is not reported: the confirmation follows all the same.
    m_ctx.platform.files.WriteAtomic(path, text);
    m_ctx.platform.messages.Show("Log Save", "Log Saving Status", MessageIcon::Information,
                                 MessageButtons::Ok);
}

void LogPanel::ClearLog() {
    if (m_ctx.taskLog.RowCount() == 0)
        return;
    if (m_ctx.platform.messages.Show("Are you sure to clear Log?", "Clear Log Confirmation",
                                     MessageIcon::None,
                                     MessageButtons::YesNo) == MessageAnswer::Yes)
        m_ctx.taskLog.Clear();
}

} // namespace nimbrel
