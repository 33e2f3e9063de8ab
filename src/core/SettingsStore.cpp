#include "core/SettingsStore.h"

#include <algorithm>

namespace nimbrel {
namespace {

std::string SectionPath(const std::string& application, const std::string& section) {
    return "Software\\" + application + "\\" + section;
}

} // namespace

std::string SettingsStore::GetSetting(const std::string& application, const std::string& section,
                                      const std::string& key,
                                      const std::string& defaultValue) const {
    HKEY handle = 0;
    if (m_registry.OpenKey(HKEY_CURRENT_USER, SectionPath(application, section), KEY_READ,
                           handle) != ERROR_SUCCESS)
        return defaultValue;
    RegValue value;
    const long status = m_registry.QueryValue(handle, key, value);
    m_registry.CloseKey(handle);
    if (status != ERROR_SUCCESS || value.type != REG_SZ)
        return defaultValue;
    const auto zero = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
    return std::string(value.data.begin(), zero);
}

void SettingsStore::SaveSetting(const std::string& application, const std::string& section,
                                const std::string& key, const std::string& value) {
    HKEY handle = 0;
    if (m_registry.CreateKey(HKEY_CURRENT_USER, SectionPath(application, section), handle,
                             nullptr) != ERROR_SUCCESS)
        return;
    std::vector<std::uint8_t> data(value.begin(), value.end());
    data.push_back(0);
    m_registry.SetValue(handle, key, REG_SZ, data);
    m_registry.CloseKey(handle);
}

} // namespace nimbrel
