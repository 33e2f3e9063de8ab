#include "formats/IndexDat.h"

#include <array>
#include <chrono>

namespace nimbrel::indexdat {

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

std::uint32_t FileTimeToFat(std::uint64_t fileTime) {
    if (fileTime == 0)
        return 0;
    if (fileTime == kFileTimeNever)
        return kFatNever;
    const std::uint64_t seconds = fileTime / kFileTimePerSecond;
    if (seconds < kUnixEpochSeconds)
        return 0;
    using namespace std::chrono;
    const std::uint64_t unixSeconds = seconds - kUnixEpochSeconds;
    // FAT dates run from 1980 to 2107 and count in UTC.
    const auto since = [](year y) {
        return static_cast<std::uint64_t>(duration_cast<std::chrono::seconds>(
                                              sys_days(y / January / 1).time_since_epoch())
                                              .count());
    };
    if (unixSeconds < since(year(1980)))
        return 0;
    if (unixSeconds >= since(year(2108)))
        return kFatNever; // past what a FAT date holds: as good as never
    const sys_seconds at{std::chrono::seconds(static_cast<std::int64_t>(unixSeconds))};
    const sys_days day = floor<days>(at);
    const year_month_day ymd(day);
    const hh_mm_ss<std::chrono::seconds> clock(at - day);
    const std::uint32_t date = static_cast<std::uint32_t>(
        (static_cast<int>(ymd.year()) - 1980) << 9 | static_cast<unsigned>(ymd.month()) << 5 |
        static_cast<unsigned>(ymd.day()));
    const std::uint32_t time = static_cast<std::uint32_t>(
        clock.hours().count() << 11 | clock.minutes().count() << 5 | clock.seconds().count() / 2);
    return date | time << 16;
}

std::uint64_t FatToFileTime(std::uint32_t fat) {
    if (fat == 0)
        return 0;
    if (fat == kFatNever)
        return kFileTimeNever;
    const std::uint32_t date = fat & 0xffff;
    const std::uint32_t time = fat >> 16;
    const int yearField = static_cast<int>(date >> 9) + 1980;
    const int month = static_cast<int>((date >> 5) & 0x0f);
    const int day = static_cast<int>(date & 0x1f);
    const int hour = static_cast<int>(time >> 11);
    const int minute = static_cast<int>((time >> 5) & 0x3f);
    const int second = static_cast<int>(time & 0x1f) * 2;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return 0; // not a date: as good as unset
    using namespace std::chrono;
    // A day past its month's end runs on into the next month, as the C library's timegm takes it.
    const sys_days midnight = sys_days(year(yearField) / month / 1) + days(day - 1);
    const std::int64_t unixTime = duration_cast<std::chrono::seconds>(
                                      midnight.time_since_epoch() + hours(hour) +
                                      minutes(minute) + std::chrono::seconds(second))
                                      .count();
    return (static_cast<std::uint64_t>(unixTime) + kUnixEpochSeconds) * kFileTimePerSecond;
}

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

std::vector<std::uint8_t> EmptyHashTable(std::uint32_t sequence,
                                         IndexDatSignature signature) {
    const bool wine = signature == IndexDatSignature::Wine;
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

bool NewFile(const std::vector<std::string>& directories, IndexDatSignature signature,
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
    const bool wine = signature == IndexDatSignature::Wine;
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

} // namespace nimbrel::indexdat
