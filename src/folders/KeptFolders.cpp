#include "folders/KeptFolders.h"

#include "platform/WinTypes.h"

#include <filesystem>
#include <utility>

namespace nimbrel {
namespace {

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(path).lexically_normal()) {
        if (!part.empty())
            parts.push_back(part.string());
    }
    return parts;
}

// Whether inner is outer or lies below it, names compared without regard to case: a Windows
// folder spelt in another case is the Windows folder all the same.
bool IsOrHolds(const std::string& outer, const std::string& inner, const ILocale& locale) {
    const std::vector<std::string> a = Components(outer);
    const std::vector<std::string> b = Components(inner);
    if (b.size() < a.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!locale.EqualsNoCase(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace

std::vector<KeptFolder> KeptFolders(const IMachine& machine) {
    std::vector<KeptFolder> kept;
    const auto add = [&kept](std::string path, const char* what, bool nothingTemporary) {
        if (!path.empty() && path.front() == '/')
            kept.push_back(KeptFolder{std::move(path), what, nothingTemporary});
    };
    const std::string drive = machine.DriveC();
    add(drive, "drive C:", false);
    add(machine.WindowsFolder(), "the Windows folder", false);
    add(drive + "/WINDOWS", "the Windows folder", false);
    add(drive + "/WINNT", "the Windows folder", false);
    add(machine.ProgramFolder(), "the program's folder", false);
    const std::pair<int, const char*> folders[] = {
        {CSIDL_PROFILE, "the profile folder"},
        {CSIDL_PROFILES, "the users folder"},
        {CSIDL_LOCAL_APPDATA, "the Local AppData folder"},
        {CSIDL_SYSTEM, "the system folder"},
    };
    for (const auto& [csidl, what] : folders)
        add(machine.SpecialFolder(csidl).value_or(""), what, false);
    const std::pair<int, const char*> quiet[] = {
        {CSIDL_PERSONAL, "the Documents folder"},
        {CSIDL_DESKTOPDIRECTORY, "the Desktop folder"},
        {CSIDL_APPDATA, "the Application Data folder"},
        {CSIDL_COMMON_APPDATA, "the shared application data folder"},
        {CSIDL_PROGRAM_FILES, "the Program Files folder"},
        {CSIDL_PROGRAM_FILESX86, "the Program Files (x86) folder"},
    };
    for (const auto& [csidl, what] : quiet)
        add(machine.SpecialFolder(csidl).value_or(""), what, true);
    return kept;
}

std::string KeptFolderRefusal(const IMachine& machine, const std::string& folder,
                              const ILocale& locale, bool temporary) {
    for (const KeptFolder& kept : KeptFolders(machine)) {
        if (IsOrHolds(folder, kept.path, locale))
            return "is or holds " + kept.what;
        if (temporary && kept.nothingTemporary && IsOrHolds(kept.path, folder, locale))
            return "lies inside " + kept.what;
    }
    return {};
}

} // namespace nimbrel
