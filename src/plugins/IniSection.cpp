#include "plugins/IniSection.h"

#include "formats/ProfileText.h"
#include "plugins/IniFile.h"

#include <utility>

namespace nimbrel {

IniSection::IniSection(std::vector<ProfileKey> keys, const ILocale& locale)
    : m_keys(NoCaseLess{&locale}) {
    for (ProfileKey& key : keys)
        m_keys.try_emplace(std::move(key.name), std::move(key.value));
}

std::string IniSection::Get(const std::string& key) const {
    const auto found = m_keys.find(ProfileTrimmed(key));
    if (found == m_keys.end())
        return {};
    return found->second.substr(0, IniFile::kValueLimit);
}

} // namespace nimbrel
