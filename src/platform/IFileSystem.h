#pragma once

// The file service. Every file-system action of the engine goes through here, so the safe forms
// live in one place: atomic saves, no link ever followed below a walk's starting folder, files
// pinned while they are overwritten, walks that stay on one mount.
//
// Paths are used exactly as given. A path that Windows would find without regard to letter case
// (one inside the machine folder, or from a plugin file) is first passed through ResolveNoCase by
// the caller; nothing here resolves a path behind the caller's back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

struct FileError {
    int number = 0;          // the program's error number (53 file not found, 70 permission...)
    std::string description; // the host's text for the failure
    explicit operator bool() const { return number != 0; }
};

// What a name stands for, without following a symbolic link.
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
    std::uint64_t inode = 0;
    // The mount it is reached through. A bind mount keeps the device of what it shows, so only
    // this tells it from the folder it is mounted on.
    std::uint64_t mount = 0;
    bool hidden = false; // a name that begins with "."

    // The same file, folder or link, whatever name it goes by now.
    bool SameEntry(const FileInfo& other) const {
        return kind != EntryKind::Missing && other.kind != EntryKind::Missing &&
               device == other.device && inode == other.inode;
    }
};

struct FolderEntry {
    std::string name;
    FileInfo info;
};

// A regular file held open for overwriting in place: never truncated, written where asked.
class IOverwriteFile {
public:
    virtual ~IOverwriteFile() = default;
    // Whether what is written goes nowhere (a preview's file): no pass is worth making then.
    virtual bool DiscardsWrites() const { return false; }
    virtual FileError WriteAt(std::uint64_t offset, const char* data, std::size_t size) = 0;
    // Hands a range already written to the device, without waiting for it to get there.
    virtual FileError StartFlush(std::uint64_t offset, std::uint64_t size) = 0;
    // Waits until a range handed over by StartFlush has reached the device. Bounded pieces keep
    // each wait short, so the caller can stay responsive between them.
    virtual FileError WaitFlushed(std::uint64_t offset, std::uint64_t size) = 0;
    // Starts forcing what was written down to the device, with what the file system keeps about
    // it, without waiting: a device may take long to empty its own cache. FlushDone says when it
    // is over.
    virtual void BeginFlush() = 0;
    // Whether the flush begun is over, waiting for it at most waitMs; once it is, failure says
    // how it went.
    virtual bool FlushDone(int waitMs, FileError& failure) = 0;
    // Cuts the file down to size bytes.
    virtual FileError Truncate(std::uint64_t size) = 0;
    // Waits for a flush still going, then closes.
    virtual FileError Close() = 0;
};

// A lock held on a file for as long as this lives.
class IFileLock {
public:
    virtual ~IFileLock() = default;
};

// A folder held open. Everything below it is reached through it, one name at a time, so a folder
// renamed or swapped for a link while it is worked on cannot lead anything elsewhere, and no path
// length limits how deep a walk goes.
class IFolder {
public:
    virtual ~IFolder() = default;

    // The folder itself, as it was when opened.
    virtual const FileInfo& Info() const = 0;
    // Its entries, "." and ".." left out, in name order: each name with its kind (a link as a
    // link) and whether it is hidden. Inspect tells the rest; a listing stays cheap that way.
    virtual FileError List(std::vector<FolderEntry>& entries) = 0;
    virtual FileInfo Inspect(const std::string& name) = 0;
    // A folder inside this one; a link is refused, whatever it points at.
    virtual FileError OpenFolder(const std::string& name, std::unique_ptr<IFolder>& folder) = 0;
    // The folder that holds this one now.
    virtual FileError OpenParent(std::unique_ptr<IFolder>& folder) = 0;
    // Pins a file for overwriting: opened once, never through a link and never waiting on a FIFO,
    // and kept only when it is a regular file with no other name. pinned tells what was opened.
    virtual FileError OpenForOverwrite(const std::string& name, FileInfo& pinned,
                                       std::unique_ptr<IOverwriteFile>& file) = 0;
    // Removes a name that is not a folder. Given an expected entry, only while the name still
    // stands for it (same device and inode); otherwise the name is left alone.
    virtual FileError Unlink(const std::string& name, const FileInfo* expected) = 0;
    // Removes an empty folder inside this one.
    virtual FileError RemoveFolder(const std::string& name) = 0;
    // Locks a regular file against the atomic saves, which hold their temporary file locked
    // while they write it: so a temporary file a save is still writing is told from one a killed
    // process left. Refused, without waiting, while anything else holds the file locked, and
    // when the name no longer stands for expected (never through a link).
    virtual FileError LockFile(const std::string& name, const FileInfo& expected,
                               std::unique_ptr<IFileLock>& lock) = 0;
    // Makes a new, empty regular file of the program's own, never over a name that exists, and
    // opens it for writing. Refused where nothing may be made (a preview).
    virtual FileError CreateFile(const std::string& name, std::unique_ptr<IOverwriteFile>& file) {
        file.reset();
        static_cast<void>(name);
        return FileError{75, "No file can be made here"};
    }
    // Forces the folder's entries down to the device.
    virtual FileError SyncEntries() { return {}; }
};

// A file held open to be appended to, record by record: each Append reaches the end of the file
// whole before it returns, so a record written survives whatever happens to the program next.
class IAppendFile {
public:
    virtual ~IAppendFile() = default;
    virtual FileError Append(const std::string& bytes) = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // A path that does not exist as written, matched component by component: the exact name
    // first, else the entry whose name matches without regard to case (the first in byte order
    // when several do). What cannot be matched is kept as written.
    virtual std::string ResolveNoCase(const std::string& path) const = 0;

    virtual bool FileExists(const std::string& path) const = 0; // regular file (no folder)
    virtual bool FolderExists(const std::string& path) const = 0;
    // Creates one folder level; a missing parent fails.
    virtual FileError CreateFolder(const std::string& path) = 0;

    virtual FileError ReadAll(const std::string& path, std::string& bytes) const = 0;
    // Replaces the file as a whole: written beside it, flushed, then renamed over it. The
    // temporary file is locked (see IFolder::LockFile) from its making to its renaming.
    virtual FileError WriteAtomic(const std::string& path, const std::string& bytes) = 0;
    // Opens for appending (creating the file), writes, closes.
    virtual FileError Append(const std::string& path, const std::string& bytes) = 0;
    // Opens a file to append to it many times, as Append opens it; a file removed meanwhile is
    // made again at its place by the next record, as Append would. Where nothing can be held
    // open (a preview's files, the fakes), each record goes through Append.
    virtual FileError OpenForAppend(const std::string& path, std::unique_ptr<IAppendFile>& file) {
        class EachThroughAppend : public IAppendFile {
        public:
            EachThroughAppend(IFileSystem& files, std::string path)
                : m_files(files), m_path(std::move(path)) {}
            FileError Append(const std::string& bytes) override {
                return m_files.Append(m_path, bytes);
            }

        private:
            IFileSystem& m_files;
            std::string m_path;
        };
        file = std::make_unique<EachThroughAppend>(*this, path);
        return {};
    }
    // Removes a file or link of the program's own (a file it wrote itself).
    virtual FileError Remove(const std::string& path) = 0;

    // The entry itself (a link is reported as a link).
    virtual FileInfo Inspect(const std::string& path) const = 0;
    // Opens the folder a path names to work below it. The path is resolved as the system resolves
    // it, links included: it is where the user or the machine says the folder is.
    virtual FileError OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) = 0;
};

} // namespace nimbrel
