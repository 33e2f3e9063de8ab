#pragma once

// machine.ini, the settings file of a machine folder: what text it may hold, what a new one
// says, and what its values mean to the machine (its Windows version, variables, user, clock).
// The values come through a lookup, so a Wine prefix's settings, kept in the same sections,
// read the same way.

#include "platform/IMachine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nimbrel {

// UTF-8 without NUL bytes: what a text file of the machine may hold.
bool IsMachineIniText(const std::string& bytes);
// A whole unsigned decimal number, nothing before or after it.
std::optional<std::uint32_t> ParseMachineNumber(const std::string& text);
// The user name as a folder name: it must stay one path component.
std::string ProfileFolderName(std::string name);
// The text of a new machine folder's machine.ini.
std::string DefaultMachineIni(const std::string& user, const std::string& profile,
                              const std::string& computer, const std::string& sid);

class MachineIniValues {
public:
    // A value of the settings, or defaultValue when the key is not there.
    using Lookup = std::function<std::string(const char* section, const std::string& key,
                                             const std::string& defaultValue)>;
    explicit MachineIniValues(Lookup get);

    long long ClockOffset() const;                // [Clock] OffsetSeconds, 0 when not a number
    bool IsNtFamily() const;                      // platform id 2
    std::optional<VersionRecord> Version() const; // nothing when [Version] Fail=1
    std::optional<std::string> Environment(const std::string& name) const; // nothing when empty
    std::optional<std::string> UserName() const;                           // nothing when empty
    std::string ComputerName() const;
    std::string UserSid() const;
    bool VolumeTrashEnabled() const;
    // The profile folder's name: [User] Profile, else the user name it was made for.
    std::string ProfileFolder() const;

    static constexpr const char* kVersion = "Version";
    static constexpr const char* kUser = "User";

private:
    std::string Get(const char* section, const std::string& key,
                    const std::string& defaultValue = std::string()) const;

    Lookup m_get;
};

} // namespace nimbrel
