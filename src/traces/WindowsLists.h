#pragma once

// The Windows shell's most-recently-used lists: the Run dialog's commands, the Find names and the
// Recent Documents list.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "platform/IClock.h"
#include "platform/ILocale.h"
#include "platform/IRegistry.h"
#include "platform/IShell.h"

#include <string>

namespace nimbrel {

class WindowsLists {
public:
    struct Services {
        IRegistry& registry;
        IShell& shell;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };
    static constexpr const char* kRunMru =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
    static constexpr const char* kDocFindMru =
        "Software\\Microsoft\\Windows\\Currentversion\\Explorer\\Doc Find Spec MRU";
    static constexpr const char* kFilesNamedMru =
        "Software\\Microsoft\\Internet Explorer\\Explorer Bars\\"
        "{C4EE31F3-4768-11D2-BE5C-00A0C9A83DA1}\\FilesNamedMRU";

    explicit WindowsLists(Services services) : m_s(services) {}

    void ClearRunHistory();
    void ClearFind();
    void ClearRecentDocs();

private:
    // Removes every value of an HKEY_CURRENT_USER key (the key stays); counts the key as one
    // removed entry whether or not it exists.
    void EmptyKey(const char* path);
    std::string Stamp() const { return StatusStamp(m_s.clock, m_s.locale); }

    Services m_s;
};

} // namespace nimbrel
