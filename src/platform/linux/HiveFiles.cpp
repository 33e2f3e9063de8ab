/*
 * Reads a hive file whole into memory and takes the folder lock that keeps savers using it apart.
 * A save constructs the lock first, then reads, changes and replaces the file while the lock
 * object lives.
 */
#include "platform/linux/HiveFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {

HiveRead ReadHiveFile(const std::string& path, std::string& bytes, std::string& problem) {
    // Never waiting for a writer: a FIFO in a hive's place would hold the program for good.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return HiveRead::Missing;
        problem = std::strerror(errno);
        return HiveRead::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "not a regular file";
        return HiveRead::Failed;
    }
    // Cleared only once a regular file is open, so earlier failures leave the caller's bytes
    // alone; a failed read further on may leave part of the file in them.
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            problem = std::strerror(errno);
            return HiveRead::Failed;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return HiveRead::Read;
}

HiveFolderLock::HiveFolderLock(const std::string& folder)
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!m_fd.valid()) {
        m_error = errno;
        return;
    }
    // A signal can end the wait with EINTR, so it starts again; another error is kept for Error().
    while (::flock(m_fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_error = errno;
            return;
        }
    }
}

} // namespace nimbrel
