#pragma once

#include "platform/IShell.h"
#include "platform/linux/FreedesktopTrash.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

class IRegistry;
class LinuxMachine;

// The shell of the machine folder's Windows system, with the desktop's own Trash and
// recently-used list standing in for the Recycle Bin and the shell's recent documents. Keeps
// references to machine and registry, which must outlive it.
class LinuxShell : public IShell {
public:
    LinuxShell(const LinuxMachine& machine, IRegistry& registry, FreedesktopTrash trash);

    bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingDirectory) override;
    // Empties the machine's Recent folder and its RecentDocs key, and the desktop's
    // recently-used list when there is one.
    void ClearRecentDocuments() override;
    // flags are ignored: nothing is ever asked or shown. An empty root empties every trash; "C:\"
    // (any path on drive C:) the trashes on drive C:'s file system; another drive has no trash
    // here. 0, or the host's error number of the first thing that could not be removed.
    long EmptyRecycleBin(const std::string& rootPath, unsigned flags) override;

    // $XDG_DATA_HOME/recently-used.xbel, else ~/.local/share/recently-used.xbel.
    static std::string RecentlyUsedPath();
    // A recently-used list with no entries.
    static const char* EmptyRecentlyUsed();
    // The URIs of the bookmarks of a recently-used list, in order; nothing when the text is not
    // such a list.
    static std::vector<std::string> RecentlyUsedEntries(const std::string& text);
    // Empties the machine's RecentDocs key (its values and subkeys go, the key stays) when it is
    // there.
    static void EmptyRecentDocs(IRegistry& registry);

    // The machine's Recent folder when it may be emptied: one that is or holds a folder the
    // machine keeps (its drive, its profile, the user's documents...) never is.
    static std::optional<std::string> RecentFolder(const LinuxMachine& machine);

    // The trashes a Recycle Bin root stands for.
    struct TrashScope {
        bool none = false;                   // a drive with no trash here
        std::optional<std::uint64_t> device; // only the trashes on this file system
        long error = 0;                      // drive C: could not be looked at
    };
    static TrashScope ScopeOf(const LinuxMachine& machine, const std::string& rootPath);

private:
    const LinuxMachine& m_machine;
    IRegistry& m_registry;
    FreedesktopTrash m_trash;
};

} // namespace nimbrel
