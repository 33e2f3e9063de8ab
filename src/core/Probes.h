#pragma once

// Where things are on this machine and who is logged on: thin probes over the machine's services,
// each with the fallback the callers rely on.

#include "core/DiagnosticLog.h"
#include "platform/IFileSystem.h"
#include "platform/IMachine.h"
#include "platform/IProfile.h"

#include <optional>
#include <string>

namespace nimbrel {

// The last character is a separator ("\" or the host's "/"): unchanged; otherwise one is added.
std::string AddBackslash(const std::string& path);
// The text up to its first NUL; the whole text when it has none.
std::string StripNull(const std::string& text);
// The OS description for a version record: "Microsoft Windows XP Build: 5.1.2600 Service Pack 2";
// names the 9x family, NT 3 to 5, NT 6.0 to 6.3 and 10.0 (Windows 11 from build 22000); empty
// for a system the table does not name.
std::string DescribeVersion(const VersionRecord& version);
// A host path on the machine's drives as Windows names it, for what the program writes into the
// machine ("C:\Program Files\Nimbrel\xp.cmd"). Nothing for a path off the machine's drives, or
// one holding a name Windows cannot have (a backslash or a character Windows refuses in a name,
// a name ending in a dot or a blank, a device name such as NUL), whose Windows form would name
// something else; why, when asked, to follow "it".
std::optional<std::string> WindowsForm(const IMachine& machine, const std::string& hostPath,
                                       std::string* why = nullptr);

class Probes {
public:
    Probes(const IMachine& machine, IFileSystem& files, const IProfile& profile, DiagnosticLog& log)
        : m_machine(machine), m_files(files), m_profile(profile), m_log(log) {}

    std::string findOS();
    std::string GetUserName();               // "None" when the service fails
    std::string GetSpecialfolder(int csidl); // empty when unknown
    std::string GetWinPath();
    void CreateDir(const std::string& path);  // one level; failures are logged
    bool FileExists(const std::string& path); // false for a folder
    bool IsWindowsNT() const;                 // OS is exactly "Windows_NT"
    // The machine's file system has no short names, so the path is its own short form.
    std::string GetShortPath(const std::string& path) const { return path; }
    // A path inside the machine folder as Windows would find it, whatever the letter case of its
    // names; any other path as it is.
    std::string InMachine(const std::string& path) const;
    // A path the machine's content names (a registry value, an INI entry), found on the machine's
    // drives through its one door; nothing when it is refused, with one line in the diagnostic
    // log (under the current procedure) naming the value, what holds it and why.
    std::optional<std::string> MachinePath(const std::string& value, const std::string& what);
    // The other way: a host path as the program writes it into the machine (WindowsForm);
    // nothing when it has no Windows form, with one line in the diagnostic log naming the path,
    // what it was for (what) and why.
    std::optional<std::string> WindowsPath(const std::string& hostPath, const std::string& what);
    std::string getINI(const std::string& section, const std::string& key,
                       const std::string& defaultValue, const std::string& iniPath);

private:
    const IMachine& m_machine;
    IFileSystem& m_files;
    const IProfile& m_profile;
    DiagnosticLog& m_log;
};

// Filled once at start-up and read-only afterwards.
struct EnvironmentValues {
    std::string OsDescription;
    std::string CurrentUser;
    std::string AppDataFolder;
    std::string WindowsFolder;
};

// Start-up's "global values" stage, with its traces.
EnvironmentValues LoadEnvironmentValues(Probes& probes, DiagnosticLog& log);

} // namespace nimbrel
