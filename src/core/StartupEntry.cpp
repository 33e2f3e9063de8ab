#include "core/StartupEntry.h"

#include "core/Probes.h"

namespace nimbrel {

// The version is part of the name, so an entry made under another version number is neither
// replaced nor removed here.
std::string StartupEntry::ValueName() {
    return std::string("Nimbrel - ") + std::to_string(NIMBREL_VERSION_MAJOR) + "." +
           std::to_string(NIMBREL_VERSION_MINOR);
}

std::string StartupEntry::ExecutablePath() const {
    return m_machine.ProgramFolder() + "/" + m_machine.ExecutableBaseName() + ".exe";
}

// The quotes keep a path with blanks, such as one under "C:\Program Files", together as one word
// before the argument m.
std::string StartupEntry::CommandText(const std::string& executable) {
    return "\"" + executable + "\" m";
}

void StartupEntry::LoadOnStartup(bool on) {
    m_log.SetProcedure("LoadOnStartup");
    try {
        if (on) {
            // Windows starts what the value names. A path it cannot name is not written, nor is
            // an earlier value left in its place; the desktop's own entry is still made.
            std::string why;
            if (const auto executable = WindowsForm(m_machine, ExecutablePath(), &why)) {
                std::uint32_t disposition = 0;
                m_reg.SetRegValue(HKEY_LOCAL_MACHINE, kRunKey, ValueName(),
                                  CommandText(*executable), REG_SZ, disposition);
            } else {
                m_log.Write(errnum::PathNotFound,
                            "The path \"" + ExecutablePath() +
                                "\" of the program has no Windows form: it " + why +
                                "; no Run value names it",
                            0);
                m_reg.RemoveRegValue(HKEY_LOCAL_MACHINE, kRunKey, ValueName());
            }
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
