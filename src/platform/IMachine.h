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

// A path the machine's content names, as found on the host.
struct HostPath {
    std::string path;    // the host path; empty when refused
    std::string refusal; // why it cannot be used, to follow the value: "climbs out of drive C:"
    explicit operator bool() const { return refusal.empty(); }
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
    // Whether it is a Wine prefix rather than a machine folder of the program's own.
    virtual bool IsWinePrefix() const { return false; }

    // The one door onto the host for every path the machine's content names: registry values,
    // INI files, index.dat names, plugin entries, shell folders, environment variables. Each is
    // a Windows path ("C:\...", either slash, any letter case), found on the machine's own drives
    // as Windows finds it: names without regard to case, "." and ".." never above the drive's
    // root, no link that leaves the drive. Anything else (a relative or UNC path, a drive the
    // machine does not have, a host path outside its drives) is refused, with the reason.
    virtual HostPath FromWindowsPath(const std::string& windowsPath) const = 0;
    // The reverse, for what the program writes into the machine: a host path on one of its
    // drives as Windows writes it ("C:\Program Files\Nimbrel"); nothing for any other path.
    virtual std::optional<std::string> ToWindowsPath(const std::string& hostPath) const = 0;
    // The code page the machine's programs store narrow text in: 1252 and the like, or 65001
    // (UTF-8).
    virtual unsigned AnsiCodePage() const = 0;
};

} // namespace nimbrel
