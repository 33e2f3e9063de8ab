#pragma once

#include "platform/IFileSystem.h"

#include <string>
#include <string_view>

namespace nimbrel {

class LinuxFileSystem : public IFileSystem {
public:
    // Paths under machineRoot are resolved without regard to case when they do not exist as
    // written.
    explicit LinuxFileSystem(std::string machineRoot);

    std::string Resolve(const std::string& path) const override;
    bool FileExists(const std::string& path) const override;
    bool FolderExists(const std::string& path) const override;
    FileError CreateFolder(const std::string& path) override;
    FileError ReadAll(const std::string& path, std::string& bytes) const override;
    FileError WriteAtomic(const std::string& path, const std::string& bytes) override;
    FileError Append(const std::string& path, const std::string& bytes) override;
    FileError Remove(const std::string& path) override;
    FileInfo Inspect(const std::string& path) const override;
    FileError ListFolder(const std::string& path, std::vector<FolderEntry>& entries) const override;
    FileError OpenForOverwrite(const std::string& path,
                               std::unique_ptr<IOverwriteFile>& file) override;
    FileError RemoveFolder(const std::string& path) override;
    FileError RemoveTree(const std::string& path, std::uint64_t device) override;

private:
    std::string m_root;
};

// Write-to-temporary, fsync, rename: a failed save leaves the old file whole. Shared by every
// writer of the Linux layer (hives, machine.ini, profile files).
FileError AtomicSave(const std::string& path, const std::string& bytes);

// Writes every byte to an open descriptor, retrying short and interrupted writes; false with errno
// set on failure.
bool WriteWhole(int fd, std::string_view bytes);

// Removes every entry of the open folder folderFd: files and links are unlinked (a link is never
// followed), folders go with their subtrees, and anything on another file system than device is
// left alone. The folder itself stays. Keeps going past a failure; 0, or the errno of the first.
int RemoveFolderContents(int folderFd, std::uint64_t device);
// Removes the folder name below parentFd with all it holds, as RemoveFolderContents does; a link
// there is not followed. 0, or the errno of the first failure.
int RemoveTreeAt(int parentFd, const char* name, std::uint64_t device);

// The program's error number and the host's text for a failed system call's errno.
FileError ErrnoFileError(int err);

} // namespace nimbrel
