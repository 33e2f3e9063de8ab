#include "platform/linux/LinuxFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <aio.h>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

constexpr int kFileNotFound = 53;
constexpr int kAccessError = 75;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// "a/b/" keeps its trailing separator through lexical normalisation; the callers below want the
// bare name, so that a link to a folder is seen as the link it is.
std::string Normalised(const std::string& path) {
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

FileInfo InfoOf(const struct statx& st, std::string_view name) {
    FileInfo info;
    if (S_ISREG(st.stx_mode))
        info.kind = EntryKind::File;
    else if (S_ISDIR(st.stx_mode))
        info.kind = EntryKind::Folder;
    else if (S_ISLNK(st.stx_mode))
        info.kind = EntryKind::Link;
    else
        info.kind = EntryKind::System;
    info.size = info.kind == EntryKind::File ? st.stx_size : 0;
    info.links = st.stx_nlink;
    info.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    info.inode = st.stx_ino;
    // Kernels before 5.8 give no mount id; the device is then the best that can be done.
    info.mount = (st.stx_mask & STATX_MNT_ID) != 0 ? st.stx_mnt_id : info.device;
    info.hidden = !name.empty() && name[0] == '.';
    return info;
}

// The entry name below folder fd (the folder itself for an empty name), never following a link.
// 0, or the errno.
int StatAt(int fd, const char* name, FileInfo& info) {
    struct statx st {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(fd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &st) != 0) {
        info = FileInfo{};
        return errno;
    }
    info = InfoOf(st, name);
    return 0;
}

// The kind a listing tells, or Missing where the file system does not tell it.
EntryKind KindOf(unsigned char type) {
    switch (type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Link;
    case DT_UNKNOWN:
        return EntryKind::Missing;
    default:
        return EntryKind::System;
    }
}

// A name of one entry: anything else could reach past the folder it is looked up in.
bool IsEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

FileError NotAnEntryName() {
    return ErrnoFileError(EINVAL);
}

class OverwriteFile : public IOverwriteFile {
public:
    // restoreMode: the mode a read-only file had before it was made writable for its passes,
    // given back when it is let go with its name still there; -1 when nothing was changed.
    explicit OverwriteFile(Descriptor fd, int restoreMode = -1)
        : m_fd(std::move(fd)), m_restoreMode(restoreMode) {}
    ~OverwriteFile() override {
        AwaitFlush();
        RestoreMode();
    }
    OverwriteFile(const OverwriteFile&) = delete;
    OverwriteFile& operator=(const OverwriteFile&) = delete;

    FileError WriteAt(std::uint64_t offset, const char* data, std::size_t size) override {
        while (size > 0) {
            const ssize_t n = ::pwrite(m_fd.get(), data, size, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return ErrnoFileError(errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
        return {};
    }
    FileError StartFlush(std::uint64_t offset, std::uint64_t size) override {
        return FlushRange(offset, size, SYNC_FILE_RANGE_WRITE);
    }
    FileError WaitFlushed(std::uint64_t offset, std::uint64_t size) override {
        return FlushRange(offset, size,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
    }
    void BeginFlush() override {
        // Without a flush the passes stay in the page cache and never reach the device. It goes
        // as an asynchronous fdatasync (POSIX AIO), so that the caller can keep its window live
        // while the device empties its cache; where one cannot be queued, it is made at once.
        AwaitFlush();
        *m_request = aiocb{};
        m_request->aio_sigevent.sigev_notify = SIGEV_NONE; // asked for, not signalled
        m_request->aio_fildes = m_fd.get();
        if (::aio_fsync(O_DSYNC, m_request.get()) == 0) {
            m_flushing = true;
            return;
        }
        m_result = ::fdatasync(m_fd.get()) == 0 ? 0 : errno;
    }
    bool FlushDone(int waitMs, FileError& failure) override {
        if (m_flushing) {
            const aiocb* const requests[] = {m_request.get()};
            const timespec wait{waitMs / 1000, (waitMs % 1000) * 1'000'000L};
            ::aio_suspend(requests, 1, &wait); // a timeout or a signal: asked again below
            const int state = ::aio_error(m_request.get());
            if (state == EINPROGRESS)
                return false;
            m_flushing = false;
            static_cast<void>(::aio_return(m_request.get()));
            m_result = state;
        }
        // A file system that cannot flush (EINVAL, ENOTSUP) leaves nothing more to be done.
        failure = m_result == 0 || m_result == EINVAL || m_result == ENOTSUP
                      ? FileError{}
                      : ErrnoFileError(m_result);
        return true;
    }
    FileError Truncate(std::uint64_t size) override {
        AwaitFlush();
        while (::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0) {
            if (errno != EINTR)
                return ErrnoFileError(errno);
        }
        return {};
    }
    FileError Close() override {
        AwaitFlush();
        RestoreMode();
        return m_fd.Close() == 0 ? FileError{} : ErrnoFileError(errno);
    }

private:
    void RestoreMode() {
        struct stat st {};
        if (m_restoreMode >= 0 && m_fd.valid() && ::fstat(m_fd.get(), &st) == 0 && st.st_nlink > 0)
            static_cast<void>(::fchmod(m_fd.get(), static_cast<mode_t>(m_restoreMode)));
        m_restoreMode = -1;
    }

    FileError FlushRange(std::uint64_t offset, std::uint64_t size, unsigned flags) {
        // Data pages only, and no promise about the device's own cache: the flush makes it whole.
        // A file system without ranged writeback (EINVAL, ENOSYS) leaves it all to the flush.
        while (::sync_file_range(m_fd.get(), static_cast<off_t>(offset), static_cast<off_t>(size),
                                 flags) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EINVAL || errno == ENOSYS || errno == ESPIPE || errno == EOPNOTSUPP)
                return {};
            return ErrnoFileError(errno);
        }
        return {};
    }
    // The request must outlive its flush, and so must the descriptor.
    void AwaitFlush() {
        FileError ignored;
        while (m_flushing && !FlushDone(1000, ignored)) {
        }
    }

    Descriptor m_fd;
    std::unique_ptr<aiocb> m_request = std::make_unique<aiocb>(); // apart: its size varies
    bool m_flushing = false;
    int m_result = 0; // errno of the last flush
    int m_restoreMode = -1;
};

// A read-only regular file of this user's own, with one name, made writable and opened for
// writing, as `shred --force` does, but through the file itself: it is pinned by a path
// descriptor, its mode changed and the file reopened through that descriptor's entry in /proc,
// so whatever takes the name meanwhile is never reached. Another owner's file, an immutable one or
// one on a read-only mount stays as it is (invalid descriptor). originalMode receives the mode to
// give back.
Descriptor OpenMadeWritable(int folderFd, const std::string& name, int& originalMode) {
    Descriptor pin(::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!pin.valid() || ::fstat(pin.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_nlink != 1 || (st.st_mode & S_IWUSR) != 0)
        return Descriptor{};
    // fchmod refuses a path descriptor; its entry in /proc stands for the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(pin.get());
    const mode_t mode = st.st_mode & 07777;
    if (::chmod(self.c_str(), mode | S_IWUSR) != 0)
        return Descriptor{};
    Descriptor fd(::open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        static_cast<void>(::chmod(self.c_str(), mode));
        return Descriptor{};
    }
    originalMode = static_cast<int>(mode);
    return fd;
}

// An flock, let go when its descriptor closes.
class HeldFileLock : public IFileLock {
public:
    explicit HeldFileLock(Descriptor fd) : m_fd(std::move(fd)) {}

private:
    Descriptor m_fd;
};

class LinuxFolder : public IFolder {
public:
    LinuxFolder(Descriptor fd, const FileInfo& info) : m_fd(std::move(fd)), m_info(info) {}
    LinuxFolder(const LinuxFolder&) = delete;
    LinuxFolder& operator=(const LinuxFolder&) = delete;

    const FileInfo& Info() const override { return m_info; }

    FileError List(std::vector<FolderEntry>& entries) override {
        entries.clear();
        // The folder's own descriptor is read in large pieces straight into one buffer kept for
        // every listing (no directory stream is made per folder); a later listing starts again
        // from the top.
        if (m_listed && ::lseek(Fd(), 0, SEEK_SET) < 0)
            return ErrnoFileError(errno);
        m_listed = true;
        alignas(dirent64) static thread_local char buffer[32768];
        int err = 0;
        for (;;) {
            const ssize_t n = ::getdents64(Fd(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                err = n < 0 ? errno : 0;
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                FolderEntry item{name, {}};
                // The kind the listing tells; a look only where the file system does not tell.
                item.info.kind = KindOf(entry->d_type);
                if (item.info.kind == EntryKind::Missing && StatAt(Fd(), name, item.info) != 0)
                    continue; // gone since it was listed
                item.info.hidden = name[0] == '.';
                entries.push_back(std::move(item));
            }
        }
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        return err == 0 ? FileError{} : ErrnoFileError(err);
    }

    FileInfo Inspect(const std::string& name) override {
        FileInfo info;
        if (IsEntryName(name))
            StatAt(Fd(), name.c_str(), info);
        return info;
    }

    FileError OpenFolder(const std::string& name, std::unique_ptr<IFolder>& folder) override {
        folder.reset();
        if (!IsEntryName(name))
            return NotAnEntryName();
        return FolderFromDescriptor(
            Descriptor(::openat(Fd(), name.c_str(), kFolderFlags | O_NOFOLLOW)), folder);
    }

    FileError OpenParent(std::unique_ptr<IFolder>& folder) override {
        return FolderFromDescriptor(Descriptor(::openat(Fd(), "..", kFolderFlags)), folder);
    }

    FileError OpenForOverwrite(const std::string& name, FileInfo& pinned,
                               std::unique_ptr<IOverwriteFile>& file) override {
        file.reset();
        pinned = FileInfo{};
        if (!IsEntryName(name))
            return NotAnEntryName();
        // O_NONBLOCK: opening a FIFO must not hang; it is refused just below.
        Descriptor fd(::openat(Fd(), name.c_str(),
                               O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        int restoreMode = -1;
        if (!fd.valid()) {
            const int err = errno;
            if (err == EACCES)
                fd = OpenMadeWritable(Fd(), name, restoreMode);
            if (!fd.valid()) {
                // What stands there is told all the same: a file with other names is no failure
                // to write.
                StatAt(Fd(), name.c_str(), pinned);
                return pinned.kind == EntryKind::File && pinned.links > 1
                           ? FileError{kAccessError,
                                       "The file has other names; only this one is removed"}
                           : ErrnoFileError(err);
            }
        }
        if (const int err = StatAt(fd.get(), "", pinned))
            return ErrnoFileError(err);
        if (pinned.kind != EntryKind::File)
            return FileError{kAccessError, "Not a regular file"};
        if (pinned.links != 1)
            return FileError{kAccessError, "The file has other names; only this one is removed"};
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        file = std::make_unique<OverwriteFile>(std::move(fd), restoreMode);
        return {};
    }

    FileError Unlink(const std::string& name, const FileInfo* expected) override {
        if (!IsEntryName(name))
            return NotAnEntryName();
        if (expected != nullptr) {
            FileInfo now;
            if (const int err = StatAt(Fd(), name.c_str(), now))
                return err == ENOENT ? FileError{kFileNotFound, std::strerror(err)}
                                     : ErrnoFileError(err);
            if (!now.SameEntry(*expected))
                return FileError{kAccessError,
                                 "The name now stands for another file than the one erased; it "
                                 "is left alone"};
        }
        // A folder is refused by unlinkat itself.
        if (::unlinkat(Fd(), name.c_str(), 0) != 0)
            return errno == ENOENT ? FileError{kFileNotFound, std::strerror(errno)}
                                   : ErrnoFileError(errno);
        return {};
    }

    FileError RemoveFolder(const std::string& name) override {
        if (!IsEntryName(name))
            return NotAnEntryName();
        if (::unlinkat(Fd(), name.c_str(), AT_REMOVEDIR) != 0)
            return ErrnoFileError(errno);
        return {};
    }

    FileError LockFile(const std::string& name, const FileInfo& expected,
                       std::unique_ptr<IFileLock>& lock) override {
        lock.reset();
        if (!IsEntryName(name))
            return NotAnEntryName();
        // Read-only and non-blocking: the open itself changes nothing and never waits on a FIFO.
        Descriptor fd(::openat(Fd(), name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!fd.valid())
            return ErrnoFileError(errno);
        FileInfo opened;
        if (const int err = StatAt(fd.get(), "", opened))
            return ErrnoFileError(err);
        if (opened.kind != EntryKind::File || !opened.SameEntry(expected))
            return FileError{kAccessError, "Not the file that was looked at"};
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return FileError{kAccessError, "The file is in use"};
            if (errno != EINTR)
                return ErrnoFileError(errno);
        }
        // The lock may have been had just after its save renamed the file into place.
        FileInfo now;
        if (StatAt(Fd(), name.c_str(), now) != 0 || !now.SameEntry(opened))
            return FileError{kAccessError, "Not the file that was looked at"};
        lock = std::make_unique<HeldFileLock>(std::move(fd));
        return {};
    }

    FileError CreateFile(const std::string& name, std::unique_ptr<IOverwriteFile>& file) override {
        file.reset();
        if (!IsEntryName(name))
            return NotAnEntryName();
        // O_EXCL: never a name that exists, never through a link.
        Descriptor fd(::openat(Fd(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                               0600));
        if (!fd.valid())
            return ErrnoFileError(errno);
        file = std::make_unique<OverwriteFile>(std::move(fd));
        return {};
    }
    FileError SyncEntries() override {
        return ::fsync(Fd()) == 0 ? FileError{} : ErrnoFileError(errno);
    }

private:
    int Fd() const { return m_fd.get(); }

    Descriptor m_fd;
    bool m_listed = false; // a listing moved the descriptor's position
    FileInfo m_info;
};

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

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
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

FileError FolderFromDescriptor(Descriptor fd, std::unique_ptr<IFolder>& folder) {
    folder.reset();
    if (!fd.valid())
        return ErrnoFileError(errno);
    FileInfo info;
    if (const int err = StatAt(fd.get(), "", info))
        return ErrnoFileError(err);
    if (info.kind != EntryKind::Folder)
        return ErrnoFileError(ENOTDIR);
    folder = std::make_unique<LinuxFolder>(std::move(fd), info);
    return {};
}

LinuxFileSystem::LinuxFileSystem(const ILocale& locale) : m_locale(locale) {}

std::string LinuxFileSystem::ResolveNoCase(const std::string& path) const {
    if (path.empty() || Exists(path))
        return path;
    const fs::path normal(Normalised(path));
    std::string resolved;
    bool existing = true; // once a component is missing, nothing below it can be found
    for (const fs::path& part : normal) {
        const std::string name = part.string();
        if (resolved.empty()) { // the root, or the first name of a relative path
            resolved = name;
            existing = Exists(resolved);
            continue;
        }
        std::string next = resolved + (resolved.back() == '/' ? "" : "/") + name;
        if (existing && !Exists(next)) {
            // The first match in byte order, so the choice does not depend on the order the
            // host lists the folder in.
            std::string match;
            if (DIR* dir = ::opendir(resolved.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string candidate = entry->d_name;
                    if (candidate != "." && candidate != ".." &&
                        m_locale.EqualsNoCase(candidate, name) &&
                        (match.empty() || candidate < match))
                        match = candidate;
                }
                ::closedir(dir);
            }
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
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool LinuxFileSystem::FolderExists(const std::string& path) const {
    return Inspect(path).kind == EntryKind::Folder;
}

FileError LinuxFileSystem::CreateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    const int err = errno;
    if (err == EEXIST && Inspect(path).kind == EntryKind::Folder)
        return {};
    return ErrnoFileError(err);
}

FileError LinuxFileSystem::ReadAll(const std::string& path, std::string& bytes) const {
    bytes.clear();
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return MissingFileError(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return ErrnoFileError(errno);
    if (!S_ISREG(st.st_mode))
        return ErrnoFileError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrnoFileError(errno);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    bytes = std::move(content);
    return {};
}

FileError LinuxFileSystem::WriteAtomic(const std::string& path, const std::string& bytes) {
    return AtomicSave(path, bytes);
}

namespace {

// No link following: appending through a planted link would write somewhere else.
Descriptor OpenAppending(const std::string& path) {
    return Descriptor(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
}

// One descriptor for a file's whole life in the program: no open and close per record, and
// O_APPEND puts each record at the end in one write, as the kernel's own, so a kill right after
// the write loses nothing of it.
class HeldAppendFile : public IAppendFile {
public:
    HeldAppendFile(Descriptor fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

    FileError Append(const std::string& bytes) override {
        // A log someone removed meanwhile is made again at its place, as a record always made it.
        struct stat st {};
        if (::fstat(m_fd.get(), &st) == 0 && st.st_nlink == 0) {
            Descriptor again = OpenAppending(m_path);
            if (!again.valid())
                return ErrnoFileError(errno);
            m_fd = std::move(again);
        }
        return WriteWhole(m_fd.get(), bytes) ? FileError{} : ErrnoFileError(errno);
    }

private:
    Descriptor m_fd;
    std::string m_path;
};

} // namespace

FileError LinuxFileSystem::OpenForAppend(const std::string& path,
                                         std::unique_ptr<IAppendFile>& file) {
    file.reset();
    Descriptor fd = OpenAppending(path);
    if (!fd.valid())
        return ErrnoFileError(errno);
    file = std::make_unique<HeldAppendFile>(std::move(fd), path);
    return {};
}

FileError LinuxFileSystem::Append(const std::string& path, const std::string& bytes) {
    Descriptor fd = OpenAppending(path);
    if (!fd.valid())
        return ErrnoFileError(errno);
    int err = WriteWhole(fd.get(), bytes) ? 0 : errno;
    if (fd.Close() != 0 && err == 0)
        err = errno;
    return err == 0 ? FileError{} : ErrnoFileError(err);
}

FileError LinuxFileSystem::Remove(const std::string& path) {
    if (::unlink(path.c_str()) == 0)
        return {};
    const int err = errno;
    // Deleting a file that is not there is "file not found", whatever part of its path is
    // missing.
    if (err == ENOENT || err == ENOTDIR)
        return FileError{kFileNotFound, std::strerror(err)};
    return ErrnoFileError(err);
}

FileInfo LinuxFileSystem::Inspect(const std::string& path) const {
    if (path.empty())
        return {};
    const std::string target = Normalised(path);
    FileInfo info;
    StatAt(AT_FDCWD, target.c_str(), info);
    info.hidden = fs::path(target).filename().string().starts_with('.');
    return info;
}

FileError LinuxFileSystem::OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) {
    folder.reset();
    if (path.empty())
        return ErrnoFileError(ENOENT);
    return FolderFromDescriptor(Descriptor(::open(path.c_str(), kFolderFlags)), folder);
}

} // namespace nimbrel
