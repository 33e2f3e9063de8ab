#include "platform/linux/LinuxFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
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

FileError AtomicSave(const std::string& path, const std::string& bytes) {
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
        if (!fd.valid() && errno != EEXIST)
            return ErrnoFileError(errno);
    }
    if (!fd.valid())
        return ErrnoFileError(EEXIST);

    int err = 0;
    if (!WriteWhole(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        err = errno;
    if (err == 0) {
        if (existed)
            (void)::fchmod(fd.get(), mode);
        else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            (void)::fchmod(fd.get(), 0666 & ~mask);
        }
    }
    if (fd.Close() != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return ErrnoFileError(err);
    }
    // Make the rename itself durable.
    if (const Descriptor dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        dirFd.valid())
        (void)::fsync(dirFd.get());
    return {};
}

} // namespace nimbrel
