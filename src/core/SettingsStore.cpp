#include "core/SettingsStore.h"

#include "registry/RegKeyGuard.h"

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
    RegKeyGuard handle(m_registry);
    if (m_registry.OpenKey(HKEY_CURRENT_USER, SectionPath(application, section), KEY_READ,
                           handle.Out()) != ERROR_SUCCESS)
        return defaultValue;
    RegValue value;
    const long status = m_registry.QueryValue(handle.Get(), key, value);
    handle.Close();
    // A value of another type counts as missing. A stored empty text is still a value, so it comes
    // back empty and not as the default.
    if (status != ERROR_SUCCESS || value.type != REG_SZ)
        return defaultValue;
    const auto zero = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
    return std::string(value.data.begin(), zero);
}

void SettingsStore::SaveSetting(const std::string& application, const std::string& section,
                                const std::string& key, const std::string& value) {
    RegKeyGuard handle(m_registry);
    if (m_registry.CreateKey(HKEY_CURRENT_USER, SectionPath(application, section), handle.Out(),
                             nullptr) != ERROR_SUCCESS)
        return;
    std::vector<std::uint8_t> data(value.begin(), value.end());
    // The terminating zero is part of the stored size; GetSetting stops at it.
    data.push_back(0);
    m_registry.SetValue(handle.Get(), key, REG_SZ, data);
}

} // namespace nimbrel
