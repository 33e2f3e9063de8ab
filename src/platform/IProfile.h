#pragma once

// Private-profile (INI) files, read and written with the platform's usual rules: section and key
// names match without regard to case, blanks around a value are dropped, a value wrapped in one
// pair of double quotes comes back without them, a write replaces a value in place and creates the
// file and section when missing.

#include <string>

namespace nimbrel {

class IProfile {
public:
    virtual ~IProfile() = default;
    virtual std::string Get(const std::string& section, const std::string& key,
                            const std::string& defaultValue, const std::string& path) const = 0;
    // False when the file could not be written.
    virtual bool Set(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& path) = 0;
};

} // namespace nimbrel
