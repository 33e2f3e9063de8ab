/*
 * Lays out a Windows-like tree on disk around machine.ini and answers folder questions from it.
 * Opening follows a fixed order: machine.ini is written if absent, then read for the settings,
 * clock and profile folder name, then drive C: is mapped, and last the missing folders and
 * registry hives are added. An opening only to look skips the writing and ends once the drive is
 * mapped. Afterwards the special folders are worked out from the profile name read at opening, and
 * values set during the run pass through Keep.
 */
#include "platform/linux/MachineFolder.h"

#include "formats/MachineIni.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace nimbrel {

namespace {

namespace fs = std::filesystem;

// Draws three random 32-bit numbers for the middle of the SID, giving something like
// S-1-5-21-11-22-33-1000. Open calls it only while writing a new machine.ini, so a machine keeps
// its SID from run to run.
std::string NewSid() {
    std::random_device rd;
    std::uniform_int_distribution<std::uint32_t> any;
    return "S-1-5-21-" + std::to_string(any(rd)) + "-" + std::to_string(any(rd)) + "-" +
           std::to_string(any(rd)) + "-1000";
}

// Quotes text for a .reg file, putting a backslash before each backslash and quote: C:\Temp is
// written as "C:\\Temp". Left single, the backslashes would be read as escapes.
std::string RegString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// One key to write. The name goes between the brackets without escaping, and each value is written
// as a string; an empty list still makes the key exist.
struct RegKey {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
};

std::string RegFile(const std::vector<RegKey>& keys) {
    std::string text = "REGEDIT4\r\n";
    for (const RegKey& key : keys) {
        text += "\r\n[" + key.name + "]\r\n";
        for (const auto& [name, value] : key.values)
            text += RegString(name) + "=" + RegString(value) + "\r\n";
    }
    return text + "\r\n";
}

// Anything already at a path, even a link or a folder, is the user's and is left alone.
bool Present(const IFileSystem& files, const std::string& path) {
    // The link itself is examined, not its target, so a dangling link counts as present and is not
    // written over.
    std::error_code ec;
    return fs::exists(fs::symlink_status(files.ResolveNoCase(path), ec));
}

} // namespace

// The base is built first, so the path is taken from m_root (root has been moved from by then),
// and m_files and m_locale are ready for the profile.
MachineFolder::MachineFolder(std::string root, IFileSystem* files, bool look)
    : LinuxMachine(std::move(root), files, look), m_iniPath(m_root + "/machine.ini"),
      m_profile(m_files, m_locale) {}

// Must run before ProfileFolder is asked for anything: until then m_userFolder is empty, and paths
// would end at "Documents and Settings/".
void MachineFolder::ReadIni() {
    std::string text;
    if (const FileError e = m_files.ReadAll(m_iniPath, text)) {
        m_problem = m_iniPath + " cannot be read (" + e.description + ")";
        // Drops whatever a failed read may have left, so the snapshot holds either the whole file
        // or nothing.
        text.clear();
    } else if (!IsMachineIniText(text)) {
        m_problem = m_iniPath + " is not valid text";
        text.clear();
    }
    if (!m_problem.empty())
        m_problem += "; the machine's defaults are used, and the file is left as it is";
    // The snapshot comes before the two steps below, since both the clock's offset and the profile
    // folder's name are read from it.
    m_ini = ProfileFile::Snapshot(text, m_locale);
    StartClock();
    // The profile folder keeps the name it was made with, whatever [User] Name says later.
    m_userFolder = Values().ProfileFolder();
}

std::string MachineFolder::ProfileFolder() const {
    return DriveC() + "/Documents and Settings/" + m_userFolder;
}

// On failure the result is null and what was already made stays on disk. The next opening carries
// on from there, because each step adds only what is missing and the folders and hives are checked
// whether or not machine.ini is new.
std::unique_ptr<MachineFolder> MachineFolder::Open(const std::string& root, std::string& error,
                                                   IFileSystem* files, bool look) {
    std::error_code ec;
    if (look) {
        // Only a machine that exists can be looked at: making one would change the disk.
        if (!fs::is_regular_file(root + "/machine.ini", ec)) {
            error = "There is no machine in " + root +
                    " yet (no machine.ini): a cleaning would make one first, and a preview "
                    "changes nothing";
            return nullptr;
        }
        // The constructor is private, out of make_unique's reach, hence the plain new. The true
        // marks the machine as looked at, which later stops Keep from saving.
        std::unique_ptr<MachineFolder> machine(new MachineFolder(root, nullptr, true));
        machine->ReadIni();
        machine->m_paths.emplace(WindowsPaths::ForDriveC(machine->DriveC(), machine->m_locale));
        return machine;
    }
    fs::create_directories(root, ec);
    if (ec) {
        error = "Cannot create the machine folder " + root + ": " + ec.message();
        return nullptr;
    }

    std::unique_ptr<MachineFolder> machine(new MachineFolder(root, files, false));
    MachineFolder& d = *machine;

    // Only absence leads to a write: a machine.ini that is there but unreadable is kept, and
    // ReadIni reports it.
    const bool newMachine = !Present(d.m_files, d.m_iniPath);
    if (newMachine) {
        const std::string user = HostUserName();
        if (const FileError e = d.m_files.WriteAtomic(
                d.m_iniPath, DefaultMachineIni(user, ProfileFolderName(user), HostComputerName(), NewSid()))) {
            error = "Cannot write " + d.m_iniPath + ": " + e.description;
            return nullptr;
        }
    }
    // A file just written is read back like an old one, so new and existing machines get their
    // settings the same way. The drive mapping and all the paths below depend on this having run.
    d.ReadIni();
    d.m_paths.emplace(WindowsPaths::ForDriveC(d.DriveC(), d.m_locale));

    const std::string c = d.DriveC();
    const std::string home = d.ProfileFolder();
    // Checked at each full opening, not just the first, so a default folder deleted between runs
    // comes back. Parents are made along the way, which is why "Local Settings" has no line of its
    // own.
    const std::vector<std::string> folders = {
        c + "/WINDOWS/system32",
        home + "/Application Data",
        home + "/Local Settings/Application Data",
        home + "/Local Settings/Temporary Internet Files",
        home + "/Local Settings/History",
        home + "/Local Settings/Temp",
        home + "/Cookies",
        home + "/Recent",
        home + "/My Documents",
        home + "/Desktop",
        c + "/Documents and Settings/All Users/Application Data",
        c + "/Program Files/Nimbrel",
        machine->RegistryFolder(),
    };
    for (const std::string& folder : folders) {
        // Resolved first, so a folder the user renamed to another letter case is not doubled.
        fs::create_directories(d.m_files.ResolveNoCase(folder), ec);
        // A folder that already exists is no error, and a successful call clears ec, so a failure
        // here belongs to this folder alone.
        if (ec) {
            error = "Cannot create the folder " + folder + ": " + ec.message();
            return nullptr;
        }
    }

    MakePluginFolder(d.m_files.ResolveNoCase(machine->ProgramFolder() + "/plugins"));

    // Its Shell Folders as Windows keeps them: Windows paths, which the cleaners that read them
    // find on drive C: as a Windows program would.
    const std::string shell = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    // The same profile folder as home, spelled the Windows way: with m_userFolder "ann", Recent
    // becomes C:\Documents and Settings\ann\Recent. RegString doubles the backslashes later, so
    // they stay single here.
    const std::string windowsHome = "C:\\Documents and Settings\\" + d.m_userFolder;
    // Each path must match its folder in the list above and its case in SpecialFolder; changing
    // one place alone would send registry readers and SpecialFolder callers to different folders.
    const std::vector<std::pair<std::string, std::string>> userFolders = {
        {"AppData", windowsHome + "\\Application Data"},
        {"Cache", windowsHome + "\\Local Settings\\Temporary Internet Files"},
        {"Cookies", windowsHome + "\\Cookies"},
        {"History", windowsHome + "\\Local Settings\\History"},
        {"Local AppData", windowsHome + "\\Local Settings\\Application Data"},
        {"Recent", windowsHome + "\\Recent"},
        {"Personal", windowsHome + "\\My Documents"},
    };
    // Both user keys get the same list, already expanded, with no variables in it. The Run key is
    // created without values.
    const std::vector<std::pair<std::string, std::string>> hives = {
        {"HKEY_CURRENT_USER.reg",
         RegFile({{"HKEY_CURRENT_USER" + shell + "Shell Folders", userFolders},
                  {"HKEY_CURRENT_USER" + shell + "User Shell Folders", userFolders}})},
        {"HKEY_LOCAL_MACHINE.reg",
         RegFile({{"HKEY_LOCAL_MACHINE" + shell + "Shell Folders",
                   {{"Common AppData", "C:\\Documents and Settings\\All Users\\Application Data"}}},
                  {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", {}}})},
    };
    // Each hive is judged by its file alone: a missing one is written with its defaults, while an
    // existing one is not topped up, even if it lacks these keys.
    for (const auto& [name, text] : hives) {
        const std::string path = machine->RegistryFolder() + "/" + name;
        if (Present(d.m_files, path))
            continue;
        if (const FileError e = d.m_files.WriteAtomic(path, text)) {
            error = "Cannot write " + path + ": " + e.description;
            return nullptr;
        }
    }
    return machine;
}

// When m_look is set, true is returned before the profile is reached, so the caller sees the value
// as kept though machine.ini is untouched.
bool MachineFolder::Keep(const char* section, const std::string& key, const std::string& value) {
    // A machine only looked at keeps its changes in memory, for the rest of the run.
    return m_look || m_profile.Set(section, key, value, m_iniPath);
}

std::string MachineFolder::RunLockFolder() const {
    return Root();
}

std::string MachineFolder::RegistryFolder() const {
    return m_root + "/registry";
}

std::string MachineFolder::DefaultTempFolder() const {
    return InMachine(ProfileFolder() + "/Local Settings/Temp/");
}

// Builds the path from the layout, not from the registry's Shell Folders, so editing those values
// does not change the answer. The folder may have been deleted since opening; nothing here checks
// that it exists.
std::optional<std::string> MachineFolder::SpecialFolder(int csidl) const {
    const std::string home = ProfileFolder();
    switch (csidl) {
    case CSIDL_RECENT:
        return InMachine(home + "/Recent");
    case CSIDL_APPDATA:
        return InMachine(home + "/Application Data");
    case CSIDL_LOCAL_APPDATA:
        return InMachine(home + "/Local Settings/Application Data");
    case CSIDL_INTERNET_CACHE:
        return InMachine(home + "/Local Settings/Temporary Internet Files");
    case CSIDL_COOKIES:
        return InMachine(home + "/Cookies");
    case CSIDL_HISTORY:
        return InMachine(home + "/Local Settings/History");
    case CSIDL_COMMON_APPDATA:
        return InMachine(DriveC() + "/Documents and Settings/All Users/Application Data");
    case CSIDL_SYSTEM:
        return InMachine(DriveC() + "/WINDOWS/system32");
    case CSIDL_PROFILE:
        return InMachine(home);
    case CSIDL_PERSONAL:
        return InMachine(home + "/My Documents");
    case CSIDL_DESKTOPDIRECTORY:
        return InMachine(home + "/Desktop");
    case CSIDL_PROGRAM_FILES:
        return InMachine(DriveC() + "/Program Files");
    case CSIDL_PROFILES:
        return InMachine(DriveC() + "/Documents and Settings");
    default:
        // An id outside the layout gets no value instead of an empty path, which a caller could
        // mistake for a prefix to build on.
        return std::nullopt;
    }
}

} // namespace nimbrel
