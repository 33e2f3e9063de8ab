#pragma once

#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/linux/Descriptor.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nimbrel {

// The file service over POSIX calls. Folder handles are descriptors: every action below a folder
// is taken relative to it (openat, statx, unlinkat), never by a path string.
class LinuxFileSystem : public IFileSystem {
public:
    // Names are matched without regard to case through the locale service.
    explicit LinuxFileSystem(const ILocale& locale);

    std::string ResolveNoCase(const std::string& path) const override;
    bool FileExists(const std::string& path) const override;
    bool FolderExists(const std::string& path) const override;
    FileError CreateFolder(const std::string& path) override;
    FileError ReadAll(const std::string& path, std::string& bytes) const override;
    FileError WriteAtomic(const std::string& path, const std::string& bytes) override;
    FileError Append(const std::string& path, const std::string& bytes) override;
    // Held by one descriptor, opened as Append opens the file: each record is one write.
    FileError OpenForAppend(const std::string& path, std::unique_ptr<IAppendFile>& file) override;
    FileError Remove(const std::string& path) override;
    FileInfo Inspect(const std::string& path) const override;
    FileError OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) override;

private:
    const ILocale& m_locale;
};

// A folder handle over a descriptor open on a folder, which it takes over.
FileError FolderFromDescriptor(Descriptor fd, std::unique_ptr<IFolder>& folder);

// Write-to-temporary, fsync, rename: a failed save leaves the old file whole. Shared by every
// writer of the Linux layer (hives, machine.ini, profile files).
FileError AtomicSave(const std::string& path, const std::string& bytes);
// The same, the bytes written by write to the temporary file's descriptor, so a big file need not
// be held whole; write returns false, with errno set (0 when the failure is not the file's), to
// leave the old file as it is.
FileError AtomicSave(const std::string& path, const std::function<bool(int fd)>& write);

// Writes every byte to an open descriptor, retrying short and interrupted writes; false with errno
// set on failure.
bool WriteWhole(int fd, std::string_view bytes);

// The program's error number and the host's text for a failed system call's errno.
FileError ErrnoFileError(int err);

} // namespace nimbrel
