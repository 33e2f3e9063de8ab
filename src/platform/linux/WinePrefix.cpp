/*
 * Builds a machine description from a Wine prefix by reading its two registry hives and turning
 * what they hold into in-memory settings. Open is the way in: it constructs the object, has
 * ReadPrefix fill m_ini, m_codePage and m_problem, then sets up the drive mapping in m_paths. The
 * folder queries at the end read back what ReadPrefix stored, so they mean nothing before it has
 * run. A missing key or an unreadable hive does not stop the load, since the values have defaults.
 * The hives are only read here, and setting changes are accepted without being written to disk.
 */
#include "platform/linux/WinePrefix.h"

#include "formats/RegistryKey.h"
#include "platform/linux/WineRegistry.h"
#include "platform/WinTypes.h"
#include "text/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace nimbrel {

namespace {

namespace fs = std::filesystem;

// What a Wine prefix's registry says about the machine. Names are Wine's own.
// What a Wine prefix's registry says about the machine. Names are Wine's own.
const char* const kWineDefaultSid = "S-1-5-21-0-0-0-1000";
const char* const kNtVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
// Looked up in both hives: the user's own folders in user.reg, and Common AppData in system.reg.
const char* const kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kUserShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// The settings section that holds the folders. Its keys are CSIDL numbers as decimal text, and its
// values are Windows paths.
const char* const kFolders = "Folders";

// Takes one backslash-separated name per turn, so "A\B" asks root for A and then A for B. An empty
// path gives root itself, and the first name that is not there ends the walk with null, which
// callers must check.
const RegistryKey* KeyAt(const RegistryKey& root, std::string_view path) {
    const RegistryKey* key = &root;
    while (key != nullptr && !path.empty()) {
        const std::size_t cut = path.find('\\');
        key = key->Child(path.substr(0, cut));
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return key;
}

// The type travels with the text so that the caller decides about expansion. The environment loop
// expands only when this is set, while the folder lookups expand plain REG_SZ values too.
struct RegText {
    std::string text;
    bool expand = false; // REG_EXPAND_SZ: %NAME% stands for a variable
};

// A string value up to its first NUL; nothing for a missing value or another type.
std::optional<RegText> StringValue(const RegistryKey& root, std::string_view path,
                                   std::string_view name) {
    const RegistryKey* key = KeyAt(root, path);
    const RegistryKey::Value* value = key != nullptr ? key->FindValue(name) : nullptr;
    if (value == nullptr || (value->type != REG_SZ && value->type != REG_EXPAND_SZ))
        return std::nullopt;
    std::string text(value->data.begin(), value->data.end());
    // Without a NUL, find gives npos and min keeps the whole length. With "abc" and a closing NUL
    // the size goes from 4 to 3.
    text.resize(std::min(text.size(), text.find('\0')));
    return RegText{text, value->type == REG_EXPAND_SZ};
}

std::optional<std::uint32_t> DwordValue(const RegistryKey& root, std::string_view path,
                                        std::string_view name) {
    const RegistryKey* key = KeyAt(root, path);
    const RegistryKey::Value* value = key != nullptr ? key->FindValue(name) : nullptr;
    // The size must be exactly 4, because the next statement reads bytes 0 to 3 without further
    // checks.
    if (value == nullptr || value->type != REG_DWORD || value->data.size() != 4)
        return std::nullopt;
    // The lowest byte comes first: 10, 0, 0, 0 gives 10, and 0, 1, 0, 0 gives 256.
    return static_cast<std::uint32_t>(value->data[0] | value->data[1] << 8 | value->data[2] << 16 |
                                      value->data[3] << 24);
}

// %NAME% replaced by the variable's value, as Windows expands a REG_EXPAND_SZ; an unknown name
// stays as it is.
std::string Expand(const std::string& text, const std::map<std::string, std::string>& variables) {
    // One pass from left to right. Text put in for a variable is not scanned again, so a value
    // that names itself cannot loop. Names are looked up in upper case, which means the map's keys
    // must be upper case as well.
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('%', at);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        // No pair of % signs is left, so the rest is copied as it is, a lone % included.
        if (close == std::string::npos) {
            out.append(text, at);
            break;
        }
        out.append(text, at, open - at);
        const auto it = variables.find(CtypeUpper(text.substr(open + 1, close - open - 1)));
        if (it == variables.end()) {
            // The closing % is left out of this copy because the next turn starts on it. In
            // "50%x%WINDIR%" the name x is unknown, so "%x" is copied, and the second % then opens
            // WINDIR, giving "50%xC:\windows".
            out.append(text, open, close - open);
            at = close; // the closing % may open the next name
        } else {
            out += it->second;
            at = close + 1;
        }
    }
    return out;
}

// The last name of a Windows path.
std::string LastName(std::string path) {
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path.substr(path.find_last_of('\\') + 1);
}

} // namespace

WinePrefix::WinePrefix(std::string root, IFileSystem* files, bool look)
    : LinuxMachine(std::move(root), files, look) {}

// "4.10.2222" or "6.1": the numbers in order.
std::vector<std::uint32_t> WinePrefix::DottedNumbers(const std::string& text) {
    // Stops at the first piece that is not a number and keeps those before it, so "4.10.x" gives 4
    // and 10. The result may be empty, and callers check its size before using an index.
    std::vector<std::uint32_t> numbers;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('.', at), text.size());
        if (const auto number = ParseMachineNumber(text.substr(at, end - at)))
            numbers.push_back(*number);
        else
            break;
        at = end + 1;
    }
    return numbers;
}

// The order matters: the user hive comes first because its header gives the SID, which names the
// profile key wanted from the system hive. A lookup added below also needs its key in one of the
// two lists passed to read.
void WinePrefix::ReadPrefix() {
    RegistryKey user("");
    RegistryKey system("");
    // Only the keys read below: a big hive's other keys would cost their memory for nothing.
    const auto read = [this](const char* name, RegistryKey& tree, std::string& header,
                             const std::vector<std::string_view>& keys) {
        // A failure is noted in m_problem and the load goes on. Two failures are joined by "; "
        // into one message.
        std::string why;
        if (!WineRegistry::ReadHive(m_root + "/" + name, tree, header, why, &keys))
            m_problem += (m_problem.empty() ? "" : "; ") + m_root + "/" + name +
                         " cannot be read (" + why + ")";
    };
    std::string relativeTo;
    read("user.reg", user, relativeTo, {"Environment", kShellFoldersKey, kUserShellFoldersKey});
    // The user's SID is what the user hive's keys are relative to.
    std::string sid = LastName(relativeTo);
    // A header whose last name does not begin with "S-" holds no SID, so Wine's default is used.
    if (sid.rfind("S-", 0) != 0)
        sid = kWineDefaultSid;
    const std::string profiles = std::string(kNtVersionKey) + "\\ProfileList";
    const std::string userProfile = profiles + "\\" + sid;
    std::string ignored;
    read("system.reg", system, ignored,
         {kNtVersionKey, "Software\\Microsoft\\Windows\\CurrentVersion", profiles, userProfile,
          "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
          "System\\CurrentControlSet\\Control\\Session Manager\\Environment", kShellFoldersKey,
          "System\\CurrentControlSet\\Control\\Nls\\CodePage"});
    if (!m_problem.empty())
        m_problem += "; the prefix's defaults are used, and the files are left as they are";
    // Starts from empty text and is filled by the set calls below. SpecialFolder and
    // DescribedFolders later ask for the same sections and keys.
    m_ini = ProfileFile::Snapshot("", m_locale);
    const auto set = [this](const char* section, const std::string& key, const std::string& value) {
        m_ini.Set(section, key, value);
    };

    // The NT key is tried first and the 9x one only when it is missing. With neither, the record
    // keeps its own defaults.
    VersionRecord version;
    if (const auto nt = StringValue(system, kNtVersionKey, "CurrentVersion")) {
        const auto numbers = DottedNumbers(nt->text);
        version.platformId = 2;
        version.major = numbers.size() > 0 ? numbers[0] : version.major;
        version.minor = numbers.size() > 1 ? numbers[1] : 0;
        // The DWORD values win over the dotted text, because Windows 10 keeps "6.3" in
        // CurrentVersion and puts 10 and 0 in these two.
        version.major =
            DwordValue(system, kNtVersionKey, "CurrentMajorVersionNumber").value_or(version.major);
        version.minor =
            DwordValue(system, kNtVersionKey, "CurrentMinorVersionNumber").value_or(version.minor);
        // The second name is tried only when the first is missing. A build text that is no number
        // becomes 0.
        auto build = StringValue(system, kNtVersionKey, "CurrentBuildNumber");
        if (!build)
            build = StringValue(system, kNtVersionKey, "CurrentBuild");
        version.build = build ? ParseMachineNumber(build->text).value_or(0) : 0;
        const auto pack = StringValue(system, kNtVersionKey, "CSDVersion");
        version.servicePack = pack ? pack->text : "";
    } else if (const auto nine = StringValue(system, "Software\\Microsoft\\Windows\\CurrentVersion",
                                             "VersionNumber")) {
        // "4.10.2222" gives major 4, minor 10 and build 2222; pieces that are missing become 4, 0
        // and 0.
        const auto numbers = DottedNumbers(nine->text);
        version.platformId = 1;
        version.major = numbers.size() > 0 ? numbers[0] : 4;
        version.minor = numbers.size() > 1 ? numbers[1] : 0;
        version.build = numbers.size() > 2 ? numbers[2] : 0;
        const auto pack =
            StringValue(system, "Software\\Microsoft\\Windows\\CurrentVersion", "SubVersionNumber");
        version.servicePack = pack ? pack->text : "";
    }
    set(kVersion, "PlatformId", std::to_string(version.platformId));
    set(kVersion, "Major", std::to_string(version.major));
    set(kVersion, "Minor", std::to_string(version.minor));
    set(kVersion, "Build", std::to_string(version.build));
    set(kVersion, "ServicePack", version.servicePack);

    // The same path as userProfile above, so this key was among those asked for from the system
    // hive.
    const std::string profileList = std::string(kNtVersionKey) + "\\ProfileList\\" + sid;
    std::string profile;
    if (const auto path = StringValue(system, profileList, "ProfileImagePath"))
        profile = path->text;
    // The name and the profile fill in for each other: the name is the profile path's last part,
    // else the host user's, and a missing profile is then built from that name. The name must be
    // settled first.
    std::string userName = LastName(profile);
    if (userName.empty())
        userName = HostUserName();
    if (profile.empty())
        profile = "C:\\users\\" + userName;
    std::string computer = HostComputerName();
    if (const auto name =
            StringValue(system, "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                        "ComputerName");
        name && !name->text.empty())
        computer = name->text;
    set(kUser, "Name", userName);
    set(kUser, "Computer", computer);
    set(kUser, "SID", sid);

    // The environment a program in the prefix starts with: Wine's own variables, the
    // system's, then the user's.
    std::string systemRoot = "C:\\windows";
    if (const auto value = StringValue(system, kNtVersionKey, "SystemRoot"))
        systemRoot = value->text;
    // The keys are upper case, as Expand needs them. These entries come first so that registry
    // values can refer to them, and a registry variable of the same name replaces them.
    std::map<std::string, std::string> variables = {
        {"SYSTEMROOT", systemRoot}, {"WINDIR", systemRoot}, {"SYSTEMDRIVE", "C:"},
        {"USERPROFILE", profile},   {"USERNAME", userName},
    };
    // System before user, so a user variable replaces the system's and can build on it: with PATH
    // as "C:\windows" in the system key, a user value "%PATH%;C:\bin" becomes "C:\windows;C:\bin".
    // A name not yet in the map at that point stays as written.
    for (const auto& [tree, key] :
         {std::pair<const RegistryKey*, const char*>{
              &system, "System\\CurrentControlSet\\Control\\Session Manager\\Environment"},
          {&user, "Environment"}}) {
        const RegistryKey* found = KeyAt(*tree, key);
        for (std::size_t i = 0; found != nullptr && i < found->ValueCount(); ++i) {
            const std::string name = found->ValueAt(i)->name.Str();
            // Values that are not strings are passed over.
            if (const auto value = StringValue(*tree, key, name))
                variables[CtypeUpper(name)] =
                    value->expand ? Expand(value->text, variables) : value->text;
        }
    }
    for (const auto& [name, value] : variables)
        set("Environment", name, value);

    // Shell Folders is asked first, then User Shell Folders, then the fallback, which is used
    // without expansion. It needs the finished variables, so it must stay below the environment
    // loop.
    const auto folder = [&](const char* name, const std::string& fallback) {
        if (const auto value = StringValue(user, kShellFoldersKey, name))
            return Expand(value->text, variables);
        if (const auto value = StringValue(user, kUserShellFoldersKey, name))
            return Expand(value->text, variables);
        return fallback;
    };
    const std::string appData = profile + "\\AppData";
    const std::string windowsData = appData + "\\Local\\Microsoft\\Windows";
    set(kFolders, std::to_string(CSIDL_PROFILE), profile);
    set(kFolders, std::to_string(CSIDL_RECENT),
        folder("Recent", appData + "\\Roaming\\Microsoft\\Windows\\Recent"));
    set(kFolders, std::to_string(CSIDL_APPDATA), folder("AppData", appData + "\\Roaming"));
    set(kFolders, std::to_string(CSIDL_LOCAL_APPDATA),
        folder("Local AppData", appData + "\\Local"));
    set(kFolders, std::to_string(CSIDL_INTERNET_CACHE),
        folder("Cache", windowsData + "\\INetCache"));
    set(kFolders, std::to_string(CSIDL_COOKIES), folder("Cookies", windowsData + "\\INetCookies"));
    set(kFolders, std::to_string(CSIDL_HISTORY), folder("History", windowsData + "\\History"));
    // Comes from the system hive, as it belongs to all users, so the folder helper above, which
    // looks in the user hive, does not fit.
    std::string common = "C:\\ProgramData";
    if (const auto value = StringValue(system, kShellFoldersKey, "Common AppData"))
        common = Expand(value->text, variables);
    set(kFolders, std::to_string(CSIDL_COMMON_APPDATA), common);
    set(kFolders, std::to_string(CSIDL_SYSTEM), systemRoot + "\\system32");
    // Only to know them when a folder to empty is chosen: nothing is cleaned in them.
    set(kFolders, std::to_string(CSIDL_PERSONAL), folder("Personal", profile + "\\Documents"));
    set(kFolders, std::to_string(CSIDL_DESKTOPDIRECTORY), folder("Desktop", profile + "\\Desktop"));
    const char* const current = "Software\\Microsoft\\Windows\\CurrentVersion";
    const auto systemText = [&](const char* key, const char* name, const std::string& fallback) {
        const auto value = StringValue(system, key, name);
        return value ? Expand(value->text, variables) : fallback;
    };
    set(kFolders, std::to_string(CSIDL_PROGRAM_FILES),
        systemText(current, "ProgramFilesDir", "C:\\Program Files"));
    set(kFolders, std::to_string(CSIDL_PROGRAM_FILESX86),
        systemText(current, "ProgramFilesDir (x86)", "C:\\Program Files (x86)"));
    set(kFolders, std::to_string(CSIDL_PROFILES),
        systemText((std::string(kNtVersionKey) + "\\ProfileList").c_str(), "ProfilesDirectory",
                   "C:\\users"));

    // The code page the prefix's programs write narrow text in.
    m_codePage = 1252;
    // ACP is text such as "1252". When it is missing or no number, the default set just above
    // stays.
    if (const auto acp =
            StringValue(system, "System\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP"))
        m_codePage = ParseMachineNumber(acp->text).value_or(m_codePage);
    StartClock();
}

// Gives null, with error set, only when the program's folder cannot be made. Unreadable hives
// still give a machine, with the reason in m_problem. With look set it returns before the folders
// are made.
std::unique_ptr<WinePrefix> WinePrefix::Open(const std::string& root, std::string& error,
                                             IFileSystem* files, bool look) {
    std::unique_ptr<WinePrefix> machine(new WinePrefix(root, files, look));
    machine->ReadPrefix();
    // WindowsPaths keeps a reference to the locale, so it gets the machine's own member and not a
    // temporary.
    machine->m_paths.emplace(WindowsPaths::ForPrefix(root, machine->m_locale));
    if (look)
        return machine;
    // Only the program's own folder is made, as an installed program has one.
    const std::string program = machine->ProgramFolder();
    std::error_code ec;
    // The overload with an error code reports failure instead of throwing, and a folder that
    // already exists is no error.
    fs::create_directories(program, ec);
    if (ec) {
        error = "Cannot create the folder " + program + ": " + ec.message();
        return nullptr;
    }
    MakePluginFolder(machine->m_files.ResolveNoCase(program + "/plugins"));
    return machine;
}

bool WinePrefix::IsWinePrefix() const {
    return true;
}

std::string WinePrefix::RunLockFolder() const {
    return ProgramFolder();
}

// The prefix's root, where ReadPrefix finds user.reg and system.reg.
std::string WinePrefix::RegistryFolder() const {
    return m_root;
}

bool WinePrefix::Keep(const char*, const std::string&, const std::string&) {
    // A prefix has no machine.ini: what the run sets is kept in memory, for the rest of the run.
    return true;
}

// The number is turned into text just as ReadPrefix did when storing it, so only the folders set
// there can be found.
std::optional<std::string> WinePrefix::SpecialFolder(int csidl) const {
    return Described(Get(kFolders, std::to_string(csidl)));
}

// An empty string tells the caller that no profile folder was found.
std::string WinePrefix::DefaultTempFolder() const {
    const auto profile = SpecialFolder(CSIDL_PROFILE);
    return profile ? *profile + "/Temp/" : std::string();
}

// Gives the stored texts as they are, without the Described step that SpecialFolder applies.
// Personal, Desktop, Program Files and the system folders are stored too but not listed here.
std::vector<std::pair<std::string, std::string>> WinePrefix::DescribedFolders() const {
    const std::pair<int, const char*> folders[] = {
        {CSIDL_PROFILE, "profile folder"},      {CSIDL_RECENT, "Recent folder"},
        {CSIDL_APPDATA, "AppData folder"},      {CSIDL_LOCAL_APPDATA, "Local AppData folder"},
        {CSIDL_INTERNET_CACHE, "Cache folder"}, {CSIDL_COOKIES, "Cookies folder"},
        {CSIDL_HISTORY, "History folder"},      {CSIDL_COMMON_APPDATA, "Common AppData folder"},
    };
    std::vector<std::pair<std::string, std::string>> described;
    for (const auto& [csidl, what] : folders)
        described.emplace_back(what, Get(kFolders, std::to_string(csidl)));
    return described;
}

} // namespace nimbrel
