#pragma once

// The profile (INI) files of a preview run: what the run writes is kept here and read back, and
// no file changes. Writing a setting is no removal, so nothing goes to the ledger.
//
// A value is read back from the overlay as the file would give it (trimmed, one pair of quotes
// dropped), with section and key names matched without regard to case; what was never written
// in the preview is read from the real files. Paths are taken as given: the callers pass the same
// spelling of a file each time. Set refuses what the real files refuse by its text; that a file
// could not be written is not foreseen.

#include "platform/ILocale.h"
#include "platform/IProfile.h"

#include <map>
#include <string>
#include <vector>

namespace nimbrel {

class PreviewProfile : public IProfile {
public:
    // Both are borrowed.
    PreviewProfile(const IProfile& base, const ILocale& locale);

    std::string Get(const std::string& section, const std::string& key,
                    const std::string& defaultValue, const std::string& path) const override;
    std::vector<ProfileKey> GetSection(const std::string& section,
                                       const std::string& path) const override;
    bool Set(const std::string& section, const std::string& key, const std::string& value,
             const std::string& path) override;

private:
    struct Setting {
        std::string section;
        std::string key;
        std::string value; // as it reads back
    };

    const IProfile& m_base;
    const ILocale& m_locale;
    std::map<std::string, std::vector<Setting>> m_written; // by path
};

} // namespace nimbrel
