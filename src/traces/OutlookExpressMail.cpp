#include "traces/OutlookExpressMail.h"

#include "platform/WinTypes.h"

#include <utility>

namespace nimbrel {

bool OutlookExpressMail::ClearDeletedItems() {
    m_s.log.SetProcedure("ClearOLEMails");
    try {
        // The identities live below one of these, depending on the system; the last two are
        // usually the same folder, so a store may be found twice.
        const std::pair<int, const char*> roots[] = {
            {CSIDL_LOCAL_APPDATA, "Identities"},
            {CSIDL_PROFILE, "Application Data\\Identities"},
            {CSIDL_APPDATA, "Identities"},
        };
        std::vector<Candidate> list;
        for (const auto& [csidl, below] : roots) {
            const std::string folder = AddBackslash(m_s.probes.GetSpecialfolder(csidl));
            if (folder == "/")
                continue;
            // Found through the machine's door: a name on the way may be a link off its drive.
            if (const auto root = m_s.probes.MachinePath(folder + below, "an identities folder"))
                m_s.search.ScanFolder(*root, "Deleted Items.dbx", list);
            m_s.log.SetProcedure("ClearOLEMails");
        }
        m_s.log.SetProcedure("ClearOLEMails");
        if (list.empty()) {
            m_s.taskLog.AddLogRow("Outlook Express deleted mails ", "No Deleted mails");
            return true;
        }
        // Stop is not looked at here: the stores are few and each is erased whole.
        for (const Candidate& store : list) {
            // A store found twice is gone the second time: nothing more happens.
            if (const std::unique_ptr<IFolder> holder = m_s.search.Reach(store))
                m_s.eraser.DeleteFileIn(*holder, store.names.back(), store.path,
                                        m_s.options.PassesToWrite());
            m_s.log.SetProcedure("ClearOLEMails");
        }
        m_s.taskLog.AddLogRow("Outlook Express deleted mails Cleared",
                              StatusStamp(m_s.clock, m_s.locale));
        return true;
    } catch (const std::exception& error) {
        m_s.log.SetProcedure("ClearOLEMails");
        m_s.log.Failure(error);
    }
    return false;
}

} // namespace nimbrel
