#pragma once

// Clears Internet Explorer's history, then writes the kept URLs back into it.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "ie/HistoryStore.h"
#include "keeplists/ListModel.h"
#include "platform/ILocale.h"

#include <functional>

namespace nimbrel {

class IeHistoryCleaner {
public:
    struct Services {
        HistoryStore::Services history;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
        std::function<void()> loadHistory; // refills the keep tab's history lists
    };

    explicit IeHistoryCleaner(Services services) : m_s(std::move(services)) {}

    // keepReadable: false when the history keep list's file could not be read; nothing is
    // cleared then. False after a failure.
    bool ClearIEHistory(const ListModel& lstSafeHistory, bool keepReadable);

private:
    Services m_s;
};

} // namespace nimbrel
