#pragma once

// One INI file, read and written through the private-profile service: section and key names match
// without regard to case, blanks around a value are dropped, a quoted value comes back unquoted,
// and a value is cut to its first 749 characters. Nothing is held open between calls.

#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMessageBox.h"
#include "platform/IProfile.h"
#include "plugins/IniSection.h"

#include <cstddef>
#include <string>

namespace nimbrel {

class IniFile {
public:
    static constexpr std::size_t kValueLimit = 749;

    IniFile(IProfile& profile, IFileSystem& files, IMessageBox& messages)
        : m_profile(profile), m_files(files), m_messages(messages) {}

    // Forgets the file.
    void ClearAllValues() { IniPath.clear(); }
    // Deletes the file, when its name ends in ".ini"; says so in a message box otherwise, or when
    // there is no such file.
    void DeleteIni();
    std::string GetIniSetting(const std::string& section, const std::string& key) const;
    // A whole section in one read of the file, for a reader that asks for many of its keys: each
    // reads as GetIniSetting would read it.
    IniSection GetIniSection(const std::string& section, const ILocale& locale) const;
    // Creates the file, section and key as needed. False when the file cannot be written, or the
    // key cannot be written so that it reads back (the file is then left as it is).
    bool SaveIniSetting(const std::string& section, const std::string& key,
                        const std::string& setting);

    std::string IniPath;

private:
    IProfile& m_profile;
    IFileSystem& m_files;
    IMessageBox& m_messages;
};

} // namespace nimbrel
