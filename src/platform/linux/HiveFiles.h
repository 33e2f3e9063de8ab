#pragma once

// What the two kinds of hive file (the machine folder's REGEDIT4 files, a Wine prefix's own) share:
// reading one whole, and the lock of its folder under which one read-change-save is made.

#include "platform/linux/Descriptor.h"

#include <string>

namespace nimbrel {

enum class HiveRead { Read, Missing, Failed };

// Reads the whole file; tells a missing file (an empty hive) from one that cannot be read. Only a
// regular file is read (through a link, as before); anything else cannot be.
HiveRead ReadHiveFile(const std::string& path, std::string& bytes, std::string& problem);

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
