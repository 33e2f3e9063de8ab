#include "core/Probes.h"

namespace nimbrel {

std::string AddBackslash(const std::string& path) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        return path;
    return path + "/";
}

std::string StripNull(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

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
    if (const FileError failure = m_files.CreateFolder(path))
        m_log.Write(failure.number, failure.description, 0);
}

std::string Probes::InMachine(const std::string& path) const {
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
    if (env.AppDataFolder.empty())
        env.AppDataFolder = probes.GetSpecialfolder(28);
    env.WindowsFolder = probes.GetWinPath();
    if (env.AppDataFolder.empty())
        env.AppDataFolder = env.WindowsFolder + "/Application Data";
    log.Trace("Finished loading global values");
    return env;
}

} // namespace nimbrel
