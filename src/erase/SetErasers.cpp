#include "erase/SetErasers.h"

#include "core/Probes.h"
#include "core/RunError.h"
#include "erase/Wildcard.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace nimbrel {
namespace {

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool SetErasers::ClearDirectory(const std::string& folder, bool removeSelf, bool removeSubfolders) {
    const FileInfo root = m_s.files.Inspect(folder);
    ClearTree(folder, removeSelf, removeSubfolders, root.device);
    return true;
}

void SetErasers::ClearTree(const std::string& folder, bool removeSelf, bool removeSubfolders,
                           std::uint64_t device) {
    m_s.log.Trace("Started ClearDirectory - " + folder);
    const std::string separator = EndsWithSeparator(folder) ? "" : "/";

    // Errors are ignored from here on: what cannot be listed or removed simply stays.
    std::vector<FolderEntry> entries;
    if (m_s.files.Inspect(folder).kind == EntryKind::Folder)
        m_s.files.ListFolder(folder, entries);
    for (const FolderEntry& entry : entries) {
        if (entry.info.kind != EntryKind::Folder || entry.info.device != device)
            continue; // links are not followed; another file system mounted here is left alone
        const std::string sub = folder + separator + entry.name;
        ClearTree(sub, removeSubfolders, removeSubfolders, device);
        m_s.files.RemoveTree(sub, device);
    }

    if (m_s.files.Inspect(folder).kind == EntryKind::Folder)
        m_s.files.ListFolder(folder, entries);
    else
        entries.clear();
    for (const FolderEntry& entry : entries) {
        if (entry.info.kind == EntryKind::Folder)
            continue;
        m_s.run.Yield();
        m_s.eraser.DeleteFile(folder + separator + entry.name, m_s.options.NoOverWrites);
    }

    if (removeSelf && !m_s.run.abort) {
        m_s.files.RemoveFolder(folder);
        m_s.taskLog.AddLogRow(folder + " Erased", Stamp());
    }
}

bool SetErasers::DeleteFiles(const std::string& pattern) {
    m_s.log.SetProcedure("DeleteFiles");
    m_s.log.Trace("Started DeleteFiles - " + pattern);
    // Patterns may come in Windows form ("%WIN%\Temp\*.log"): both separators split them.
    std::string path = pattern;
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.find_last_of('/');
    const std::string folderPart = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);

    std::vector<FolderEntry> entries;
    if (const FileError failure =
            m_s.files.ListFolder(folderPart.empty() ? "." : folderPart, entries)) {
        m_s.log.Write(failure.number, failure.description, 0);
        return true;
    }
    for (const FolderEntry& entry : entries) {
        const bool normalOrHidden =
            entry.info.kind == EntryKind::File || entry.info.kind == EntryKind::Link;
        if (!normalOrHidden || !WildcardMatch(namePattern, entry.name))
            continue;
        if (m_s.run.abort)
            break;
        m_s.eraser.DeleteFile(folderPart + entry.name, m_s.options.NoOverWrites);
        m_s.run.Yield();
    }
    return true;
}

void SetErasers::LogFailure(const std::exception& error) {
    if (const auto* runError = dynamic_cast<const RunError*>(&error))
        m_s.log.Error(*runError);
    else
        m_s.log.Write(errnum::InternalError, error.what(), 0);
}

void SetErasers::EradicateFiles() {
    m_s.log.SetProcedure("EradicateFiles");
    m_s.log.Trace("Started EradicateFiles");
    try {
        for (int index = m_s.lstFiles.Count() - 1; index >= 0; --index) {
            m_s.eraser.DeleteFile(m_s.lstFiles.Item(index), m_s.options.NoOverWrites);
            // Taken off the list whatever the erasure's outcome, as the option says.
            if (m_s.options.DelFiles == 1)
                m_s.lstFiles.RemoveItem(index);
            m_s.run.Yield();
            if (m_s.run.abort)
                break;
        }
    } catch (const std::exception& error) {
        LogFailure(error);
    }
}

void SetErasers::ClearDirs() {
    m_s.log.SetProcedure("ClearDirs");
    m_s.log.Trace("Started ClearDirs");
    try {
        for (int index = m_s.lstDirs.Count() - 1; index >= 0; --index) {
            ClearDirectory(m_s.lstDirs.Item(index), true, true);
            if (m_s.options.DelDirs == 1)
                m_s.lstDirs.RemoveItem(index);
            m_s.run.Yield();
            if (m_s.run.abort)
                break;
        }
    } catch (const std::exception& error) {
        LogFailure(error);
    }
}

bool SetErasers::CleanWindTemp() {
    m_s.log.SetProcedure("CleanWindTemp");
    m_s.log.Trace("Started CleanWindTemp");
    // The Windows folder is never emptied as a temporary folder, in any letter case.
    try {
        const std::string temp = Upper(Trim(AddBackslash(GetTempFolder())));
        const std::string drive = Upper(AddBackslash(m_s.machine.DriveC()));
        if (temp == drive + "WINDOWS/" || temp == drive + "WINNT/") {
            m_s.taskLog.AddLogRow("Windows Temporary Files", "Terminated");
            return true;
        }
        ClearDirectory(GetTempFolder(), false, true);
        m_s.taskLog.AddLogRow(m_s.run.abort ? "Windows Temporary Files **** aborted by user"
                                            : "Windows Temporary Files Cleared",
                              Stamp());
        return true;
    } catch (const std::exception& error) {
        m_s.log.SetProcedure("CleanWindTemp");
        LogFailure(error);
        return false;
    }
}

std::string SetErasers::GetTempFolder() {
    m_s.log.SetProcedure("GetTempFolder");
    m_s.log.Trace("Started GetTempFolder");
    return StripNull(m_s.machine.TempFolder());
}

} // namespace nimbrel
