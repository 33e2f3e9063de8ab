#include "platform/linux/LinuxFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <QString>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

constexpr int kFileNotFound = 53;
constexpr int kAccessError = 75;

// "a/b/" keeps its trailing separator through lexical normalisation; the comparisons below
// want the bare folder name.
std::string Normalised(const std::string& path) {
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name matches name without regard to case; the first in byte order
// when several do, so the choice does not depend on the order the host lists them in.
std::string MatchNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return {};
    const QString wanted = QString::fromUtf8(name);
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        if (QString::compare(QString::fromUtf8(candidate), wanted, Qt::CaseInsensitive) == 0)
            matches.push_back(candidate);
    }
    ::closedir(dir);
    if (matches.empty())
        return {};
    return *std::min_element(matches.begin(), matches.end());
}

// A missing file is 53, but a missing folder on the way to it is 76, as the classic run-time
// reports them.
FileError MissingFileError(const std::string& path, int err) {
    FileError error = ErrnoFileError(err);
    const fs::path parent = fs::path(path).parent_path();
    struct stat st {};
    if (err == ENOENT &&
        (parent.empty() || (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))))
        error.number = kFileNotFound;
    return error;
}

} // namespace

FileError ErrnoFileError(int err) {
    int number = kAccessError;
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        number = 76; // path not found
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        number = 70; // permission denied
        break;
    case ENOSPC:
    case EDQUOT:
        number = 61; // disk full
        break;
    default:
        break;
    }
    return FileError{number, std::strerror(err)};
}

LinuxFileSystem::LinuxFileSystem(std::string machineRoot) : m_root(Normalised(machineRoot)) {}

std::string LinuxFileSystem::Resolve(const std::string& path) const {
    if (path.empty() || m_root.empty())
        return path;
    const std::string normal = Normalised(path);
    const bool inside =
        normal == m_root ||
        (normal.size() > m_root.size() && normal.compare(0, m_root.size(), m_root) == 0 &&
         (m_root.back() == '/' || normal[m_root.size()] == '/'));
    if (!inside || Exists(path))
        return path;

    std::string resolved = m_root;
    bool existing = true; // once a component is missing, nothing below it can be found
    const fs::path rest = fs::path(normal).lexically_relative(m_root);
    for (const fs::path& part : rest) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        std::string next = resolved + (resolved.back() == '/' ? "" : "/") + name;
        if (existing && !Exists(next)) {
            const std::string match = MatchNoCase(resolved, name);
            if (match.empty())
                existing = false;
            else
                next = resolved + (resolved.back() == '/' ? "" : "/") + match;
        }
        resolved = std::move(next);
    }
    // A folder path given with its trailing separator keeps it.
    if (path.back() == '/' && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

// Neither test follows a symbolic link: a link is neither a file nor a folder to the cleaners,
// so they never act on what it points to.
bool LinuxFileSystem::FileExists(const std::string& path) const {
    struct stat st {};
    return ::lstat(Resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool LinuxFileSystem::FolderExists(const std::string& path) const {
    struct stat st {};
    return ::lstat(Resolve(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileError LinuxFileSystem::CreateFolder(const std::string& path) {
    const std::string target = Resolve(path);
    if (::mkdir(target.c_str(), 0777) == 0)
        return {};
    const int err = errno;
    if (err == EEXIST) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return {};
    }
    return ErrnoFileError(err);
}

FileError LinuxFileSystem::ReadAll(const std::string& path, std::string& bytes) const {
    bytes.clear();
    const std::string target = Resolve(path);
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return MissingFileError(target, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ErrnoFileError(err);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            return ErrnoFileError(err);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    bytes = std::move(content);
    return {};
}

FileError LinuxFileSystem::WriteAtomic(const std::string& path, const std::string& bytes) {
    return AtomicSave(Resolve(path), bytes);
}

FileError LinuxFileSystem::Append(const std::string& path, const std::string& bytes) {
    const std::string target = Resolve(path);
    // No link following: appending through a planted link would write somewhere else.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return ErrnoFileError(errno);
    int err = 0;
    if (!WriteWhole(fd, bytes))
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err == 0 ? FileError{} : ErrnoFileError(err);
}

FileError LinuxFileSystem::Remove(const std::string& path) {
    const std::string target = Resolve(path);
    if (::unlink(target.c_str()) == 0)
        return {};
    const int err = errno;
    // Deleting a file that is not there is "file not found", whatever part of its path is
    // missing.
    if (err == ENOENT || err == ENOTDIR)
        return FileError{kFileNotFound, std::strerror(err)};
    return ErrnoFileError(err);
}

namespace {

FileInfo InfoOf(const struct stat& st, const std::string& name) {
    FileInfo info;
    if (S_ISREG(st.st_mode))
        info.kind = EntryKind::File;
    else if (S_ISDIR(st.st_mode))
        info.kind = EntryKind::Folder;
    else if (S_ISLNK(st.st_mode))
        info.kind = EntryKind::Link;
    else
        info.kind = EntryKind::System;
    info.size = info.kind == EntryKind::File ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.hidden = !name.empty() && name[0] == '.';
    return info;
}

class OverwriteFile : public IOverwriteFile {
public:
    explicit OverwriteFile(int fd) : m_fd(fd) {}
    ~OverwriteFile() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileError Write(const char* data, std::size_t size) override {
        return WriteWhole(m_fd, std::string_view(data, size)) ? FileError{} : ErrnoFileError(errno);
    }
    FileError Flush() override {
        // Without this the passes stay in the page cache and never reach the device.
        if (::fdatasync(m_fd) == 0)
            return {};
        return ErrnoFileError(errno);
    }
    FileError Close() override {
        const int fd = std::exchange(m_fd, -1);
        if (fd < 0 || ::close(fd) == 0)
            return {};
        return ErrnoFileError(errno);
    }

private:
    int m_fd;
};

} // namespace

// Entries are opened relative to their folder so that a link swapped in during the walk is never
// followed.
int RemoveFolderContents(int folderFd, std::uint64_t device) {
    // fdopendir takes the descriptor it is given; the caller keeps its own.
    const int fd = ::dup(folderFd);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    int result = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was listed
        int err = 0;
        if (S_ISDIR(st.st_mode))
            err = RemoveTreeAt(::dirfd(dir), child.c_str(), device);
        else if (::unlinkat(::dirfd(dir), child.c_str(), 0) != 0)
            err = errno;
        if (err != 0 && result == 0)
            result = err;
    }
    ::closedir(dir);
    return result;
}

int RemoveTreeAt(int parentFd, const char* name, std::uint64_t device) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != device) {
        ::close(fd);
        return EXDEV; // another file system is mounted here: leave it alone
    }
    int result = RemoveFolderContents(fd, device);
    ::close(fd);
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && result == 0)
        result = errno;
    return result;
}

FileInfo LinuxFileSystem::Inspect(const std::string& path) const {
    // Without its trailing separator, so that a link to a folder is seen as the link it is.
    const std::string target = Normalised(Resolve(path));
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return {};
    return InfoOf(st, fs::path(target).filename().string());
}

FileError LinuxFileSystem::ListFolder(const std::string& path,
                                      std::vector<FolderEntry>& entries) const {
    entries.clear();
    DIR* dir = ::opendir(Resolve(path).c_str());
    if (dir == nullptr)
        return ErrnoFileError(errno);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was listed
        entries.push_back(FolderEntry{name, InfoOf(st, name)});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return {};
}

FileError LinuxFileSystem::OpenForOverwrite(const std::string& path,
                                            std::unique_ptr<IOverwriteFile>& file) {
    file.reset();
    // O_NONBLOCK: opening a FIFO must not hang; it is refused just below.
    const int fd =
        ::open(Resolve(path).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return ErrnoFileError(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return ErrnoFileError(err);
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return FileError{kAccessError, S_ISREG(st.st_mode)
                                           ? "The file has other names; only this one is removed"
                                           : "Not a regular file"};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = std::make_unique<OverwriteFile>(fd);
    return {};
}

FileError LinuxFileSystem::RemoveFolder(const std::string& path) {
    if (::rmdir(Resolve(path).c_str()) == 0)
        return {};
    return ErrnoFileError(errno);
}

FileError LinuxFileSystem::RemoveTree(const std::string& path, std::uint64_t device) {
    const fs::path target(Normalised(Resolve(path)));
    const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return ErrnoFileError(errno);
    const int err = RemoveTreeAt(parentFd, target.filename().c_str(), device);
    ::close(parentFd);
    return err == 0 ? FileError{} : ErrnoFileError(err);
}

} // namespace nimbrel
