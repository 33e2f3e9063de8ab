#pragma once

#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IProfile.h"

namespace nimbrel {

// Private-profile files with the Windows reading and writing rules; saves are atomic. Section and
// key names match without regard to case through the locale service.
class ProfileFile : public IProfile {
public:
    ProfileFile(IFileSystem& files, const ILocale& locale);
    std::string Get(const std::string& section, const std::string& key,
                    const std::string& defaultValue, const std::string& path) const override;
    bool Set(const std::string& section, const std::string& key, const std::string& value,
             const std::string& path) override;

private:
    IFileSystem& m_files;
    const ILocale& m_locale;
};

} // namespace nimbrel
