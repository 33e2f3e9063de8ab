#include "platform/linux/MsieCacheFile.h"

#include "platform/linux/Descriptor.h"
#include "text/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace nimbrel {

using namespace indexdat;

namespace {

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
        const ssize_t wrote = ::pwrite(fd, data, size, static_cast<off_t>(at));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        at += static_cast<std::uint64_t>(wrote);
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        at += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

// The file held open and locked, around its image in memory.
struct MsieCacheFile::Data : Image {
    // The file, held open; none for a copy in memory, whose changes go nowhere else.
    Descriptor fd;
    std::string path;
    std::uint32_t allocHint = 0; // no free block lies below this one
    // Removals made in the copy and not in the file yet, while a batch is open.
    bool batchOpen = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingSlots;   // offset, size
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingRecords; // offset, size
    std::uint32_t pendingHeaderEnd = 0; // one past the last header byte changed; 0: none
    // Set when a batch could not be written: the copy is ahead of the file from then on.
    std::string failed;
    // The file as it was let go: to know it again, unchanged, when it is opened anew.
    struct stat released {};

    // Takes the file's bytes from readAt (the file is actualSize bytes long) up to the size its
    // header states, once the header shows a known signature, and reads its structure.
    bool Read(std::uint64_t actualSize,
              const std::function<bool(std::uint8_t*, std::size_t, std::uint64_t)>& readAt,
              Status& status, std::string& problem) {
        std::vector<std::uint8_t> head(std::min<std::uint64_t>(actualSize, kFirstBlock));
        if (!readAt(head.data(), head.size(), 0)) {
            status = Status::Failed;
            problem = Errno("could not read the cache file");
            return false;
        }
        const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
        if (!ReadSignature(text, status, problem))
            return false;
        status = Status::Damaged;
        if (head.size() < kFirstBlock) {
            problem = "the cache file is shorter than its header";
            return false;
        }
        bytes = std::move(head);
        const std::uint32_t fileSize = Get32(bytes, kFileSizeField);
        if (fileSize < kFirstBlock || fileSize > kMaxFileSize ||
            (fileSize - kFirstBlock) % kBlockSize) {
            problem = "the cache file states an impossible size";
            return false;
        }
        if (fileSize > actualSize) {
            problem = "the cache file is shorter than it states";
            return false;
        }
        bytes.resize(fileSize);
        if (!readAt(&bytes[kFirstBlock], fileSize - kFirstBlock, kFirstBlock)) {
            status = Status::Failed;
            problem = Errno("could not read the cache file");
            return false;
        }
        if (!Load(problem))
            return false;
        UpdateHint();
        status = Status::Ok;
        return true;
    }

    // Writes bytes at a place in the file and in the copy in memory alike.
    bool Write(std::uint32_t at, const std::uint8_t* data, std::uint32_t size,
               std::string& problem) {
        if (fd.valid() && !WriteAll(fd.get(), data, size, at)) {
            problem = Errno("could not write the cache file");
            return false;
        }
        std::memcpy(&bytes[at], data, size);
        return true;
    }

    bool Write32(std::uint32_t at, std::uint32_t value, std::string& problem) {
        std::uint8_t raw[4];
        Put32(raw, value);
        return Write(at, raw, 4, problem);
    }

    // Sets or clears the bitmap bits of a run of blocks, in one write.
    bool MarkBlocks(std::uint32_t first, std::uint32_t count, bool used, std::string& problem) {
        const std::uint32_t from = first / 8;
        const std::uint32_t to = (first + count - 1) / 8;
        std::vector<std::uint8_t> map(&bytes[kBitmapOffset + from], &bytes[kBitmapOffset + to + 1]);
        for (std::uint32_t b = first; b < first + count; ++b) {
            const auto bit = static_cast<std::uint8_t>(1u << (b % 8));
            if (used)
                map[b / 8 - from] |= bit;
            else
                map[b / 8 - from] &= static_cast<std::uint8_t>(~bit);
        }
        return Write(kBitmapOffset + from, map.data(), static_cast<std::uint32_t>(map.size()),
                     problem);
    }

    // A header counter moved by delta, kept within its 32 bits.
    std::uint32_t CounterPlus(std::uint32_t at, std::int64_t delta) const {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(
            std::int64_t{Get32(bytes, at)} + delta, 0, std::numeric_limits<std::uint32_t>::max()));
    }

    bool AdjustCounter(std::uint32_t at, std::int64_t delta, std::string& problem) {
        return Write32(at, CounterPlus(at, delta), problem);
    }

    // The header's 64-bit usage a record's size counts in, or 0 for none. Wine counts every
    // entry, a sticky one in the exempt usage; Windows' files are counted by the entries with a
    // file.
    std::uint32_t UsageField(const MsieEntry& entry) const {
        if (Wine())
            return entry.type & kStickyEntry ? kExemptSizeField : kCacheSizeField;
        return entry.fileName.empty() ? 0 : kCacheSizeField;
    }

    // A 64-bit usage moved by delta, never below 0, in the copy held.
    void MoveUsage(std::uint32_t at, std::int64_t delta) {
        const std::uint64_t now = Get64(bytes, at);
        const std::uint64_t size = static_cast<std::uint64_t>(delta < 0 ? -delta : delta);
        const std::uint64_t moved = delta >= 0 ? now + size : size < now ? now - size : 0;
        Put64(&bytes[at], moved);
    }

    // First fit from the hint; no run can start below the hint, since every block there is used.
    bool FindFree(std::uint32_t count, std::uint32_t& first) {
        std::uint32_t run = 0;
        for (std::uint32_t b = allocHint; b < totalBlocks; ++b) {
            if (Allocated(b)) {
                run = 0;
                continue;
            }
            if (++run == count) {
                first = b + 1 - count;
                return true;
            }
        }
        return false;
    }

    void UpdateHint() {
        while (allocHint < totalBlocks && Allocated(allocHint))
            ++allocHint;
    }

    // Makes room at the end: the file grows first, then the header counts the new blocks, so a
    // stop between the two leaves a file longer than it says, which readers take as it says.
    bool Grow(std::uint32_t need, std::string& problem) {
        const std::uint32_t step = std::max<std::uint32_t>(need, std::max(256u, totalBlocks / 4));
        const std::uint32_t newTotal = std::min<std::uint32_t>(kMaxBlocks, totalBlocks + step);
        if (newTotal < totalBlocks + need) {
            problem = "the cache file is full";
            return false;
        }
        // The new blocks start where the counted ones end, which may be short of the stated size.
        const std::uint32_t blocksEnd = OffsetOf(totalBlocks);
        const std::uint32_t newEnd = OffsetOf(newTotal);
        const std::uint32_t newSize = std::max(Get32(bytes, kFileSizeField), newEnd);
        struct stat info {};
        if (fd.valid() && ::fstat(fd.get(), &info) != 0) {
            problem = Errno("could not read the cache file's size");
            return false;
        }
        // Whatever lies where the new blocks go (a tail an earlier, stopped growth left, or bytes
        // past the counted blocks) becomes the free fill first.
        const auto actual = fd.valid() ? static_cast<std::uint64_t>(info.st_size) : bytes.size();
        if (fd.valid() && actual > blocksEnd) {
            const std::vector<std::uint8_t> zeros(
                std::min<std::uint64_t>(actual, newEnd) - blocksEnd, 0);
            if (!WriteAll(fd.get(), zeros.data(), zeros.size(), blocksEnd)) {
                problem = Errno("could not grow the cache file");
                return false;
            }
        }
        if (fd.valid() && actual < newSize && ::ftruncate(fd.get(), newSize) != 0) {
            problem = Errno("could not grow the cache file");
            return false;
        }
        bytes.resize(newSize, 0);
        std::fill(bytes.begin() + blocksEnd, bytes.begin() + newEnd, 0);
        // Bits past the old end should be clear already; make sure before the header counts them.
        bool stray = false;
        for (std::uint32_t b = totalBlocks; b < newTotal && !stray; ++b)
            stray = Allocated(b);
        if (stray && !MarkBlocks(totalBlocks, newTotal - totalBlocks, false, problem))
            return false;
        std::uint8_t header[12];
        Put32(header, newSize);
        Put32(header + 4, Get32(bytes, kHashOffsetField));
        Put32(header + 8, newTotal);
        if (!Write(kFileSizeField, header, sizeof header, problem))
            return false;
        totalBlocks = newTotal;
        return true;
    }

    bool Allocate(std::uint32_t count, std::uint32_t& first, std::string& problem) {
        if (!FindFree(count, first)) {
            if (!Grow(count, problem) || !FindFree(count, first)) {
                if (problem.empty())
                    problem = "no room in the cache file";
                return false;
            }
        }
        return true;
    }

    // Writes a record into free blocks and only then marks them used: a stop in between leaves
    // the blocks free.
    bool Place(const std::vector<std::uint8_t>& record, std::uint32_t& offset,
               std::string& problem) {
        const auto count = static_cast<std::uint32_t>(record.size() / kBlockSize);
        std::uint32_t first = 0;
        if (!Allocate(count, first, problem))
            return false;
        offset = OffsetOf(first);
        if (!Write(offset, record.data(), static_cast<std::uint32_t>(record.size()), problem) ||
            !MarkBlocks(first, count, true, problem) ||
            !AdjustCounter(kUsedBlocksField, count, problem))
            return false;
        UpdateHint();
        return true;
    }

    // Chains a new hash table at the end, written whole before it is linked.
    bool NewTable(std::string& problem) {
        const std::vector<std::uint8_t> table =
            EmptyHashTable(static_cast<std::uint32_t>(tables.size()), signature);
        std::uint32_t offset = 0;
        if (!Place(table, offset, problem))
            return false;
        const bool linked = tables.empty() ? Write32(kHashOffsetField, offset, problem)
                                           : Write32(tables.back() + 8, offset, problem);
        if (!linked)
            return false;
        tables.push_back(offset);
        for (std::uint32_t at = offset + kHashHeaderSize; at + kSlotSize <= SlotsEnd(offset);
             at += kSlotSize)
            freeSlots.Insert(at);
        return true;
    }

    // A free slot for a new entry of this URL, chaining a new hash table when none is left. Wine
    // looks a URL up in its bucket only, in each table of the chain, so in a Wine file the slot
    // must lie there.
    bool FreeSlot(const std::string& url, std::uint32_t& slot, std::string& problem) {
        if (!Wine()) {
            if (freeSlots.Empty() && !NewTable(problem))
                return false;
            slot = freeSlots.First();
            return true;
        }
        const std::uint32_t bucket =
            kHashHeaderSize + WineUrlHash(url) % kWineBuckets * kWineBucketSlots * kSlotSize;
        auto inBucket = [&](std::uint32_t table) {
            return freeSlots.FirstIn(table + bucket,
                                     table + bucket + kWineBucketSlots * kSlotSize, slot);
        };
        for (const std::uint32_t table : tables)
            if (inBucket(table))
                return true;
        return NewTable(problem) && inBucket(tables.back());
    }

    // Gives a removed record's blocks back in the copy held: its bytes zeroed, its bitmap bits
    // cleared, the header's counters lowered. Returns one past the last header byte changed (0
    // when the record names no blocks of the file).
    std::uint32_t ReleaseInCopy(std::uint32_t offset, const MsieEntry& entry) {
        std::uint32_t blocks = 0;
        if (!RecordBlocks(offset, blocks))
            return 0;
        std::fill_n(bytes.begin() + offset, std::size_t{blocks} * kBlockSize, 0);
        const std::uint32_t first = BlockOf(offset);
        for (std::uint32_t b = first; b < first + blocks; ++b)
            bytes[kBitmapOffset + b / 8] &= static_cast<std::uint8_t>(~(1u << (b % 8)));
        auto adjust = [this](std::uint32_t at, std::int64_t delta) {
            Put32(&bytes[at], CounterPlus(at, delta));
        };
        adjust(kUsedBlocksField, -std::int64_t{blocks});
        if (entry.directory >= 0)
            adjust(kDirectoryTable +
                       static_cast<std::uint32_t>(entry.directory) * kDirectoryEntrySize,
                   -1);
        if (const std::uint32_t usage = UsageField(entry))
            MoveUsage(usage, -std::int64_t{entry.fileSize});
        allocHint = std::min(allocHint, first);
        return kBitmapOffset + (first + blocks - 1) / 8 + 1;
    }

    // Writes a span of the copy held to the file: only ever the header or the blocks it counts,
    // whatever a byte of the file said.
    bool WriteSpan(std::uint32_t from, std::uint32_t to, std::string& problem) {
        if (from > to || to > bytes.size() || to > OffsetOf(totalBlocks)) {
            problem = "a change would fall outside the cache file's blocks";
            return false;
        }
        if (fd.valid() && from < to && !WriteAll(fd.get(), &bytes[from], to - from, from)) {
            problem = Errno("could not write the cache file");
            return false;
        }
        return true;
    }

    // Spans of the copy to the file in the order of their places, each run of spans that meet
    // in one write.
    bool WriteRuns(std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans,
                   std::string& problem) {
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 0; i < spans.size();) {
            const std::uint32_t from = spans[i].first;
            std::uint32_t to = from + spans[i].second;
            for (++i; i < spans.size() && spans[i].first == to; ++i)
                to += spans[i].second;
            if (!WriteSpan(from, to, problem))
                return false;
        }
        return true;
    }

    // Overwrites a removed record, then gives its blocks back and lowers the counters in one
    // write: the header's counters and the allocation bitmap lie together at the file's start, so
    // the span from the first counter to the last bitmap byte touched goes out as a whole, from
    // the copy held (which is the file, under the lock). A removal is thus two writes after its
    // slot, not five; each leaves the file valid.
    // (The same for the record an entry's replacement took the slot from.)
    bool ReleaseRemoved(std::uint32_t offset, const MsieEntry& entry, std::string& problem) {
        std::uint32_t blocks = 0;
        if (!RecordBlocks(offset, blocks))
            return true; // nothing of the file's to give back
        static const std::vector<std::uint8_t> zeros(kBlockSize * 64, 0);
        for (std::uint32_t at = offset, left = blocks * kBlockSize; left > 0 && fd.valid();) {
            const std::uint32_t chunk = std::min<std::uint32_t>(left, zeros.size());
            if (!WriteAll(fd.get(), zeros.data(), chunk, at)) {
                problem = Errno("could not write the cache file");
                return false;
            }
            at += chunk;
            left -= chunk;
        }
        const std::uint32_t from = kUsedBlocksField;
        const std::uint32_t to = kBitmapOffset + (BlockOf(offset) + blocks - 1) / 8 + 1;
        const std::vector<std::uint8_t> before(bytes.begin() + from, bytes.begin() + to);
        ReleaseInCopy(offset, entry);
        if (!WriteSpan(from, to, problem)) {
            std::copy(before.begin(), before.end(), bytes.begin() + from);
            return false;
        }
        return true;
    }

    // A removal in an open batch: made in the copy at once, its spans kept for WriteBatch.
    void StageRemoval(std::uint32_t slot, std::uint32_t offset, const MsieEntry& entry) {
        const std::uint32_t marker = Wine() ? kWineFreeSlot : kFreeSlot;
        Put32(&bytes[slot], marker);
        Put32(&bytes[slot + 4], marker);
        pendingSlots.emplace_back(slot, kSlotSize);
        std::uint32_t blocks = 0;
        if (RecordBlocks(offset, blocks))
            pendingRecords.emplace_back(offset, blocks * kBlockSize);
        pendingHeaderEnd = std::max(pendingHeaderEnd, ReleaseInCopy(offset, entry));
    }

    // The open batch's removals to the file: the slots, then the records, then the header.
    bool WriteBatch(std::string& problem) {
        batchOpen = false;
        if (!failed.empty()) {
            problem = failed;
            return false;
        }
        bool written = WriteRuns(pendingSlots, problem) && WriteRuns(pendingRecords, problem);
        if (written && pendingHeaderEnd != 0)
            written = WriteSpan(kUsedBlocksField, pendingHeaderEnd, problem);
        pendingSlots.clear();
        pendingRecords.clear();
        pendingHeaderEnd = 0;
        if (!written)
            failed = problem;
        return written;
    }

    // Before any change but a removal: the open batch goes to the file first, so that no write
    // lands on blocks or slots the file still gives to a removed entry.
    bool Settle(std::string& problem) {
        if (!failed.empty()) {
            problem = failed;
            return false;
        }
        if (!batchOpen || pendingSlots.empty())
            return true;
        const bool written = WriteBatch(problem);
        batchOpen = true;
        return written;
    }

    // The cache directory's file count and the cache size follow the entries that have a file.
    bool CountFile(const MsieEntry& entry, int sign, std::string& problem) {
        if (entry.directory >= 0 &&
            !AdjustCounter(kDirectoryTable +
                               static_cast<std::uint32_t>(entry.directory) * kDirectoryEntrySize,
                           sign, problem))
            return false;
        if (const std::uint32_t usage = UsageField(entry)) {
            const std::vector<std::uint8_t> before(bytes.begin() + usage,
                                                   bytes.begin() + usage + 8);
            MoveUsage(usage, sign * std::int64_t{entry.fileSize});
            if (fd.valid() && !WriteAll(fd.get(), &bytes[usage], 8, usage)) {
                problem = Errno("could not write the cache file");
                std::copy(before.begin(), before.end(), bytes.begin() + usage);
                return false;
            }
        }
        return true;
    }
};

namespace {

// Opens the file to change it, without following a link, and locks it: another writer of it
// finishes first, and the lock stays while the descriptor is held. info is the file as it is once
// locked.
bool OpenLocked(const std::string& path, Descriptor& fd, struct stat& info,
                MsieCacheFile::Status& status, std::string& problem) {
    using Status = MsieCacheFile::Status;
    fd.Reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        status = errno == ENOENT ? Status::Missing : Status::Failed;
        problem =
            Errno(errno == ELOOP ? "the cache file is a link" : "could not open the cache file");
        return false;
    }
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        status = Status::Failed;
        problem = "the cache file is not a regular file";
        return false;
    }
    int locked = 0;
    while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        status = Status::Failed;
        problem = Errno("could not lock the cache file");
        return false;
    }
    // The size again, now that no writer of ours is changing it.
    if (::fstat(fd.get(), &info) != 0) {
        status = Status::Failed;
        problem = Errno("could not read the cache file's size");
        return false;
    }
    return true;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::unique_ptr<MsieCacheFile> MsieCacheFile::Open(const std::string& path, Status& status,
                                                   std::string& problem) {
    problem.clear();
    auto data = std::make_unique<Data>();
    data->path = path;
    struct stat info {};
    if (!OpenLocked(path, data->fd, info, status, problem))
        return nullptr;
    const int fd = data->fd.get();
    auto readAt = [fd](std::uint8_t* to, std::size_t size, std::uint64_t at) {
        return ReadAll(fd, to, size, at);
    };
    if (!data->Read(static_cast<std::uint64_t>(info.st_size), readAt, status, problem))
        return nullptr;
    std::unique_ptr<MsieCacheFile> file(new MsieCacheFile);
    file->m_data = std::move(data);
    return file;
}

bool MsieCacheFile::Release(std::string& problem) {
    problem.clear();
    Data& d = *m_data;
    if (!d.fd.valid())
        return true;
    if (!d.Settle(problem))
        return false;
    d.batchOpen = false;
    if (::fstat(d.fd.get(), &d.released) != 0) {
        problem = Errno("could not read the cache file's size");
        return false;
    }
    d.fd.Reset(); // and with it the lock
    return true;
}

bool MsieCacheFile::Reopen(Status& status, std::string& problem) {
    problem.clear();
    status = Status::Ok;
    Data& d = *m_data;
    if (!d.failed.empty()) {
        status = Status::Failed;
        problem = d.failed;
        return false;
    }
    if (d.fd.valid())
        return true;
    Descriptor fd;
    struct stat info {};
    if (!OpenLocked(d.path, fd, info, status, problem))
        return false;
    // Another file, or one written since, is read anew. Times alone do not tell every change (a
    // writer through a mapping, or one within the clock's last tick), so a file that looks the
    // same is compared with the copy byte for byte: a read, without the work of reading its
    // records again.
    bool same = info.st_dev == d.released.st_dev && info.st_ino == d.released.st_ino &&
                info.st_size == d.released.st_size &&
                SameTime(info.st_mtim, d.released.st_mtim) &&
                SameTime(info.st_ctim, d.released.st_ctim);
    std::vector<std::uint8_t> chunk(std::min<std::size_t>(d.bytes.size(), 1 << 20));
    for (std::size_t at = 0; same && at < d.bytes.size(); at += chunk.size()) {
        const std::size_t size = std::min(chunk.size(), d.bytes.size() - at);
        same = ReadAll(fd.get(), chunk.data(), size, at) &&
               std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(size),
                          d.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (same) {
        d.fd = std::move(fd);
        return true;
    }
    auto fresh = std::make_unique<Data>();
    fresh->path = d.path;
    fresh->fd = std::move(fd);
    const int raw = fresh->fd.get();
    auto readAt = [raw](std::uint8_t* to, std::size_t size, std::uint64_t at) {
        return ReadAll(raw, to, size, at);
    };
    if (!fresh->Read(static_cast<std::uint64_t>(info.st_size), readAt, status, problem))
        return false;
    m_data = std::move(fresh);
    return true;
}

std::unique_ptr<MsieCacheFile> MsieCacheFile::FromBytes(const std::string& path,
                                                        const std::string& bytes, Status& status,
                                                        std::string& problem) {
    problem.clear();
    auto data = std::make_unique<Data>();
    data->path = path;
    auto readAt = [&bytes](std::uint8_t* to, std::size_t size, std::uint64_t at) {
        if (at > bytes.size() || size > bytes.size() - at)
            return false;
        if (size > 0) // an empty read may have no buffer at all
            std::memcpy(to, bytes.data() + at, size);
        return true;
    };
    if (!data->Read(bytes.size(), readAt, status, problem))
        return nullptr;
    std::unique_ptr<MsieCacheFile> file(new MsieCacheFile);
    file->m_data = std::move(data);
    return file;
}

bool MsieCacheFile::Create(const std::string& path, const std::vector<std::string>& directories,
                           std::string& problem, Signature signature) {
    problem.clear();
    std::vector<std::uint8_t> file;
    if (!NewFile(directories, signature, file, problem))
        return false;

    // Written whole beside the target, then moved to its name without replacing anything there.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temporary = path + ".XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        problem = Errno("could not create a temporary file");
        return false;
    }
    const bool written = WriteAll(fd.get(), file.data(), file.size(), 0) &&
                         ::fchmod(fd.get(), 0644) == 0 && ::fdatasync(fd.get()) == 0;
    if (!written || fd.Close() != 0) {
        problem = Errno("could not write the new cache file");
        ::unlink(temporary.c_str());
        return false;
    }
    // link refuses an existing name, which rename would silently replace.
    if (::link(temporary.c_str(), path.c_str()) != 0) {
        problem = Errno(errno == EEXIST ? "the cache file exists already"
                                        : "could not put the new cache file in place");
        ::unlink(temporary.c_str());
        return false;
    }
    ::unlink(temporary.c_str());
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

std::unique_ptr<MsieCacheFile>
MsieCacheFile::CreateInMemory(const std::string& path, const std::vector<std::string>& directories,
                              std::string& problem, Signature signature) {
    problem.clear();
    std::vector<std::uint8_t> file;
    if (!NewFile(directories, signature, file, problem))
        return nullptr;
    Status status = Status::Failed;
    return FromBytes(path, std::string(file.begin(), file.end()), status, problem);
}

MsieCacheFile::~MsieCacheFile() {
    // Removals still only in the copy reach the file; no one is left to hear of a failure.
    std::string problem;
    if (m_data && m_data->fd.valid() && m_data->batchOpen)
        m_data->WriteBatch(problem);
}

MsieCacheFile::Signature MsieCacheFile::FileSignature() const {
    return m_data->signature;
}

std::vector<std::string> MsieCacheFile::Directories() const {
    return m_data->directories;
}

std::vector<std::uint32_t> MsieCacheFile::Offsets(std::string_view prefix) const {
    std::vector<std::uint32_t> offsets;
    const Data& d = *m_data;
    for (const std::uint32_t table : d.tables) {
        const std::uint32_t end = d.SlotsEnd(table);
        for (std::uint32_t slot = table + kHashHeaderSize; slot + kSlotSize <= end;
             slot += kSlotSize) {
            const std::uint32_t record = Get32(d.bytes, slot + 4);
            if (d.Kind(Get32(d.bytes, slot), record) == Data::SlotKind::Free)
                continue;
            const std::string_view url = d.RawUrl(record);
            if (!url.empty() && StartsWithNoCaseAscii(url, prefix))
                offsets.push_back(record);
        }
    }
    return offsets;
}

bool MsieCacheFile::At(std::uint32_t offset, MsieEntry& entry) const {
    if (!m_data->slotOf.contains(offset))
        return false;
    std::string why;
    return m_data->ReadRecord(offset, entry, why);
}

std::vector<MsieEntry> MsieCacheFile::Entries(std::string_view prefix) const {
    std::vector<MsieEntry> entries;
    for (const std::uint32_t offset : Offsets(prefix)) {
        MsieEntry entry;
        std::string why;
        if (m_data->ReadRecord(offset, entry, why))
            entries.push_back(std::move(entry));
    }
    return entries;
}

bool MsieCacheFile::Find(const std::string& url, MsieEntry& entry) const {
    const auto found = m_data->byUrl.find(url);
    if (found == m_data->byUrl.end())
        return false;
    std::string why;
    return m_data->ReadRecord(found->second, entry, why);
}

bool MsieCacheFile::Remove(std::uint32_t offset, std::string& problem) {
    problem.clear();
    Data& d = *m_data;
    const auto slot = d.slotOf.find(offset);
    if (slot == d.slotOf.end())
        return false;
    MsieEntry entry;
    std::string why;
    if (!d.ReadRecord(offset, entry, why))
        return false;
    if (!d.failed.empty()) {
        problem = d.failed;
        return false;
    }
    if (d.batchOpen) {
        d.StageRemoval(slot->second, offset, entry);
        d.freeSlots.Insert(slot->second);
        d.slotOf.erase(slot);
        const auto named = d.byUrl.find(entry.url);
        if (named != d.byUrl.end() && named->second == offset)
            d.byUrl.erase(named);
        return true;
    }
    // The slot first: from this one write on, the entry is gone for every reader.
    std::uint8_t unused[8];
    const std::uint32_t marker = d.Wine() ? kWineFreeSlot : kFreeSlot;
    Put32(unused, marker);
    Put32(unused + 4, marker);
    if (!d.Write(slot->second, unused, sizeof unused, problem))
        return false;
    d.freeSlots.Insert(slot->second);
    d.slotOf.erase(slot);
    const auto named = d.byUrl.find(entry.url);
    if (named != d.byUrl.end() && named->second == offset)
        d.byUrl.erase(named);
    return d.ReleaseRemoved(offset, entry, problem);
}

bool MsieCacheFile::Add(const MsieNewEntry& entry, std::string& problem) {
    problem.clear();
    Data& d = *m_data;
    if (entry.url.empty() || entry.url.find('\0') != std::string::npos ||
        entry.fileName.find('\0') != std::string::npos) {
        problem = "an entry's URL or file name is empty or holds a NUL";
        return false;
    }
    if (entry.directory >= static_cast<int>(d.directories.size()) || entry.directory < -1) {
        problem = "an entry names a cache directory the file does not have";
        return false;
    }
    if (!d.Settle(problem))
        return false;
    const std::vector<std::uint8_t> record = d.BuildRecord(entry);

    // The slot comes first, so a new hash table is in place before the record's blocks are taken.
    const auto existing = d.byUrl.find(entry.url);
    std::uint32_t slot = 0;
    if (existing != d.byUrl.end())
        slot = d.slotOf.at(existing->second);
    else if (!d.FreeSlot(entry.url, slot, problem))
        return false;

    std::uint32_t offset = 0;
    if (!d.Place(record, offset, problem))
        return false;
    MsieEntry stored;
    std::string why;
    d.ReadRecord(offset, stored, why);

    // The slot last: one write makes the entry reachable, or swaps the old record for the new.
    std::uint32_t hash = d.SlotHash(entry.url);
    if (!d.Wine() && (hash == offset || hash == (kFreeSlot & ~0x3fu)))
        hash ^= 0x40; // never one of the unused markers (Wine's are below 0x40, and exact)
    std::uint8_t raw[8];
    Put32(raw, hash);
    Put32(raw + 4, offset);
    if (!d.Write(slot, raw, sizeof raw, problem))
        return false;
    d.freeSlots.Erase(slot);
    d.slotOf[offset] = slot;

    if (existing != d.byUrl.end()) {
        const std::uint32_t old = existing->second;
        MsieEntry previous;
        d.ReadRecord(old, previous, why);
        existing->second = offset;
        d.slotOf.erase(old);
        if (!d.ReleaseRemoved(old, previous, problem))
            return false;
    } else {
        d.byUrl.emplace(entry.url, offset);
    }
    return d.CountFile(stored, +1, problem);
}

void MsieCacheFile::OpenBatch() {
    m_data->batchOpen = true;
}

bool MsieCacheFile::WriteBatch(std::string& problem) {
    problem.clear();
    return !m_data->batchOpen || m_data->WriteBatch(problem);
}

bool MsieCacheFile::Diverged() const {
    return !m_data->failed.empty();
}

bool MsieCacheFile::WipeFreeBlocks(std::string& problem) {
    problem.clear();
    Data& d = *m_data;
    if (!d.Settle(problem))
        return false;
    // Wine's list of records whose files it could not delete yet is let go first: its records
    // are then reached by nothing and go with the rest below, and Wine never follows the list
    // into blocks given back. (Their files stay where they are, for the cache's cleaner.)
    if (d.Wine() && Get32(d.bytes, kLeakListField) != 0 && !d.Write32(kLeakListField, 0, problem))
        return false;
    // Blocks marked used that no hash table or slot reaches: a record whose removal was stopped
    // after its slot was freed. Nothing can reach it, so it is overwritten and given back like a
    // free one.
    std::vector<bool> reached(d.totalBlocks, false);
    auto reach = [&](std::uint32_t offset) {
        std::uint32_t blocks = 0;
        if (!d.RecordBlocks(offset, blocks))
            return;
        for (std::uint32_t b = Data::BlockOf(offset); b < Data::BlockOf(offset) + blocks; ++b)
            reached[b] = true;
    };
    for (const std::uint32_t table : d.tables) {
        reach(table);
        const std::uint32_t end = d.SlotsEnd(table);
        for (std::uint32_t slot = table + kHashHeaderSize; slot + kSlotSize <= end;
             slot += kSlotSize) {
            const std::uint32_t record = Get32(d.bytes, slot + 4);
            if (d.Kind(Get32(d.bytes, slot), record) != Data::SlotKind::Free)
                reach(record);
        }
    }
    for (std::uint32_t b = 0; b < d.totalBlocks; ++b) {
        if (!d.Allocated(b) || reached[b])
            continue;
        std::uint32_t end = b;
        while (end < d.totalBlocks && d.Allocated(end) && !reached[end])
            ++end;
        const std::vector<std::uint8_t> zeros((end - b) * kBlockSize, 0);
        if (!d.Write(Data::OffsetOf(b), zeros.data(), static_cast<std::uint32_t>(zeros.size()),
                     problem) ||
            !d.MarkBlocks(b, end - b, false, problem) ||
            !d.AdjustCounter(kUsedBlocksField, -std::int64_t{end - b}, problem))
            return false;
        d.allocHint = std::min(d.allocHint, b);
        b = end;
    }
    std::uint32_t block = 0;
    while (block < d.totalBlocks) {
        if (d.Allocated(block)) {
            ++block;
            continue;
        }
        // A run of free blocks that hold anything but zeros, written in one go.
        std::uint32_t end = block;
        auto dirty = [&](std::uint32_t b) {
            const auto* at = &d.bytes[Data::OffsetOf(b)];
            return std::any_of(at, at + kBlockSize, [](std::uint8_t c) { return c != 0; });
        };
        while (end < d.totalBlocks && !d.Allocated(end) && dirty(end))
            ++end;
        if (end == block) {
            ++block;
            continue;
        }
        const std::vector<std::uint8_t> zeros((end - block) * kBlockSize, 0);
        if (!d.Write(Data::OffsetOf(block), zeros.data(), static_cast<std::uint32_t>(zeros.size()),
                     problem))
            return false;
        block = end;
    }
    return true;
}

bool MsieCacheFile::Flush(std::string& problem) {
    problem.clear();
    if (!m_data->Settle(problem))
        return false;
    if (m_data->fd.valid() && ::fdatasync(m_data->fd.get()) != 0) {
        problem = Errno("could not flush the cache file");
        return false;
    }
    return true;
}

} // namespace nimbrel
