#pragma once

// Schedules a file for deletion at the next start of Windows: a "NUL=<file>" line in the
// [Rename] section of WinInit.ini in the Windows folder.

#include "core/Probes.h"
#include "platform/IFileSystem.h"
#include "platform/IMachine.h"

#include <string>

namespace nimbrel {

class clsDeleteOnReboot {
public:
    clsDeleteOnReboot(const IMachine& machine, IFileSystem& files, Probes& probes)
        : m_machine(machine), m_files(files), m_probes(probes) {}

    // Adds the entry for strFileName. A file that does not exist has no short form, so its entry
    // is an empty "NUL=". Nothing is reported: when the schedule cannot be written it is left as
    // it was.
    void DestroyOnReboot(const std::string& strFileName);

private:
    const IMachine& m_machine;
    IFileSystem& m_files;
    Probes& m_probes;
};

} // namespace nimbrel
