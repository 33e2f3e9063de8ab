#pragma once

// The desktop's Trash, as the freedesktop.org rules lay it out: the home trash and, at the top of
// every mounted volume, $top/.Trash/$uid (in a sticky, shared .Trash) and $top/.Trash-$uid. A trash
// folder holds files/ (the trashed items), info/ (NAME.trashinfo for each) and an optional
// directorysizes cache. Emptying removes those and nothing else.

#include "platform/IFileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbrel {

class FreedesktopTrash {
public:
    // homeTrash: the user's own trash folder; volumeTopDirs: the mount points whose trash
    // folders belong to uid.
    FreedesktopTrash(std::string homeTrash, std::vector<std::string> volumeTopDirs, uid_t uid);

    // The calling user's trashes: $XDG_DATA_HOME/Trash (else ~/.local/share/Trash) and the
    // volumes mounted now.
    static FreedesktopTrash ForThisUser();
    // $XDG_DATA_HOME/Trash, or $HOME/.local/share/Trash when XDG_DATA_HOME is unset or not
    // absolute.
    static std::string HomeTrashPath();

    const std::string& HomeTrash() const { return m_homeTrash; }
    const std::vector<std::string>& VolumeTopDirs() const { return m_topDirs; }

    // The trash folders that exist and pass the safety checks, the home trash first. A volume
    // trash that is the home trash itself is listed once.
    std::vector<std::string> Folders() const;

    // Empties every trash folder, or only those on the file system onlyDevice (an st_dev). Keeps
    // going past what cannot be removed; 0, or the errno of the first failure.
    long Empty(std::optional<std::uint64_t> onlyDevice = std::nullopt) const;

    // What Empty would remove from one trash folder.
    struct Contents {
        std::string path; // the trash folder
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::vector<FolderEntry> items;     // files/, each entry with all it holds
        std::vector<std::string> infoFiles; // the NAME.trashinfo names in info/
        bool directorySizes = false;        // the size cache
    };
    // Finds, by reading only, what Empty(onlyDevice) would remove, from the same trash folders
    // with the same checks. error: what Empty would answer if every removal succeeded (a part
    // that is a link, a trash that cannot be opened), or 0.
    std::vector<Contents> Look(std::optional<std::uint64_t> onlyDevice, long& error) const;

private:
    std::string m_homeTrash;
    std::vector<std::string> m_topDirs;
    uid_t m_uid;
};

} // namespace nimbrel
