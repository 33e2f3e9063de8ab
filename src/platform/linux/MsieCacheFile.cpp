#include "platform/linux/MsieCacheFile.h"

#include "platform/linux/Descriptor.h"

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
namespace {

// The file's layout: a 16 KiB header (signature, counts, cache directory table, allocation
// bitmap), then 128-byte blocks, each one bit in the bitmap.
constexpr std::uint32_t kBlockSize = 128;
constexpr std::uint32_t kFirstBlock = 0x4000;
constexpr std::uint32_t kBitmapOffset = 0x250;
constexpr std::uint32_t kMaxBlocks = (kFirstBlock - kBitmapOffset) * 8;
constexpr std::uint64_t kMaxFileSize = kFirstBlock + std::uint64_t{kMaxBlocks} * kBlockSize;

constexpr std::uint32_t kFileSizeField = 28;
constexpr std::uint32_t kHashOffsetField = 32;
constexpr std::uint32_t kTotalBlocksField = 36;
constexpr std::uint32_t kUsedBlocksField = 40;
constexpr std::uint32_t kCacheLimitField = 48;
constexpr std::uint32_t kCacheSizeField = 56;  // 64 bits: what the cache's files take
constexpr std::uint32_t kExemptSizeField = 64; // 64 bits: what its sticky entries' files take
constexpr std::uint32_t kDirectoryCountField = 72;
constexpr std::uint32_t kDirectoryTable = 76;
constexpr std::uint32_t kDirectoryEntrySize = 12;
constexpr std::uint32_t kMaxDirectories = 32;

// The signature fills the header's first 28 bytes: a prefix, the version and a NUL.
constexpr std::uint32_t kSignatureSize = 28;
constexpr std::string_view kMsiePrefix = "Client UrlCache MMF Ver ";
constexpr std::string_view kMsieVersion = "5.2";
constexpr std::string_view kWinePrefix = "WINE URLCache Ver ";
constexpr std::string_view kWineVersion = "0.2012001";
static_assert(kMsiePrefix.size() + kMsieVersion.size() + 1 == kSignatureSize);
static_assert(kWinePrefix.size() + kWineVersion.size() + 1 == kSignatureSize);

// The header's data entries; the one at 0x16 heads the list of records Wine could not delete
// yet (their files were in use), linked through each record's exemption field.
constexpr std::uint32_t kHeaderDataField = 0x1cc;
constexpr std::uint32_t kLeakListField = kHeaderDataField + 0x16 * 4;

// A hash table record: 16-byte header, then 8-byte slots (record hash, record offset).
constexpr std::uint32_t kHashBlocks = 32;
constexpr std::uint32_t kHashHeaderSize = 16;
constexpr std::uint32_t kSlotSize = 8;
// What an unused slot holds: "uninitialized" in hash and offset alike, so it is unused by both
// rules a reader may apply (a known marker, or a hash equal to the offset).
constexpr std::uint32_t kFreeSlot = 0x0badf00d;

// Wine's hash tables: 64 buckets of seven slots, a URL always in the bucket its hash names (in
// whichever table of the chain has room), the 62 slots past them never read. A slot is unused
// when its hash is 3 (never used) or 1 (deleted); Wine takes any other slot for an entry and
// reads its record without a check, so no other marker may ever stand in a Wine file.
constexpr std::uint32_t kWineBuckets = 64;
constexpr std::uint32_t kWineBucketSlots = 7;
constexpr std::uint32_t kWineSlots = kWineBuckets * kWineBucketSlots;
constexpr std::uint32_t kWineDeletedSlot = 1;
constexpr std::uint32_t kWineFreeSlot = 3;
// What Wine's allocator fills new blocks with, so the slots past the 448 hold it.
constexpr std::uint32_t kWineFill = 0xdeadbeef;

// URL record, version 5.2.
constexpr std::uint32_t kUrlFixedSize = 104;
constexpr std::uint32_t kUrlSecondaryTime = 8;
constexpr std::uint32_t kUrlPrimaryTime = 16;
constexpr std::uint32_t kUrlExpires = 24;
constexpr std::uint32_t kUrlFileSize = 32;
constexpr std::uint32_t kUrlUnknownOffset = 48;
constexpr std::uint32_t kUrlLocationOffset = 52;
constexpr std::uint32_t kUrlDirectory = 56;
constexpr std::uint32_t kUrlFormat = 58;
constexpr std::uint32_t kUrlFileNameOffset = 60;
constexpr std::uint32_t kUrlFlags = 64;
constexpr std::uint32_t kUrlDataOffset = 68;
constexpr std::uint32_t kUrlDataSize = 72;
constexpr std::uint32_t kUrlHits = 84;
constexpr std::uint32_t kRedrLocation = 16;

constexpr std::uint32_t kNormalEntry = 0x00000001;
constexpr std::uint32_t kStickyEntry = 0x00000004;
constexpr std::uint32_t kCookieEntry = 0x00100000;
constexpr std::uint32_t kHistoryEntry = 0x00200000;

// The directory index of a record that names no cache directory: a cookie lies beside the
// index.dat itself, a history entry has no file at all.
constexpr std::uint8_t kNoDirectoryWithFile = 0xfe;
constexpr std::uint8_t kNoDirectory = 0xff;

// Visited record data: entries of (size, entry type, value type, value), ended by four zero
// bytes. The first entry, of type 2, is there in every such record.
constexpr std::uint8_t kDataHeaderType = 0x02;
constexpr std::uint8_t kDataTitleType = 0x10;
constexpr std::uint8_t kValueUtf16 = 0x1f;

// FAT date-time "never" and the FILETIME it stands for.
constexpr std::uint32_t kFatNever = 0xffffffff;
constexpr std::uint64_t kFileTimeNever = 0x7fffffffffffffffULL;

constexpr std::array<std::uint8_t, 256> kHashPad = {
    0x01, 0x0e, 0x6e, 0x19, 0x61, 0xae, 0x84, 0x77, 0x8a, 0xaa, 0x7d, 0x76, 0x1b, 0xe9, 0x8c, 0x33,
    0x57, 0xc5, 0xb1, 0x6b, 0xea, 0xa9, 0x38, 0x44, 0x1e, 0x07, 0xad, 0x49, 0xbc, 0x28, 0x24, 0x41,
    0x31, 0xd5, 0x68, 0xbe, 0x39, 0xd3, 0x94, 0xdf, 0x30, 0x73, 0x0f, 0x02, 0x43, 0xba, 0xd2, 0x1c,
    0x0c, 0xb5, 0x67, 0x46, 0x16, 0x3a, 0x4b, 0x4e, 0xb7, 0xa7, 0xee, 0x9d, 0x7c, 0x93, 0xac, 0x90,
    0xb0, 0xa1, 0x8d, 0x56, 0x3c, 0x42, 0x80, 0x53, 0x9c, 0xf1, 0x4f, 0x2e, 0xa8, 0xc6, 0x29, 0xfe,
    0xb2, 0x55, 0xfd, 0xed, 0xfa, 0x9a, 0x85, 0x58, 0x23, 0xce, 0x5f, 0x74, 0xfc, 0xc0, 0x36, 0xdd,
    0x66, 0xda, 0xff, 0xf0, 0x52, 0x6a, 0x9e, 0xc9, 0x3d, 0x03, 0x59, 0x09, 0x2a, 0x9b, 0x9f, 0x5d,
    0xa6, 0x50, 0x32, 0x22, 0xaf, 0xc3, 0x64, 0x63, 0x1a, 0x96, 0x10, 0x91, 0x04, 0x21, 0x08, 0xbd,
    0x79, 0x40, 0x4d, 0x48, 0xd0, 0xf5, 0x82, 0x7a, 0x8f, 0x37, 0x69, 0x86, 0x1d, 0xa4, 0xb9, 0xc2,
    0xc1, 0xef, 0x65, 0xf2, 0x05, 0xab, 0x7e, 0x0b, 0x4a, 0x3b, 0x89, 0xe4, 0x6c, 0xbf, 0xe8, 0x8b,
    0x06, 0x18, 0x51, 0x14, 0x7f, 0x11, 0x5b, 0x5c, 0xfb, 0x97, 0xe1, 0xcf, 0x15, 0x62, 0x71, 0x70,
    0x54, 0xe2, 0x12, 0xd6, 0xc7, 0xbb, 0x0d, 0x20, 0x5e, 0xdc, 0xe0, 0xd4, 0xf7, 0xcc, 0xc4, 0x2b,
    0xf9, 0xec, 0x2d, 0xf4, 0x6f, 0xb6, 0x99, 0x88, 0x81, 0x5a, 0xd9, 0xca, 0x13, 0xa5, 0xe7, 0x47,
    0xe6, 0x8e, 0x60, 0xe3, 0x3e, 0xb3, 0xf6, 0x72, 0xa2, 0x35, 0xa0, 0xd7, 0xcd, 0xb4, 0x2f, 0x6d,
    0x2c, 0x26, 0x1f, 0x95, 0x87, 0x00, 0xd8, 0x34, 0x3f, 0x17, 0x25, 0x45, 0x27, 0x75, 0x92, 0xb8,
    0xa3, 0xc8, 0xde, 0xeb, 0xf8, 0xf3, 0xdb, 0x0a, 0x98, 0x83, 0x7b, 0xe5, 0xcb, 0x4c, 0x78, 0xd1};

// The URL hash of the slot: four bytes, each run through the pad table with every character, a
// closing '/' left out so "http://a/" and "http://a" hash alike.
std::uint32_t UrlHash(std::string_view url) {
    std::array<std::uint8_t, 4> hash{};
    for (std::size_t k = 0; k < hash.size(); ++k)
        hash[k] = kHashPad[k < url.size() ? static_cast<std::uint8_t>(url[k]) : 0];
    for (std::size_t i = 1; i < url.size(); ++i) {
        if (url[i] == '/' && i + 1 == url.size())
            break;
        for (auto& byte : hash)
            byte = kHashPad[byte ^ static_cast<std::uint8_t>(url[i])];
    }
    return std::uint32_t{hash[3]} << 24 | std::uint32_t{hash[2]} << 16 |
           std::uint32_t{hash[1]} << 8 | hash[0];
}

// Wine's URL hash: the same table, but the first character starts all four bytes (each offset by
// its place), and every later character goes in, a closing '/' as well.
std::uint32_t WineUrlHash(std::string_view url) {
    std::array<std::uint8_t, 4> hash{};
    const auto first = url.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(url[0]);
    for (std::size_t k = 0; k < hash.size(); ++k)
        hash[k] = kHashPad[(first + k) & 0xff];
    for (std::size_t i = 1; i < url.size(); ++i)
        for (auto& byte : hash)
            byte = kHashPad[byte ^ static_cast<std::uint8_t>(url[i])];
    return std::uint32_t{hash[3]} << 24 | std::uint32_t{hash[2]} << 16 |
           std::uint32_t{hash[1]} << 8 | hash[0];
}

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

std::uint64_t Get64(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint64_t{Get32(bytes, at)} | std::uint64_t{Get32(bytes, at + 4)} << 32;
}

void Put32(std::uint8_t* to, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Put64(std::uint8_t* to, std::uint64_t value) {
    Put32(to, static_cast<std::uint32_t>(value));
    Put32(to + 4, static_cast<std::uint32_t>(value >> 32));
}

// FILETIME counts 100 ns steps from 1601; the record's expiry is a FAT date-time, good to two
// seconds between 1980 and 2107.
constexpr std::uint64_t kFileTimePerSecond = 10000000;
constexpr std::uint64_t kUnixEpochSeconds = 11644473600ULL;

std::uint32_t FileTimeToFat(std::uint64_t fileTime) {
    if (fileTime == 0)
        return 0;
    if (fileTime == kFileTimeNever)
        return kFatNever;
    const std::uint64_t seconds = fileTime / kFileTimePerSecond;
    if (seconds < kUnixEpochSeconds)
        return 0;
    const std::time_t unixTime = static_cast<std::time_t>(seconds - kUnixEpochSeconds);
    std::tm utc{};
    if (!::gmtime_r(&unixTime, &utc) || utc.tm_year < 80)
        return 0;
    if (utc.tm_year > 80 + 127)
        return kFatNever; // past what a FAT date holds: as good as never
    const std::uint32_t date =
        static_cast<std::uint32_t>((utc.tm_year - 80) << 9 | (utc.tm_mon + 1) << 5 | utc.tm_mday);
    const std::uint32_t time =
        static_cast<std::uint32_t>(utc.tm_hour << 11 | utc.tm_min << 5 | utc.tm_sec / 2);
    return date | time << 16;
}

std::uint64_t FatToFileTime(std::uint32_t fat) {
    if (fat == 0)
        return 0;
    if (fat == kFatNever)
        return kFileTimeNever;
    const std::uint32_t date = fat & 0xffff;
    const std::uint32_t time = fat >> 16;
    std::tm utc{};
    utc.tm_year = static_cast<int>(date >> 9) + 80;
    utc.tm_mon = static_cast<int>((date >> 5) & 0x0f) - 1;
    utc.tm_mday = static_cast<int>(date & 0x1f);
    utc.tm_hour = static_cast<int>(time >> 11);
    utc.tm_min = static_cast<int>((time >> 5) & 0x3f);
    utc.tm_sec = static_cast<int>(time & 0x1f) * 2;
    if (utc.tm_mon < 0 || utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_hour > 23 ||
        utc.tm_min > 59 || utc.tm_sec > 59)
        return 0; // not a date: as good as unset
    const std::time_t unixTime = ::timegm(&utc);
    if (unixTime < 0)
        return 0;
    return (static_cast<std::uint64_t>(unixTime) + kUnixEpochSeconds) * kFileTimePerSecond;
}

// The title is UTF-8 in the program and UTF-16 in the record; a broken sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        char32_t code = 0xfffd;
        std::size_t length = 1;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xc2 && lead < 0xf5) {
            const std::size_t want = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            char32_t value = lead & (0x7f >> want);
            std::size_t got = 1;
            while (got < want && i + got < text.size() &&
                   (static_cast<std::uint8_t>(text[i + got]) & 0xc0) == 0x80) {
                value = value << 6 | (static_cast<std::uint8_t>(text[i + got]) & 0x3f);
                ++got;
            }
            const char32_t least = want == 2 ? 0x80 : want == 3 ? 0x800 : 0x10000;
            if (got == want && value >= least && value <= 0x10ffff &&
                (value < 0xd800 || value > 0xdfff)) {
                code = value;
                length = want;
            } else {
                length = got;
            }
        }
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xd800 + (code >> 10));
            out += static_cast<char16_t>(0xdc00 + (code & 0x3ff));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xd800 && code < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] < 0xe000) {
            code = 0x10000 + ((code - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (code >= 0xd800 && code < 0xe000) {
            code = 0xfffd;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | code >> 12);
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | code >> 18);
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return out;
}

std::uint32_t RoundUp(std::uint32_t value, std::uint32_t step) {
    return (value + step - 1) / step * step;
}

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

// A URL begins with prefix, ASCII letters matched without regard to case.
bool BeginsNoCase(std::string_view url, std::string_view prefix) {
    if (url.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(url[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

// A new hash table: every slot unused, no next table; a Wine one as Wine makes it, its unused
// slots marked as Wine reads them and the slots past its 448 as Wine's allocator leaves them.
std::vector<std::uint8_t> EmptyHashTable(std::uint32_t sequence,
                                         MsieCacheFile::Signature signature) {
    const bool wine = signature == MsieCacheFile::Signature::Wine;
    std::vector<std::uint8_t> table(kHashBlocks * kBlockSize);
    std::memcpy(table.data(), "HASH", 4);
    Put32(&table[4], kHashBlocks);
    Put32(&table[8], 0);
    Put32(&table[12], sequence);
    for (std::uint32_t at = kHashHeaderSize, slot = 0; at + kSlotSize <= table.size();
         at += kSlotSize, ++slot) {
        const std::uint32_t marker = !wine               ? kFreeSlot
                                     : slot < kWineSlots ? kWineFreeSlot
                                                         : kWineFill;
        Put32(&table[at], marker);
        Put32(&table[at + 4], marker);
    }
    return table;
}

// A new, empty file: the header with its directory table, an empty hash table, free blocks.
bool NewFile(const std::vector<std::string>& directories, MsieCacheFile::Signature signature,
             std::vector<std::uint8_t>& file, std::string& problem) {
    if (directories.size() > kMaxDirectories) {
        problem = "more than 32 cache directories";
        return false;
    }
    for (const auto& name : directories) {
        if (name.size() != 8 || name.find('\0') != std::string::npos) {
            problem = "a cache directory name is not 8 characters: " + name;
            return false;
        }
    }
    constexpr std::uint32_t kInitialBlocks = 256;
    const std::uint32_t size = kFirstBlock + kInitialBlocks * kBlockSize;
    file.assign(size, 0);
    const bool wine = signature == MsieCacheFile::Signature::Wine;
    const std::string_view prefix = wine ? kWinePrefix : kMsiePrefix;
    const std::string_view version = wine ? kWineVersion : kMsieVersion;
    std::memcpy(file.data(), prefix.data(), prefix.size());
    std::memcpy(&file[prefix.size()], version.data(), version.size());
    Put32(&file[kFileSizeField], size);
    Put32(&file[kHashOffsetField], kFirstBlock);
    Put32(&file[kTotalBlocksField], kInitialBlocks);
    Put32(&file[kUsedBlocksField], kHashBlocks);
    Put32(&file[kCacheLimitField], 50u * 1024 * 1024);
    Put32(&file[kDirectoryCountField], static_cast<std::uint32_t>(directories.size()));
    for (std::size_t i = 0; i < directories.size(); ++i)
        std::memcpy(&file[kDirectoryTable + i * kDirectoryEntrySize + 4], directories[i].data(), 8);
    for (std::uint32_t b = 0; b < kHashBlocks; ++b)
        file[kBitmapOffset + b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
    const std::vector<std::uint8_t> table = EmptyHashTable(0, signature);
    std::memcpy(&file[kFirstBlock], table.data(), table.size());
    return true;
}

} // namespace

struct MsieCacheFile::Data {
    // The file, held open; none for a copy in memory, whose changes go nowhere else.
    Descriptor fd;
    std::string path;
    // The file up to the size its header states, as it is on disk.
    std::vector<std::uint8_t> bytes;
    std::uint32_t totalBlocks = 0;
    std::vector<std::string> directories;
    std::vector<std::uint32_t> tables;                       // hash tables, in chain order
    SlotSet freeSlots;                                       // unused slots
    std::unordered_map<std::uint32_t, std::uint32_t> slotOf; // record offset -> slot offset
    std::unordered_map<std::string, std::uint32_t> byUrl;    // URL -> record offset
    std::uint32_t allocHint = 0;                             // no free block lies below this one
    Signature signature = Signature::Msie52;
    // Removals made in the copy and not in the file yet, while a batch is open.
    bool batchOpen = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingSlots;   // offset, size
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingRecords; // offset, size
    std::uint32_t pendingHeaderEnd = 0; // one past the last header byte changed; 0: none
    // Set when a batch could not be written: the copy is ahead of the file from then on.
    std::string failed;
    // The file as it was let go: to know it again, unchanged, when it is opened anew.
    struct stat released {};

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
            if (!url.empty() && BeginsNoCase(url, prefix))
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
