#pragma once

// The keys of one section of an INI file, read at once. A reader that wants many keys of a file
// (a plugin's numbered entries) reads it once this way: asked key by key, the profile service
// reads the whole file again for each, and a plugin of n entries costs n readings of n lines.

#include "platform/ILocale.h"
#include "platform/IProfile.h"

#include <map>
#include <string>
#include <vector>

namespace nimbrel {

class IniSection {
public:
    // The key lines as the profile service gives them; the first line of a name is its value, as
    // a key read alone answers. Names are ordered by the locale's CompareNoCase, which finds
    // equal what its EqualsNoCase matches.
    IniSection(std::vector<ProfileKey> keys, const ILocale& locale);

    // A key's value as IniFile::GetIniSetting reads it: its name matched without regard to case,
    // cut to its first 749 characters, "" when there is no such key.
    std::string Get(const std::string& key) const;

private:
    struct NoCaseLess {
        const ILocale* locale;
        bool operator()(const std::string& a, const std::string& b) const {
            return locale->CompareNoCase(a, b) < 0;
        }
    };
    std::map<std::string, std::string, NoCaseLess> m_keys;
};

} // namespace nimbrel
