#include "platform/PreviewProfile.h"

#include "platform/ProfileText.h"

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
    // The default goes along to the base; a value written above is returned even when empty.
    return m_base.Get(section, key, defaultValue, path);
}

bool PreviewProfile::Set(const std::string& section, const std::string& key,
                         const std::string& value, const std::string& path) {
    // Refused before the lookup below can create an empty list for the path.
    if (!ProfileCanStore(section, key, value))
        return false;
    std::vector<Setting>& settings = m_written[path];
    const std::string wantedSection = ProfileTrimmed(section);
    const std::string wantedKey = ProfileTrimmed(key);
    for (Setting& setting : settings) {
        if (m_locale.EqualsNoCase(setting.section, wantedSection) &&
            m_locale.EqualsNoCase(setting.key, wantedKey)) {
            // Replaced in place, so a name has one setting per path and keeps its first spelling
            // and position.
            setting.value = ProfileValueAsRead(value);
            return true;
        }
    }
    settings.push_back(Setting{wantedSection, wantedKey, ProfileValueAsRead(value)});
    return true;
}

} // namespace nimbrel
