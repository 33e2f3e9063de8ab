#pragma once

// The index.dat layout, apart from any file: the header, the hash tables and the records as bytes,
// read and checked, and new records and tables built. MsieCacheFile (platform/linux) holds the
// file itself: it opens and locks it, and writes the changes in the order that keeps it valid.

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbrel {

struct MsieEntry {
    std::uint32_t offset = 0; // the record's place in the file: its identity for Remove
    bool redirect = false;    // a "REDR" record (a URL and nothing else) rather than "URL "
    std::string url;          // as stored, in the system's narrow character set
    std::string fileName;     // the local file's name, empty for an entry without one
    // Index into Directories(), or -1 when the record names none (history entries; a cookie
    // file lies beside the index.dat itself).
    int directory = -1;
    std::uint64_t lastModified = 0; // FILETIME, UTC; 0 when not set
    std::uint64_t lastAccessed = 0; // FILETIME, UTC
    // FILETIME, UTC; 0 when not set. The record keeps it as a FAT date-time: to two seconds,
    // 1980 to 2107.
    std::uint64_t expires = 0;
    std::uint32_t fileSize = 0; // cached file size the record states
    // The cache entry type (sticky, cookie, history...) the record states; a new entry's type
    // follows from its URL.
    std::uint32_t type = 0;
    std::uint32_t hits = 0;
    std::string title; // a history entry's page title (UTF-8), empty when none
};

// What a new entry is made of; offset and redirect are not used.
using MsieNewEntry = MsieEntry;

// The signature a file carries, and with it the rules its hash tables follow.
enum class IndexDatSignature {
    Msie52, // "Client UrlCache MMF Ver 5.2", Windows' own
    Wine,   // "WINE URLCache Ver 0.2012001", Wine's wininet
};

enum class IndexDatStatus {
    Ok,
    Missing,        // no such file
    NotIndexDat,    // not an MSIE cache file at all
    UnknownVersion, // an MSIE cache file of another version than 5.2, or a Wine one of
                    // another version than 0.2012001
    Damaged,        // a file of a known version whose structure cannot be trusted
    Failed,         // could not be opened, locked or read
};

namespace indexdat {

// The file's layout: a 16 KiB header (signature, counts, cache directory table, allocation
// bitmap), then 128-byte blocks, each one bit in the bitmap.
inline constexpr std::uint32_t kBlockSize = 128;
inline constexpr std::uint32_t kFirstBlock = 0x4000;
inline constexpr std::uint32_t kBitmapOffset = 0x250;
inline constexpr std::uint32_t kMaxBlocks = (kFirstBlock - kBitmapOffset) * 8;
inline constexpr std::uint64_t kMaxFileSize = kFirstBlock + std::uint64_t{kMaxBlocks} * kBlockSize;

inline constexpr std::uint32_t kFileSizeField = 28;
inline constexpr std::uint32_t kHashOffsetField = 32;
inline constexpr std::uint32_t kTotalBlocksField = 36;
inline constexpr std::uint32_t kUsedBlocksField = 40;
inline constexpr std::uint32_t kCacheLimitField = 48;
inline constexpr std::uint32_t kCacheSizeField = 56;  // 64 bits: what the cache's files take
inline constexpr std::uint32_t kExemptSizeField = 64; // 64 bits: what its sticky entries' files take
inline constexpr std::uint32_t kDirectoryCountField = 72;
inline constexpr std::uint32_t kDirectoryTable = 76;
inline constexpr std::uint32_t kDirectoryEntrySize = 12;
inline constexpr std::uint32_t kMaxDirectories = 32;

// The signature fills the header's first 28 bytes: a prefix, the version and a NUL.
inline constexpr std::uint32_t kSignatureSize = 28;
inline constexpr std::string_view kMsiePrefix = "Client UrlCache MMF Ver ";
inline constexpr std::string_view kMsieVersion = "5.2";
inline constexpr std::string_view kWinePrefix = "WINE URLCache Ver ";
inline constexpr std::string_view kWineVersion = "0.2012001";
static_assert(kMsiePrefix.size() + kMsieVersion.size() + 1 == kSignatureSize);
static_assert(kWinePrefix.size() + kWineVersion.size() + 1 == kSignatureSize);

// The header's data entries; the one at 0x16 heads the list of records Wine could not delete
// yet (their files were in use), linked through each record's exemption field.
inline constexpr std::uint32_t kHeaderDataField = 0x1cc;
inline constexpr std::uint32_t kLeakListField = kHeaderDataField + 0x16 * 4;

// A hash table record: 16-byte header, then 8-byte slots (record hash, record offset).
inline constexpr std::uint32_t kHashBlocks = 32;
inline constexpr std::uint32_t kHashHeaderSize = 16;
inline constexpr std::uint32_t kSlotSize = 8;
// What an unused slot holds: "uninitialized" in hash and offset alike, so it is unused by both
// rules a reader may apply (a known marker, or a hash equal to the offset).
inline constexpr std::uint32_t kFreeSlot = 0x0badf00d;

// Wine's hash tables: 64 buckets of seven slots, a URL always in the bucket its hash names (in
// whichever table of the chain has room), the 62 slots past them never read. A slot is unused
// when its hash is 3 (never used) or 1 (deleted); Wine takes any other slot for an entry and
// reads its record without a check, so no other marker may ever stand in a Wine file.
inline constexpr std::uint32_t kWineBuckets = 64;
inline constexpr std::uint32_t kWineBucketSlots = 7;
inline constexpr std::uint32_t kWineSlots = kWineBuckets * kWineBucketSlots;
inline constexpr std::uint32_t kWineDeletedSlot = 1;
inline constexpr std::uint32_t kWineFreeSlot = 3;
// What Wine's allocator fills new blocks with, so the slots past the 448 hold it.
inline constexpr std::uint32_t kWineFill = 0xdeadbeef;

// URL record, version 5.2.
inline constexpr std::uint32_t kUrlFixedSize = 104;
inline constexpr std::uint32_t kUrlSecondaryTime = 8;
inline constexpr std::uint32_t kUrlPrimaryTime = 16;
inline constexpr std::uint32_t kUrlExpires = 24;
inline constexpr std::uint32_t kUrlFileSize = 32;
inline constexpr std::uint32_t kUrlUnknownOffset = 48;
inline constexpr std::uint32_t kUrlLocationOffset = 52;
inline constexpr std::uint32_t kUrlDirectory = 56;
inline constexpr std::uint32_t kUrlFormat = 58;
inline constexpr std::uint32_t kUrlFileNameOffset = 60;
inline constexpr std::uint32_t kUrlFlags = 64;
inline constexpr std::uint32_t kUrlDataOffset = 68;
inline constexpr std::uint32_t kUrlDataSize = 72;
inline constexpr std::uint32_t kUrlHits = 84;
inline constexpr std::uint32_t kRedrLocation = 16;

inline constexpr std::uint32_t kNormalEntry = 0x00000001;
inline constexpr std::uint32_t kStickyEntry = 0x00000004;
inline constexpr std::uint32_t kCookieEntry = 0x00100000;
inline constexpr std::uint32_t kHistoryEntry = 0x00200000;

// The directory index of a record that names no cache directory: a cookie lies beside the
// index.dat itself, a history entry has no file at all.
inline constexpr std::uint8_t kNoDirectoryWithFile = 0xfe;
inline constexpr std::uint8_t kNoDirectory = 0xff;

// Visited record data: entries of (size, entry type, value type, value), ended by four zero
// bytes. The first entry, of type 2, is there in every such record.
inline constexpr std::uint8_t kDataHeaderType = 0x02;
inline constexpr std::uint8_t kDataTitleType = 0x10;
inline constexpr std::uint8_t kValueUtf16 = 0x1f;

// FAT date-time "never" and the FILETIME it stands for.
inline constexpr std::uint32_t kFatNever = 0xffffffff;
inline constexpr std::uint64_t kFileTimeNever = 0x7fffffffffffffffULL;

// The URL hash of the slot: four bytes, each run through the pad table with every character, a
// closing '/' left out so "http://a/" and "http://a" hash alike.
std::uint32_t UrlHash(std::string_view url);

// Wine's URL hash: the same table, but the first character starts all four bytes (each offset by
// its place), and every later character goes in, a closing '/' as well.
std::uint32_t WineUrlHash(std::string_view url);

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at);

std::uint64_t Get64(const std::vector<std::uint8_t>& bytes, std::size_t at);

void Put32(std::uint8_t* to, std::uint32_t value);

void Put64(std::uint8_t* to, std::uint64_t value);

// FILETIME counts 100 ns steps from 1601; the record's expiry is a FAT date-time, good to two
// seconds between 1980 and 2107.
inline constexpr std::uint64_t kFileTimePerSecond = 10000000;
inline constexpr std::uint64_t kUnixEpochSeconds = 11644473600ULL;

std::uint32_t FileTimeToFat(std::uint64_t fileTime);

std::uint64_t FatToFileTime(std::uint32_t fat);

// The title is UTF-8 in the program and UTF-16 in the record; a broken sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

std::string Utf16ToUtf8(const std::u16string& text);

std::uint32_t RoundUp(std::uint32_t value, std::uint32_t step);

// The unused hash slots, one bit for every 8 bytes of the file (a slot's offset is a multiple of
// 8): freeing or taking a slot sets or clears a bit, with no allocation.
class SlotSet {
public:
    void Insert(std::uint32_t at) {
        const std::size_t bit = at / kSlotSize;
        if (bit / 64 >= m_words.size())
            m_words.resize(bit / 64 + 1, 0);
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if (m_words[bit / 64] & mask)
            return;
        m_words[bit / 64] |= mask;
        ++m_count;
        m_low = std::min(m_low, bit / 64);
    }
    void Erase(std::uint32_t at) {
        const std::size_t bit = at / kSlotSize;
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if (bit / 64 >= m_words.size() || !(m_words[bit / 64] & mask))
            return;
        m_words[bit / 64] &= ~mask;
        --m_count;
    }
    bool Empty() const { return m_count == 0; }
    // The lowest unused slot.
    std::uint32_t First() {
        while (m_low < m_words.size() && m_words[m_low] == 0)
            ++m_low; // no bit lies below m_low, so the words passed stay empty
        return static_cast<std::uint32_t>((m_low * 64 + std::countr_zero(m_words[m_low])) *
                                          kSlotSize);
    }
    // The lowest unused slot in [from, to); false when there is none.
    bool FirstIn(std::uint32_t from, std::uint32_t to, std::uint32_t& at) const {
        for (std::size_t bit = from / kSlotSize; bit < to / kSlotSize; ++bit) {
            if (bit / 64 >= m_words.size())
                return false;
            if (m_words[bit / 64] >> (bit % 64) & 1) {
                at = static_cast<std::uint32_t>(bit * kSlotSize);
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::uint64_t> m_words;
    std::size_t m_count = 0;
    std::size_t m_low = 0; // no unused slot lies in a word below this one
};

// A new hash table: every slot unused, no next table; a Wine one as Wine makes it, its unused
// slots marked as Wine reads them and the slots past its 448 as Wine's allocator leaves them.
std::vector<std::uint8_t> EmptyHashTable(std::uint32_t sequence,
                                         IndexDatSignature signature);

// A new, empty file: the header with its directory table, an empty hash table, free blocks.
bool NewFile(const std::vector<std::string>& directories, IndexDatSignature signature,
             std::vector<std::uint8_t>& file, std::string& problem);

// A file's bytes up to the size its header states, and what reading them found: its hash tables,
// its unused slots and its entries by place and by URL.
struct Image {
    using Signature = IndexDatSignature;
    using Status = IndexDatStatus;

    // The file up to the size its header states, as it is on disk.
    std::vector<std::uint8_t> bytes;
    std::uint32_t totalBlocks = 0;
    std::vector<std::string> directories;
    std::vector<std::uint32_t> tables;                       // hash tables, in chain order
    SlotSet freeSlots;                                       // unused slots
    std::unordered_map<std::uint32_t, std::uint32_t> slotOf; // record offset -> slot offset
    std::unordered_map<std::string, std::uint32_t> byUrl;    // URL -> record offset
    Signature signature = Signature::Msie52;

    bool Wine() const { return signature == Signature::Wine; }


    enum class SlotKind { Free, Url, Redirect };

    SlotKind Kind(std::uint32_t hash, std::uint32_t offset) const {
        // Wine takes every slot but its two markers for an entry, and so does our reading of it.
        if (Wine() && (hash == kWineFreeSlot || hash == kWineDeletedSlot))
            return SlotKind::Free;
        if (!Wine() && (hash == offset || hash == kFreeSlot || hash == 0xdeadbeef))
            return SlotKind::Free;
        if ((hash & 0x0f) == 0x05)
            return SlotKind::Redirect;
        if (!Wine() && (hash & 0x01))
            return SlotKind::Free;
        return SlotKind::Url;
    }

    // Where a hash table's slots end for its readers: Wine's reads the first 448 only.
    std::uint32_t SlotsEnd(std::uint32_t table) const {
        const std::uint32_t end = table + Get32(bytes, table + 4) * kBlockSize;
        return Wine() ? std::min(end, table + kHashHeaderSize + kWineSlots * kSlotSize) : end;
    }

    // The hash a slot keeps for a URL, its low six bits (the slot's flags) clear.
    std::uint32_t SlotHash(std::string_view url) const {
        return (Wine() ? WineUrlHash(url) : UrlHash(url)) & ~0x3fu;
    }

    bool Allocated(std::uint32_t block) const {
        return bytes[kBitmapOffset + block / 8] >> (block % 8) & 1;
    }

    static std::uint32_t BlockOf(std::uint32_t offset) {
        return (offset - kFirstBlock) / kBlockSize;
    }
    static std::uint32_t OffsetOf(std::uint32_t block) { return kFirstBlock + block * kBlockSize; }

    // The record's block count, when its place and size lie inside the blocks the header counts.
    bool RecordBlocks(std::uint32_t offset, std::uint32_t& blocks) const {
        if (offset < kFirstBlock || (offset - kFirstBlock) % kBlockSize != 0 ||
            BlockOf(offset) >= totalBlocks)
            return false;
        blocks = Get32(bytes, offset + 4);
        return blocks >= 1 && blocks <= totalBlocks - BlockOf(offset);
    }

    // A string that ends inside the record.
    bool StringAt(std::uint32_t record, std::uint32_t size, std::uint32_t relative,
                  std::string& out) const {
        if (relative == 0 || relative >= size)
            return false;
        const auto* begin = &bytes[record + relative];
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, size - relative));
        if (!end)
            return false;
        out.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
        return true;
    }

    // The URL of the record at offset as it lies in the file, for a look before the record is
    // read: what ReadRecord would take as the URL of a URL or REDR record, empty for anything
    // else.
    std::string_view RawUrl(std::uint32_t offset) const {
        std::uint32_t blocks = 0;
        if (!RecordBlocks(offset, blocks))
            return {};
        const std::uint32_t size = blocks * kBlockSize;
        const std::string_view signature(reinterpret_cast<const char*>(&bytes[offset]), 4);
        std::uint32_t relative = 0;
        if (signature == "REDR")
            relative = kRedrLocation;
        else if (signature == "URL " && size >= kUrlFixedSize)
            relative = Get32(bytes, offset + kUrlLocationOffset);
        if (relative == 0 || relative >= size)
            return {};
        const auto* begin = &bytes[offset + relative];
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, size - relative));
        if (!end)
            return {};
        return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
    }

    // Reads the record a slot names; false when it is not a whole URL or REDR record (why says
    // what is wrong, or stays empty for a LEAK record, which is no entry but no damage either).
    bool ReadRecord(std::uint32_t offset, MsieEntry& entry, std::string& why) const {
        std::uint32_t blocks = 0;
        if (!RecordBlocks(offset, blocks)) {
            why = "a record lies outside the file";
            return false;
        }
        const std::uint32_t size = blocks * kBlockSize;
        entry = MsieEntry{};
        entry.offset = offset;
        const std::string_view signature(reinterpret_cast<const char*>(&bytes[offset]), 4);
        if (signature == "REDR") {
            entry.redirect = true;
            if (!StringAt(offset, size, kRedrLocation, entry.url)) {
                why = "a redirect record's URL runs past its end";
                return false;
            }
            return true;
        }
        if (signature == "LEAK") {
            why.clear();
            return false;
        }
        if (signature != "URL ") {
            why = "a hash slot names something that is not a record";
            return false;
        }
        if (size < kUrlFixedSize) {
            why = "a URL record is too short";
            return false;
        }
        if (!StringAt(offset, size, Get32(bytes, offset + kUrlLocationOffset), entry.url)) {
            why = "a URL record's URL runs past its end";
            return false;
        }
        const std::uint32_t fileName = Get32(bytes, offset + kUrlFileNameOffset);
        if (fileName != 0 && !StringAt(offset, size, fileName, entry.fileName)) {
            why = "a URL record's file name runs past its end";
            return false;
        }
        const std::uint32_t dataOffset = Get32(bytes, offset + kUrlDataOffset);
        const std::uint32_t dataSize = Get32(bytes, offset + kUrlDataSize);
        if (dataOffset != 0 && (dataOffset > size || dataSize > size - dataOffset)) {
            why = "a URL record's data runs past its end";
            return false;
        }
        const std::uint8_t directory = bytes[offset + kUrlDirectory];
        entry.directory = directory < directories.size() ? directory : -1;
        entry.lastModified = Get64(bytes, offset + kUrlSecondaryTime);
        entry.lastAccessed = Get64(bytes, offset + kUrlPrimaryTime);
        entry.expires = FatToFileTime(Get32(bytes, offset + kUrlExpires));
        entry.fileSize = Get32(bytes, offset + kUrlFileSize);
        entry.type = Get32(bytes, offset + kUrlFlags);
        entry.hits = Get32(bytes, offset + kUrlHits);
        if (dataOffset != 0 && (Get32(bytes, offset + kUrlFlags) & kHistoryEntry))
            entry.title = TitleIn(offset + dataOffset, dataSize);
        return true;
    }

    // The page title among a visited record's data entries, if one is there.
    std::string TitleIn(std::uint32_t at, std::uint32_t size) const {
        std::uint32_t pos = 0;
        while (size - pos >= 4) {
            const std::uint32_t entrySize = bytes[at + pos] | bytes[at + pos + 1] << 8;
            if (entrySize < 4 || entrySize > size - pos)
                break;
            if (bytes[at + pos + 2] == kDataTitleType && bytes[at + pos + 3] == kValueUtf16) {
                std::u16string title;
                for (std::uint32_t i = pos + 4; i + 1 < pos + entrySize; i += 2) {
                    const char16_t unit =
                        static_cast<char16_t>(bytes[at + i] | bytes[at + i + 1] << 8);
                    if (unit == 0)
                        break;
                    title += unit;
                }
                return Utf16ToUtf8(title);
            }
            pos += entrySize;
        }
        return {};
    }

    // Tells the signature from the header's first bytes: Windows' 5.2 or Wine's 0.2012001, each
    // with its closing NUL. A known prefix with another version is a file of another version; the
    // version text then runs up to a NUL inside the signature, digits and dots only.
    bool ReadSignature(std::string_view text, Status& status, std::string& problem) {
        struct Known {
            Signature signature;
            std::string_view prefix, version, name;
        };
        for (const Known& known : {Known{Signature::Msie52, kMsiePrefix, kMsieVersion, "an MSIE"},
                                   Known{Signature::Wine, kWinePrefix, kWineVersion, "a Wine"}}) {
            if (!text.starts_with(known.prefix))
                continue;
            const std::string_view rest =
                text.substr(0, kSignatureSize).substr(known.prefix.size());
            const auto end = rest.find('\0');
            const std::string_view version = rest.substr(0, end);
            if (end != std::string_view::npos && version == known.version) {
                signature = known.signature;
                return true;
            }
            const bool looksLikeVersion =
                end != std::string_view::npos && !version.empty() &&
                std::isdigit(static_cast<unsigned char>(version[0])) &&
                version.find_first_not_of("0123456789.") == std::string_view::npos;
            status = looksLikeVersion ? Status::UnknownVersion : Status::NotIndexDat;
            problem = looksLikeVersion
                          ? std::string(known.name) + " cache file of version " +
                                std::string(version) + ", not " + std::string(known.version)
                          : "not an MSIE cache file";
            return false;
        }
        status = Status::NotIndexDat;
        problem = "not an MSIE cache file";
        return false;
    }

    // Checks the whole structure; problem says the first thing that cannot be trusted.
    bool Load(std::string& problem) {
        const std::uint32_t fileSize = Get32(bytes, kFileSizeField);
        totalBlocks = Get32(bytes, kTotalBlocksField);
        if (totalBlocks > kMaxBlocks ||
            std::uint64_t{kFirstBlock} + std::uint64_t{totalBlocks} * kBlockSize > fileSize) {
            problem = "the block count does not fit the file";
            return false;
        }
        if (Get32(bytes, kUsedBlocksField) > totalBlocks) {
            problem = "more blocks are counted as used than the file has";
            return false;
        }
        const std::uint32_t directoryCount = Get32(bytes, kDirectoryCountField);
        if (directoryCount > kMaxDirectories) {
            problem = "the cache directory table is too long";
            return false;
        }
        for (std::uint32_t i = 0; i < directoryCount; ++i) {
            const auto* name = &bytes[kDirectoryTable + i * kDirectoryEntrySize + 4];
            directories.emplace_back(reinterpret_cast<const char*>(name), 8);
        }

        // Every block a hash table or a reachable record uses, to find overlaps.
        std::vector<bool> claimed(totalBlocks, false);
        auto claim = [&](std::uint32_t offset, std::uint32_t blocks) {
            for (std::uint32_t b = BlockOf(offset); b < BlockOf(offset) + blocks; ++b) {
                if (claimed[b] || !Allocated(b))
                    return false;
                claimed[b] = true;
            }
            return true;
        };

        std::uint32_t table = Get32(bytes, kHashOffsetField);
        while (table != 0) {
            std::uint32_t blocks = 0;
            if (!RecordBlocks(table, blocks) || std::memcmp(&bytes[table], "HASH", 4) != 0) {
                problem = "a hash table lies outside the file or is not one";
                return false;
            }
            if (!claim(table, blocks)) {
                problem = "the hash tables loop, overlap or lie in free blocks";
                return false;
            }
            if (Wine() && blocks * kBlockSize < kHashHeaderSize + kWineSlots * kSlotSize) {
                problem = "a hash table is shorter than Wine's 448 slots";
                return false;
            }
            tables.push_back(table);
            table = Get32(bytes, table + 8);
        }

        for (const std::uint32_t at : tables) {
            const std::uint32_t end = SlotsEnd(at);
            for (std::uint32_t slot = at + kHashHeaderSize; slot + kSlotSize <= end;
                 slot += kSlotSize) {
                const std::uint32_t hash = Get32(bytes, slot);
                const std::uint32_t record = Get32(bytes, slot + 4);
                if (Kind(hash, record) == SlotKind::Free) {
                    freeSlots.Insert(slot);
                    continue;
                }
                MsieEntry entry;
                std::string why;
                const bool isEntry = ReadRecord(record, entry, why);
                if (!isEntry && !why.empty()) {
                    problem = why;
                    return false;
                }
                std::uint32_t blocks = 0;
                RecordBlocks(record, blocks);
                if (!claim(record, blocks)) {
                    problem = "records overlap or lie in free blocks";
                    return false;
                }
                if (isEntry) {
                    slotOf[record] = slot;
                    byUrl.emplace(entry.url, record);
                }
            }
        }
        return true;
    }

    // The folder byte of a new record that names no cache folder. Windows marks one without a
    // file 0xff; Wine's CommitUrlCacheEntry gives 0xfe to every record in an index without
    // folders (its history and cookies), and Wine reads 0xfe as "no folder" in any index.
    std::uint8_t DirectoryByte(const MsieNewEntry& entry) const {
        if (entry.directory >= 0)
            return static_cast<std::uint8_t>(entry.directory);
        return entry.fileName.empty() && !Wine() ? kNoDirectory : kNoDirectoryWithFile;
    }

    std::vector<std::uint8_t> BuildRecord(const MsieNewEntry& entry) const {
        std::uint32_t flags = kNormalEntry;
        const bool history = entry.url.starts_with("Visited:") ||
                             (entry.url.starts_with(":") && entry.url.size() > 1 &&
                              entry.url.find(": ", 1) != std::string::npos);
        if (entry.url.starts_with("Cookie:"))
            flags |= kCookieEntry;
        if (history)
            flags |= kHistoryEntry;

        std::vector<std::uint8_t> data;
        if (history && !entry.title.empty()) {
            const std::u16string title = Utf8ToUtf16(entry.title);
            // The opening entry, as every visited record has it, saying one more entry follows.
            const std::uint8_t opening[16] = {
                16, 0, kDataHeaderType, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 1, 0, 0, 0};
            data.assign(opening, opening + sizeof opening);
            // The title: UTF-16 with its end-of-string character and four empty bytes.
            const std::size_t valueSize = (title.size() + 1) * 2 + 4;
            const auto entrySize = static_cast<std::uint16_t>(4 + valueSize);
            data.push_back(static_cast<std::uint8_t>(entrySize));
            data.push_back(static_cast<std::uint8_t>(entrySize >> 8));
            data.push_back(kDataTitleType);
            data.push_back(kValueUtf16);
            for (const char16_t unit : title) {
                data.push_back(static_cast<std::uint8_t>(unit));
                data.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
            data.insert(data.end(), 2 + 4, 0);
            data.insert(data.end(), 4, 0); // the closing empty entry
        }

        const std::uint32_t location = kUrlFixedSize;
        const std::uint32_t fileName =
            RoundUp(location + static_cast<std::uint32_t>(entry.url.size()) + 1, 8);
        const std::uint32_t dataAt =
            entry.fileName.empty()
                ? fileName
                : RoundUp(fileName + static_cast<std::uint32_t>(entry.fileName.size()) + 1, 8);
        const std::uint32_t end = dataAt + static_cast<std::uint32_t>(data.size());
        std::vector<std::uint8_t> record(RoundUp(end, kBlockSize), 0);
        std::memcpy(record.data(), "URL ", 4);
        Put32(&record[4], static_cast<std::uint32_t>(record.size() / kBlockSize));
        Put64(&record[kUrlSecondaryTime], entry.lastModified);
        Put64(&record[kUrlPrimaryTime], entry.lastAccessed);
        Put32(&record[kUrlExpires], FileTimeToFat(entry.expires));
        Put32(&record[kUrlFileSize], entry.fileSize);
        Put32(&record[kUrlUnknownOffset], 96);
        Put32(&record[kUrlLocationOffset], location);
        record[kUrlDirectory] = DirectoryByte(entry);
        record[kUrlFormat] = 0x10;
        record[kUrlFormat + 1] = 0x10;
        Put32(&record[kUrlFileNameOffset], entry.fileName.empty() ? 0 : fileName);
        Put32(&record[kUrlFlags], flags);
        Put32(&record[kUrlDataOffset], data.empty() ? 0 : dataAt);
        Put32(&record[kUrlDataSize], static_cast<std::uint32_t>(data.size()));
        Put32(&record[kUrlHits], entry.hits);
        std::memcpy(&record[location], entry.url.data(), entry.url.size());
        if (!entry.fileName.empty())
            std::memcpy(&record[fileName], entry.fileName.data(), entry.fileName.size());
        if (!data.empty())
            std::memcpy(&record[dataAt], data.data(), data.size());
        return record;
    }
};

} // namespace indexdat
} // namespace nimbrel
