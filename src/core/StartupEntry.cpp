#include "core/StartupEntry.h"

namespace nimbrel {

std::string StartupEntry::ValueName() {
    return std::string("Nimbrel - ") + std::to_string(NIMBREL_VERSION_MAJOR) + "." +
           std::to_string(NIMBREL_VERSION_MINOR);
}

std::string StartupEntry::CommandText() const {
    return "\"" + m_machine.ProgramFolder() + "/" + m_machine.ExecutableBaseName() + ".exe\" m";
}

void StartupEntry::LoadOnStartup(const std::string& loadStartup) {
    m_log.SetProcedure("LoadOnStartup");
    try {
        const bool on = loadStartup == "1";
        if (on) {
            std::uint32_t disposition = 0;
            m_reg.SetRegValue(HKEY_LOCAL_MACHINE, kRunKey, ValueName(), CommandText(), REG_SZ,
                              disposition);
        } else {
            m_reg.RemoveRegValue(HKEY_LOCAL_MACHINE, kRunKey, ValueName());
        }
        if (!m_autostart.SetEnabled(on))
            throw RunError(errnum::PermissionDenied,
                           on ? "The desktop's autostart entry could not be written"
                              : "The desktop's autostart entry could not be removed");
    } catch (const RunError& error) {
        m_log.Error(error);
    } catch (const std::exception& error) {
        m_log.Write(errnum::InternalError, error.what(), 0);
    }
}

} // namespace nimbrel
