#include "traces/AolCleaners.h"

#include "platform/WinTypes.h"

#include <algorithm>

namespace nimbrel {
namespace {

// appdata.ini's folder, relative to the shared application data folder, written the Windows way;
// empty when it is not such a folder. The file is the AOL client's, not ours: a name that climbs
// out (".."), an absolute path or a drive would make the erasure act elsewhere.
std::string RelativeFolder(std::string folder) {
    // Separators are made uniform first, because the checks below look for backslashes only; "/x"
    // is thus refused as "\x".
    for (char& ch : folder) {
        if (ch == '/')
            ch = '\\';
    }
    if (folder.empty() || folder.front() == '\\' || folder.find(':') != std::string::npos)
        return {};
    std::size_t at = 0;
    // The bound is <= so that the part after the last separator is tested too. For "AOL\..", the
    // first turn takes "AOL" and moves at to 4, the second takes ".." and refuses the name. Whole
    // parts are compared, so "a..b" passes.
    while (at <= folder.size()) {
        const std::size_t end = std::min(folder.find('\\', at), folder.size());
        const std::string part = folder.substr(at, end - at);
        if (part == "." || part == "..")
            return {};
        at = end + 1;
    }
    return folder;
}

// An empty folder would come back as a lone backslash, the root of a drive, so callers must rule
// out empty first, as loadAOLBrowserFolder does for both of its folders.
std::string WithBackslash(const std::string& folder) {
    return !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? folder
                                                                              : folder + "\\";
}

} // namespace

// The name is appended with no separator, so data must already end in one; loadAOLBrowserFolder
// sees to that. The result may name something that does not exist, hence the Exists test in the
// callers.
std::optional<std::string> AolCleaners::Below(const std::string& data, const char* name) {
    if (data.empty())
        return std::nullopt;
    return m_s.probes.MachinePath(data + name, "the AOL data folder");
}

// Any kind other than a file or a folder counts as absent.
bool AolCleaners::Exists(const std::string& path) const {
    const EntryKind kind = m_s.files.Inspect(m_s.probes.InMachine(path)).kind;
    return kind == EntryKind::File || kind == EntryKind::Folder;
}

std::string AolCleaners::loadAOLBrowserFolder() {
    m_s.log.SetProcedure("loadAOLBrowserFolder");
    try {
        const std::string program = m_s.reg.GetRegString(HKEY_LOCAL_MACHINE, kAolKey, "AppPath");
        if (program.empty())
            return {};
        // Both folders are named by the machine: each found on its drives, or nothing at all.
        const std::string appPath = std::string("HKEY_LOCAL_MACHINE\\") + kAolKey + " AppPath";
        if (!m_s.probes.MachinePath(program, appPath))
            return {};
        const auto found = m_s.probes.MachinePath(WithBackslash(program) + "appdata.ini", appPath);
        if (!found || !Exists(*found))
            return {};
        const std::string& ini = *found;
        const std::string written = m_s.probes.getINI("appdata", "Folder", "", ini);
        // Set again after the probe, so that the refusal logged below stands under this
        // procedure's name.
        m_s.log.SetProcedure("loadAOLBrowserFolder");
        if (written.empty())
            return {};
        const std::string folder = RelativeFolder(written);
        // The text as written goes into the log, not the result of RelativeFolder, which is empty
        // for every refused name.
        if (folder.empty()) {
            m_s.log.Write(errnum::PathNotFound,
                          "The AOL data folder \"" + written + "\" in " + ini +
                              " is not a folder inside the shared application data folder",
                          0);
            return {};
        }
        const std::string shared =
            m_s.reg.GetRegString(HKEY_LOCAL_MACHINE, kShellFoldersKey, "Common AppData");
        if (shared.empty()) // never a folder below the root of the drive
            return {};
        const std::string commonAppData =
            std::string("HKEY_LOCAL_MACHINE\\") + kShellFoldersKey + " Common AppData";
        if (!m_s.probes.MachinePath(shared, commonAppData))
            return {};
        const auto data = m_s.probes.MachinePath(WithBackslash(shared) + folder, commonAppData);
        // The trailing separator added here is what Below relies on. A folder that is named but
        // does not exist gives the same empty result as one that was never named.
        return data && Exists(*data) ? AddBackslash(*data) : std::string();
    } catch (const std::exception& error) {
        // The failure stops here: the cleaners receive an empty folder, not an exception, so a
        // failed lookup shows no message box.
        m_s.log.SetProcedure("loadAOLBrowserFolder");
        m_s.log.Failure(error);
    }
    return {};
}

void AolCleaners::Failed(const char* name, const std::exception& error, const char* message) {
    m_s.log.SetProcedure(name);
    m_s.log.Failure(error);
    m_s.messages.Show(message, std::string("[") + kAppName + "] - Error", MessageIcon::Exclamation,
                      MessageButtons::Ok);
}

bool AolCleaners::CleanVisited() {
    m_s.log.SetProcedure("cleanAOLVisited");
    m_s.log.Trace("Started cleanAOLVisited");
    try {
        const std::string data = loadAOLBrowserFolder();
        // No data folder, nothing to erase: never an "Organize" of the current folder.
        if (const auto organize = Below(data, "Organize"); organize && Exists(*organize)) {
            m_s.setErasers.DeleteFiles(*organize + "/*.arl");
            m_s.setErasers.DeleteFiles(*organize + "/*.aut");
        }
        m_s.taskLog.AddLogRow(m_s.run.abort ? "AOL Visisted URLs **** aborted by user"
                                            : "AOL Visisted URLs Cleared",
                              StatusStamp(m_s.clock, m_s.locale));
        return true;
    } catch (const std::exception& error) {
        Failed("cleanAOLVisited", error, "An error ocured while cleaning up the AOL Visted URLS");
        return false;
    }
}

bool AolCleaners::CleanCache() {
    m_s.log.SetProcedure("cleanAOLCache");
    m_s.log.Trace("Started cleanAOLCache");
    try {
        const std::string data = loadAOLBrowserFolder();
        // Both folders stay; what they hold goes.
        for (const char* cache : {"Organize\\Cache", "AOLTemp"}) {
            if (const auto folder = Below(data, cache); folder && Exists(*folder))
                m_s.setErasers.ClearDirectory(AddBackslash(*folder), false, true);
        }
        m_s.taskLog.AddLogRow(m_s.run.abort ? "AOL Temporary Internet Files **** aborted by user"
                                            : "AOL Temporary Internet Files Cleared",
                              StatusStamp(m_s.clock, m_s.locale));
        return true;
    } catch (const std::exception& error) {
        Failed("cleanAOLCache", error, "An error ocured while cleaning up the AOL cache");
        return false;
    }
}

} // namespace nimbrel
