#include "platform/linux/MachineFolder.h"

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/ProfileFile.h"
#include "platform/linux/WindowsPaths.h"
#include "platform/linux/WineRegistry.h"
#include "platform/linux/XdgFolders.h"
#include "formats/RegistryKey.h"
#include "platform/WinTypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace nimbrel {

namespace {

// A clock moved further than this is a damaged file, not a machine: kept within it, the offset
// added to the host's time cannot overflow, and every date stays a date.
constexpr long long kMostOffsetSeconds = 200LL * 366 * 86400;

long long ClampedOffset(long long offset) {
    return std::clamp(offset, -kMostOffsetSeconds, kMostOffsetSeconds);
}

namespace fs = std::filesystem;

// A profile value can never hold a line end, so this default tells a missing key from an
// empty one.
const std::string kMissing = "\n";

const char* const kVersion = "Version";
const char* const kUser = "User";

std::string Environ(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string HostUserName() {
    if (const passwd* pw = ::getpwuid(::getuid());
        pw != nullptr && pw->pw_name != nullptr && pw->pw_name[0] != '\0')
        return pw->pw_name;
    if (std::string user = Environ("USER"); !user.empty())
        return user;
    return "User";
}

std::string HostComputerName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "COMPUTER";
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The user name becomes a folder name: it must stay one path component.
std::string ProfileFolderName(std::string name) {
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        return "User";
    return name;
}

std::string NewSid() {
    std::random_device rd;
    std::uniform_int_distribution<std::uint32_t> any;
    return "S-1-5-21-" + std::to_string(any(rd)) + "-" + std::to_string(any(rd)) + "-" +
           std::to_string(any(rd)) + "-1000";
}

std::string DefaultIni(const std::string& user, const std::string& profile) {
    const VersionRecord v;
    std::string ini;
    const auto line = [&ini](const std::string& text) { ini += text + "\r\n"; };
    line("[Version]");
    line("PlatformId=" + std::to_string(v.platformId));
    line("Major=" + std::to_string(v.major));
    line("Minor=" + std::to_string(v.minor));
    line("Build=" + std::to_string(v.build));
    line("ServicePack=" + v.servicePack);
    line("");
    line("[Environment]");
    line("OS=Windows_NT");
    line("WinDir=C:\\WINDOWS");
    line("");
    line("[User]");
    line("Name=" + user);
    line("Profile=" + profile);
    line("Computer=" + HostComputerName());
    line("SID=" + NewSid());
    line("");
    line("[Clock]");
    line("OffsetSeconds=0");
    line("");
    line("[Host]");
    line("VolumeTrash=1");
    return ini;
}

std::string RegString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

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
    std::error_code ec;
    return fs::exists(fs::symlink_status(files.ResolveNoCase(path), ec));
}

// UTF-8 without NUL bytes: what a text file of the machine may hold.
bool IsText(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past Unicode's last are not text.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// The machine's plugin folder, for the plugins the user imports into it; a folder that cannot be
// made stops nothing. The plugins that come with the program go to the user's own plugin folder
// instead (UserPlugins.h): only there may they name the home folder.
void MakePluginFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
}

std::optional<std::uint32_t> ParseNumber(const std::string& text) {
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

// What a Wine prefix's registry says about the machine. Names are Wine's own.
const char* const kWineDefaultSid = "S-1-5-21-0-0-0-1000";
const char* const kNtVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const char* const kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kUserShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char* const kFolders = "Folders";

const RegistryKey* KeyAt(const RegistryKey& root, std::string_view path) {
    const RegistryKey* key = &root;
    while (key != nullptr && !path.empty()) {
        const std::size_t cut = path.find('\\');
        key = key->Child(path.substr(0, cut));
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return key;
}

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
    text.resize(std::min(text.size(), text.find('\0')));
    return RegText{text, value->type == REG_EXPAND_SZ};
}

std::optional<std::uint32_t> DwordValue(const RegistryKey& root, std::string_view path,
                                        std::string_view name) {
    const RegistryKey* key = KeyAt(root, path);
    const RegistryKey::Value* value = key != nullptr ? key->FindValue(name) : nullptr;
    if (value == nullptr || value->type != REG_DWORD || value->data.size() != 4)
        return std::nullopt;
    return static_cast<std::uint32_t>(value->data[0] | value->data[1] << 8 | value->data[2] << 16 |
                                      value->data[3] << 24);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// %NAME% replaced by the variable's value, as Windows expands a REG_EXPAND_SZ; an unknown name
// stays as it is.
std::string Expand(const std::string& text, const std::map<std::string, std::string>& variables) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('%', at);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(text, at);
            break;
        }
        out.append(text, at, open - at);
        const auto it = variables.find(Upper(text.substr(open + 1, close - open - 1)));
        if (it == variables.end()) {
            out.append(text, open, close - open);
            at = close; // the closing % may open the next name
        } else {
            out += it->second;
            at = close + 1;
        }
    }
    return out;
}

// "4.10.2222" or "6.1": the numbers in order.
std::vector<std::uint32_t> DottedNumbers(const std::string& text) {
    std::vector<std::uint32_t> numbers;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('.', at), text.size());
        if (const auto number = ParseNumber(text.substr(at, end - at)))
            numbers.push_back(*number);
        else
            break;
        at = end + 1;
    }
    return numbers;
}

// The last name of a Windows path.
std::string LastName(std::string path) {
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path.substr(path.find_last_of('\\') + 1);
}

} // namespace

struct MachineFolder::Data {
    Data(std::string rootFolder, IFileSystem* given)
        : root(std::move(rootFolder)), iniPath(root + "/machine.ini"), ownFiles(locale),
          files(given != nullptr ? *given : ownFiles), profile(files, locale), ini("", locale) {}

    std::string Get(const char* section, const std::string& key,
                    const std::string& defaultValue = std::string()) const {
        return ini.Get(section, key, defaultValue);
    }
    // The one reading of machine.ini. A file that cannot be read, or is not text, counts as
    // empty: every value takes its default.
    void ReadIni() {
        std::string text;
        if (const FileError e = files.ReadAll(iniPath, text)) {
            problem = iniPath + " cannot be read (" + e.description + ")";
            text.clear();
        } else if (!IsText(text)) {
            problem = iniPath + " is not valid text";
            text.clear();
        }
        if (!problem.empty())
            problem += "; the machine's defaults are used, and the file is left as it is";
        ini = ProfileFile::Snapshot(text, locale);
        const std::string offsetText = Get("Clock", "OffsetSeconds");
        offset = 0;
        std::from_chars(offsetText.data(), offsetText.data() + offsetText.size(), offset);
        offset = ClampedOffset(offset);
        // The profile folder keeps the name it was made with, whatever [User] Name says later.
        std::string profile = Get(kUser, "Profile");
        if (profile.empty())
            profile = Get(kUser, "Name");
        userFolder = ProfileFolderName(profile);
    }
    // A prefix's settings, read from its registry into the same snapshot machine.ini fills.
    // A hive that cannot be read leaves the defaults Wine itself would have.
    void ReadPrefix() {
        RegistryKey user("");
        RegistryKey system("");
        // Only the keys read below: a big hive's other keys would cost their memory for nothing.
        const auto read = [this](const char* name, RegistryKey& tree, std::string& header,
                                 const std::vector<std::string_view>& keys) {
            std::string why;
            if (!WineRegistry::ReadHive(root + "/" + name, tree, header, why, &keys))
                problem += (problem.empty() ? "" : "; ") + root + "/" + name + " cannot be read (" +
                           why + ")";
        };
        std::string relativeTo;
        read("user.reg", user, relativeTo, {"Environment", kShellFoldersKey, kUserShellFoldersKey});
        // The user's SID is what the user hive's keys are relative to.
        std::string sid = LastName(relativeTo);
        if (sid.rfind("S-", 0) != 0)
            sid = kWineDefaultSid;
        const std::string profiles = std::string(kNtVersionKey) + "\\ProfileList";
        const std::string userProfile = profiles + "\\" + sid;
        std::string ignored;
        read("system.reg", system, ignored,
             {kNtVersionKey, "Software\\Microsoft\\Windows\\CurrentVersion", profiles, userProfile,
              "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
              "System\\CurrentControlSet\\Control\\Session Manager\\Environment",
              kShellFoldersKey, "System\\CurrentControlSet\\Control\\Nls\\CodePage"});
        if (!problem.empty())
            problem += "; the prefix's defaults are used, and the files are left as they are";
        ini = ProfileFile::Snapshot("", locale);
        const auto set = [this](const char* section, const std::string& key,
                                const std::string& value) { ini.Set(section, key, value); };

        VersionRecord version;
        if (const auto nt = StringValue(system, kNtVersionKey, "CurrentVersion")) {
            const auto numbers = DottedNumbers(nt->text);
            version.platformId = 2;
            version.major = numbers.size() > 0 ? numbers[0] : version.major;
            version.minor = numbers.size() > 1 ? numbers[1] : 0;
            version.major = DwordValue(system, kNtVersionKey, "CurrentMajorVersionNumber")
                                .value_or(version.major);
            version.minor = DwordValue(system, kNtVersionKey, "CurrentMinorVersionNumber")
                                .value_or(version.minor);
            auto build = StringValue(system, kNtVersionKey, "CurrentBuildNumber");
            if (!build)
                build = StringValue(system, kNtVersionKey, "CurrentBuild");
            version.build = build ? ParseNumber(build->text).value_or(0) : 0;
            const auto pack = StringValue(system, kNtVersionKey, "CSDVersion");
            version.servicePack = pack ? pack->text : "";
        } else if (const auto nine = StringValue(
                       system, "Software\\Microsoft\\Windows\\CurrentVersion", "VersionNumber")) {
            const auto numbers = DottedNumbers(nine->text);
            version.platformId = 1;
            version.major = numbers.size() > 0 ? numbers[0] : 4;
            version.minor = numbers.size() > 1 ? numbers[1] : 0;
            version.build = numbers.size() > 2 ? numbers[2] : 0;
            const auto pack = StringValue(system, "Software\\Microsoft\\Windows\\CurrentVersion",
                                          "SubVersionNumber");
            version.servicePack = pack ? pack->text : "";
        }
        set(kVersion, "PlatformId", std::to_string(version.platformId));
        set(kVersion, "Major", std::to_string(version.major));
        set(kVersion, "Minor", std::to_string(version.minor));
        set(kVersion, "Build", std::to_string(version.build));
        set(kVersion, "ServicePack", version.servicePack);

        const std::string profileList = std::string(kNtVersionKey) + "\\ProfileList\\" + sid;
        std::string profile;
        if (const auto path = StringValue(system, profileList, "ProfileImagePath"))
            profile = path->text;
        std::string userName = LastName(profile);
        if (userName.empty())
            userName = HostUserName();
        if (profile.empty())
            profile = "C:\\users\\" + userName;
        std::string computer = HostComputerName();
        if (const auto name = StringValue(
                system, "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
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
        std::map<std::string, std::string> variables = {
            {"SYSTEMROOT", systemRoot}, {"WINDIR", systemRoot}, {"SYSTEMDRIVE", "C:"},
            {"USERPROFILE", profile},   {"USERNAME", userName},
        };
        for (const auto& [tree, key] :
             {std::pair<const RegistryKey*, const char*>{
                  &system, "System\\CurrentControlSet\\Control\\Session Manager\\Environment"},
              {&user, "Environment"}}) {
            const RegistryKey* found = KeyAt(*tree, key);
            for (std::size_t i = 0; found != nullptr && i < found->ValueCount(); ++i) {
                const std::string name = found->ValueAt(i)->name.Str();
                if (const auto value = StringValue(*tree, key, name))
                    variables[Upper(name)] =
                        value->expand ? Expand(value->text, variables) : value->text;
            }
        }
        for (const auto& [name, value] : variables)
            set("Environment", name, value);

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
        set(kFolders, std::to_string(CSIDL_COOKIES),
            folder("Cookies", windowsData + "\\INetCookies"));
        set(kFolders, std::to_string(CSIDL_HISTORY), folder("History", windowsData + "\\History"));
        std::string common = "C:\\ProgramData";
        if (const auto value = StringValue(system, kShellFoldersKey, "Common AppData"))
            common = Expand(value->text, variables);
        set(kFolders, std::to_string(CSIDL_COMMON_APPDATA), common);
        set(kFolders, std::to_string(CSIDL_SYSTEM), systemRoot + "\\system32");
        // Only to know them when a folder to empty is chosen: nothing is cleaned in them.
        set(kFolders, std::to_string(CSIDL_PERSONAL), folder("Personal", profile + "\\Documents"));
        set(kFolders, std::to_string(CSIDL_DESKTOPDIRECTORY),
            folder("Desktop", profile + "\\Desktop"));
        const char* const current = "Software\\Microsoft\\Windows\\CurrentVersion";
        const auto systemText = [&](const char* key, const char* name,
                                    const std::string& fallback) {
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
        codePage = 1252;
        if (const auto acp =
                StringValue(system, "System\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP"))
            codePage = ParseNumber(acp->text).value_or(codePage);
    }
    std::string DriveC() const { return root + "/drive_c"; }
    std::string ProfileFolder() const { return DriveC() + "/Documents and Settings/" + userFolder; }

    std::string root;
    std::string iniPath;
    std::string userFolder;
    PosixLocale locale; // machine.ini's names and the machine's paths match without case
    LinuxFileSystem ownFiles;
    IFileSystem& files;
    ProfileFile profile;
    ProfileFile::Snapshot ini; // machine.ini as read when the folder was opened, and as set since
    std::string problem;       // what is wrong with machine.ini, if anything
    long long offset = 0;      // the clock's
    bool look = false;         // opened to look at: nothing is written
    bool prefix = false;       // a Wine prefix: nothing describing the machine is written
    unsigned codePage = 65001; // of narrow text the machine's programs write
    std::optional<WindowsPaths> paths; // the machine's drives
};

std::string MachineFolder::DefaultLocation() {
    return XdgDataHome() + "/nimbrel/machine";
}

std::unique_ptr<MachineFolder> MachineFolder::Open(const std::string& dir, std::string& error,
                                                   IFileSystem* files) {
    return Open(dir, error, files, false);
}

std::unique_ptr<MachineFolder> MachineFolder::Look(const std::string& dir, std::string& error) {
    return Open(dir, error, nullptr, true);
}

std::unique_ptr<MachineFolder> MachineFolder::Open(const std::string& dir, std::string& error,
                                                   IFileSystem* files, bool look) {
    error.clear();
    std::error_code ec;
    fs::path rootPath = fs::absolute(dir.empty() ? DefaultLocation() : dir, ec);
    if (ec) {
        error = "Cannot find the machine folder " + dir + ": " + ec.message();
        return nullptr;
    }
    std::string root = rootPath.lexically_normal().string();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (IsWinePrefixFolder(root))
        return OpenPrefix(root, error, files, look);
    if (look) {
        // Only a machine that exists can be looked at: making one would change the disk.
        if (!fs::is_regular_file(root + "/machine.ini", ec)) {
            error = "There is no machine in " + root +
                    " yet (no machine.ini): a cleaning would make one first, and a preview "
                    "changes nothing";
            return nullptr;
        }
        std::unique_ptr<MachineFolder> machine(new MachineFolder);
        machine->m_data = std::make_shared<Data>(root, nullptr);
        Data& d = *machine->m_data;
        d.look = true;
        d.ReadIni();
        d.paths.emplace(WindowsPaths::ForDriveC(d.DriveC(), d.locale));
        return machine;
    }
    fs::create_directories(root, ec);
    if (ec) {
        error = "Cannot create the machine folder " + root + ": " + ec.message();
        return nullptr;
    }

    std::unique_ptr<MachineFolder> machine(new MachineFolder);
    machine->m_data = std::make_shared<Data>(root, files);
    Data& d = *machine->m_data;

    const bool newMachine = !Present(d.files, d.iniPath);
    if (newMachine) {
        const std::string user = HostUserName();
        if (const FileError e =
                d.files.WriteAtomic(d.iniPath, DefaultIni(user, ProfileFolderName(user)))) {
            error = "Cannot write " + d.iniPath + ": " + e.description;
            return nullptr;
        }
    }
    d.ReadIni();
    d.paths.emplace(WindowsPaths::ForDriveC(d.DriveC(), d.locale));

    const std::string c = d.DriveC();
    const std::string home = d.ProfileFolder();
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
        fs::create_directories(d.files.ResolveNoCase(folder), ec);
        if (ec) {
            error = "Cannot create the folder " + folder + ": " + ec.message();
            return nullptr;
        }
    }

    MakePluginFolder(d.files.ResolveNoCase(machine->ProgramFolder() + "/plugins"));

    // Its Shell Folders as Windows keeps them: Windows paths, which the cleaners that read them
    // find on drive C: as a Windows program would.
    const std::string shell = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    const std::string windowsHome = "C:\\Documents and Settings\\" + d.userFolder;
    const std::vector<std::pair<std::string, std::string>> userFolders = {
        {"AppData", windowsHome + "\\Application Data"},
        {"Cache", windowsHome + "\\Local Settings\\Temporary Internet Files"},
        {"Cookies", windowsHome + "\\Cookies"},
        {"History", windowsHome + "\\Local Settings\\History"},
        {"Local AppData", windowsHome + "\\Local Settings\\Application Data"},
        {"Recent", windowsHome + "\\Recent"},
        {"Personal", windowsHome + "\\My Documents"},
    };
    const std::vector<std::pair<std::string, std::string>> hives = {
        {"HKEY_CURRENT_USER.reg",
         RegFile({{"HKEY_CURRENT_USER" + shell + "Shell Folders", userFolders},
                  {"HKEY_CURRENT_USER" + shell + "User Shell Folders", userFolders}})},
        {"HKEY_LOCAL_MACHINE.reg",
         RegFile({{"HKEY_LOCAL_MACHINE" + shell + "Shell Folders",
                   {{"Common AppData", "C:\\Documents and Settings\\All Users\\Application Data"}}},
                  {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", {}}})},
    };
    for (const auto& [name, text] : hives) {
        const std::string path = machine->RegistryFolder() + "/" + name;
        if (Present(d.files, path))
            continue;
        if (const FileError e = d.files.WriteAtomic(path, text)) {
            error = "Cannot write " + path + ": " + e.description;
            return nullptr;
        }
    }
    return machine;
}

bool MachineFolder::IsWinePrefixFolder(const std::string& dir) {
    struct stat st {};
    const auto is = [&st, &dir](const char* name, mode_t kind) {
        return ::lstat((dir + "/" + name).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
    };
    return is("system.reg", S_IFREG) && is("user.reg", S_IFREG) && is("drive_c", S_IFDIR);
}

std::unique_ptr<MachineFolder> MachineFolder::OpenPrefix(const std::string& root,
                                                         std::string& error, IFileSystem* files,
                                                         bool look) {
    std::unique_ptr<MachineFolder> machine(new MachineFolder);
    machine->m_data = std::make_shared<Data>(root, files);
    Data& d = *machine->m_data;
    d.prefix = true;
    d.look = look;
    d.ReadPrefix();
    d.paths.emplace(WindowsPaths::ForPrefix(root, d.locale));
    if (look)
        return machine;
    // Only the program's own folder is made, as an installed program has one.
    const std::string program = machine->ProgramFolder();
    std::error_code ec;
    fs::create_directories(program, ec);
    if (ec) {
        error = "Cannot create the folder " + program + ": " + ec.message();
        return nullptr;
    }
    MakePluginFolder(d.files.ResolveNoCase(program + "/plugins"));
    return machine;
}

bool MachineFolder::IsWinePrefix() const {
    return m_data->prefix;
}

std::string MachineFolder::RunLockFolder() const {
    return m_data->prefix ? ProgramFolder() : Root();
}

std::optional<std::string> MachineFolder::Described(const std::string& windowsPath) const {
    if (windowsPath.empty())
        return std::nullopt;
    HostPath found = FromWindowsPath(windowsPath);
    if (!found)
        return std::nullopt;
    return std::move(found.path);
}

HostPath MachineFolder::FromWindowsPath(const std::string& windowsPath) const {
    return m_data->paths->ToHost(windowsPath);
}

std::optional<std::string> MachineFolder::ToWindowsPath(const std::string& hostPath) const {
    return m_data->paths->ToWindows(hostPath);
}

unsigned MachineFolder::AnsiCodePage() const {
    return m_data->codePage;
}

std::vector<std::string> MachineFolder::PathRefusals() const {
    std::vector<std::string> lines;
    const auto check = [&](const std::string& what, const std::string& value) {
        if (value.empty())
            return;
        if (const HostPath found = FromWindowsPath(value); !found)
            lines.push_back("The " + what + " \"" + value + "\" is refused: it " + found.refusal +
                            "; nothing is cleaned there");
    };
    for (const char* name : {"WinDir", "TMP", "TEMP"})
        check("variable " + std::string(name), m_data->Get("Environment", name));
    if (m_data->prefix) {
        const std::pair<int, const char*> folders[] = {
            {CSIDL_PROFILE, "profile folder"},      {CSIDL_RECENT, "Recent folder"},
            {CSIDL_APPDATA, "AppData folder"},      {CSIDL_LOCAL_APPDATA, "Local AppData folder"},
            {CSIDL_INTERNET_CACHE, "Cache folder"}, {CSIDL_COOKIES, "Cookies folder"},
            {CSIDL_HISTORY, "History folder"},      {CSIDL_COMMON_APPDATA, "Common AppData folder"},
        };
        for (const auto& [csidl, what] : folders)
            check(what, m_data->Get(kFolders, std::to_string(csidl)));
    }
    return lines;
}

bool MachineFolder::IsNtFamily() const {
    // Asked of the file itself, so the family is known even while the version service fails.
    return ParseNumber(m_data->Get(kVersion, "PlatformId")).value_or(VersionRecord{}.platformId) ==
           2;
}

std::string MachineFolder::RegistryFolder() const {
    if (m_data->prefix)
        return m_data->root;
    return m_data->root + "/registry";
}

std::string MachineFolder::InMachine(const std::string& path) const {
    // Windows finds its files without regard to case; the machine's own paths do as well.
    return m_data->files.ResolveNoCase(path);
}

std::optional<VersionRecord> MachineFolder::Version() const {
    if (m_data->Get(kVersion, "Fail") == "1")
        return std::nullopt;
    VersionRecord v;
    const auto number = [this](const char* key, std::uint32_t fallback) {
        return ParseNumber(m_data->Get(kVersion, key)).value_or(fallback);
    };
    v.platformId = number("PlatformId", v.platformId);
    v.major = number("Major", v.major);
    v.minor = number("Minor", v.minor);
    v.build = number("Build", v.build);
    if (std::string pack = m_data->Get(kVersion, "ServicePack", kMissing); pack != kMissing)
        v.servicePack = pack;
    return v;
}

std::optional<std::string> MachineFolder::Environment(const std::string& name) const {
    if (name.empty())
        return std::nullopt;
    std::string value = m_data->Get("Environment", name);
    if (value.empty())
        return std::nullopt; // an empty variable does not exist on Windows
    return value;
}

std::optional<std::string> MachineFolder::UserName() const {
    std::string name = m_data->Get(kUser, "Name");
    if (name.empty())
        return std::nullopt;
    return name;
}

std::string MachineFolder::ComputerName() const {
    return m_data->Get(kUser, "Computer");
}

bool MachineFolder::VolumeTrashEnabled() const {
    return m_data->Get("Host", "VolumeTrash", "1") != "0";
}

bool MachineFolder::DisableVolumeTrash() {
    return SetIniValue("Host", "VolumeTrash", "0");
}

bool MachineFolder::SetIniValue(const char* section, const std::string& key,
                                const std::string& value) {
    // A damaged file is left as it is: a value written into it would keep the rest of it lost.
    if (!m_data->problem.empty())
        return false;
    // A machine only looked at keeps its changes in memory, for the rest of the run, and so does
    // a prefix: it has no machine.ini.
    if (!m_data->look && !m_data->prefix &&
        !m_data->profile.Set(section, key, value, m_data->iniPath))
        return false;
    m_data->ini.Set(section, key, value);
    return true;
}

const std::string& MachineFolder::Problem() const {
    return m_data->problem;
}

std::string MachineFolder::UserSid() const {
    return m_data->Get(kUser, "SID");
}

std::optional<AccountSid> MachineFolder::LookupAccountName(const std::string& system,
                                                           const std::string& name) const {
    const auto user = UserName();
    auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    if (!user || !same(*user, name) || !(system.empty() || same(system, ComputerName())))
        return std::nullopt;
    // "S-1-5-21-a-b-c-1000": revision, authority, then 32-bit sub-authorities.
    const std::string text = UserSid();
    if (text.size() < 2 || text[0] != 'S' || text[1] != '-')
        return std::nullopt;
    std::vector<std::uint64_t> parts;
    std::size_t at = 2;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('-', at), text.size());
        std::uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value);
        if (ec != std::errc() || ptr != text.data() + end || end == at)
            return std::nullopt;
        parts.push_back(value);
        at = end + 1;
    }
    if (parts.size() < 2 || parts[0] > 255 || parts[1] > 0xFFFFFFFFFFFFull || parts.size() > 17)
        return std::nullopt;
    AccountSid sid;
    sid.revision = static_cast<std::uint8_t>(parts[0]);
    for (int i = 5; i >= 0; --i)
        sid.authority[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(parts[1] >> (8 * (5 - i)) & 0xFF);
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] > 0xFFFFFFFFull)
            return std::nullopt;
        sid.subAuthorities.push_back(static_cast<std::uint32_t>(parts[i]));
    }
    return sid;
}

std::optional<std::string> MachineFolder::SpecialFolder(int csidl) const {
    if (m_data->prefix) {
        return Described(m_data->Get(kFolders, std::to_string(csidl)));
    }
    const std::string home = m_data->ProfileFolder();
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
        return std::nullopt;
    }
}

std::string MachineFolder::WindowsFolder() const {
    if (const auto named = Environment("WinDir"))
        return Described(*named).value_or(""); // refused: the machine has no Windows folder
    return InMachine(DriveC() + "/WINDOWS");
}

std::string MachineFolder::TempFolder() const {
    // As the system answers: the TMP variable, else TEMP, else the profile's own Temp folder.
    for (const char* name : {"TMP", "TEMP"}) {
        // The first one set is the temporary folder, even when it is refused: none then.
        if (const auto named = Environment(name)) {
            const auto folder = Described(*named);
            return folder ? *folder + "/" : std::string();
        }
    }
    if (m_data->prefix) {
        const auto profile = SpecialFolder(CSIDL_PROFILE);
        return profile ? *profile + "/Temp/" : std::string();
    }
    return InMachine(m_data->ProfileFolder() + "/Local Settings/Temp/");
}

std::string MachineFolder::ProgramFolder() const {
    return InMachine(DriveC() + "/Program Files/Nimbrel");
}

std::string MachineFolder::ExecutableBaseName() const {
    return "nimbrel";
}

std::string MachineFolder::DriveC() const {
    return m_data->DriveC();
}

std::string MachineFolder::Root() const {
    return m_data->root;
}

LocalDateTime MachineFolder::Now() const {
    return ToLocal(CurrentSecond());
}

std::int64_t MachineFolder::CurrentSecond() const {
    return static_cast<std::int64_t>(std::time(nullptr)) + m_data->offset;
}

bool MachineFolder::SetLocalTime(const LocalDateTime& local) {
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    fields.tm_isdst = -1; // whatever the zone says for that day
    const std::time_t wanted = std::mktime(&fields);
    if (wanted == static_cast<std::time_t>(-1))
        return false;
    return SetOffsetSeconds(static_cast<long long>(wanted) -
                            static_cast<long long>(std::time(nullptr)));
}

LocalDateTime MachineFolder::ToLocal(std::int64_t epochSeconds) const {
    const std::time_t now = static_cast<std::time_t>(epochSeconds);
    std::tm local{};
    ::localtime_r(&now, &local);
    LocalDateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.epochSeconds = static_cast<std::int64_t>(now);
    return t;
}

bool MachineFolder::SetOffsetSeconds(long long asked) {
    const long long offset = ClampedOffset(asked);
    if (!SetIniValue("Clock", "OffsetSeconds", std::to_string(offset)))
        return false;
    m_data->offset = offset;
    return true;
}

} // namespace nimbrel
