#pragma once

// An in-memory file system with what the safe forms are about: entries with identities (device,
// inode, mount), symbolic links, folder handles that stay on the folder they opened whatever
// happens to its name, and fault injectors: writes that fail, a file that fails after N bytes,
// a record of what each flush found on the "device", mounts, and a folder swapped for a link.
// Paths are absolute ("/a/b"); a relative path is taken from "/".

#include "platform/IFileSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::test {

class FakeFileSystem : public IFileSystem {
public:
    struct Node {
        EntryKind kind = EntryKind::Folder;
        std::string bytes;  // a file's contents
        std::string target; // a link's target
        std::map<std::string, std::shared_ptr<Node>> children;
        std::weak_ptr<Node> parent;
        std::uint64_t inode = 0;
        std::uint64_t device = 1;
        std::uint64_t mount = 1;
        std::uint64_t links = 1;
        // Fault injection and records, for files.
        std::optional<std::uint64_t> failAfterBytes; // writes past this many bytes fail
        std::uint64_t bytesWritten = 0;
        std::vector<std::string> flushed; // the contents at each flush, in order
        int opens = 0;                    // opens for overwriting
        bool stubborn = false;            // its name cannot be removed, as if held open elsewhere
        bool unwritable = false;          // cannot be opened for writing (another owner's)
        bool locked = false;              // locked by another process, as a save in progress is
        bool takesSpace = false;          // made by CreateFile: its bytes count against spaceLeft
    };

    FakeFileSystem();

    // IFileSystem
    std::string ResolveNoCase(const std::string& path) const override { return path; }
    bool FileExists(const std::string& path) const override;
    bool FolderExists(const std::string& path) const override;
    FileError CreateFolder(const std::string& path) override;
    FileError ReadAll(const std::string& path, std::string& bytes) const override;
    // The two writers make the folders they need: tests name files without building trees.
    FileError WriteAtomic(const std::string& path, const std::string& bytes) override;
    FileError Append(const std::string& path, const std::string& bytes) override;
    FileError Remove(const std::string& path) override;
    FileInfo Inspect(const std::string& path) const override;
    FileError OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) override;

    // Building and reading the tree.
    void Put(const std::string& path, const std::string& bytes); // a file, folders made as needed
    void AddFolder(const std::string& path);                     // with its parents
    void AddLink(const std::string& path, const std::string& target);
    void AddSpecial(const std::string& path); // a FIFO
    bool Has(const std::string& path) const { return FileExists(path); }
    bool HasFolder(const std::string& path) const { return FolderExists(path); }
    bool Exists(const std::string& path) const;       // anything, a link included
    std::string Text(const std::string& path) const;  // a file's bytes; empty when missing
    std::map<std::string, std::string> Files() const; // every file, by path
    // The node a path names (the last name not followed), or null.
    std::shared_ptr<Node> NodeAt(const std::string& path) const;

    // Puts the folder at path and all below it on another mount (a bind mount keeps the device,
    // so device may be the same as its parent's).
    void SetMount(const std::string& path, std::uint64_t device, std::uint64_t mount);
    // Renames an entry, keeping its identity (the handles on it stay with it).
    void Move(const std::string& from, const std::string& to);
    // Moves the folder at path aside (to movedTo) and puts a link to target in its place, as an
    // attacker racing a walk would.
    void SwapForLink(const std::string& path, const std::string& target,
                     const std::string& movedTo);

    // What is done to files opened for overwriting, in order, for tests of how the eraser paces
    // its work; a test adds marks of its own (its yields) to the same journal.
    struct OverwriteStep {
        enum Kind { Write, StartFlush, WaitFlushed, BeginFlush, FlushDone, Truncate, Mark } kind;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    std::vector<OverwriteStep> overwriteJournal;
    // How many times a flush answers that it is not over yet, before it is.
    int flushWaits = 0;

    // The volume's free bytes, when it has a size: files made by CreateFile grow into it and
    // fail with "No space left on device" past it; what is removed or cut off comes back.
    std::optional<std::uint64_t> spaceLeft;
    // Names CreateFile may still make before it answers "No space left on device" (no inode or
    // directory block left), when limited.
    std::optional<int> createsLeft;
    int createCalls = 0;

    bool failWrites = false; // every write answers "Permission denied"
    int appendCalls = 0;
    int openFolders = 0;     // folder handles alive now
    int mostOpenFolders = 0; // and at most, as a descriptor table would count them

private:
    std::shared_ptr<Node> Lookup(const std::string& path, bool followLast, int depth = 0) const;
    std::shared_ptr<Node> MakeFolders(const std::string& path);
    std::shared_ptr<Node> NewNode(EntryKind kind, const std::shared_ptr<Node>& parent) const;
    std::string PathOf(const Node& node) const;

    std::shared_ptr<Node> m_root;
    mutable std::uint64_t m_nextInode = 2;
};

} // namespace nimbrel::test
