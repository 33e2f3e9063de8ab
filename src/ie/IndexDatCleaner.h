#pragma once

// Internet Explorer's index.dat files stay open while Windows runs. On a 9x machine they are
// scheduled for deletion at the next start; on an NT machine a logoff script that deletes them is
// written and registered where the local Group Policy keeps a user's logoff scripts.

#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMachine.h"
#include "platform/IMessageBox.h"
#include "platform/IRegistry.h"

#include <optional>
#include <string>

namespace nimbrel {

// "S-1-5-21-…": revision, the authority's last byte, the sub-authorities as unsigned numbers.
std::string SidText(const AccountSid& sid);

class IndexDatCleaner {
public:
    struct Services {
        const IMachine& machine;
        IFileSystem& files;
        IRegistry& registry;
        RegistryLayer& reg;
        Probes& probes;
        IMessageBox& messages;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };

    explicit IndexDatCleaner(Services services) : m_s(services) {}

    bool CleanIndexDatFiles();
    void WithdrawLogoffScript();

    bool LookupCurrentAccount(std::string& name, std::string& domain) const;
    // Empty when the account cannot be looked up.
    std::string AccountSidText(const std::string& domain, const std::string& name) const;

    std::string ScriptPath() const { return m_s.machine.ProgramFolder() + "/xp.cmd"; }
    // The one line of the logoff script, for Windows' command interpreter: the profile's Windows
    // path, quoted so that blanks in it cannot cut the command short, a percent sign doubled.
    // Nothing (and a diagnostic line) when the profile has no Windows path.
    std::optional<std::string> ScriptLine();
    // "FileSysPath": the system folder's Windows path and "\GroupPolicy\User"; nothing when it
    // has none (logged).
    std::optional<std::string> GroupPolicyFolder();

private:
    // Writes the registration under the three roots; script is the "Script" value, and a
    // "FileSysPath" that is nothing is not written.
    void Register(const std::string& sid, const std::string& script,
                  const std::optional<std::string>& fileSysPath);

    Services m_s;
};

} // namespace nimbrel
