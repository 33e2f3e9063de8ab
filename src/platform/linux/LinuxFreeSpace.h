#pragma once

#include "platform/IFreeSpace.h"

#include <string>

namespace nimbrel {

// The file system's facts from statfs/statvfs, the device's from sysfs (a partition followed to
// its disk for queue/rotational), ext4's reserved clusters from /sys/fs/ext4/<device>/. A sysfs
// root other than /sys is for tests.
class LinuxFreeSpace : public IFreeSpace {
public:
    explicit LinuxFreeSpace(std::string sysfs = "/sys", std::string procfs = "/proc")
        : m_sysfs(std::move(sysfs)), m_procfs(std::move(procfs)) {}

    FileError Examine(const std::string& folder, VolumeFacts& facts) override;
    std::int64_t ReservedClusters(const VolumeFacts& facts) override;
    FileError SetReservedClusters(const VolumeFacts& facts, std::int64_t clusters) override;
    FileError SetReservedClusters(const std::string& device, std::int64_t clusters) override;
    bool JournalLogged(const VolumeFacts& facts, std::uint64_t& low, std::uint64_t& high) override;
    FileError MakeJournalBlocks(const std::string& drive, const std::string& folder, std::size_t count,
                                std::unique_ptr<IJournalBlocks>& blocks) override;
    FileError SyncFileSystem(const std::string& folder) override;

    // The type's name and layout for a statfs magic number.
    static void TypeOf(std::uint64_t magic, VolumeFacts& facts);
    // The journal mke2fs makes for a file system of this many blocks, in blocks.
    static std::uint64_t Ext4JournalBlocks(std::uint64_t blocks);

    // What the kernel's statistics of a journal (/proc/fs/jbd2/<device>-8/info) tell: its
    // commits, the largest a commit may be (a third or a quarter of the journal, as the kernel
    // goes), and the blocks logged per commit on average, rounded down. False where the text is
    // not such statistics.
    struct JournalStatistics {
        std::uint64_t transactions = 0;
        std::uint64_t largestTransaction = 0;
        std::uint64_t loggedPerTransaction = 0;
    };
    static bool ParseJournalStatistics(const std::string& text, JournalStatistics& out);
    // The share of the journal the kernel of this release ("6.12.0-...") lets one commit take at
    // most, as its divisor: 3 from 6.12 on, 4 before (the safe bound where it cannot be told).
    static std::uint64_t CommitShare(const std::string& release);

private:
    bool ReadJournalStatistics(const VolumeFacts& facts, JournalStatistics& out) const;

    std::string m_sysfs;
    std::string m_procfs;
};

} // namespace nimbrel
