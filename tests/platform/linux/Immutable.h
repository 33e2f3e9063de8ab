#pragma once

// The immutable flag, which stops even the superuser from changing a folder: the one way a test
// run as root can make a save fail.

#include "platform/linux/Descriptor.h"

#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace nimbrel::test {

// Sets or clears the flag; false where the file system or the process's rights do not allow it.
inline bool SetImmutable(const std::filesystem::path& path, bool on) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

} // namespace nimbrel::test
