#include "core/Probes.h"

#include "text/Text.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

// NT 6.0 to 6.3, by minor version.
constexpr const char* kNtSixNames[] = {"Microsoft Windows Vista", "Microsoft Windows 7",
                                       "Microsoft Windows 8", "Microsoft Windows 8.1"};

// The names of a host path, "." left out and ".." taking the name before it.
std::vector<std::string> HostNames(const std::string& path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    // The bound is inclusive, yet the loop ends: end is capped at the size and at then moves one
    // past it. "/a/./b/../c" gives a, then b, which ".." removes, then c.
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        if (name == "..") {
            // A ".." with no name before it is dropped, as the root has no parent.
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    return names;
}

bool IsDeviceName(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base = CtypeUpper(std::move(base));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// Whether Windows takes name as it is written: no character it refuses in a name, no dot or
// blank at the end (it drops them), no device name.
bool IsWindowsName(const std::string& name) {
    for (const char c : name) {
        // The cast keeps bytes of 0x80 and above, which UTF-8 names hold, from comparing as
        // negative and being taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    }
    return !name.empty() && name.back() != '.' && name.back() != ' ' && !IsDeviceName(name);
}

} // namespace

std::optional<std::string> WindowsForm(const IMachine& machine, const std::string& hostPath,
                                       std::string* why) {
    const auto refuse = [why](const char* reason) -> std::optional<std::string> {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    const std::optional<std::string> text = machine.ToWindowsPath(hostPath);
    // The shortest text accepted is a drive root such as "C:\", which leaves no names to check.
    if (!text || text->size() < 3 || (*text)[1] != ':' || (*text)[2] != '\\')
        return refuse("lies off the machine's drives");
    // The Windows form's names are the host path's last ones only when no host name held a
    // backslash, which would have split it (and "a\..\.." would climb).
    std::vector<std::string> names;
    for (std::size_t at = 3; at < text->size();) {
        const std::size_t end = std::min(text->find('\\', at), text->size());
        if (end > at)
            names.push_back(text->substr(at, end - at));
        at = end + 1;
    }
    const std::vector<std::string> host = HostNames(hostPath);
    // Compares from the end because the host path may also hold folders above the drive. A host
    // name "a\b" becomes the two names a and b while the host list ends in "a\b", so the tails
    // differ. The size test comes first, as the subtraction would otherwise point before the start
    // of the list.
    if (host.size() < names.size() ||
        !std::equal(names.begin(), names.end(),
                    host.end() - static_cast<std::ptrdiff_t>(names.size())))
        return refuse("holds a name with a backslash, which Windows reads as two");
    for (const std::string& name : names) {
        if (!IsWindowsName(name))
            return refuse("holds a name Windows cannot have");
    }
    return text;
}

// The added separator is the host's, so an empty path becomes "/".
std::string AddBackslash(const std::string& path) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        return path;
    return path + "/";
}

std::string StripNull(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

// 9x systems pack the version into the upper half of the build number, hence the Windows 98 test
// on the low 16 bits. A system without a name gives an empty text rather than a bare build number.
std::string DescribeVersion(const VersionRecord& v) {
    std::string name;
    if (v.platformId == 1) {
        if (v.minor == 0)
            name = "Microsoft Windows 95";
        else if (v.minor == 10)
            name = (v.build & 0xFFFFu) < 2183 ? "Microsoft Windows 98"
                                              : "Microsoft Windows 98 Second Edition";
        else if (v.minor == 90)
            name = "Microsoft Windows Millennium Edition";
    } else if (v.platformId == 2) {
        if (v.major == 3)
            name = "Microsoft Windows NT 3.51";
        else if (v.major == 4)
            name = "Microsoft Windows NT 4.0";
        else if (v.major == 5)
            name = v.minor == 0   ? "Microsoft Windows 2000"
                   : v.minor == 1 ? "Microsoft Windows XP"
                                  : "Microsoft Windows Sever 2003";
        else if (v.major == 6 && v.minor < std::size(kNtSixNames))
            name = kNtSixNames[v.minor];
        else if (v.major == 10 && v.minor == 0)
            // Windows 11 still reports 10.0; its builds start at 22000.
            name = v.build >= 22000 ? "Microsoft Windows 11" : "Microsoft Windows 10";
    }
    if (name.empty())
        return {};
    return name + " Build: " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.build) + " " + StripNull(v.servicePack);
}

std::string Probes::findOS() {
    m_log.SetProcedure("findOS");
    const auto version = m_machine.Version();
    if (!version) {
        // The version service failed: logged, and the description stays empty.
        m_log.Write(errnum::InternalError, "The system version could not be read", 0);
        return {};
    }
    return DescribeVersion(*version);
}

std::string Probes::GetUserName() {
    m_log.SetProcedure("GetUserName");
    const auto name = m_machine.UserName();
    return name ? StripNull(*name) : "None";
}

std::string Probes::GetSpecialfolder(int csidl) {
    m_log.SetProcedure("GetSpecialfolder");
    const auto folder = m_machine.SpecialFolder(csidl);
    return folder ? StripNull(*folder) : std::string();
}

std::string Probes::GetWinPath() {
    m_log.SetProcedure("GetWinPath");
    return m_machine.WindowsFolder();
}

void Probes::CreateDir(const std::string& path) {
    m_log.SetProcedure("CreateDir");
    if (m_files.FolderExists(path))
        return;
    // The failure object tests true when the creation failed. It is logged and not returned, so a
    // caller that depends on the folder has to look for it.
    if (const FileError failure = m_files.CreateFolder(path))
        m_log.Write(failure.number, failure.description, 0);
}

std::string Probes::InMachine(const std::string& path) const {
    // The separator is added so that only whole names match: with the root "/m/disk", "/m/disk2/a"
    // stays as it is. The root itself is also returned unchanged, since only paths below it are
    // looked up without regard to case.
    const std::string root = AddBackslash(m_machine.Root());
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        return path;
    return m_files.ResolveNoCase(path);
}

std::optional<std::string> Probes::MachinePath(const std::string& value, const std::string& what) {
    HostPath found = m_machine.FromWindowsPath(value);
    if (found)
        return InMachine(found.path);
    m_log.Write(errnum::PathNotFound,
                "The path \"" + StripNull(value) + "\" of " + what + " is refused: it " +
                    found.refusal + "; nothing is erased there",
                0);
    return std::nullopt;
}

std::optional<std::string> Probes::WindowsPath(const std::string& hostPath,
                                               const std::string& what) {
    std::string why;
    std::optional<std::string> text = WindowsForm(m_machine, hostPath, &why);
    if (!text)
        m_log.Write(errnum::PathNotFound,
                    "The path \"" + hostPath + "\" of " + what + " has no Windows form: it " + why +
                        "; it is not written into the machine",
                    0);
    return text;
}

bool Probes::FileExists(const std::string& path) {
    m_log.SetProcedure("FileExists");
    return m_files.FileExists(path);
}

bool Probes::IsWindowsNT() const {
    const auto os = m_machine.Environment("OS");
    return os && *os == "Windows_NT";
}

std::string Probes::getINI(const std::string& section, const std::string& key,
                           const std::string& defaultValue, const std::string& iniPath) {
    m_log.SetProcedure("getINI");
    // The platform copies at most 254 characters into the 255-character buffer.
    std::string value = m_profile.Get(section, key, defaultValue, iniPath);
    // Cut to length first and then at the first NUL, so the result is never longer than 254
    // characters.
    if (value.size() > 254)
        value.resize(254);
    return StripNull(value);
}

EnvironmentValues LoadEnvironmentValues(Probes& probes, DiagnosticLog& log) {
    EnvironmentValues env;
    log.Trace("Loading global values");
    env.OsDescription = probes.findOS();
    log.Trace("Operating System: " + env.OsDescription);
    env.CurrentUser = probes.GetUserName();
    env.AppDataFolder = probes.GetSpecialfolder(26);
    // A second folder is tried before a path is built from the Windows folder, which must
    // therefore be read before the last test.
    if (env.AppDataFolder.empty())
        env.AppDataFolder = probes.GetSpecialfolder(28);
    env.WindowsFolder = probes.GetWinPath();
    if (env.AppDataFolder.empty())
        env.AppDataFolder = env.WindowsFolder + "/Application Data";
    log.Trace("Finished loading global values");
    return env;
}

} // namespace nimbrel
