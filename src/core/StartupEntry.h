#pragma once

// The start-with-Windows entry: the Run value of the machine's registry and, beside it, the
// desktop's own autostart entry, both starting the program hidden with the argument "m".

#include "core/DiagnosticLog.h"
#include "core/RegistryLayer.h"
#include "platform/IAutostart.h"
#include "platform/IMachine.h"

#include <string>

namespace nimbrel {

class StartupEntry {
public:
    static constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    StartupEntry(RegistryLayer& reg, IAutostart& autostart, const IMachine& machine,
                 DiagnosticLog& log)
        : m_reg(reg), m_autostart(autostart), m_machine(machine), m_log(log) {}

    // "Nimbrel - 3.0": the title and the program's major and minor version.
    static std::string ValueName();
    // The executable in the program's folder, as the host finds it.
    std::string ExecutablePath() const;
    // The Run value's text for the executable's Windows path, "C:\Program
    // Files\Nimbrel\nimbrel.exe" on a new machine: quoted, so that a folder with blanks cannot
    // change what starts, then "m".
    static std::string CommandText(const std::string& executable);

    // Makes both entries match the "LoadStartup" flag.
    void LoadOnStartup(bool on);

private:
    RegistryLayer& m_reg;
    IAutostart& m_autostart;
    const IMachine& m_machine;
    DiagnosticLog& m_log;
};

} // namespace nimbrel
