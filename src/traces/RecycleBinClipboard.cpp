/*
 * Each cleaner names itself to the diagnostic log, hands the work to a platform service and adds a
 * task log row for the outcome. A std::exception thrown during that work becomes an InternalError
 * entry instead of reaching the caller.
 */
#include "traces/RecycleBinClipboard.h"

namespace nimbrel {

void RecycleBinClipboard::EmptyRecycleBin(const std::string& rootPath, bool noConfirmation,
                                          bool noProgressUI, bool noSound) {
    m_s.log.SetProcedure("EmptyRecycleBin");
    m_s.log.Trace("Started EmptyRecycleBin");
    try {
        std::string root = rootPath;
        // substr(1, 2) throws on an empty string, hence the first test. "C" yields "" and "C:"
        // yields ":", so both become "C:\", while "D:\" already matches and passes unchanged.
        if (!root.empty() && root.substr(1, 2) != ":\\")
            root = root.substr(0, 1) + ":\\";
        const unsigned flags = (noConfirmation ? SHERB_NOCONFIRMATION : 0u) |
                               (noProgressUI ? SHERB_NOPROGRESSUI : 0u) |
                               (noSound ? SHERB_NOSOUND : 0u);
        // An already empty bin is no error: the answer is not looked at.
        m_s.shell.EmptyRecycleBin(root, flags);
        m_s.taskLog.AddLogRow("Recycle Bin Cleared ", StatusStamp(m_s.clock, m_s.locale));
    } catch (const std::exception& error) {
        m_s.log.Write(errnum::InternalError, error.what(), 0);
    }
}

bool RecycleBinClipboard::ClearClipBoard() {
    m_s.log.SetProcedure("ClearClipBoard");
    m_s.log.Trace("Started ClearClipBoard");
    try {
        m_s.clipboard.Open();
        if (m_s.clipboard.Empty())
            m_s.taskLog.AddLogRow("Clipboard Cleared", StatusStamp(m_s.clock, m_s.locale));
        else
            m_s.taskLog.AddLogRow("Clipboard ", "Terminated");
        m_s.clipboard.Close();
        return true;
    } catch (const std::exception& error) {
        m_s.log.Write(errnum::InternalError, error.what(), 0);
        // Repeated here because an exception from Empty or AddLogRow skips the Close above.
        m_s.clipboard.Close();
        return false;
    }
}

} // namespace nimbrel
