#include "traces/NetscapeCleaners.h"

#include "platform/WinTypes.h"
#include "text/Text.h"

namespace nimbrel {
namespace {

// The search resumes after the inserted text, so a replacement that contains the sought text is
// not replaced again. The sought text must not be empty: it would be found at every position and
// the loop would not end.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// A Windows folder with a name below it.
std::string WindowsJoin(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}

} // namespace

const NetscapeCleaners::Kind NetscapeCleaners::kCache{
    .name = "CleanNetScapeCache",
    .folders = true,
    .p1Names = {"cache"},
    .p2Names = {"cache"},
    .searchText = "cache",
    .machineWide = false,
    .task = "Netscape Cache",
    .noneStatus = "No Cache",
    .abortedStatus = "**Aborted**",
    .clearedTask = "Netscape Cache Cleared",
};
// The search text is a list parted by spaces, and a file must match a whole word of it:
// "history.dat" is taken, "history" is not.
const NetscapeCleaners::Kind NetscapeCleaners::kUrls{
    .name = "CleanNetScapeUrls",
    .folders = false,
    .p1Names = {"netscape.hst"},
    .p2Names = {"netscape.hst", "netscape", "prefs.js", "liprefs.js"},
    .searchText = "netscape.hst history.dat",
    .machineWide = false,
    .task = "Netscape History",
    .noneStatus = "No History",
    .abortedStatus = "**Aboted**",
    .clearedTask = "Netscape History Cleared",
};
const NetscapeCleaners::Kind NetscapeCleaners::kCookies{
    .name = "CleanNetScapeCookies",
    .folders = false,
    .p1Names = {"Cookies.txt"},
    .p2Names = {"Cookies.txt"},
    .searchText = "cookies.txt",
    .machineWide = false,
    .task = "Netscape Cookies",
    .noneStatus = "No Cookies",
    .abortedStatus = "**Aboted**",
    .clearedTask = "Netscape Cookies Cleared",
};
// The registry routes look in the profile's mail subfolder, whereas the Mozilla search takes a
// matching file from whichever folder it walks.
const NetscapeCleaners::Kind NetscapeCleaners::kMail{
    .name = "CleanNetscapeMail",
    .folders = false,
    .p1Names = {"mail\\trash", "mail\\trash.nsm"},
    .p2Names = {"mail\\trash", "mail\\trash.nsm"},
    .searchText = "trash trash.msf",
    .machineWide = true, // the mail client's second user is the machine's
    .task = "Netscape E-Mail History",
    .noneStatus = "No Deleted E-Mails",
    .abortedStatus = "**Aboted**",
    .clearedTask = "Netscape E-Mail History Cleared",
};

std::string NetscapeCleaners::MozillaRoot() {
    // The machine's own Application Data folder, wherever its layout keeps it (below the profile
    // on Windows XP, AppData\Roaming since): the profile's "Application Data" only names it on XP.
    // The names below it go through the machine's door too: one of them may be a link.
    std::string root = AddBackslash(m_s.probes.GetSpecialfolder(CSIDL_APPDATA));
    std::string below = "Mozilla\\Profiles";
    // A lone "/" stands for a special folder that is not known. The fallback then needs the longer
    // tail, "Application Data\Mozilla\Profiles".
    if (root == "/") {
        root = AddBackslash(m_s.probes.GetSpecialfolder(CSIDL_PROFILE));
        below = "Application Data\\" + below;
    }
    // With neither folder known there is no profiles tree: never one below the host's root.
    if (root == "/")
        return {};
    return m_s.probes.MachinePath(root + below, "the Mozilla profiles folder").value_or("");
}

// Candidates that a step added before it threw stay in the list and are still erased later.
void NetscapeCleaners::Step(const Kind& kind, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        m_s.log.SetProcedure(kind.name);
        m_s.log.Failure(error);
    }
}

void NetscapeCleaners::AddEntries(const std::string& folder, const std::string& what,
                                  const std::vector<const char*>& names,
                                  std::vector<Candidate>& list) {
    // The folder as the registry names it, found on the machine's drives; one named elsewhere
    // adds nothing, and the log says so once.
    if (!m_s.probes.MachinePath(folder, what))
        return;
    for (const char* name : names) {
        if (auto path = m_s.probes.MachinePath(WindowsJoin(folder, name), what)) {
            Candidate entry;
            // Only the path is filled in. The root, names and file details that a ProfileSearch
            // result carries stay unset, and Erase handles the two sorts differently.
            entry.path = std::move(*path);
            list.push_back(std::move(entry));
        }
    }
}

void NetscapeCleaners::Erase(const Kind& kind, const Candidate& entry) {
    if (!entry.Found()) {
        if (kind.folders)
            m_s.setErasers.ClearDirectory(entry.path, false, true);
        else
            m_s.eraser.DeleteFile(entry.path, m_s.options.PassesToWrite());
        return;
    }
    const std::unique_ptr<IFolder> holder = m_s.search.Reach(entry);
    if (!holder)
        return;
    if (kind.folders)
        m_s.setErasers.ClearDirectoryIn(*holder, entry.names.back(), entry.path, false, true);
    else
        m_s.eraser.DeleteFileIn(*holder, entry.names.back(), entry.path, m_s.options.PassesToWrite());
}

bool NetscapeCleaners::Clean(const Kind& kind) {
    m_s.log.SetProcedure(kind.name);
    m_s.log.Trace(std::string("Started ") + kind.name);
    std::vector<Candidate> list;
    const HKEY secondRoot = kind.machineWide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;

    Step(kind, [&] {
        const std::string user = m_s.reg.GetRegString(HKEY_LOCAL_MACHINE, kUsersKey, "CurrentUser");
        if (user.empty())
            return;
        const std::string key = std::string(kUsersKey) + "\\" + Trim(user);
        const std::string p1 = m_s.reg.GetRegString(HKEY_LOCAL_MACHINE, key, "DirRoot");
        if (!p1.empty()) // no folder: nothing of it, never the current drive's root
            AddEntries(p1, "HKEY_LOCAL_MACHINE\\" + key + " DirRoot", kind.p1Names, list);
    });
    // With user "ann", an install directory "C:\Netscape\Communicator" becomes
    // "C:\Netscape\Users\ann", and the names are sought there. A directory without "Communicator"
    // in it is used unchanged.
    Step(kind, [&] {
        const std::string user = Trim(
            m_s.reg.GetRegString(secondRoot, std::string(kNavigatorKey) + "\\biff", "CurrentUser"));
        if (user.empty())
            return;
        const std::string key = std::string(kNavigatorKey) + "\\Main";
        const std::string install = m_s.reg.GetRegString(secondRoot, key, "Install Directory");
        if (!install.empty())
            AddEntries(ReplaceAll(install, "Communicator", "Users\\" + user),
                       std::string(kKeyNames[secondRoot == HKEY_LOCAL_MACHINE]) + key +
                           " Install Directory",
                       kind.p2Names, list);
    });
    Step(kind, [&] {
        const std::string root = MozillaRoot();
        if (root.empty())
            return;
        // FindFolder matches folder names and ScanFolder file names, so the choice must agree with
        // what Erase does for this kind.
        if (kind.folders)
            m_s.search.FindFolder(root, kind.searchText, list);
        else
            m_s.search.ScanFolder(root, kind.searchText, list);
    });

    // This comes before any look at the stop flag, so an empty list gives the "none" row even in a
    // stopped run.
    if (list.empty()) {
        m_s.taskLog.AddLogRow(kind.task, kind.noneStatus);
        return true;
    }
    for (const Candidate& entry : list) {
        // Looked at between entries only; the rest of the list is then left alone.
        if (m_s.run.abort)
            break;
        // The probes and the erasers name themselves on the way.
        m_s.log.SetProcedure(kind.name);
        Step(kind, [&] { Erase(kind, entry); });
    }
    // Read afresh, so a stop during the last entry also gives the aborted row. A failed entry does
    // not change the row; it shows only in the diagnostic log.
    if (m_s.run.abort)
        m_s.taskLog.AddLogRow(kind.task, kind.abortedStatus);
    else
        m_s.taskLog.AddLogRow(kind.clearedTask, StatusStamp(m_s.clock, m_s.locale));
    return true;
}

} // namespace nimbrel
