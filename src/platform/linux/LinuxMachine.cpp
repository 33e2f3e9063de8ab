#include "platform/linux/LinuxMachine.h"

#include "platform/linux/MachineFolder.h"
#include "platform/linux/WinePrefix.h"
#include "platform/linux/XdgFolders.h"
#include "platform/WinTypes.h"
#include "text/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace nimbrel {

namespace {

namespace fs = std::filesystem;

std::string Environ(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

LinuxMachine::LinuxMachine(std::string root, IFileSystem* files, bool look)
    : m_root(std::move(root)), m_ownFiles(m_locale),
      m_files(files != nullptr ? *files : m_ownFiles), m_ini("", m_locale), m_look(look) {}

LinuxMachine::~LinuxMachine() = default;

std::string LinuxMachine::HostUserName() {
    if (const passwd* pw = ::getpwuid(::getuid());
        pw != nullptr && pw->pw_name != nullptr && pw->pw_name[0] != '\0')
        return pw->pw_name;
    if (std::string user = Environ("USER"); !user.empty())
        return user;
    return "User";
}

std::string LinuxMachine::HostComputerName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "COMPUTER";
    return CtypeUpper(name);
}

// A folder that cannot be made stops nothing. The plugins that come with the program go to the
// user's own plugin folder instead (UserPlugins.h): only there may they name the home folder.
void LinuxMachine::MakePluginFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
}

std::string LinuxMachine::DefaultLocation() {
    return XdgDataHome() + "/nimbrel/machine";
}

std::unique_ptr<LinuxMachine> LinuxMachine::Open(const std::string& dir, std::string& error,
                                                 IFileSystem* files) {
    return Open(dir, error, files, false);
}

std::unique_ptr<LinuxMachine> LinuxMachine::Look(const std::string& dir, std::string& error) {
    return Open(dir, error, nullptr, true);
}

std::unique_ptr<LinuxMachine> LinuxMachine::Open(const std::string& dir, std::string& error,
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
        return WinePrefix::Open(root, error, files, look);
    return MachineFolder::Open(root, error, files, look);
}

bool LinuxMachine::IsWinePrefixFolder(const std::string& dir) {
    struct stat st {};
    const auto is = [&st, &dir](const char* name, mode_t kind) {
        return ::lstat((dir + "/" + name).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
    };
    return is("system.reg", S_IFREG) && is("user.reg", S_IFREG) && is("drive_c", S_IFDIR);
}

std::string LinuxMachine::Get(const char* section, const std::string& key,
                              const std::string& defaultValue) const {
    return m_ini.Get(section, key, defaultValue);
}

void LinuxMachine::StartClock() {
    m_clock.emplace(Values().ClockOffset(), [this](long long moved) {
        return SetValue("Clock", "OffsetSeconds", std::to_string(moved));
    });
}

MachineClock& LinuxMachine::Clock() {
    return *m_clock;
}

const MachineClock& LinuxMachine::Clock() const {
    return *m_clock;
}

std::optional<std::string> LinuxMachine::Described(const std::string& windowsPath) const {
    if (windowsPath.empty())
        return std::nullopt;
    HostPath found = FromWindowsPath(windowsPath);
    if (!found)
        return std::nullopt;
    return std::move(found.path);
}

HostPath LinuxMachine::FromWindowsPath(const std::string& windowsPath) const {
    return m_paths->ToHost(windowsPath);
}

std::optional<std::string> LinuxMachine::ToWindowsPath(const std::string& hostPath) const {
    return m_paths->ToWindows(hostPath);
}

unsigned LinuxMachine::AnsiCodePage() const {
    return m_codePage;
}

std::vector<std::pair<std::string, std::string>> LinuxMachine::DescribedFolders() const {
    return {};
}

std::vector<std::string> LinuxMachine::PathRefusals() const {
    std::vector<std::string> lines;
    const auto check = [&](const std::string& what, const std::string& value) {
        if (value.empty())
            return;
        if (const HostPath found = FromWindowsPath(value); !found)
            lines.push_back("The " + what + " \"" + value + "\" is refused: it " + found.refusal +
                            "; nothing is cleaned there");
    };
    for (const char* name : {"WinDir", "TMP", "TEMP"})
        check("variable " + std::string(name), Get("Environment", name));
    for (const auto& [what, value] : DescribedFolders())
        check(what, value);
    return lines;
}

bool LinuxMachine::IsNtFamily() const {
    // Asked of the file itself, so the family is known even while the version service fails.
    return Values().IsNtFamily();
}

std::string LinuxMachine::InMachine(const std::string& path) const {
    // Windows finds its files without regard to case; the machine's own paths do as well.
    return m_files.ResolveNoCase(path);
}

std::optional<VersionRecord> LinuxMachine::Version() const {
    return Values().Version();
}

std::optional<std::string> LinuxMachine::Environment(const std::string& name) const {
    return Values().Environment(name);
}

std::optional<std::string> LinuxMachine::UserName() const {
    return Values().UserName();
}

std::string LinuxMachine::ComputerName() const {
    return Values().ComputerName();
}

bool LinuxMachine::VolumeTrashEnabled() const {
    return Values().VolumeTrashEnabled();
}

bool LinuxMachine::DisableVolumeTrash() {
    return SetValue("Host", "VolumeTrash", "0");
}

bool LinuxMachine::SetValue(const char* section, const std::string& key, const std::string& value) {
    // A damaged file is left as it is: a value written into it would keep the rest of it lost.
    if (!m_problem.empty())
        return false;
    if (!Keep(section, key, value))
        return false;
    m_ini.Set(section, key, value);
    return true;
}

MachineIniValues LinuxMachine::Values() const {
    return MachineIniValues([this](const char* section, const std::string& key,
                                   const std::string& defaultValue) {
        return Get(section, key, defaultValue);
    });
}

const std::string& LinuxMachine::Problem() const {
    return m_problem;
}

std::string LinuxMachine::UserSid() const {
    return Values().UserSid();
}

std::optional<AccountSid> LinuxMachine::LookupAccountName(const std::string& system,
                                                          const std::string& name) const {
    const auto user = UserName();
    auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](char x, char y) { return CtypeLower(x) == CtypeLower(y); });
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

std::string LinuxMachine::WindowsFolder() const {
    if (const auto named = Environment("WinDir"))
        return Described(*named).value_or(""); // refused: the machine has no Windows folder
    return InMachine(DriveC() + "/WINDOWS");
}

std::string LinuxMachine::TempFolder() const {
    // As the system answers: the TMP variable, else TEMP, else the profile's own Temp folder.
    for (const char* name : {"TMP", "TEMP"}) {
        // The first one set is the temporary folder, even when it is refused: none then.
        if (const auto named = Environment(name)) {
            const auto folder = Described(*named);
            return folder ? *folder + "/" : std::string();
        }
    }
    return DefaultTempFolder();
}

std::string LinuxMachine::ProgramFolder() const {
    return InMachine(DriveC() + "/Program Files/Nimbrel");
}

std::string LinuxMachine::ExecutableBaseName() const {
    return "nimbrel";
}

std::string LinuxMachine::DriveC() const {
    return m_root + "/drive_c";
}

std::string LinuxMachine::Root() const {
    return m_root;
}

} // namespace nimbrel
