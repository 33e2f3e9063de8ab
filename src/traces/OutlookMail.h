#pragma once

// Outlook's Deleted Items folder, emptied for good through Outlook's automation object model.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "platform/IClock.h"
#include "platform/ILocale.h"
#include "platform/IOutlook.h"

#include <memory>

namespace nimbrel {

class OutlookMail {
public:
    struct Services {
        IOutlook& outlook;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };
    // An error Outlook raises that the cleaner passes over: the statement after the failed one
    // runs as if nothing had happened.
    static constexpr long kPassedOver = automation::ErrorNumber(0x80040680u);

    explicit OutlookMail(Services services) : m_s(services) {}

    // False only when the run was already stopped; every other outcome is a row.
    bool ClearEmailHistory();

private:
    // The running Outlook, else a new one (startedByUs set); null when neither can be had.
    std::unique_ptr<IOutlookApplication> Reach(bool& startedByUs);

    Services m_s;
};

} // namespace nimbrel
