#pragma once

#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IProfile.h"

#include <map>
#include <string>
#include <vector>

namespace nimbrel {

// Private-profile files with the Windows reading and writing rules; saves are atomic. Section and
// key names match without regard to case through the locale service.
class ProfileFile : public IProfile {
public:
    ProfileFile(IFileSystem& files, const ILocale& locale);
    std::string Get(const std::string& section, const std::string& key,
                    const std::string& defaultValue, const std::string& path) const override;
    std::vector<ProfileKey> GetSection(const std::string& section,
                                       const std::string& path) const override;
    bool Set(const std::string& section, const std::string& key, const std::string& value,
             const std::string& path) override;

    // A file's text parsed once, for a reader that asks it many times: it answers as Get does
    // for a file holding that text. Names are ordered by the locale's CompareNoCase, which must
    // find equal what EqualsNoCase matches.
    class Snapshot {
    public:
        Snapshot(const std::string& text, const ILocale& locale);
        std::string Get(const std::string& section, const std::string& key,
                        const std::string& defaultValue) const;
        // What Set does to the file, done to the snapshot.
        void Set(const std::string& section, const std::string& key, const std::string& value);

    private:
        struct NoCaseLess {
            const ILocale* locale;
            bool operator()(const std::string& a, const std::string& b) const {
                return locale->CompareNoCase(a, b) < 0;
            }
        };
        using Keys = std::map<std::string, std::string, NoCaseLess>;
        std::map<std::string, Keys, NoCaseLess> m_sections;
    };

private:
    IFileSystem& m_files;
    const ILocale& m_locale;
};

} // namespace nimbrel
