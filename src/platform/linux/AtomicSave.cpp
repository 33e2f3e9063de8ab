#include "platform/linux/LinuxFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {
// Writes every byte, retrying short and interrupted writes.
bool WriteWhole(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Locks a new temporary file, waiting while start-up holds it, and tells whether its name still
// stands for it. A file system without locks saves unlocked, as before there were any.
bool LockedUnderItsName(int fd, const std::string& name) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return true;
    }
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

FileError AtomicSave(const std::string& path, const std::string& bytes) {
    return AtomicSave(path, [&bytes](int fd) { return WriteWhole(fd, bytes); });
}

FileError AtomicSave(const std::string& path, const std::function<bool(int fd)>& write) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");

    // Keep the permissions of the file being replaced; a new file gets the usual 0666 & ~umask.
    mode_t mode = 0666;
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed)
        mode = st.st_mode & 07777;

    std::random_device rd;
    std::string temp;
    Descriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temp = (folder / ("." + target.filename().string() + ".save-" + std::to_string(rd())))
                   .string();
        fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid()) {
            if (errno != EEXIST)
                return ErrnoFileError(errno);
            continue;
        }
        // The temporary file stays locked until it is renamed into place: start-up erases the
        // ones a killed save left (they hold what was being replaced), and the lock tells a save
        // in progress from those. Should a start-up have had the file before the lock, it is
        // erased already, and another name is taken.
        if (!LockedUnderItsName(fd.get(), temp))
            fd.Reset();
    }
    if (!fd.valid())
        return ErrnoFileError(EEXIST);

    int err = 0;
    errno = 0;
    if (!write(fd.get()))
        err = errno != 0 ? errno : EIO;
    else if (::fsync(fd.get()) != 0)
        err = errno;
    if (err == 0) {
        if (existed) {
            // The owner too, where this process may give it (a save by root of a user's file
            // must not take the file from the user); the mode after, as chown clears set-id bits.
            if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
                ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
                // Not ours to give: the file becomes this user's, as any new file would.
            }
            (void)::fchmod(fd.get(), mode);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            (void)::fchmod(fd.get(), 0666 & ~mask);
        }
    }
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return ErrnoFileError(err);
    }
    // Closed only now, so the lock lasts until the rename. fsync has brought the bytes to the
    // device already: closing can no longer lose them.
    fd.Reset();
    // Make the rename itself durable.
    if (const Descriptor dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        dirFd.valid())
        (void)::fsync(dirFd.get());
    return {};
}

} // namespace nimbrel
