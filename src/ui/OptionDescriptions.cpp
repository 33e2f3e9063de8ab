#include "ui/OptionDescriptions.h"

#include <cstring>
#include <utility>

namespace nimbrel {

// Texts several entries share, as literals so that they join the entries' own at compile time.
#define OVERWRITTEN " Files are overwritten at the level chosen on the Secure Deletion tab."

// The desktop actions, shared by the hot-key boxes, the Window menu and the tray menu.
#define HIDE "Hides Nimbrel's window and its tray icon (stealth mode); CTRL+ALT+U brings them back."
#define MINIMISE_ALL                                                                               \
    "Minimises every window on the desktop (the window manager's show-desktop request, or each "   \
    "window iconified where it has none)."
#define LOG_OFF                                                                                    \
    "Logs you off: asks systemd-logind to terminate this desktop session, which ends every "       \
    "program running in it. Save your work first."
#define SHUT_DOWN                                                                                  \
    "Powers the computer off: asks systemd-logind to power off (it may ask you to authorise "      \
    "it). Save your work first."

const std::array<const char*, CleaningOptions::kCleanSettingsCount>
    OptionDescriptions::cleanSettings{
        // 0 Clear Browser History
        "Empties Internet Explorer's history (History.IE5\\index.dat in the machine folder's "
        "profile), then writes back the addresses on the IE History keep list. Also erases "
        "Netscape's history files (netscape.hst, and in a Netscape 4 user folder netscape, "
        "prefs.js and liprefs.js) and Mozilla's history.dat in the machine's profiles." OVERWRITTEN,
        // 1 Clear Cache
        "Erases Internet Explorer's cached pages (Temporary Internet Files\\Content.IE5 in the "
        "machine folder's profile; the visited and cookie records stay) and empties the "
        "Netscape and Mozilla cache folders in the machine's profiles." OVERWRITTEN,
        // 2 Clear Cookies
        "Erases Internet Explorer's cookies (the Cookies folder and its index.dat in the machine "
        "folder's profile) except those on the Cookies keep list, and the Netscape and Mozilla "
        "cookies.txt files in the machine's profiles." OVERWRITTEN,
        // 3 Clear Visited URL
        "Removes the records of local files opened in Internet Explorer (the file: addresses "
        "among the visited records of its URL cache in the machine folder).",
        // 4 Clear Typed URL
        "Empties the addresses typed into Internet Explorer's address bar (the TypedURLs key of "
        "HKEY_CURRENT_USER in the machine's registry), then writes back those on the Typed URLs "
        "keep list.",
        // 5 Clear Locked Index.dat Files (All)
        "Has Internet Explorer's index.dat files in the machine folder's profile deleted when the "
        "machine's Windows can let go of them: at its next start on Windows 9x (WinInit.ini), at "
        "its user's next log off on Windows NT (the logoff script xp.cmd in the program's folder, "
        "registered in the machine's Group Policy). Nothing on this Linux desktop is touched.",
        // 6 Clear AutoComplete Forms Data
        "Starts the companion program iea.exe from the machine's program folder, which clears "
        "Internet Explorer's AutoComplete form entries. Linux has no such program, so this "
        "erases nothing here.",
        // 7 Clear AutoComplete Passwords
        "Deletes Internet Explorer's stored AutoComplete passwords and form entries: the "
        "IntelliForms key of HKEY_CURRENT_USER, with everything below it, in the machine's "
        "registry.",
        // 8 Clear Start Menu > Recent Documents List
        "Empties the machine's Recent folder and its RecentDocs key, and this desktop's list of "
        "recently used files (~/.local/share/recently-used.xbel, rewritten as an empty list; none "
        "is made where there is none).",
        // 9 Clear Recycle Bin
        "Empties this desktop's Trash (freedesktop.org): ~/.local/share/Trash and the .Trash/<uid> "
        "and .Trash-<uid> folders of mounted volumes. Everything in them is deleted for good.",
        // 10 Clear Windows Clipboard
        "Empties this desktop's clipboard and its selection: whatever was last copied, cut or "
        "selected in any program.",
        // 11 Clear Email Histories (Outlook / Netscape)
        "Empties Outlook's Deleted Items folder (there is no Outlook on Linux, so none is found), "
        "and erases Outlook Express's Deleted Items.dbx stores and the Netscape and Mozilla mail "
        "Trash files in the machine's profiles." OVERWRITTEN,
        // 12 Clear Start Menu > Run History
        "Empties the Run dialog's list of commands (the RunMRU key in the machine's registry).",
        // 13 Clear Start Menu > Find Files/Folders
        "Empties the lists of names searched for with Find (the Doc Find Spec MRU and "
        "FilesNamedMRU keys in the machine's registry).",
        // 14 Clear Windows Temporary Files
        "Erases every file and folder inside the machine's temporary folder (Local "
        "Settings\\Temp in its profile); the folder itself stays. A temporary folder that is not "
        "safely inside the machine's drive is left alone." OVERWRITTEN,
        // 15 Clear AOL Visited URLs
        "Erases AOL's visited-address files (*.arl and *.aut in the Organize folder of the AOL "
        "data folder that AOL's appdata.ini names, in the machine's shared Application "
        "Data)." OVERWRITTEN,
        // 16 Clear AOL Temporary Internet Files
        "Empties AOL's cache folders (Organize\\Cache and AOLTemp in the machine's AOL data "
        "folder)." OVERWRITTEN,
    };

const std::array<const char*, CleaningOptions::kStartupCount> OptionDescriptions::startup{
    "Starts Nimbrel, hidden in the tray, each time you log in to the desktop: an autostart entry "
    "~/.config/autostart/nimbrel.desktop (and the Run value in the machine's registry).",
    "Nimbrel starts hidden, with only its icon in the system tray.",
    "Runs a cleaning with the options of the Cleaning tab, without asking, when the desktop "
    "session ends (log off or shut down).",
    "Runs a cleaning with the options of the Cleaning tab each time Nimbrel starts.",
    "Nimbrel starts with neither its window nor its tray icon; CTRL+ALT+U brings them back.",
};

const std::array<const char*, CleaningOptions::kHotkeyCount> OptionDescriptions::hotkeys{
    "CTRL+ALT+H: " HIDE,
    "CTRL+ALT+H: runs a cleaning with the options of the Cleaning tab.",
    "CTRL+ALT+H: " MINIMISE_ALL,
    "CTRL+ALT+H: " LOG_OFF,
    "CTRL+ALT+H: " SHUT_DOWN,
};

const std::array<const char*, 3> OptionDescriptions::deletionLevels{
    "Every file is overwritten once, the pass flushed to the disk, before it is deleted. A file "
    "that cannot be written is left where it is, and its row says why.",
    "Every file is overwritten 7 times, each pass flushed to the disk, before it is deleted. A "
    "file that cannot be written is left where it is, and its row says why.",
    "Every file is overwritten 20 times, each pass flushed to the disk, before it is deleted. A "
    "file that cannot be written is left where it is, and its row says why.",
};

const char* const OptionDescriptions::delDirs =
    "Every cleaning erases the folders on this list with all they hold. Ticked, a folder is "
    "taken off the list once it is erased; clear, the list stays for the next cleaning.";
const char* const OptionDescriptions::delFiles =
    "Every cleaning erases the files on this list. Ticked, a file is taken off the list after "
    "its erasure; clear, the list stays for the next cleaning.";
const char* const OptionDescriptions::scheduling =
    "While Nimbrel runs (in the window or the tray), it runs a cleaning with the options of the "
    "Cleaning tab at the times chosen below.";

const char* const OptionDescriptions::preview =
    "Shows everything Start Cleaning would erase with the options as they stand now, grouped by "
    "cleaner, with the figures of the summary it would write. Nothing is changed.";

const char* const OptionDescriptions::wipeFreeSpace =
    "Overwrites, at the level above, the free space of the file system holding the machine's "
    "drive, where files deleted without being overwritten may still lie, then gives it back; asks "
    "first. It fills the file system for a moment, so other programs may see a full disk. It "
    "cannot reach old copies kept by copy-on-write file systems (btrfs, ZFS, F2FS), SSD wear "
    "levelling or snapshots, nor blocks reserved for root: it says so and claims no erasure there.";

const std::array<const char*, 3> OptionDescriptions::schedulingOptions{
    "A cleaning once a day while Nimbrel runs.",
    "A cleaning once an hour while Nimbrel runs.",
    "A cleaning every so many minutes (1 to 30) while Nimbrel runs.",
};

const char* OptionDescriptions::MenuAction(const char* objectName) {
    static constexpr std::pair<const char*, const char*> actions[] = {
        {"mnuPanic", HIDE " Then: " MINIMISE_ALL},
        {"mnuRCPanic", HIDE " Then: " MINIMISE_ALL},
        {"mnuHideKestrel", HIDE},
        {"mnuRCHide", HIDE},
        {"mnuMinimizeWindows", MINIMISE_ALL},
        {"mnuRCMinAllWind", MINIMISE_ALL},
        {"mnuLogoff", LOG_OFF},
        {"mnuRCLogoff", LOG_OFF},
        {"mnuShutDown", SHUT_DOWN},
        {"mnuRCShutDown", SHUT_DOWN},
        {"mnuRCCleaning", "Runs a cleaning with the options of the Cleaning tab."},
        {"mnuOpen", "Shows Nimbrel's window."},
    };
    for (const auto& [name, text] : actions) {
        if (std::strcmp(name, objectName) == 0)
            return text;
    }
    return nullptr;
}

} // namespace nimbrel
