#pragma once

// What Internet Explorer remembers of the user's typing: the typed addresses (the kept ones are
// written back), AutoComplete form data (left to the companion program) and stored passwords.

#include "core/DiagnosticLog.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "keeplists/ListModel.h"
#include "platform/IClock.h"
#include "platform/ILocale.h"
#include "platform/IRegistry.h"
#include "platform/IShell.h"

#include <string>

namespace nimbrel {

class TypedUrlsAutoComplete {
public:
    struct Services {
        IRegistry& registry;
        RegistryLayer& reg;
        IShell& shell;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
        std::string programFolder;
    };
    static constexpr const char* kTypedUrls = "Software\\Microsoft\\Internet Explorer\\TypedURLs";
    static constexpr const char* kIntelliForms =
        "Software\\Microsoft\\Internet Explorer\\IntelliForms";

    explicit TypedUrlsAutoComplete(Services services) : m_s(std::move(services)) {}

    // keepReadable: false when the keep list's file could not be read; nothing is erased then.
    bool ClearTypedURLs(const ListModel& lstSafeTypedURLs, bool keepReadable);
    bool ClearAutoComplete();
    bool ClearAutoCompletePass();

private:
    std::string Stamp() const { return StatusStamp(m_s.clock, m_s.locale); }
    Services m_s;
};

} // namespace nimbrel
