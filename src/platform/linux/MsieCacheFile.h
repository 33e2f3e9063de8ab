#pragma once

// One MSIE cache file (index.dat, "Client UrlCache MMF Ver 5.2"), the store Internet Explorer keeps
// its cache, cookie and history entries in, read and changed in place.
//
// Wine's own wininet writes the same layout under a signature of its own, "WINE URLCache Ver
// 0.2012001", and reads its hash tables by rules of its own: a URL hash computed otherwise, each
// URL in one bucket of seven slots, only the first 448 slots of a table, unused slots marked 3.
// Such a file is read and changed by Wine's rules and keeps its signature, so Wine finds every
// entry we add and none we remove. Its header's usage follows Wine's accounting too: a sticky
// entry's size counts in the exempt usage, any other's in the cache usage, with a file or without;
// and a record naming no cache folder has the folder byte Wine gives it.
//
// The file is the user's and other readers' as much as ours, so every change keeps it valid at
// each moment: a removal frees the hash slot first (the entry is gone for every reader at once),
// then overwrites the record's blocks and gives them back; an addition writes the record into free
// blocks first and makes it reachable by its hash slot last. A process killed at any point leaves
// a file every reader opens, with each entry either whole or gone; at worst some blocks stay
// marked as used. Nothing is ever rewritten as a whole. Removals in a batch keep the same order
// for all of them at once: every slot, then every record, then the bitmap and the counters.
//
// Removed records are overwritten, not just unlinked, so neither a reader that recovers deleted
// records nor a search of the file's bytes finds their URL or file name afterwards.
//
// The file is opened without following a link, must be a regular file, and is held under an
// exclusive flock while the object lives, so two writers take turns. A copy in memory (FromBytes)
// has no file: its changes stay in memory.

#include "formats/IndexDat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class MsieCacheFile {
public:
    // The signature a file carries, and with it the rules its hash tables follow.
    using Signature = IndexDatSignature;
    using Status = IndexDatStatus;

    // Opens an existing file to read and change it. Null unless the status is Ok; problem then
    // says what is wrong, in one line for the diagnostic log. A file that is not Ok is never
    // written to.
    static std::unique_ptr<MsieCacheFile> Open(const std::string& path, Status& status,
                                               std::string& problem);
    // Writes a new, empty file (replacing none: fails when the path exists) with the given cache
    // subfolder names (at most 32, each exactly 8 characters, as Windows names them). The file is
    // written whole and renamed into place, so it never exists half-made.
    static bool Create(const std::string& path, const std::vector<std::string>& directories,
                       std::string& problem, Signature signature = Signature::Msie52);
    // A file's bytes, read and changed in memory only: nothing is written anywhere, so a copy can
    // be changed to see what the changes would do. path only names the file in problems.
    static std::unique_ptr<MsieCacheFile> FromBytes(const std::string& path,
                                                    const std::string& bytes, Status& status,
                                                    std::string& problem);
    // A new, empty file as Create would write it, in memory only.
    static std::unique_ptr<MsieCacheFile>
    CreateInMemory(const std::string& path, const std::vector<std::string>& directories,
                   std::string& problem, Signature signature = Signature::Msie52);

    ~MsieCacheFile();
    MsieCacheFile(const MsieCacheFile&) = delete;
    MsieCacheFile& operator=(const MsieCacheFile&) = delete;

    // The signature the file had when opened; nothing written changes it.
    Signature FileSignature() const;
    std::vector<std::string> Directories() const;
    // Every entry reachable from the hash table, in hash-table order; with a prefix, only those
    // whose URL begins with it (ASCII letters in any case), told by the URL as it lies in the
    // record before anything of the record is read.
    std::vector<MsieEntry> Entries(std::string_view prefix = {}) const;
    // Where those entries are (MsieEntry::offset), in the same order, none of them read.
    std::vector<std::uint32_t> Offsets(std::string_view prefix = {}) const;
    // The entry at offset, while it is one of the file's.
    bool At(std::uint32_t offset, MsieEntry& entry) const;
    // The entry a URL names (exact bytes), when there is one.
    bool Find(const std::string& url, MsieEntry& entry) const;

    // Removes the entry at offset: hash slot freed, record blocks overwritten and given back, the
    // header's count of used blocks lowered. False, with the file unchanged, when no entry is
    // there; false with problem set when a write fails.
    bool Remove(std::uint32_t offset, std::string& problem);
    // Adds an entry (a URL already there is replaced by the new one). The file grows when it
    // has no room.
    bool Add(const MsieNewEntry& entry, std::string& problem);
    // Overwrites every block no record uses, so that records left there by earlier deletions (ours
    // or Windows' own) are gone too. Returns false with problem set when a write fails.
    bool WipeFreeBlocks(std::string& problem);
    // Forces what was written down to the device.
    bool Flush(std::string& problem);

    // From OpenBatch to WriteBatch, Remove changes the copy held at once (Find, Entries, At and
    // Offsets no longer see the entry) and the file only at WriteBatch, every removal together:
    // the freed hash slots first, then the removed records' blocks overwritten, then the header's
    // counters and the allocation bitmap in one write. Each step leaves the file valid, the
    // entries gone for every reader from the first on; a stop between them leaves at worst
    // blocks marked as used that nothing reaches, which WipeFreeBlocks gives back. Add,
    // WipeFreeBlocks, Flush, Release and the destructor write what a batch holds first. Once a
    // write of a batch has failed, the copy is no longer the file: every later change fails with
    // the same problem, and the file must be opened anew.
    void OpenBatch();
    bool WriteBatch(std::string& problem);
    // A batch's write failed: the copy held is no longer the file.
    bool Diverged() const;

    // Lets the file and its lock go, keeping the copy read (a batch's removals written first).
    bool Release(std::string& problem);
    // Opens and locks the file again. The copy held stays when the file is the same one (device
    // and inode) with the same size and times as when it was let go and holds the same bytes as
    // the copy; otherwise the file is read anew, as Open reads it. False, with status and
    // problem as Open gives them, when it cannot be used.
    bool Reopen(Status& status, std::string& problem);

private:
    MsieCacheFile() = default;
    struct Data;
    std::unique_ptr<Data> m_data;
};

} // namespace nimbrel
