#pragma once

// Erasing sets of files through DeleteFile: folder trees, wildcard patterns, the user's file and
// folder lists and the Windows temporary folder. Walks never follow a link and stay on the file
// system they start on.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "keeplists/ListModel.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMachine.h"

#include <cstdint>
#include <exception>
#include <string>

namespace nimbrel {

class SetErasers {
public:
    struct Services {
        IFileSystem& files;
        const IMachine& machine;
        SecureEraser& eraser;
        const CleaningOptions& options;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
        ListModel& lstFiles;
        ListModel& lstDirs;
    };

    explicit SetErasers(Services services) : m_s(services) {}

    // Erases every file below folder and removes its subfolders; the folder itself (with its
    // row) when removeSelf is set.
    bool ClearDirectory(const std::string& folder, bool removeSelf, bool removeSubfolders);
    // Erases the normal and hidden files matching a pattern (system entries are left).
    bool DeleteFiles(const std::string& pattern);
    void EradicateFiles();
    void ClearDirs();
    // The contents of the temporary folder, never when it is the Windows folder.
    bool CleanWindTemp();
    std::string GetTempFolder();

private:
    void ClearTree(const std::string& folder, bool removeSelf, bool removeSubfolders,
                   std::uint64_t device);
    std::string Stamp() const { return StatusStamp(m_s.clock, m_s.locale); }
    // A run-time failure ends the procedure with an entry in the diagnostic log.
    void LogFailure(const std::exception& error);

    Services m_s;
};

} // namespace nimbrel
