#pragma once

// What the wipe of free space needs to know about a file system, and the one setting it may lower
// for the wipe: whether overwriting free blocks reaches the old data at all (a copy-on-write or
// log-structured file system writes elsewhere; a memory-backed one keeps nothing on a device;
// flash storage remaps its writes), how much free space exists and how much of it a write may
// take, and the blocks an ext4 file system holds back from every write.

#include "platform/IFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nimbrel {

struct VolumeFacts {
    enum class Layout {
        InPlace,     // writes land where the free blocks are (ext2/3/4, XFS, FAT...)
        CopyOnWrite, // btrfs, ZFS, F2FS, NILFS: old copies stay where no write reaches
        InMemory,    // tmpfs, ramfs: nothing of it lies on a device
        Unknown,
    };
    enum class Medium { Rotational, Flash, Unknown };

    std::string type;         // "ext4", "btrfs", ... or the magic number in hexadecimal
    Layout layout = Layout::Unknown;
    Medium medium = Medium::Unknown;
    std::string device;       // the kernel's name of the block device ("sda1", "loop0"), if any
    std::uint64_t blockSize = 4096;
    std::uint64_t freeBytes = 0;      // every free block
    std::uint64_t availableBytes = 0; // what a write of this user's may take
    std::uint64_t totalBytes = 0;
    std::uint64_t longestName = 255;  // the longest file name the file system takes
    // Its journal's size at most, 0 without one: read from the journal's own statistics where
    // they can be read (journalRead), else the size the file system's tools give it by default.
    std::uint64_t journalBytes = 0;
    // The most one commit of it may log (the kernel caps a commit at a share of the journal).
    std::uint64_t journalCommitBytes = 0;
    bool journalRead = false;
    bool holdsRoot = false; // the system's root folder lies on it
};

// Blocks of the file system's own that its journal logs whole each time one is rewritten: the
// extended attribute, kept in a block of its own, of each of a set of empty files the wipe made in
// its folder (so the removal of that folder takes them too). One rewrite is one system call for a
// whole block through the journal, where a name made or removed moves a few dozen bytes of one.
class IJournalBlocks {
public:
    virtual ~IJournalBlocks() = default;
    virtual std::size_t Count() const = 0;
    // Block number (below Count) rewritten with value, at most half a block; values told apart,
    // or the file system may keep one block for files whose attributes are the same.
    virtual FileError Rewrite(std::size_t number, const std::string& value) = 0;
    // What was rewritten forced down: its commit ends.
    virtual FileError Commit() = 0;
};

class IFreeSpace {
public:
    virtual ~IFreeSpace() = default;
    // The file system holding folder.
    virtual FileError Examine(const std::string& folder, VolumeFacts& facts) = 0;
    // The clusters an ext4 file system keeps back from every write (its device's
    // reserved_clusters), or -1 where there are none to change or they cannot be changed.
    virtual std::int64_t ReservedClusters(const VolumeFacts& facts) = 0;
    virtual FileError SetReservedClusters(const VolumeFacts& facts, std::int64_t clusters) = 0;
    // The same for a device named as VolumeFacts::device names it (a leftover's record).
    virtual FileError SetReservedClusters(const std::string& device, std::int64_t clusters) = 0;
    // How many blocks the file system's journal has written since it was mounted, from its own
    // statistics, as bounds low <= count <= high. False where they cannot be read.
    virtual bool JournalLogged(const VolumeFacts& facts, std::uint64_t& low, std::uint64_t& high) = 0;
    // Up to count journal blocks in folder (a name in drive, the wipe's own folder), as many as
    // the file system has room for, at least one; an error where it keeps no attribute blocks.
    virtual FileError MakeJournalBlocks(const std::string& drive, const std::string& folder,
                                        std::size_t count, std::unique_ptr<IJournalBlocks>& blocks) = 0;
    // Forces everything written on the file system holding folder down to its device (the
    // metadata and its journal included).
    virtual FileError SyncFileSystem(const std::string& folder) = 0;
};

} // namespace nimbrel
