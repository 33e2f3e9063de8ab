#pragma once

// Schedules a file for deletion at the next start of Windows: a "NUL=<file>" line in the
// [Rename] section of WinInit.ini in the Windows folder. Windows reads the file, so the line names
// the file as Windows does ("NUL=C:\WINDOWS\Cookies\index.dat").

#include "core/Probes.h"
#include "platform/IFileSystem.h"
#include "platform/IMachine.h"

#include <string>

namespace nimbrel {

class DeleteAtNextStart {
public:
    DeleteAtNextStart(const IMachine& machine, IFileSystem& files, Probes& probes)
        : m_machine(machine), m_files(files), m_probes(probes) {}

    // Adds the entry for strFileName, a host path. A file that does not exist has no short form,
    // so its entry is an empty "NUL=". No error once the schedule holds the entry. Otherwise the
    // schedule is left as it was and the error says why: it cannot be read or written, the
    // machine's WinDir variable is missing or names no folder on its drives, or the file has no
    // Windows path (the last two with a line in the diagnostic log). Nothing is shown.
    FileError DestroyOnReboot(const std::string& strFileName);

private:
    const IMachine& m_machine;
    IFileSystem& m_files;
    Probes& m_probes;
};

} // namespace nimbrel
