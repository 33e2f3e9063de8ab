#include "platform/linux/LinuxFreeSpace.h"

#include "platform/linux/Descriptor.h"
#include "platform/linux/LinuxFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace nimbrel {
namespace {

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool IsDeviceName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string JournalBlockName(std::size_t number) {
    std::string digits = std::to_string(number);
    return "journal-" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

// The attributes of empty files made in the wipe's folder, reached by name from the folder's
// descriptor, never following a link.
class LinuxJournalBlocks : public IJournalBlocks {
public:
    LinuxJournalBlocks(Descriptor folder, std::size_t count) : m_folder(std::move(folder)), m_count(count) {}
    std::size_t Count() const override { return m_count; }
    FileError Rewrite(std::size_t number, const std::string& value) override {
        Descriptor fd(::openat(m_folder.get(), JournalBlockName(number).c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid())
            return ErrnoFileError(errno);
        if (::fsetxattr(fd.get(), kAttribute, value.data(), value.size(), 0) != 0)
            return ErrnoFileError(errno);
        m_last = number;
        return {};
    }
    FileError Commit() override {
        // A file's fsync ends the commit holding its last change, and so every rewrite with it.
        Descriptor fd(::openat(m_folder.get(), JournalBlockName(m_last).c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid())
            return ErrnoFileError(errno);
        return ::fsync(fd.get()) == 0 ? FileError{} : ErrnoFileError(errno);
    }

    static constexpr const char* kAttribute = "user.nimbrel.wipe";

private:
    Descriptor m_folder;
    std::size_t m_count;
    std::size_t m_last = 0;
};

} // namespace

void LinuxFreeSpace::TypeOf(std::uint64_t magic, VolumeFacts& facts) {
    using Layout = VolumeFacts::Layout;
    struct Known {
        std::uint64_t magic;
        const char* name;
        Layout layout;
    };
    static constexpr Known kKnown[] = {
        {0xEF53, "ext4", Layout::InPlace}, // ext2, ext3 and ext4 share it
        {0x58465342, "XFS", Layout::InPlace},
        {0x4d44, "FAT", Layout::InPlace},
        {0x2011BAB0, "exFAT", Layout::InPlace},
        {0x5346544e, "NTFS", Layout::InPlace},
        {0x7366746e, "NTFS", Layout::InPlace},
        {0x3153464a, "JFS", Layout::InPlace},
        {0x52654973, "ReiserFS", Layout::InPlace},
        {0x9123683E, "btrfs", Layout::CopyOnWrite},
        {0x2FC12FC1, "ZFS", Layout::CopyOnWrite},
        {0xF2F52010, "F2FS", Layout::CopyOnWrite},
        {0x3434, "NILFS", Layout::CopyOnWrite},
        {0xca451a4e, "bcachefs", Layout::CopyOnWrite},
        {0x01021994, "tmpfs", Layout::InMemory},
        {0x858458f6, "ramfs", Layout::InMemory},
    };
    for (const Known& known : kKnown) {
        if (known.magic == magic) {
            facts.type = known.name;
            facts.layout = known.layout;
            return;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "file system 0x%llx", static_cast<unsigned long long>(magic));
    facts.type = text;
    facts.layout = Layout::Unknown;
}

std::uint64_t LinuxFreeSpace::Ext4JournalBlocks(std::uint64_t blocks) {
    if (blocks < 2048)
        return 0;
    if (blocks < 32768)
        return 1024;
    if (blocks < 256 * 1024)
        return 4096;
    if (blocks < 512 * 1024)
        return 8192;
    if (blocks < 4096 * 1024)
        return 16384;
    if (blocks < 8192 * 1024)
        return 32768;
    if (blocks < 16384 * 1024)
        return 65536;
    if (blocks < 32768 * 1024)
        return 131072;
    return 262144;
}

FileError LinuxFreeSpace::Examine(const std::string& folder, VolumeFacts& facts) {
    facts = VolumeFacts{};
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return ErrnoFileError(errno);
    struct statfs fs {};
    struct statvfs vfs {};
    struct stat st {};
    struct stat root {};
    if (::fstatfs(fd.get(), &fs) != 0 || ::fstatvfs(fd.get(), &vfs) != 0 ||
        ::fstat(fd.get(), &st) != 0)
        return ErrnoFileError(errno);
    TypeOf(static_cast<std::uint64_t>(fs.f_type), facts);
    const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    facts.blockSize = unit;
    facts.freeBytes = static_cast<std::uint64_t>(vfs.f_bfree) * unit;
    facts.availableBytes = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
    facts.totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
    facts.longestName = vfs.f_namemax != 0 ? vfs.f_namemax : 255;
    if (facts.longestName > 255)
        facts.longestName = 255;
    facts.holdsRoot = ::stat("/", &root) == 0 && root.st_dev == st.st_dev;
    const bool ext4 = static_cast<std::uint64_t>(fs.f_type) == 0xEF53;

    // The block device behind it, and the disk a partition lies on.
    const std::string block = m_sysfs + "/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                              std::to_string(minor(st.st_dev));
    char resolved[PATH_MAX];
    if (::realpath(block.c_str(), resolved) != nullptr) {
        std::string device = resolved;
        facts.device = device.substr(device.find_last_of('/') + 1);
        std::string disk = device;
        if (::access((device + "/partition").c_str(), F_OK) == 0)
            disk = device.substr(0, device.find_last_of('/'));
        const std::string rotational = ReadLine(disk + "/queue/rotational");
        facts.medium = rotational == "1"   ? VolumeFacts::Medium::Rotational
                       : rotational == "0" ? VolumeFacts::Medium::Flash
                                           : VolumeFacts::Medium::Unknown;
    }
    if (ext4) {
        // The journal's own statistics bound its size: no commit may take more than a third (or,
        // before 6.12, a quarter) of it. Without them, the size mke2fs gives it by default.
        JournalStatistics stats;
        struct utsname system {};
        const std::uint64_t share = ::uname(&system) == 0 ? CommitShare(system.release) : 4;
        if (ReadJournalStatistics(facts, stats) && stats.largestTransaction > 0) {
            facts.journalBytes = share * (stats.largestTransaction + 1) * unit;
            facts.journalCommitBytes = stats.largestTransaction * unit;
            facts.journalRead = true;
        } else {
            facts.journalBytes = Ext4JournalBlocks(vfs.f_blocks) * unit;
            facts.journalCommitBytes = facts.journalBytes / 3;
        }
    }
    return {};
}

bool LinuxFreeSpace::ParseJournalStatistics(const std::string& text, JournalStatistics& out) {
    out = JournalStatistics{};
    unsigned long long transactions = 0;
    unsigned long long requested = 0;
    unsigned long long largest = 0;
    if (std::sscanf(text.c_str(), "%llu transactions (%llu requested), each up to %llu blocks",
                    &transactions, &requested, &largest) != 3)
        return false;
    out.transactions = transactions;
    out.largestTransaction = largest;
    if (transactions == 0)
        return true; // no averages before the first commit
    const std::string key = " logged blocks per transaction";
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    const std::size_t start = text.find_last_not_of("0123456789", at - 1);
    const std::string number = text.substr(start == std::string::npos ? 0 : start + 1,
                                           at - (start == std::string::npos ? 0 : start + 1));
    if (number.empty())
        return false;
    out.loggedPerTransaction = std::strtoull(number.c_str(), nullptr, 10);
    return true;
}

std::uint64_t LinuxFreeSpace::CommitShare(const std::string& release) {
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(release.c_str(), "%u.%u", &major, &minor) != 2)
        return 4;
    return major > 6 || (major == 6 && minor >= 12) ? 3 : 4;
}

bool LinuxFreeSpace::ReadJournalStatistics(const VolumeFacts& facts, JournalStatistics& out) const {
    if (!IsDeviceName(facts.device))
        return false;
    // The internal journal is inode 8.
    std::ifstream in(m_procfs + "/fs/jbd2/" + facts.device + "-8/info");
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseJournalStatistics(text, out);
}

bool LinuxFreeSpace::JournalLogged(const VolumeFacts& facts, std::uint64_t& low, std::uint64_t& high) {
    JournalStatistics stats;
    if (facts.type != "ext4" || !ReadJournalStatistics(facts, stats))
        return false;
    // The average is rounded down: the count lies within one block a commit of it.
    low = stats.transactions * stats.loggedPerTransaction;
    high = stats.transactions * (stats.loggedPerTransaction + 1);
    return true;
}

std::int64_t LinuxFreeSpace::ReservedClusters(const VolumeFacts& facts) {
    if (facts.type != "ext4" || !IsDeviceName(facts.device))
        return -1;
    const std::string text = ReadLine(m_sysfs + "/fs/ext4/" + facts.device + "/reserved_clusters");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtoll(text.c_str(), nullptr, 10);
}

FileError LinuxFreeSpace::SetReservedClusters(const VolumeFacts& facts, std::int64_t clusters) {
    return SetReservedClusters(facts.device, clusters);
}

FileError LinuxFreeSpace::SetReservedClusters(const std::string& device, std::int64_t clusters) {
    if (!IsDeviceName(device) || clusters < 0)
        return ErrnoFileError(EINVAL);
    const std::string path = m_sysfs + "/fs/ext4/" + device + "/reserved_clusters";
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return ErrnoFileError(errno);
    if (!WriteWhole(fd.get(), std::to_string(clusters) + "\n"))
        return ErrnoFileError(errno);
    return fd.Close() == 0 ? FileError{} : ErrnoFileError(errno);
}

FileError LinuxFreeSpace::MakeJournalBlocks(const std::string& drive, const std::string& folder,
                                             std::size_t count, std::unique_ptr<IJournalBlocks>& blocks) {
    blocks.reset();
    if (folder.empty() || folder.find('/') != std::string::npos || folder == "." || folder == "..")
        return ErrnoFileError(EINVAL);
    Descriptor driveFd(::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!driveFd.valid())
        return ErrnoFileError(errno);
    Descriptor folderFd(::openat(driveFd.get(), folder.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd.valid())
        return ErrnoFileError(errno);
    std::size_t made = 0;
    int failure = 0;
    for (; made < count; ++made) {
        // Made afresh: a name already there is not the wipe's to use.
        Descriptor fd(::openat(folderFd.get(), JournalBlockName(made).c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            failure = errno;
            break;
        }
        // The first one tells whether the file system keeps such attributes at all.
        if (made == 0 && ::fsetxattr(fd.get(), LinuxJournalBlocks::kAttribute, "", 0, 0) != 0) {
            failure = errno;
            break;
        }
    }
    if (made == 0 || (failure != 0 && failure != ENOSPC && failure != EDQUOT))
        return ErrnoFileError(failure != 0 ? failure : EINVAL);
    blocks = std::make_unique<LinuxJournalBlocks>(std::move(folderFd), made);
    return {};
}

FileError LinuxFreeSpace::SyncFileSystem(const std::string& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return ErrnoFileError(errno);
    return ::syncfs(fd.get()) == 0 ? FileError{} : ErrnoFileError(errno);
}

} // namespace nimbrel
