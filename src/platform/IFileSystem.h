#pragma once

// The file service. Every file-system action of the engine goes through here, so the safe forms
// (atomic saves, no link following) live in one place.

#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

struct FileError {
    int number = 0;          // the program's error number (53 file not found, 70 permission...)
    std::string description; // the host's text for the failure
    explicit operator bool() const { return number != 0; }
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // A path inside the machine folder that does not exist as written is matched component by
    // component without regard to case; anything else comes back unchanged.
    virtual std::string Resolve(const std::string& path) const = 0;

    virtual bool FileExists(const std::string& path) const = 0; // regular file (no folder)
    virtual bool FolderExists(const std::string& path) const = 0;
    // Creates one folder level; a missing parent fails.
    virtual FileError CreateFolder(const std::string& path) = 0;

    virtual FileError ReadAll(const std::string& path, std::string& bytes) const = 0;
    // Replaces the file as a whole: written beside it, flushed, then renamed over it.
    virtual FileError WriteAtomic(const std::string& path, const std::string& bytes) = 0;
    // Opens for appending (creating the file), writes, closes.
    virtual FileError Append(const std::string& path, const std::string& bytes) = 0;
    virtual FileError Remove(const std::string& path) = 0;
};

} // namespace nimbrel
