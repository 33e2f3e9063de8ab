#pragma once

// The Windows system the cleaners act on: its version, environment, user and folders.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

struct VersionRecord {
    std::uint32_t platformId = 2;
    std::uint32_t major = 5;
    std::uint32_t minor = 1;
    std::uint32_t build = 2600;
    std::string servicePack = "Service Pack 2"; // as the system reports it, up to its first NUL
};

// A security identifier in its parts.
struct AccountSid {
    std::uint8_t revision = 1;
    std::array<std::uint8_t, 6> authority{0, 0, 0, 0, 0, 5};
    std::vector<std::uint32_t> subAuthorities;
};

class IMachine {
public:
    virtual ~IMachine() = default;

    virtual std::optional<VersionRecord> Version() const = 0;
    virtual std::optional<std::string> Environment(const std::string& name) const = 0;
    virtual std::optional<std::string> UserName() const = 0;
    virtual std::string ComputerName() const = 0;
    virtual std::string UserSid() const = 0;
    // The SID of an account by name on a system (the computer's name for the local one); nothing
    // when no such account is known.
    virtual std::optional<AccountSid> LookupAccountName(const std::string& system,
                                                        const std::string& name) const = 0;
    // The folder of a shell folder number, without a trailing separator; nothing when unknown.
    virtual std::optional<std::string> SpecialFolder(int csidl) const = 0;
    virtual std::string WindowsFolder() const = 0; // the Windows folder, no trailing separator
    // With a trailing separator, as GetTempPath: TMP, else TEMP, else the profile's Temp folder.
    virtual std::string TempFolder() const = 0;
    virtual std::string ProgramFolder() const = 0; // the program's folder, no trailing separator
    virtual std::string ExecutableBaseName() const = 0; // "nimbrel"
    virtual std::string DriveC() const = 0;             // the folder standing for C:\ .
    virtual std::string Root() const = 0;               // the machine folder itself
    virtual std::string RegistryFolder() const = 0;     // where its hive files are
};

} // namespace nimbrel
