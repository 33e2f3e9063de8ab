#pragma once

// The shell of a preview run: it finds what the machine's shell would remove and lists it, and
// changes nothing anywhere.
//  - EmptyRecycleBin looks into the same trash folders, with the same checks, as the real one
//    and lists each item of their files/ folders as a Trash item (its path there; its size when
//    it is a regular file, since only a file's size says what it holds). The info files and the
//    size cache go with their items and are not listed apart. It answers what the real call
//    would answer if every removal succeeded. What it listed is gone for the rest of the run: a
//    second call lists only what was trashed since.
//  - ClearRecentDocuments empties the Recent folder through the preview's file service and the
//    RecentDocs key through the preview's registry, which list what goes, and lists each
//    bookmark of the desktop's recently-used list as a list entry (its URI). The emptied list
//    goes to the file service's overlay, so later reads see it empty and the file stays as it is.
//    A list that is a link is replaced by the real shell and what it leads to is left as it is;
//    the file service never reads through a link, so no entry is listed for it.
//  - StartDetached starts nothing and answers false: a preview never starts a companion program,
//    which would do real work of its own.
// The Trash is seen as emptied only through this service: the file service still shows what is
// in it.

#include "platform/IShell.h"
#include "platform/linux/FreedesktopTrash.h"
#include "preview/PreviewLedger.h"

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace nimbrel {

class IFileSystem;
class IRegistry;
class LinuxMachine;

class PreviewShell : public IShell {
public:
    // All but trash are borrowed. files and registry are the preview's own services.
    PreviewShell(const LinuxMachine& machine, IFileSystem& files, IRegistry& registry,
                 FreedesktopTrash trash, PreviewLedger& ledger);

    bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingDirectory) override;
    void ClearRecentDocuments() override;
    long EmptyRecycleBin(const std::string& rootPath, unsigned flags) override;

private:
    // An item of a trash folder (its device and inode) by name.
    using TrashedItem = std::tuple<std::uint64_t, std::uint64_t, std::string>;

    const LinuxMachine& m_machine;
    IFileSystem& m_files;
    IRegistry& m_registry;
    FreedesktopTrash m_trash;
    PreviewLedger& m_ledger;
    std::set<TrashedItem> m_gone;
};

} // namespace nimbrel
