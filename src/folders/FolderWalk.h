#pragma once

// Walking down a folder tree through folder handles, with no recursion and a bounded number of
// folders held open, so neither the stack nor the descriptor table limits how deep a tree can be.
// A folder that was let go is had back through its child's "..", and only when it is still the
// folder that was left: a tree moved elsewhere meanwhile ends the walk instead of leading it there.

#include "platform/IFileSystem.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

// The program's error for a folder that is not where the walk left it.
FileError FolderMovedError();
// The program's error for a folder on another mount, which walks leave alone.
FileError OtherMountError();

template <class Level> class FolderWalk {
public:
    // How many folders below the start stay open; deeper walks let the oldest go.
    static constexpr std::size_t kOpenFolders = 32;

    // The start is borrowed and stays open for the whole walk.
    FolderWalk(IFolder& start, Level level) {
        m_levels.push_back(Entry{nullptr, start.Info(), std::move(level)});
        m_start = &start;
    }

    // 1 while in the start folder.
    std::size_t Depth() const { return m_levels.size(); }
    IFolder& Folder() { return m_levels.size() == 1 ? *m_start : *m_levels.back().folder; }
    Level& Top() { return m_levels.back().data; }
    const FileInfo& StartInfo() const { return m_levels.front().info; }

    // Goes down into a folder opened from the current one.
    void Enter(std::unique_ptr<IFolder> folder, Level level) {
        const FileInfo info = folder->Info();
        m_levels.push_back(Entry{std::move(folder), info, std::move(level)});
        if (m_levels.size() > kOpenFolders + 1)
            m_levels[m_levels.size() - 1 - kOpenFolders].folder.reset();
    }

    // Goes back up to the folder holding the current one. An error means that folder could not
    // be had back as it was; nothing more may be done below the start then.
    FileError Leave() {
        Entry left = std::move(m_levels.back());
        m_levels.pop_back();
        Entry& back = m_levels.back();
        if (m_levels.size() == 1 || back.folder)
            return {};
        std::unique_ptr<IFolder> parent;
        if (const FileError failure = left.folder->OpenParent(parent))
            return failure;
        if (!parent->Info().SameEntry(back.info))
            return FolderMovedError();
        back.folder = std::move(parent);
        return {};
    }

private:
    struct Entry {
        std::unique_ptr<IFolder> folder; // null for the start and for folders let go
        FileInfo info;
        Level data;
    };
    IFolder* m_start = nullptr;
    std::vector<Entry> m_levels;
};

// Whether a removal leaves regular files where they are (KeptFileError says so), removing only
// what holds no bytes: links, special files and the folders that end empty.
enum class KeepFiles { No, Yes };
FileError KeptFileError();

// Removes everything inside folder, which stays: files and links are unlinked (a link is never
// followed), folders go with all they hold, and a folder on another mount than folder's is left
// alone with what holds it. Goes on past a failure and answers the first one.
FileError RemoveContents(IFolder& folder, KeepFiles keepFiles = KeepFiles::No);
// Removes the folder name inside parent as RemoveContents does, then the folder itself. A link
// there is left alone, as is a folder on another mount.
FileError RemoveTree(IFolder& parent, const std::string& name,
                     KeepFiles keepFiles = KeepFiles::No);

} // namespace nimbrel
