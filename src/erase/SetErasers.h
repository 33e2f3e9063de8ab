#pragma once

// Erasing sets of files through DeleteFile: folder trees, wildcard patterns, the user's file and
// folder lists and the Windows temporary folder. Walks go by folder handles: they never follow a
// link, never resolve a path below the folder they start from, and stay on the mount they start
// on. The user's paths are used exactly as written.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/StampCache.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "keeplists/ListModel.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMachine.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    explicit SetErasers(Services services)
        : m_s(services), m_stamps(services.clock, services.locale, StampCache::Form::Status) {}

    // The pass count of every file these erase, instead of the stored level's: the tree
    // benchmark times the walk alone with 0 (each file deleted without passes).
    void SetPassCount(int passes) { m_passes = passes; }

    // Erases every file below folder and removes its subfolders; the folder itself (with its
    // row) when removeSelf is set.
    bool ClearDirectory(const std::string& folder, bool removeSelf, bool removeSubfolders);
    // The same for the folder name inside a folder already open (the searches' findings); folder
    // names it in the rows. A link there is never followed.
    bool ClearDirectoryIn(IFolder& parent, const std::string& name, const std::string& folder,
                          bool removeSelf, bool removeSubfolders);
    // Erases the normal and hidden files matching a pattern (system entries are left). A pattern
    // from a plugin file names its folder as Windows would find it: with noCase, the folder is
    // found without regard to the letter case of its names.
    bool DeleteFiles(const std::string& pattern, bool noCase = false);
    // The erasing part of DeleteFiles, in a folder already open (a plugin's, reached one name
    // at a time): folderPath (with its trailing separator) names it in the rows.
    void EraseMatching(IFolder& folder, const std::string& folderPath,
                       const std::string& namePattern);
    // Each erases every entry of its list, last first; a refused list (one whose file could not be
    // trusted) erases nothing and gets one row, its file's name with "Terminated".
    void EraseFileList();
    void EraseFolderList();
    // The contents of the temporary folder, only when it lies strictly inside the machine's drive
    // and neither is nor holds the Windows, program or profile folder.
    bool CleanTemporaryFolder();
    std::string GetTempFolder();

private:
    // Erases what start holds, in the order and with the rows of ClearDirectory; folder is how the
    // rows name it. A null start (a folder that could not be opened) holds nothing.
    void ClearTree(IFolder* start, const std::string& folder, bool removeSubfolders);
    // Erases what entries lists of folder but its subfolders; path names the folder and comes
    // back as it went in.
    void EraseFiles(IFolder& folder, std::string& path, const std::vector<FolderEntry>& entries);
    // The end of a subfolder, back in the folder above it: the ordinary removal with its row when
    // asked, then the forced removal of whatever it still holds.
    // A name that no longer stands for a folder is marked in entry as what it is now, to be
    // erased with the files.
    void FinishSubfolder(IFolder& above, FolderEntry& entry, const std::string& path,
                         bool removeSelf);
    // The row of a folder whose removal was asked for: "Erased" once its name is gone (removed:
    // this removal took it away); a folder still there holds what could not be erased, and its
    // row says so.
    void FolderRow(IFolder& above, const std::string& name, const std::string& path,
                   bool removed);
    // The temporary folder opened for erasing, or why it is refused; missing is no refusal.
    std::unique_ptr<IFolder> OpenTempFolder(const std::string& temp, std::string& refusal);
    void ReportRefusedList(const ListModel& list);
    const std::string& Stamp() { return m_stamps.Now(); }
    // A run-time failure ends the procedure with an entry in the diagnostic log.
    void LogFailure(const std::exception& error);

    int Passes() const { return m_passes ? *m_passes : m_s.options.PassesToWrite(); }

    Services m_s;
    StampCache m_stamps;
    std::optional<int> m_passes;
};

} // namespace nimbrel
