#pragma once

// The file service of a preview run: the cleaners see the files as the run would leave them, and
// nothing underneath changes. Reads go to the real service through an overlay of what the preview
// removed, wrote or made; each name the run would remove goes to the ledger instead. Files are
// never opened for writing: a file is pinned for overwriting only after a look at it, as the real
// service would decide, and the passes written to it go nowhere.
//
// What was removed is kept by the identity of the folder that held it (device and inode) and its
// name, so it is gone through every handle and every path that reaches that folder. A folder goes
// only once it is empty as the preview sees it: what lay below it went before it.
//
// The program's own files (lists, logs, settings) are written into the overlay and read back from
// it; writing them is no removal and is not in the ledger. Files and folders written or made in
// the preview have identities of their own, on a device no real file system has.
//
// What a preview cannot foresee: refusals the system gives only when asked to change something
// (permissions, a file in use, a read-only mount); the preview says such a file would go. Paths
// are taken lexically: "a/link/.." is "a", not the folder above the link's target; and a link to
// something only the preview made leads nowhere.

#include "platform/IFileSystem.h"
#include "preview/PreviewLedger.h"

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbrel {

class PreviewFileSystem : public IFileSystem {
public:
    // Both are borrowed, and so is this by every folder it opens.
    PreviewFileSystem(IFileSystem& base, PreviewLedger& ledger);
    PreviewFileSystem(const PreviewFileSystem&) = delete;
    PreviewFileSystem& operator=(const PreviewFileSystem&) = delete;

    std::string ResolveNoCase(const std::string& path) const override;
    bool FileExists(const std::string& path) const override;
    bool FolderExists(const std::string& path) const override;
    FileError CreateFolder(const std::string& path) override;
    FileError ReadAll(const std::string& path, std::string& bytes) const override;
    FileError WriteAtomic(const std::string& path, const std::string& bytes) override;
    FileError Append(const std::string& path, const std::string& bytes) override;
    FileError Remove(const std::string& path) override;
    FileInfo Inspect(const std::string& path) const override;
    FileError OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) override;

private:
    class Folder;

    struct FolderId {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        auto operator<=>(const FolderId&) const = default;
    };
    // What the preview put in place of a name.
    struct Entry {
        bool removed = false;
        FileInfo info;     // otherwise a file written or a folder made in the preview
        std::string bytes; // a written file's contents
    };
    // Where a folder made in the preview was made.
    struct MadeAt {
        FolderId parent;
        std::string name;
    };
    // The folder a path's last name is looked up in, as the preview sees it.
    struct Spot {
        bool reached = false; // false when a folder on the way is missing
        FolderId folder;
        std::uint64_t mount = 0;
        bool made = false; // made in the preview: nothing underneath is in it
        // A path to the folder underneath, or for a folder made in the preview, to the nearest
        // folder above it that is underneath.
        std::string basePath;
        std::string name; // empty when the path names where it starts ("/", ".")
    };

    static FolderId IdOf(const FileInfo& info) { return {info.device, info.inode}; }
    // A file or folder that exists only in the preview.
    static bool IsMade(const FolderId& id);

    Spot Locate(const std::string& path) const;
    // Goes down into the folder name of spot; false when there is none in the preview's view.
    bool Enter(Spot& spot, const std::string& name) const;
    // The name of spot as the preview sees it.
    FileInfo Look(const Spot& spot) const;
    // The folder a path leads to, links followed.
    std::optional<FolderId> FolderAt(const std::string& path) const;
    const Entry* Find(const FolderId& folder, const std::string& name) const;
    // What the preview shows for an entry underneath: a folder it removed is gone, whatever
    // name it now has.
    FileInfo Visible(const FileInfo& below) const;
    FileInfo NewInfo(EntryKind kind, std::uint64_t mount, const std::string& name);
    // Marks name removed, and its folder with it when it is one.
    void Drop(const FolderId& folder, const std::string& name, const FileInfo& was);
    // Lays the preview's changes over a listing of the folder underneath.
    void Merge(const FolderId& folder, std::vector<FolderEntry>& entries) const;

    IFileSystem& m_base;
    PreviewLedger& m_ledger;
    std::map<FolderId, std::map<std::string, Entry>> m_entries;
    std::set<FolderId> m_removedFolders;
    std::map<FolderId, MadeAt> m_made;
    std::uint64_t m_nextInode = 1;
};

} // namespace nimbrel
