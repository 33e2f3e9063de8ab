#pragma once

// Private-profile (INI) files, read and written with the platform's usual rules: section and key
// names match without regard to case, blanks around a value are dropped, a value wrapped in one
// pair of double quotes comes back without them, a write replaces a value in place and creates the
// file and section when missing.

#include <string>
#include <vector>

namespace nimbrel {

// One key line of a section as it is read: its name as the file spells it, its value trimmed and
// unquoted.
struct ProfileKey {
    std::string name;
    std::string value;
    bool operator==(const ProfileKey&) const = default;
};

class IProfile {
public:
    virtual ~IProfile() = default;
    virtual std::string Get(const std::string& section, const std::string& key,
                            const std::string& defaultValue, const std::string& path) const = 0;
    // Every key line of a section in one read of the file, in the file's order, as Get reads
    // them: only the first section of the name counts, and where a name comes twice Get answers
    // with its first line. Empty for a missing file or section. A reader that wants many keys of
    // one file asks once instead of once per key.
    virtual std::vector<ProfileKey> GetSection(const std::string& section,
                                               const std::string& path) const = 0;
    // False when the file could not be written.
    virtual bool Set(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& path) = 0;
};

} // namespace nimbrel
