#pragma once

#include "platform/IFreeSpace.h"

#include <string>

namespace nimbrel {

// The file system's facts from statfs/statvfs, the device's from sysfs (a partition followed to
// its disk for queue/rotational), ext4's reserved clusters from /sys/fs/ext4/<device>/. A sysfs
// root other than /sys is for tests.
class LinuxFreeSpace : public IFreeSpace {
public:
    explicit LinuxFreeSpace(std::string sysfs = "/sys") : m_sysfs(std::move(sysfs)) {}

    FileError Examine(const std::string& folder, VolumeFacts& facts) override;
    std::int64_t ReservedClusters(const VolumeFacts& facts) override;
    FileError SetReservedClusters(const VolumeFacts& facts, std::int64_t clusters) override;
    FileError SetReservedClusters(const std::string& device, std::int64_t clusters) override;
    FileError SyncFileSystem(const std::string& folder) override;

    // The type's name and layout for a statfs magic number.
    static void TypeOf(std::uint64_t magic, VolumeFacts& facts);
    // The journal mke2fs makes for a file system of this many blocks, in blocks.
    static std::uint64_t Ext4JournalBlocks(std::uint64_t blocks);

private:
    std::string m_sysfs;
};

} // namespace nimbrel
