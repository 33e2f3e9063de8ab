#pragma once

// What the two kinds of hive file (the machine folder's REGEDIT4 files, a Wine prefix's own) share:
// reading one whole, and the lock of its folder under which one read-change-save is made.

#include "platform/linux/Descriptor.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel {

enum class HiveRead { Read, Missing, Failed };

// Reads the whole file; tells a missing file (an empty hive) from one that cannot be read. Only a
// regular file is read (through a link, as before); anything else cannot be.
HiveRead ReadHiveFile(const std::string& path, std::string& bytes, std::string& problem);

// What a hive file held when this process last read or wrote it: its size and a hash of its bytes.
// A file that still matches holds no other writer's change, so a change can be saved from memory
// without reading the file into a second tree.
struct HiveStamp {
    std::uint64_t size = 0;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    friend bool operator==(const HiveStamp&, const HiveStamp&) = default;

    static HiveStamp Of(std::string_view bytes);
    class Hasher {
    public:
        void Add(std::string_view bytes);
        HiveStamp Stamp();

    private:
        void Mix(std::uint64_t word);
        std::uint64_t m_size = 0;
        std::uint64_t m_word = 0;
        std::uint64_t m_a = 0x243F6A8885A308D3ull;
        std::uint64_t m_b = 0x13198A2E03707344ull;
    };
};

// The stamp of a file as it is now, read a piece at a time (the text is not held).
HiveRead HashHiveFile(const std::string& path, HiveStamp& stamp, std::string& problem);

// An exclusive flock of a hive's folder, for one read-change-save. The folder is locked, not the
// hive file, because a save puts a new file in the hive's place.
class HiveFolderLock {
public:
    explicit HiveFolderLock(const std::string& folder);
    int Error() const { return m_error; }

private:
    Descriptor m_fd; // closing it lets the lock go
    int m_error = 0;
};

} // namespace nimbrel
