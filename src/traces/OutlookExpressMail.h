#pragma once

// Outlook Express keeps each mail folder of an identity in a store file; the Deleted Items folder
// is "Deleted Items.dbx". Those stores are erased whole.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "platform/IClock.h"
#include "platform/ILocale.h"
#include "traces/ProfileSearch.h"

namespace nimbrel {

class OutlookExpressMail {
public:
    struct Services {
        Probes& probes;
        ProfileSearch& search;
        SecureEraser& eraser;
        const CleaningOptions& options;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };

    explicit OutlookExpressMail(Services services) : m_s(services) {}

    // Erases every Deleted Items store of every identity; false after a failure, which is logged.
    bool ClearDeletedItems();

private:
    Services m_s;
};

} // namespace nimbrel
