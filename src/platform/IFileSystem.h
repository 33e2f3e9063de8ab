#pragma once

// The file service. Every file-system action of the engine goes through here, so the safe forms
// (atomic saves, no link following) live in one place.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

struct FileError {
    int number = 0;          // the program's error number (53 file not found, 70 permission...)
    std::string description; // the host's text for the failure
    explicit operator bool() const { return number != 0; }
};

// What a path names, without following a symbolic link.
enum class EntryKind {
    Missing,
    File, // a regular file
    Folder,
    Link,   // a symbolic link, whatever it points at
    System, // a FIFO, socket or device: the nearest thing here to a Windows system file
};

struct FileInfo {
    EntryKind kind = EntryKind::Missing;
    std::uint64_t size = 0;
    std::uint64_t links = 0;  // hard links to a regular file
    std::uint64_t device = 0; // the file system it lives on
    bool hidden = false;      // a name that begins with "."
};

struct FolderEntry {
    std::string name;
    FileInfo info;
};

// A regular file opened for overwriting in place: written from offset 0, never truncated.
class IOverwriteFile {
public:
    virtual ~IOverwriteFile() = default;
    virtual FileError Write(const char* data, std::size_t size) = 0;
    // Forces what was written down to the device.
    virtual FileError Flush() = 0;
    virtual FileError Close() = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // A path inside the machine folder that does not exist as written is matched component by
    // component without regard to case; anything else comes back unchanged.
    virtual std::string Resolve(const std::string& path) const = 0;

    virtual bool FileExists(const std::string& path) const = 0; // regular file (no folder)
    virtual bool FolderExists(const std::string& path) const = 0;
    // Creates one folder level; a missing parent fails.
    virtual FileError CreateFolder(const std::string& path) = 0;

    virtual FileError ReadAll(const std::string& path, std::string& bytes) const = 0;
    // Replaces the file as a whole: written beside it, flushed, then renamed over it.
    virtual FileError WriteAtomic(const std::string& path, const std::string& bytes) = 0;
    // Opens for appending (creating the file), writes, closes.
    virtual FileError Append(const std::string& path, const std::string& bytes) = 0;
    virtual FileError Remove(const std::string& path) = 0;

    // The entry itself (a link is reported as a link).
    virtual FileInfo Inspect(const std::string& path) const = 0;
    // The entries of a folder, "." and ".." left out, in name order.
    virtual FileError ListFolder(const std::string& path,
                                 std::vector<FolderEntry>& entries) const = 0;
    // Opens a regular file with one hard link for writing at offset 0; a link, a folder, a
    // special file or a file with other names is refused.
    virtual FileError OpenForOverwrite(const std::string& path,
                                       std::unique_ptr<IOverwriteFile>& file) = 0;
    // Removes an empty folder.
    virtual FileError RemoveFolder(const std::string& path) = 0;
    // Removes a folder with whatever it still holds, never following a link and leaving alone
    // anything on another file system than device.
    virtual FileError RemoveTree(const std::string& path, std::uint64_t device) = 0;
};

} // namespace nimbrel
