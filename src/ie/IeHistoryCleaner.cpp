#include "ie/IeHistoryCleaner.h"

#include "core/RunError.h"

namespace nimbrel {

bool IeHistoryCleaner::ClearIEHistory(const ListModel& lstSafeHistory, bool keepReadable) {
    m_s.log.SetProcedure("ClearIEHistory");
    m_s.log.Trace("Started ClearIEHistory");
    try {
        if (!m_s.run.abort) {
            if (!keepReadable)
                // The kept URLs are unknown: clearing now would lose the ones the user keeps.
                throw RunError(errnum::InvalidFileFormat,
                               "The history keep list SafeHistory.dat cannot be read; the "
                               "history is not cleared");
            {
                HistoryStore history(m_s.history);
                history.ClearAll();
                m_s.log.Trace("Cleared IE History");
                m_s.run.Yield();
                const int n = lstSafeHistory.Count();
                for (int i = 0; i < n; ++i) {
                    history.AddURL(lstSafeHistory.Item(i), "", 0);
                    if (i % 300 == 0)
                        m_s.run.Yield();
                }
                history.Refresh("", 0);
                m_s.log.Trace("Wrote back " + std::to_string(n) + " urls from History safe list");
            }
            if (m_s.loadHistory)
                m_s.loadHistory();
            m_s.log.SetProcedure("ClearIEHistory");
        }
        m_s.taskLog.AddLogRow("Internet Explorer History Cleared",
                              StatusStamp(m_s.clock, m_s.locale));
        m_s.run.Yield();
        return true;
    } catch (const RunError& error) {
        m_s.log.Error(error);
    } catch (const std::exception& error) {
        m_s.log.Write(errnum::InternalError, error.what(), 0);
    }
    m_s.taskLog.AddLogRow("Internet Explorer History", "Terminated");
    return false;
}

} // namespace nimbrel
