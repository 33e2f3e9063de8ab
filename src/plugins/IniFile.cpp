#include "plugins/IniFile.h"

namespace nimbrel {

std::string IniFile::GetIniSetting(const std::string& section, const std::string& key) const {
    std::string value = m_profile.Get(section, key, "", IniPath);
    if (value.size() > kValueLimit)
        value.resize(kValueLimit);
    return value;
}

IniSection IniFile::GetIniSection(const std::string& section, const ILocale& locale) const {
    return IniSection(m_profile.GetSection(section, IniPath), locale);
}

bool IniFile::SaveIniSetting(const std::string& section, const std::string& key,
                             const std::string& setting) {
    return m_profile.Set(section, key, setting, IniPath);
}

void IniFile::DeleteIni() {
    if (IniPath.size() < 4 || IniPath.compare(IniPath.size() - 4, 4, ".ini") != 0) {
        m_messages.Show("The file in the IniPath property is not an ini file or doesn't exist!",
                        "Error", MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    if (m_files.Inspect(IniPath).kind == EntryKind::Missing) {
        m_messages.Show("The file in the IniPath property was not found!", "Error",
                        MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    m_files.Remove(IniPath); // other failures are silent
}

} // namespace nimbrel
