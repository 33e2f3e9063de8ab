#pragma once

// Per-user settings: the REG_SZ values of HKEY_CURRENT_USER\Software\<application>\<section> in the
// machine's registry, so section and key names match without regard to case.

#include "platform/IRegistry.h"

#include <string>

namespace nimbrel {

class SettingsStore {
public:
    explicit SettingsStore(IRegistry& registry) : m_registry(registry) {}

    // The stored text, or defaultValue when the key is absent.
    std::string GetSetting(const std::string& application, const std::string& section,
                           const std::string& key, const std::string& defaultValue) const;
    // Creates or replaces the entry; writes report nothing.
    void SaveSetting(const std::string& application, const std::string& section,
                     const std::string& key, const std::string& value);

private:
    IRegistry& m_registry;
};

} // namespace nimbrel
