#include "program/LeftoverSaves.h"

#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"

#include <memory>
#include <vector>

namespace nimbrel {

std::vector<LeftoverSaves::Place> LeftoverSaves::Places() const {
    return {
        {m_s.machine.Root(), "machine", ".ini"},
        {m_s.machine.RegistryFolder(), "", ".reg"},
        {m_s.machine.ProgramFolder(), "", ".dat"},
    };
}

bool LeftoverSaves::IsLeftover(std::string_view name, const Place& place) {
    constexpr std::string_view kSave = ".save-";
    if (name.empty() || name.front() != '.')
        return false;
    const std::size_t mark = name.rfind(kSave);
    if (mark == std::string_view::npos || mark == 0)
        return false;
    // The digits are a 32-bit random number in decimal, as the saves write it.
    const std::string_view digits = name.substr(mark + kSave.size());
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const std::string_view saved = name.substr(1, mark - 1);
    if (saved.size() <= place.extension.size() ||
        saved.substr(saved.size() - place.extension.size()) != place.extension)
        return false;
    const std::string_view stem = saved.substr(0, saved.size() - place.extension.size());
    return place.stem.empty() || stem == place.stem;
}

void LeftoverSaves::EraseAll(int passes) {
    const std::string procedure = m_s.log.Procedure();
    // A run state and task log of their own: the user's counters and rows stay the user's.
    RunState run;
    TaskLog rows;
    SecureEraser eraser(m_s.files, run, rows, m_s.log, m_s.clock, m_s.locale);
    for (const Place& place : Places()) {
        std::unique_ptr<IFolder> folder;
        std::vector<FolderEntry> entries;
        if (m_s.files.OpenFolder(place.folder, folder) || folder->List(entries))
            continue; // no folder, no leftovers in it
        for (const FolderEntry& entry : entries) {
            if (!IsLeftover(entry.name, place))
                continue;
            const std::string path = place.folder + "/" + entry.name;
            const FileInfo info = folder->Inspect(entry.name);
            std::unique_ptr<IFileLock> held;
            if (info.kind == EntryKind::File) {
                // Refused while its save still writes it (or it changed since it was looked at).
                if (folder->LockFile(entry.name, info, held))
                    continue;
            } else if (info.kind != EntryKind::Link) {
                continue; // folders and special files are nothing a save leaves
            }
            const std::size_t rowsBefore = rows.RowCount();
            eraser.DeleteFileIn(*folder, entry.name, path, passes);
            // The eraser says what became of it in the one row it adds.
            if (rows.RowCount() == rowsBefore)
                continue; // gone before the eraser came to it
            const TaskRow& row = rows.Rows().back();
            if (row.task == path + " Erased")
                m_s.log.Trace("Leftover save file erased: " + path);
            else
                m_s.log.Trace("Leftover save file not erased: " + path + ": " + row.status);
        }
    }
    m_s.log.SetProcedure(procedure);
}

} // namespace nimbrel
