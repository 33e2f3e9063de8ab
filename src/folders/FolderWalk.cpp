#include "folders/FolderWalk.h"

namespace nimbrel {
namespace {

constexpr int kAccessError = 75;

void Keep(FileError& first, FileError failure) {
    if (failure && !first)
        first = std::move(failure);
}

// What another hand removed meanwhile is no failure of a removal.
void KeepUnlessGone(FileError& first, FileError failure, IFolder& folder, const std::string& name) {
    if (failure && folder.Inspect(name).kind != EntryKind::Missing)
        Keep(first, std::move(failure));
}

struct RemovalLevel {
    std::string name; // in the folder above
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
};

} // namespace

FileError FolderMovedError() {
    return FileError{kAccessError, "The folder was moved while it was being worked on"};
}

FileError OtherMountError() {
    return FileError{kAccessError, "Another file system is mounted here; it is left alone"};
}

FileError KeptFileError() {
    return FileError{kAccessError, "It holds a file that was not erased; it is left in place"};
}

FileError RemoveContents(IFolder& folder, KeepFiles keepFiles) {
    FileError first;
    RemovalLevel top;
    Keep(first, folder.List(top.entries));
    FolderWalk<RemovalLevel> walk(folder, std::move(top));
    for (;;) {
        RemovalLevel& level = walk.Top();
        if (level.next < level.entries.size()) {
            const FolderEntry& entry = level.entries[level.next++];
            if (entry.info.kind != EntryKind::Folder) {
                if (keepFiles == KeepFiles::Yes) {
                    // Only a name that holds no bytes of its own goes, and only as it was seen.
                    const FileInfo now = walk.Folder().Inspect(entry.name);
                    if (now.kind == EntryKind::File)
                        Keep(first, KeptFileError());
                    else if (now.kind == EntryKind::Link || now.kind == EntryKind::System)
                        KeepUnlessGone(first, walk.Folder().Unlink(entry.name, &now),
                                       walk.Folder(), entry.name);
                    continue;
                }
                // Whatever the name stands for now goes: it is inside what is being removed.
                KeepUnlessGone(first, walk.Folder().Unlink(entry.name, nullptr), walk.Folder(),
                               entry.name);
                continue;
            }
            std::unique_ptr<IFolder> child;
            if (const FileError failure = walk.Folder().OpenFolder(entry.name, child)) {
                KeepUnlessGone(first, failure, walk.Folder(), entry.name);
                continue;
            }
            if (child->Info().mount != walk.StartInfo().mount) {
                Keep(first, OtherMountError());
                continue;
            }
            RemovalLevel below;
            below.name = entry.name;
            Keep(first, child->List(below.entries));
            walk.Enter(std::move(child), std::move(below));
            continue;
        }
        if (walk.Depth() == 1)
            break;
        const std::string name = level.name;
        if (const FileError failure = walk.Leave()) {
            Keep(first, failure);
            break;
        }
        KeepUnlessGone(first, walk.Folder().RemoveFolder(name), walk.Folder(), name);
    }
    return first;
}

FileError RemoveTree(IFolder& parent, const std::string& name, KeepFiles keepFiles) {
    std::unique_ptr<IFolder> folder;
    if (const FileError failure = parent.OpenFolder(name, folder))
        return failure;
    if (folder->Info().mount != parent.Info().mount)
        return OtherMountError();
    FileError first = RemoveContents(*folder, keepFiles);
    folder.reset();
    Keep(first, parent.RemoveFolder(name));
    return first;
}

} // namespace nimbrel
