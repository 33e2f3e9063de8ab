#include "preview/PreviewProfile.h"

#include "formats/ProfileText.h"

#include <iterator>

namespace nimbrel {

PreviewProfile::PreviewProfile(const IProfile& base, const ILocale& locale)
    : m_base(base), m_locale(locale) {}

std::string PreviewProfile::Get(const std::string& section, const std::string& key,
                                const std::string& defaultValue, const std::string& path) const {
    if (const auto written = m_written.find(path); written != m_written.end()) {
        const std::string wantedSection = ProfileTrimmed(section);
        const std::string wantedKey = ProfileTrimmed(key);
        for (const Setting& setting : written->second)
            if (m_locale.EqualsNoCase(setting.section, wantedSection) &&
                m_locale.EqualsNoCase(setting.key, wantedKey))
                return setting.value;
    }
    return m_base.Get(section, key, defaultValue, path);
}

std::vector<ProfileKey> PreviewProfile::GetSection(const std::string& section,
                                                   const std::string& path) const {
    // What the preview wrote comes first, so it is what a reader of the first line of a name
    // gets, as Get answers.
    std::vector<ProfileKey> keys;
    if (const auto written = m_written.find(path); written != m_written.end()) {
        const std::string wantedSection = ProfileTrimmed(section);
        for (const Setting& setting : written->second)
            if (m_locale.EqualsNoCase(setting.section, wantedSection))
                keys.push_back(ProfileKey{setting.key, setting.value});
    }
    std::vector<ProfileKey> base = m_base.GetSection(section, path);
    keys.insert(keys.end(), std::make_move_iterator(base.begin()),
                std::make_move_iterator(base.end()));
    return keys;
}

bool PreviewProfile::Set(const std::string& section, const std::string& key,
                         const std::string& value, const std::string& path) {
    if (!ProfileCanStore(section, key, value))
        return false;
    std::vector<Setting>& settings = m_written[path];
    const std::string wantedSection = ProfileTrimmed(section);
    const std::string wantedKey = ProfileTrimmed(key);
    for (Setting& setting : settings) {
        if (m_locale.EqualsNoCase(setting.section, wantedSection) &&
            m_locale.EqualsNoCase(setting.key, wantedKey)) {
            setting.value = ProfileValueAsRead(value);
            return true;
        }
    }
    settings.push_back(Setting{wantedSection, wantedKey, ProfileValueAsRead(value)});
    return true;
}

} // namespace nimbrel
