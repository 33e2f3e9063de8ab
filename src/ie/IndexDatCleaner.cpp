#include "ie/IndexDatCleaner.h"

#include "erase/DeleteAtNextStart.h"
#include "registry/RegistryChanges.h"
#include "registry/RegKeyGuard.h"

namespace nimbrel {
namespace {

// Creates a key that may be missing, with its parents, and closes it at once; a failure is
// silent.
void MakeKey(IRegistry& registry, HKEY root, const std::string& path) {
    RegKeyGuard key(registry);
    registry.CreateKey(root, path, key.Out(), nullptr);
}

} // namespace

// Revision 1, a last authority byte of 5 and sub-authorities 21 and 1000 give "S-1-5-21-1000".
std::string SidText(const AccountSid& sid) {
    std::string text = "S-" + std::to_string(sid.revision) + "-" + std::to_string(sid.authority[5]);
    for (const std::uint32_t sub : sid.subAuthorities)
        text += "-" + std::to_string(sub);
    return text;
}

// /s makes del look in the profile folder and in the folders below it, /f includes read-only files
// and /q suppresses prompts, so this one line needs no list of places and no user at the keyboard.
std::optional<std::string> IndexDatCleaner::ScriptLine() {
    const std::string profile = m_s.probes.GetShortPath(m_s.probes.GetSpecialfolder(CSIDL_PROFILE));
    std::optional<std::string> folder = m_s.probes.WindowsPath(profile, "the profile folder");
    if (!folder)
        return std::nullopt;
    // back() needs at least one character, so this relies on WindowsPath giving either nothing or
    // a non-empty path.
    if (folder->back() != '\\')
        *folder += '\\';
    // A command script expands %…%; doubled, a percent sign in a name stays itself.
    std::string line = "del /f /s /q \"";
    // A profile of C:\100% becomes C:\100%%\index.dat inside the quotes.
    for (const char c : *folder + "index.dat")
        line += c == '%' ? std::string("%%") : std::string(1, c);
    return line + "\"";
}

std::optional<std::string> IndexDatCleaner::GroupPolicyFolder() {
    const auto folder =
        m_s.probes.WindowsPath(m_s.probes.GetSpecialfolder(CSIDL_SYSTEM), "the system folder");
    if (!folder)
        return std::nullopt;
    // The separator is added only where it is lacking: C:\WINDOWS\system32 gains one, while a path
    // that already ends in a backslash does not get a second.
    return *folder + (folder->back() == '\\' ? "" : "\\") + "GroupPolicy\\User";
}

// The computer's name serves as the domain, so the account is looked up as one local to this
// machine. On false, name and domain keep what the caller put in them.
bool IndexDatCleaner::LookupCurrentAccount(std::string& name, std::string& domain) const {
    const auto user = m_s.machine.UserName();
    if (!user || user->empty())
        return false;
    name = StripNull(*user);
    domain = StripNull(m_s.machine.ComputerName());
    return true;
}

std::string IndexDatCleaner::AccountSidText(const std::string& domain,
                                            const std::string& name) const {
    const auto sid = m_s.machine.LookupAccountName(domain, name);
    return sid ? SidText(*sid) : std::string();
}

void IndexDatCleaner::Register(const std::string& sid, const std::string& script,
                               const std::optional<std::string>& fileSysPath) {
    // HKEY_CURRENT_USER is the current user's view of that user's key under HKEY_USERS, so the
    // first and third entries describe the same policy by two routes; the second is the machine's
    // own Group Policy state for that SID. Each path must end in the two characters \0, because
    // the loop cuts exactly two off to get the parent key.
    const std::string entries[][2] = {
        {"HKCU", "Software\\Policies\\Microsoft\\Windows\\System\\Scripts\\Logoff\\0"},
        {"HKLM", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\State\\" + sid +
                     "\\Scripts\\Logoff\\0"},
        {"HKU", sid + "\\Software\\Policies\\Microsoft\\Windows\\System\\Scripts\\Logoff\\0"},
    };
    // For each root the keys are made from the top down: ...\Logoff, then ...\Logoff\0 with the
    // values that describe the policy object, then ...\Logoff\0\0 with the script itself. The
    // first 0 numbers the policy object, the second the script within it.
    for (const auto& [rootName, e] : entries) {
        const HKEY root = rootName == "HKCU"   ? HKEY_CURRENT_USER
                          : rootName == "HKLM" ? HKEY_LOCAL_MACHINE
                                               : HKEY_USERS;
        // Every write is attempted; one that fails (no rights to a root) is skipped silently.
        for (const std::string& path : {e.substr(0, e.size() - 2), e})
            MakeKey(m_s.registry, root, path);
        m_s.reg.SaveRegString(root, e, "DisplayName", "Local Group Policy");
        if (fileSysPath)
            m_s.reg.SaveRegString(root, e, "FileSysPath", *fileSysPath);
        m_s.reg.SaveRegString(root, e, "GPO-ID", "LocalGPO");
        m_s.reg.SaveRegString(root, e, "GPOName", "Local Group Policy");
        m_s.reg.SaveRegString(root, e, "SOM-ID", "Local");
        MakeKey(m_s.registry, root, e + "\\0");
        m_s.reg.SaveRegString(root, e + "\\0", "Parameters", "");
        m_s.reg.SaveRegString(root, e + "\\0", "Script", script);
    }
}

bool IndexDatCleaner::CleanIndexDatFiles() {
    m_s.log.SetProcedure("CleanIndexDatFiles");
    std::string handled; // the 9x file being scheduled, for the error message
    try {
        if (!m_s.probes.IsWindowsNT()) {
            DeleteAtNextStart reboot(m_s.machine, m_s.files, m_s.probes);
            const std::pair<int, const char*> stores[] = {
                {CSIDL_COOKIES, "index.dat"},
                {CSIDL_HISTORY, "History.IE5/index.dat"},
                {CSIDL_INTERNET_CACHE, "Content.IE5/index.dat"},
            };
            for (const auto& [csidl, name] : stores) {
                const std::string folder = m_s.probes.GetSpecialfolder(csidl);
                if (folder.empty())
                    continue; // no such folder on the machine: nothing of it to schedule
                handled = m_s.files.ResolveNoCase(AddBackslash(folder) + name);
                const FileInfo info = m_s.files.Inspect(handled);
                if (info.kind != EntryKind::File || info.hidden)
                    continue;
                // A file left unscheduled is no file cleared.
                if (const FileError failure = reboot.DestroyOnReboot(handled))
                    throw RunError(failure.number, failure.description);
            }
        } else {
            // Windows reads the script and the registration: each path in them is named as
            // Windows names it, and one it cannot name leaves everything unwritten.
            const std::string script = ScriptPath();
            const std::optional<std::string> line = ScriptLine();
            const std::optional<std::string> scriptWindows =
                m_s.probes.WindowsPath(script, "the logoff script");
            const std::optional<std::string> fileSysPath = GroupPolicyFolder();
            if (!line || !scriptWindows || !fileSysPath)
                throw RunError(errnum::PathNotFound,
                               "The logoff script cannot name its paths as Windows does; it is "
                               "neither written nor registered");
            if (const FileError failure = m_s.files.WriteAtomic(script, *line))
                throw RunError(failure.number, failure.description);
            std::string name, domain;
            if (LookupCurrentAccount(name, domain)) {
                const std::string sid = AccountSidText(domain, name);
                if (sid.empty())
                    m_s.log.Write(errnum::InternalError,
                                  "The account " + name +
                                      " has no SID; the logoff script is not "
                                      "registered",
                                  0);
                else {
                    // Its keys and values in one save; one that fails is the cleaner's failure.
                    RegistryChanges changes(m_s.registry);
                    Register(sid, *scriptWindows, fileSysPath);
                    ThrowIfNotStored(changes.End());
                }
            }
        }
        if (m_s.run.abort)
            m_s.taskLog.AddLogRow("Index.dat ", "**Aborted**");
        else
            m_s.taskLog.AddLogRow("Index.dat Cleared", StatusStamp(m_s.clock, m_s.locale));
        return true;
    } catch (const std::exception& error) {
        m_s.log.Failure(error);
        m_s.messages.Show("Error Occurred while clearing Index.dat file: \r\n" + handled +
                              "\r\n\r\n" + error.what(),
                          "Nimbrel", MessageIcon::Critical, MessageButtons::Ok);
        return false;
    }
}

void IndexDatCleaner::WithdrawLogoffScript() {
    if (!m_s.probes.IsWindowsNT())
        return;
    const std::string script = ScriptPath();
    // Checked first so that a script that was never written is not logged as a failed removal. A
    // removal that does fail is logged, and the registration is still emptied below.
    if (m_s.files.FileExists(script)) {
        if (const FileError failure = m_s.files.Remove(script)) {
            m_s.log.SetProcedure("WithdrawLogoffScript");
            m_s.log.Write(failure.number, failure.description, 0);
        }
    }
    std::string name, domain;
    if (LookupCurrentAccount(name, domain)) {
        const std::string sid = AccountSidText(domain, name);
        if (!sid.empty()) {
            // Whatever "Script" held (an earlier version wrote host paths), it is emptied; a
            // system folder Windows cannot name leaves "FileSysPath" as it was.
            const std::optional<std::string> fileSysPath = GroupPolicyFolder();
            RegistryChanges changes(m_s.registry);
            // The keys stay in place and their descriptive values are written again; only "Script"
            // is blanked.
            Register(sid, "", fileSysPath);
        }
    }
}

} // namespace nimbrel
