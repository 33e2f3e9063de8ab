#include "platform/qt/PreviewShell.h"

#include "folders/FolderWalk.h"
#include "platform/IFileSystem.h"
#include "platform/qt/LinuxShell.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/WinTypes.h"

#include <memory>

namespace nimbrel {

PreviewShell::PreviewShell(const LinuxMachine& machine, IFileSystem& files, IRegistry& registry,
                           FreedesktopTrash trash, PreviewLedger& ledger)
    : m_machine(machine), m_files(files), m_registry(registry), m_trash(std::move(trash)),
      m_ledger(ledger) {}

bool PreviewShell::StartDetached(const std::string& /*program*/,
                                 const std::vector<std::string>& /*arguments*/,
                                 const std::string& /*workingDirectory*/) {
    return false;
}

void PreviewShell::ClearRecentDocuments() {
    // The same choices as the real shell: a Recent folder that is a link is left alone, and the
    // desktop's list is emptied only when it is a file or a link to one.
    if (const auto recent = LinuxShell::RecentFolder(m_machine)) {
        std::unique_ptr<IFolder> folder;
        if (m_files.Inspect(*recent).kind == EntryKind::Folder &&
            !m_files.OpenFolder(*recent, folder))
            (void)RemoveContents(*folder);
    }

    LinuxShell::EmptyRecentDocs(m_registry);

    const std::string path = LinuxShell::RecentlyUsedPath();
    const EntryKind kind = m_files.Inspect(path).kind;
    if (kind != EntryKind::File && kind != EntryKind::Link)
        return;
    std::string text;
    if (!m_files.ReadAll(path, text))
        for (std::string& uri : LinuxShell::RecentlyUsedEntries(text))
            m_ledger.Add(PreviewKind::ListEntry, std::move(uri));
    (void)m_files.WriteAtomic(path, LinuxShell::EmptyRecentlyUsed());
}

long PreviewShell::EmptyRecycleBin(const std::string& rootPath, unsigned /*flags*/) {
    const LinuxShell::TrashScope scope = LinuxShell::ScopeOf(m_machine, rootPath);
    if (scope.error != 0)
        return scope.error;
    if (scope.none)
        return ERROR_SUCCESS;
    long error = 0;
    for (const FreedesktopTrash::Contents& trash : m_trash.Look(scope.device, error)) {
        for (const FolderEntry& item : trash.items) {
            if (!m_gone.emplace(trash.device, trash.inode, item.name).second)
                continue;
            std::optional<std::uint64_t> size;
            if (item.info.kind == EntryKind::File)
                size = item.info.size;
            m_ledger.Add(PreviewKind::TrashItem, trash.path + "/files/" + item.name, size);
        }
    }
    return error;
}

} // namespace nimbrel
