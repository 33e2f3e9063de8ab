#include "erase/SetErasers.h"

#include "core/Probes.h"
#include "core/RunError.h"
#include "erase/Wildcard.h"
#include "folders/FolderWalk.h"
#include "folders/KeptFolders.h"
#include "platform/WinTypes.h"
#include "text/Text.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace nimbrel {
namespace {

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string Separator(const std::string& path) {
    return EndsWithSeparator(path) ? "" : "/";
}

// One folder of a ClearDirectory walk. Its path, as the rows name it, is the walk's one path text
// up to pathLength: going down appends a name to that text and coming back cuts it, so no level
// holds a copy of the path above it and a deep tree costs the same per level as a shallow one.
struct Level {
    std::size_t pathLength = 0;
    std::string name;         // its name in the folder above
    std::size_t entryAbove = 0; // its place in the listing of the folder above
    bool removeSelf = false;
    // Listed once: its subfolders are walked first, then the rest is erased from the same list.
    std::vector<FolderEntry> entries;
    std::size_t next = 0; // the next subfolder to walk
};

// Lexically normal, no trailing separator.
std::string Normal(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(path))
        parts.push_back(part.string());
    return parts;
}

} // namespace

bool SetErasers::ClearDirectory(const std::string& folder, bool removeSelf, bool removeSubfolders) {
    // The folder's own name is never taken through a link; the path above it is the user's.
    std::string bare = folder;
    while (bare.size() > 1 && EndsWithSeparator(bare))
        bare.pop_back();
    const auto slash = bare.find_last_of('/');
    const std::string name = slash == std::string::npos ? bare : bare.substr(slash + 1);
    const std::string above = slash == std::string::npos ? "."
                              : slash == 0               ? "/"
                                                         : bare.substr(0, slash);
    std::unique_ptr<IFolder> parent;
    if (name.empty() || name == "." || name == ".." || bare == "/") {
        std::unique_ptr<IFolder> start;
        m_s.files.OpenFolder(folder, start); // no link can stand there
        ClearTree(start.get(), folder, removeSubfolders);
    } else if (!m_s.files.OpenFolder(above, parent)) {
        return ClearDirectoryIn(*parent, name, folder, removeSelf, removeSubfolders);
    } else {
        ClearTree(nullptr, folder, removeSubfolders);
    }
    // No folder to remove; the row is written all the same, as it always has been.
    if (removeSelf && !m_s.run.abort)
        m_s.taskLog.AddLogRow(folder + " Erased", Stamp());
    return true;
}

bool SetErasers::ClearDirectoryIn(IFolder& parent, const std::string& name,
                                  const std::string& folder, bool removeSelf,
                                  bool removeSubfolders) {
    std::unique_ptr<IFolder> start;
    parent.OpenFolder(name, start);
    ClearTree(start.get(), folder, removeSubfolders);
    start.reset();
    if (removeSelf && !m_s.run.abort)
        FolderRow(parent, name, folder, !parent.RemoveFolder(name));
    return true;
}

void SetErasers::ClearTree(IFolder* start, const std::string& folder, bool removeSubfolders) {
    m_s.log.Trace("Started ClearDirectory - " + folder);
    // Errors are ignored from here on: what cannot be listed or removed simply stays.
    if (start == nullptr)
        return;
    const std::uint64_t mount = start->Info().mount;
    std::string path = folder; // the current folder's; a name is appended while it is worked on
    Level first;
    first.pathLength = path.size();
    start->List(first.entries);
    FolderWalk<Level> walk(*start, std::move(first));
    // Once Stop is confirmed nothing more is reached: what the walk has not erased stays.
    while (!m_s.run.abort) {
        Level& level = walk.Top();
        if (level.next < level.entries.size()) {
            const FolderEntry& entry = level.entries[level.next++];
            if (entry.info.kind != EntryKind::Folder)
                continue; // links are not followed
            IFolder& here = walk.Folder();
            std::unique_ptr<IFolder> child;
            const FileError failure = here.OpenFolder(entry.name, child);
            const FileInfo now = failure ? here.Inspect(entry.name) : child->Info();
            // Another file system mounted here, a bind mount included, is left alone, and so is
            // a folder swapped for something else since it was listed: a link or file in its
            // place goes with the folder's files, as what it now is.
            if (now.kind != EntryKind::Folder || now.mount != mount) {
                if (now.kind != EntryKind::Folder && now.kind != EntryKind::Missing)
                    level.entries[level.next - 1].info.kind = now.kind;
                continue;
            }
            path.resize(level.pathLength);
            path += Separator(path);
            path += entry.name;
            m_s.log.Trace("Started ClearDirectory - " + path);
            if (failure) { // a folder that cannot be read holds nothing the walk can reach
                FinishSubfolder(here, level.entries[level.next - 1], path, removeSubfolders);
                continue;
            }
            Level below;
            below.pathLength = path.size();
            below.name = entry.name;
            below.entryAbove = level.next - 1;
            below.removeSelf = removeSubfolders;
            child->List(below.entries);
            walk.Enter(std::move(child), std::move(below));
            continue;
        }

        path.resize(level.pathLength);
        EraseFiles(walk.Folder(), path, level.entries);
        if (walk.Depth() == 1)
            break;
        // The level goes with Leave: what it knows is taken first.
        const std::size_t entryAbove = level.entryAbove;
        const bool removeSelf = level.removeSelf;
        if (const FileError failure = walk.Leave()) {
            // The tree was moved while it was erased: nothing above can be reached safely.
            m_s.log.Write(failure.number, path + ": " + failure.description, 0);
            break;
        }
        FinishSubfolder(walk.Folder(), walk.Top().entries[entryAbove], path, removeSelf);
    }
}

void SetErasers::EraseFiles(IFolder& folder, std::string& path,
                            const std::vector<FolderEntry>& entries) {
    // The folder's listing from before its subfolders were walked: they are gone by now, and
    // what else it held is still what it held.
    const std::size_t length = path.size();
    const bool separator = !EndsWithSeparator(path);
    for (const FolderEntry& entry : entries) {
        if (entry.info.kind == EntryKind::Folder)
            continue;
        m_s.run.Yield();
        if (m_s.run.abort)
            break;
        path.resize(length);
        if (separator)
            path += '/';
        path += entry.name;
        m_s.eraser.DeleteFileIn(folder, entry.name, path, Passes());
    }
    path.resize(length);
}

void SetErasers::FinishSubfolder(IFolder& above, FolderEntry& entry, const std::string& path,
                                 bool removeSelf) {
    // After Stop nothing more goes, not even an empty folder.
    if (m_s.run.abort)
        return;
    // What the walk left goes with the folder, whatever the flags: the empty folders, links and
    // special files it still holds. A file the eraser left in place stays, and so does the folder
    // that holds it, with a row saying why.
    const std::string& name = entry.name;
    const bool removed = !above.RemoveFolder(name);
    if (removed) {
        if (removeSelf)
            FolderRow(above, name, path, true);
        return;
    }
    RemoveTree(above, name, KeepFiles::Yes);
    if (removeSelf)
        FolderRow(above, name, path, false);
    // A link or file put in the folder's place meanwhile is an entry of the folder above like any
    // other, and goes with its files.
    if (const EntryKind now = above.Inspect(name).kind;
        now != EntryKind::Folder && now != EntryKind::Missing)
        entry.info.kind = now;
}

void SetErasers::FolderRow(IFolder& above, const std::string& name, const std::string& path,
                           bool removed) {
    // A folder this removal took away is gone; only one that stayed is looked at again.
    if (!removed && above.Inspect(name).kind != EntryKind::Missing)
        m_s.taskLog.AddLogRow(path, KeptFileError().description);
    else
        m_s.taskLog.AddLogRow(path + " Erased", Stamp());
}

bool SetErasers::DeleteFiles(const std::string& pattern, bool noCase) {
    m_s.log.SetProcedure("DeleteFiles");
    m_s.log.Trace("Started DeleteFiles - " + pattern);
    // Patterns may come in Windows form ("%WIN%\Temp\*.log"): both separators split them.
    std::string path = pattern;
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.find_last_of('/');
    std::string folderPart = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (noCase && !folderPart.empty())
        folderPart = AddBackslash(m_s.files.ResolveNoCase(folderPart));
    const std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);

    std::unique_ptr<IFolder> folder;
    if (const FileError failure =
            m_s.files.OpenFolder(folderPart.empty() ? "." : folderPart, folder)) {
        m_s.log.Write(failure.number, failure.description, 0);
        return true;
    }
    EraseMatching(*folder, folderPart, namePattern);
    return true;
}

void SetErasers::EraseMatching(IFolder& folder, const std::string& folderPath,
                               const std::string& namePattern) {
    std::vector<FolderEntry> entries;
    if (const FileError failure = folder.List(entries))
        m_s.log.Write(failure.number, failure.description, 0);
    for (const FolderEntry& entry : entries) {
        const bool normalOrHidden =
            entry.info.kind == EntryKind::File || entry.info.kind == EntryKind::Link;
        if (!normalOrHidden || !WildcardMatch(namePattern, entry.name))
            continue;
        if (m_s.run.abort)
            break;
        m_s.eraser.DeleteFileIn(folder, entry.name, folderPath + entry.name,
                                Passes());
        m_s.run.Yield();
    }
}

void SetErasers::LogFailure(const std::exception& error) {
    m_s.log.Failure(error);
}

void SetErasers::EraseFileList() {
    m_s.log.SetProcedure("EradicateFiles");
    m_s.log.Trace("Started EradicateFiles");
    if (m_s.lstFiles.Refused()) {
        ReportRefusedList(m_s.lstFiles);
        return;
    }
    try {
        for (int index = m_s.lstFiles.Count() - 1; index >= 0; --index) {
            m_s.eraser.DeleteFile(m_s.lstFiles.Item(index), Passes());
            // Stopped during its passes, the file is still there: so is its entry.
            if (m_s.run.abort)
                break;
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

void SetErasers::EraseFolderList() {
    m_s.log.SetProcedure("ClearDirs");
    m_s.log.Trace("Started ClearDirs");
    if (m_s.lstDirs.Refused()) {
        ReportRefusedList(m_s.lstDirs);
        return;
    }
    try {
        for (int index = m_s.lstDirs.Count() - 1; index >= 0; --index) {
            ClearDirectory(m_s.lstDirs.Item(index), true, true);
            // A folder Stop left part way stays listed.
            if (m_s.run.abort)
                break;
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

void SetErasers::ReportRefusedList(const ListModel& list) {
    const std::string& file = list.RefusedFile();
    m_s.log.Trace(file + " " + list.RefusedReason() + ": nothing on its list is erased");
    m_s.taskLog.AddLogRow(file.substr(file.find_last_of('/') + 1), "Terminated");
}

std::unique_ptr<IFolder> SetErasers::OpenTempFolder(const std::string& temp, std::string& refusal) {
    const std::string asked = Trim(temp);
    if (asked.empty() || asked.front() != '/') {
        refusal = "it is not an absolute path";
        return nullptr;
    }
    const std::string folder = Normal(asked);
    const std::string drive = Normal(m_s.machine.DriveC());
    if (folder.size() <= drive.size() + 1 || folder.compare(0, drive.size(), drive) != 0 ||
        folder[drive.size()] != '/') {
        refusal = "it does not lie inside the machine's drive C:";
        return nullptr;
    }
    if (const std::string why = KeptFolderRefusal(m_s.machine, folder, m_s.locale, true);
        !why.empty()) {
        refusal = "it " + why;
        return nullptr;
    }

    // Down from the drive one name at a time, never through a link, so the folder opened is the
    // one the checks above were made on.
    std::unique_ptr<IFolder> open;
    if (const FileError failure = m_s.files.OpenFolder(drive, open)) {
        refusal = "the drive cannot be opened (" + failure.description + ")";
        return nullptr;
    }
    const std::vector<std::string> names =
        Components(std::filesystem::path(folder).lexically_relative(drive).string());
    for (const std::string& name : names) {
        std::unique_ptr<IFolder> next;
        if (const FileError failure = open->OpenFolder(name, next)) {
            if (open->Inspect(name).kind == EntryKind::Missing)
                return nullptr; // nothing to clean
            refusal = "its folder " + name + " is a link or cannot be opened (" +
                      failure.description + ")";
            return nullptr;
        }
        open = std::move(next);
    }
    // The same folder by another name (a link to it on the way was refused above, but a bind
    // mount or a hard-linked name is not a link).
    for (const KeptFolder& kept : KeptFolders(m_s.machine)) {
        if (m_s.files.Inspect(kept.path).SameEntry(open->Info())) {
            refusal = "it is " + kept.what;
            return nullptr;
        }
    }
    return open;
}

bool SetErasers::CleanTemporaryFolder() {
    m_s.log.SetProcedure("CleanWindTemp");
    m_s.log.Trace("Started CleanWindTemp");
    try {
        const std::string asked = GetTempFolder();
        std::string refusal;
        std::unique_ptr<IFolder> temp = OpenTempFolder(asked, refusal);
        if (!refusal.empty()) {
            m_s.log.Trace("The temporary folder " + asked + " is left alone: " + refusal);
            m_s.taskLog.AddLogRow("Windows Temporary Files", "Terminated");
            return true;
        }
        // Every file below it goes and every subfolder; the temporary folder itself stays.
        const std::string folder = GetTempFolder();
        m_s.log.SetProcedure("CleanWindTemp");
        ClearTree(temp.get(), folder, true);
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
