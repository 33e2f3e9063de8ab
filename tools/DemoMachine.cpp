// nimbrel-demo: builds a demo machine, a machine folder and a sandboxed home holding sample traces
// in every place a built cleaner looks, so that a cleaning run on it shows each cleaner at work.
//
//   nimbrel-demo DIR     makes DIR/machine, DIR/home and DIR/outside (replacing any old ones)
//
// Then:  HOME=DIR/home XDG_...=DIR/home/...  nimbrel --clean --machine DIR/machine
//
//   nimbrel-demo --wine-prefix PREFIX
//                        plants what Wine's own tools cannot into a Wine prefix the user made:
//                        Internet Explorer's cache, cookies and history in Wine's index.dat form
//                        (with the cookie keep list), temporary files and a recent document. Its
//                        registry traces are for Wine to plant (wine reg add).

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/SettingsStore.h"
#include "keeplists/KeepListFile.h"
#include "keeplists/ListModel.h"
#include "platform/IRegistry.h"
#include "platform/linux/AnsiText.h"
#include "platform/linux/HiveRegistry.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/MsieCacheFile.h"
#include "platform/linux/PosixLocale.h"
#include "registry/RegKeyGuard.h"
#include "platform/WinTypes.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
using namespace nimbrel;

namespace {

void Plant(const fs::path& path, std::size_t size, char fill = 'd') {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

void Plant(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void SetText(IRegistry& registry, HKEY root, const std::string& path, const std::string& name,
             const std::string& text) {
    RegKeyGuard key(registry);
    if (registry.CreateKey(root, path, key.Out(), nullptr) != ERROR_SUCCESS)
        return;
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    registry.SetValue(key.Get(), name, REG_SZ, data);
}

// What using Windows leaves in the registry: the Run and Find lists, typed addresses, stored form
// passwords, the recent documents; and one key of another program that no cleaner may touch.
void PlantRegistryTraces(IRegistry& registry) {
    const std::string explorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\RunMRU", "MRUList", "cba");
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\RunMRU", "a", "notepad\\1");
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\RunMRU", "b", "regedit\\1");
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\RunMRU", "c", "cmd\\1");
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\Doc Find Spec MRU", "MRUList", "a");
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\Doc Find Spec MRU", "a", "*.doc");
    SetText(registry, HKEY_CURRENT_USER,
            "Software\\Microsoft\\Internet Explorer\\Explorer Bars\\"
            "{C4EE31F3-4768-11D2-BE5C-00A0C9A83DA1}\\FilesNamedMRU",
            "000", "salary");
    const std::string typed = "Software\\Microsoft\\Internet Explorer\\TypedURLs";
    SetText(registry, HKEY_CURRENT_USER, typed, "url1", "http://news.example/");
    SetText(registry, HKEY_CURRENT_USER, typed, "url2", "http://bank.example/login");
    SetText(registry, HKEY_CURRENT_USER, typed, "url3", "http://mail.example/");
    SetText(registry, HKEY_CURRENT_USER, typed, "url4", "http://shop.example/cart");
    const std::string forms = "Software\\Microsoft\\Internet Explorer\\IntelliForms";
    SetText(registry, HKEY_CURRENT_USER, forms + "\\SPW", "site", "bank.example");
    SetText(registry, HKEY_CURRENT_USER, forms + "\\Storage2", "hash", "5F3A");
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\RecentDocs", "MRUListEx", "0");
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\RecentDocs", "0", "bank statement.pdf");
    SetText(registry, HKEY_CURRENT_USER, explorer + "\\RecentDocs\\.pdf", "0",
            "bank statement.pdf");
    SetText(registry, HKEY_CURRENT_USER, "Software\\Demo Vendor\\Editor", "Theme", "dark");
}

// FILETIME (UTC) of a moment some days before the demo is made.
std::uint64_t DaysAgo(int days) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return static_cast<std::uint64_t>(now - days * 86400LL + 11'644'473'600LL) * 10'000'000ULL;
}

// A new index.dat with the entries, under Windows' signature or Wine's.
bool AddEntries(const fs::path& file, const std::vector<std::string>& directories,
                const std::vector<MsieEntry>& entries,
                MsieCacheFile::Signature signature = MsieCacheFile::Signature::Msie52) {
    std::string problem;
    fs::create_directories(file.parent_path());
    if (!MsieCacheFile::Create(file.string(), directories, problem, signature)) {
        std::cerr << "nimbrel-demo: " << problem << "\n";
        return false;
    }
    MsieCacheFile::Status status = MsieCacheFile::Status::Failed;
    auto index = MsieCacheFile::Open(file.string(), status, problem);
    if (!index) {
        std::cerr << "nimbrel-demo: " << problem << "\n";
        return false;
    }
    for (const MsieEntry& entry : entries) {
        if (!index->Add(entry, problem)) {
            std::cerr << "nimbrel-demo: " << problem << "\n";
            return false;
        }
    }
    return index->Flush(problem);
}

// Internet Explorer's three stores, as Windows keeps them in the profile: cached pages with their
// files in the cache subfolders, cookies with their text files, and the visited records that are
// also the history (web pages with and without titles, local files). A Wine prefix's wininet
// writes the same files under a signature of its own.
bool PlantInternetExplorer(const LinuxMachine& machine, ListModel& keptCookies,
                           ListModel& keptHistory,
                           MsieCacheFile::Signature signature = MsieCacheFile::Signature::Msie52) {
    const std::string user = machine.UserName().value_or("user");
    const fs::path cache = fs::path(*machine.SpecialFolder(CSIDL_INTERNET_CACHE)) / "Content.IE5";
    const std::vector<std::string> dirs{"Q1W2E3R4", "T5Y6U7I8", "O9P0A1S2"};
    struct Page {
        const char* url;
        int dir;
        const char* name;
        std::size_t size;
    };
    const Page pages[] = {
        {"http://news.example/", 0, "index[1].htm", 5120},
        {"http://news.example/style.css", 1, "style[1].css", 2048},
        {"http://bank.example/login", 2, "login[1].htm", 777},
        {"http://bank.example/logo.gif", 0, "logo[1].gif", 12000},
        {"http://shop.example/cart", 1, "cart[1].htm", 3000},
        {"http://mail.example/inbox", 2, "inbox[1].htm", 640},
    };
    std::vector<MsieEntry> entries;
    for (const Page& page : pages) {
        MsieEntry entry;
        entry.url = page.url;
        entry.directory = page.dir;
        entry.fileName = page.name;
        entry.fileSize = static_cast<std::uint32_t>(page.size);
        entry.lastModified = entry.lastAccessed = DaysAgo(2);
        entries.push_back(entry);
        Plant(cache / dirs[static_cast<std::size_t>(page.dir)] / page.name, page.size, 'c');
    }
    // A page whose file name is not ASCII. index.dat keeps the name in the machine's code page,
    // and the file on disk is named by that reading: Windows names it after the URL's last part
    // unescaped ("menü[1].htm", UTF-8 in a machine folder); Wine's wininet takes the URL as the
    // program gave it and keeps the name's UTF-8 bytes, so in a prefix of code page 1252 the file
    // is "menÃ¼[0].html".
    const bool wine = signature == MsieCacheFile::Signature::Wine;
    MsieEntry menu;
    menu.url =
        wine ? "http://bakery.example/men\xC3\xBC.html" : "http://bakery.example/men%C3%BC.html";
    menu.directory = 1;
    menu.fileName = wine ? "men\xC3\xBC[0].html" : "men\xC3\xBC[1].htm";
    menu.fileSize = 1500;
    menu.lastModified = menu.lastAccessed = DaysAgo(1);
    entries.push_back(menu);
    const auto onDisk = AnsiToUtf8(menu.fileName, machine.AnsiCodePage());
    if (!onDisk) {
        std::cerr << "nimbrel-demo: the machine's code page " << machine.AnsiCodePage()
                  << " is not known here\n";
        return false;
    }
    Plant(cache / dirs[1] / *onDisk, menu.fileSize, 'c');
    if (!AddEntries(cache / "index.dat", dirs, entries, signature))
        return false;

    const fs::path cookies = *machine.SpecialFolder(CSIDL_COOKIES);
    // Two cookies kept: one by its URL, as the keep tab keeps a cookie, whose file has the random
    // name Wine gives it anew each time the site sets the cookie again; one by its file's name,
    // as older keep lists name cookies.
    enum class Kept { No, ByUrl, ByFileName };
    struct Cookie {
        const char* site;
        const char* file; // the file's name after the user's: "user@site[1].txt" when none
        std::size_t size;
        Kept kept;
    };
    entries.clear();
    for (const Cookie& cookie :
         {Cookie{"bank", nullptr, 120, Kept::ByFileName},
          Cookie{"mail", "K7M2Q9X4.txt", 95, Kept::ByUrl}, Cookie{"ads", nullptr, 210, Kept::No},
          Cookie{"tracker", "T4R8C6K1.txt", 330, Kept::No}}) {
        MsieEntry entry;
        entry.url = "Cookie:" + user + "@" + cookie.site + ".example/";
        entry.fileName = cookie.file ? cookie.file : user + "@" + cookie.site + "[1].txt";
        entry.fileSize = static_cast<std::uint32_t>(cookie.size);
        entry.lastModified = entry.lastAccessed = DaysAgo(3);
        entries.push_back(entry);
        Plant(cookies / entry.fileName, cookie.size, 'k');
        if (cookie.kept != Kept::No)
            keptCookies.AddItem(cookie.kept == Kept::ByUrl ? entry.url : entry.fileName);
    }
    if (!AddEntries(cookies / "index.dat", {}, entries, signature))
        return false;

    struct Visit {
        const char* url;
        const char* title;
        bool kept;
    };
    entries.clear();
    int age = 1;
    for (const Visit& visit :
         {Visit{"http://news.example/", "Today's News", true},
          Visit{"http://bank.example/login", "Online Banking", false},
          Visit{"http://shop.example/cart", "", false}, Visit{"http://mail.example/", "", true},
          Visit{"file:///C:/Documents%20and%20Settings/user/My%20Documents/bank%20statement.pdf",
                "", false},
          Visit{"FILE:///C:/diary.txt", "", false}}) {
        MsieEntry entry;
        entry.url = "Visited: " + user + "@" + visit.url;
        entry.title = visit.title;
        entry.lastModified = entry.lastAccessed = DaysAgo(age++);
        entries.push_back(entry);
        if (visit.kept)
            keptHistory.AddItem(visit.url);
    }
    return AddEntries(fs::path(*machine.SpecialFolder(CSIDL_HISTORY)) / "History.IE5" / "index.dat",
                      {}, entries, signature);
}

// The traces of a Wine prefix that Wine's tools cannot make without a network or a desktop.
int PlantWinePrefix(const fs::path& prefix) {
    if (!LinuxMachine::IsWinePrefixFolder(prefix.string())) {
        std::cerr << "nimbrel-demo: " << prefix.string()
                  << " is not a Wine prefix (no system.reg, user.reg and drive_c)\n";
        return 2;
    }
    std::string error;
    auto machine = LinuxMachine::Open(prefix.string(), error);
    if (!machine) {
        std::cerr << "nimbrel-demo: " << error << "\n";
        return 1;
    }
    // A folder the prefix names through a link, or off drive C:, is none of the machine's.
    const fs::path temp = machine->TempFolder();
    const auto recent = machine->SpecialFolder(CSIDL_RECENT);
    for (const int csidl : {CSIDL_INTERNET_CACHE, CSIDL_COOKIES, CSIDL_HISTORY, CSIDL_RECENT}) {
        if (!machine->SpecialFolder(csidl) || temp.empty()) {
            std::cerr << "nimbrel-demo: the prefix names no usable folder for its traces\n";
            return 1;
        }
    }
    PosixLocale locale;
    ListModel keptCookies(locale, true);
    ListModel keptHistory(locale, true);
    if (!PlantInternetExplorer(*machine, keptCookies, keptHistory, MsieCacheFile::Signature::Wine))
        return 1;
    // The cookie keep list, in the program's folder inside the prefix.
    LinuxFileSystem files(locale);
    RunState run;
    DiagnosticLog log(files, machine->Clock(), locale, machine->ProgramFolder() + "/error.log",
                      nullptr);
    fs::create_directories(machine->ProgramFolder());
    if (!SaveL(keptCookies, machine->ProgramFolder() + "/SafeCookie.dat", files, log, run)) {
        std::cerr << "nimbrel-demo: the cookie keep list could not be saved\n";
        return 1;
    }
    Plant(temp / "~DF1A2B.tmp", 4096);
    Plant(temp / "setup" / "install.log", "setup finished\n");
    Plant(fs::path(*recent) / "bank statement.pdf.lnk", 400);
    std::cout << "planted in the Wine prefix " << machine->Root() << ": Internet Explorer's "
              << "stores and the cookie keep list, " << temp.string() << ", " << *recent << "\n";
    return 0;
}

// A folder of the machine as Windows writes it into the registry: "C:\Program Files\...".
std::string WindowsPath(const LinuxMachine& machine, const fs::path& folder) {
    return machine.ToWindowsPath(folder.string()).value_or(folder.string());
}

// The Netscape 4 family: two users, one registered as the current user with his folder, the other
// found from the install folder and the mail client's user; each profile with its cache, history,
// cookies and deleted mail, and a bookmark file and an inbox that stay. The registry names the
// folders as Windows does, and in the letter case the installer chose.
void PlantNetscape(IRegistry& registry, const LinuxMachine& machine) {
    const fs::path netscape = fs::path(machine.DriveC()) / "Program Files" / "Netscape";
    const std::string users = "Software\\Netscape\\Netscape Navigator\\Users";
    SetText(registry, HKEY_LOCAL_MACHINE, users, "CurrentUser", "bob");
    SetText(registry, HKEY_LOCAL_MACHINE, users + "\\bob", "DirRoot",
            "C:\\PROGRAM FILES\\Netscape\\Users\\bob");
    // The browser reads the second user from the user's hive, the mail client from the machine's.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        SetText(registry, root, "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser",
                "carol");
        SetText(registry, root, "Software\\Netscape\\Netscape Navigator\\Main", "Install Directory",
                WindowsPath(machine, netscape / "Communicator"));
    }
    fs::create_directories(netscape / "Communicator" / "Program");

    const fs::path bob = netscape / "Users" / "bob";
    Plant(bob / "cache" / "A1B2C3D4.html", 4000, 'n');
    Plant(bob / "cache" / "img" / "E5F6.gif", 1500, 'n');
    Plant(bob / "netscape.hst", 8000, 'h');
    Plant(bob / "cookies.txt", 600, 'k');
    Plant(bob / "mail" / "trash", 2500, 'm');
    Plant(bob / "mail" / "trash.nsm", 300, 'm');
    Plant(bob / "mail" / "Inbox", "From: a friend\nThis mail stays.\n");
    Plant(bob / "bookmark.htm", "<DL><DT>Bob's bookmarks stay</DL>\n");

    const fs::path carol = netscape / "Users" / "carol";
    Plant(carol / "cache" / "page.html", 2000, 'n');
    Plant(carol / "netscape.hst", 5000, 'h');
    Plant(carol / "netscape", 100, 'h');
    Plant(carol / "prefs.js", 700, 'p');
    Plant(carol / "liprefs.js", 200, 'p');
    Plant(carol / "Cookies.txt", 400, 'k');
    Plant(carol / "mail" / "trash", 1200, 'm');
    Plant(carol / "mail" / "trash.nsm", 200, 'm');
    Plant(carol / "bookmark.htm", "<DL><DT>Carol's bookmarks stay</DL>\n");
}

// A Mozilla profile: its cache folder (named in other letter case), history beside the bookmarks,
// cookies, and the local mail folders' Trash with its index.
void PlantMozilla(const fs::path& profileFolder) {
    const fs::path profile =
        profileFolder / "Application Data" / "Mozilla" / "Profiles" / "default" / "x1y2z3.slt";
    Plant(profile / "CACHE" / "_CACHE_MAP_", 3000, 'c');
    Plant(profile / "CACHE" / "_CACHE_001_", 6000, 'c');
    Plant(profile / "CACHE" / "0A" / "page", 800, 'c');
    Plant(profile / "history.dat", 7000, 'h');
    Plant(profile / "bookmarks.html", "<DL><DT>Mozilla bookmarks stay</DL>\n");
    Plant(profile / "prefs.js", "// Mozilla preferences stay\n");
    Plant(profile / "cookies.txt", 900, 'k');
    Plant(profile / "Mail" / "Local Folders" / "Trash", 3500, 'm');
    Plant(profile / "Mail" / "Local Folders" / "Trash.msf", 400, 'm');
    Plant(profile / "Mail" / "Local Folders" / "Inbox", "From: a friend\nThis mail stays.\n");
}

// The AOL client: its program folder, whose appdata.ini names the data folder below the shared
// application data folder (without a trailing backslash), the visited-URL files and the caches.
void PlantAol(IRegistry& registry, const LinuxMachine& machine) {
    const fs::path program = fs::path(machine.DriveC()) / "Program Files" / "America Online 9.0";
    SetText(registry, HKEY_LOCAL_MACHINE, "Software\\America Online\\AOL\\CurrentVersion",
            "AppPath", WindowsPath(machine, program));
    Plant(program / "appdata.ini", "[appdata]\r\nFolder=AOL\\C_America Online 9.0\r\n");
    const fs::path data =
        fs::path(*machine.SpecialFolder(CSIDL_COMMON_APPDATA)) / "AOL" / "C_America Online 9.0";
    Plant(data / "Organize" / "history.arl", 1100, 'a');
    Plant(data / "Organize" / "Screen Name.aut", 600, 'a');
    Plant(data / "Organize" / "Favorite Places.pfc", "Favourite places stay\n");
    Plant(data / "Organize" / "Cache" / "page.art", 2400, 'c');
    Plant(data / "Organize" / "Cache" / "img" / "pic.gif", 700, 'c');
    Plant(data / "AOLTemp" / "update.tmp", 300, 't');
}

// Outlook Express identities on both routes Windows keeps them on, each with its Deleted Items
// store beside an inbox that stays.
void PlantOutlookExpress(const LinuxMachine& machine) {
    const std::pair<int, const char*> identities[] = {
        {CSIDL_LOCAL_APPDATA, "{1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9}"},
        {CSIDL_APPDATA, "{9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D}"},
    };
    std::size_t size = 4000;
    for (const auto& [csidl, identity] : identities) {
        const fs::path store = fs::path(*machine.SpecialFolder(csidl)) / "Identities" / identity /
                               "Microsoft" / "Outlook Express";
        Plant(store / "Deleted Items.dbx", size, 'o');
        Plant(store / "Inbox.dbx", "Mail that stays\n");
        size -= 1000;
    }
}

// Three plugins of the demo's own, ticked, with every kind of entry: key lists (one with its hive
// in lower case, which does nothing), a value list, values with and without a value name, an
// entry after a gap that never runs, and file entries with each marker and a C:\ path; and what
// they name, beside bystanders that stay. Two sit in the machine's plugin folder, where any
// Windows program may write, and reach the machine's drive only: the home folder entry there is
// refused. The one that names the home sits in the user's own plugin folder.
void PlantPlugins(IRegistry& registry, const LinuxMachine& machine, const fs::path& home) {
    const fs::path plugins = fs::path(machine.ProgramFolder()) / "plugins";
    Plant(plugins / "Demo Editor.plg",
          "[Info]\r\n"
          "Description=The demo editor's sessions, recent files and last file\r\n"
          "Selected=0\r\n"
          "DelRegKeyList1=HKEY_CURRENT_USER\\Software\\Demo Editor\\Sessions\r\n"
          "DelRegKeyList2=hkey_current_user\\Software\\Demo Vendor\r\n"
          "DelRegValueList1=HKEY_CURRENT_USER\\Software\\Demo Editor\\Recent\r\n"
          "DelRegValue1=HKEY_CURRENT_USER\\Software\\Demo Editor\\Settings,LastFile\r\n"
          "DelRegValue2=HKEY_CURRENT_USER\\Software\\Demo Editor\\Settings\r\n"
          "DelRegValue4=HKEY_CURRENT_USER\\Software\\Demo Editor\\Settings,Theme\r\n");
    const std::string editor = "Software\\Demo Editor";
    SetText(registry, HKEY_CURRENT_USER, editor + "\\Sessions\\s1", "file", "letter.txt");
    SetText(registry, HKEY_CURRENT_USER, editor + "\\Sessions\\s2", "file", "plan.txt");
    SetText(registry, HKEY_CURRENT_USER, editor + "\\Sessions", "SessionsKept", "yes");
    SetText(registry, HKEY_CURRENT_USER, editor + "\\Recent", "File1", "letter.txt");
    SetText(registry, HKEY_CURRENT_USER, editor + "\\Recent", "File2", "plan.txt");
    SetText(registry, HKEY_CURRENT_USER, editor + "\\Recent\\Pinned", "File1", "todo.txt");
    for (const char* name : {"LastFile", "LastFile1", "LastFile2", "Default", "Default1"})
        SetText(registry, HKEY_CURRENT_USER, editor + "\\Settings", name, "diary.txt");
    SetText(registry, HKEY_CURRENT_USER, editor + "\\Settings", "Theme", "light");

    Plant(plugins / "Demo Viewer.plg",
          "[Info]\r\n"
          "Description=The demo viewer's temporary files, logs, recent list and page cache\r\n"
          "Selected=0\r\n"
          "DelFile1=%APPDATA%\\Demo Viewer\\*.tmp\r\n"
          "DelFile2=%WIN%\\Temp\\viewer*.log\r\n"
          "DelFile3=%AppData%\\demo viewer\\%USERNAME%.mru\r\n"
          "DelFile4=C:\\Program Files\\Demo Viewer\\Cache\\*.dat\r\n"
          "DelFile5=%HOME%\\.demo-viewer-config\r\n");
    const fs::path viewer = fs::path(*machine.SpecialFolder(CSIDL_APPDATA)) / "Demo Viewer";
    Plant(viewer / "a.tmp", 1000, 'v');
    Plant(viewer / "b.tmp", 2000, 'v');
    Plant(viewer / (machine.UserName().value_or("user") + ".mru"), 250, 'v');
    Plant(viewer / "settings.ini", "[View]\nZoom=100\n");
    const fs::path winTemp = fs::path(machine.WindowsFolder()) / "Temp";
    Plant(winTemp / "viewer1.log", 300, 'l');
    Plant(winTemp / "VIEWER2.LOG", 400, 'l');
    Plant(winTemp / "setup.log", "Windows setup log stays\n");
    const fs::path program = fs::path(machine.DriveC()) / "Program Files" / "Demo Viewer";
    Plant(program / "Cache" / "page1.dat", 700, 'c');
    Plant(program / "viewer.exe", "The demo viewer stays\n");

    Plant(home / ".local/share/nimbrel/plugins" / "Demo Viewer Home.plg",
          "[Info]\r\n"
          "Description=The demo viewer's history in the home folder\r\n"
          "Selected=0\r\n"
          "DelFile1=%HOME%\\.demo-viewer-history\r\n");
    Plant(home / ".demo-viewer-history", 550, 'h');
    Plant(home / ".demo-viewer-config", "zoom=100\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--wine-prefix")
        return PlantWinePrefix(fs::absolute(argv[2]));
    if (argc != 2 || std::string(argv[1]).empty() || std::string(argv[1])[0] == '-') {
        std::cerr << "usage: nimbrel-demo DIR | nimbrel-demo --wine-prefix PREFIX\n";
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const fs::path home = root / "home";
    const fs::path outside = root / "outside";
    for (const fs::path& old : {root / "machine", home, outside})
        fs::remove_all(old);
    for (const char* sub : {".local/share", ".config", ".cache", ".local/state"})
        fs::create_directories(home / sub);

    std::string error;
    auto machine = LinuxMachine::Open((root / "machine").string(), error);
    if (!machine) {
        std::cerr << "nimbrel-demo: " << error << "\n";
        return 1;
    }

    // A demo run empties only the sandboxed home's Trash, never the host volumes' trash folders.
    machine->DisableVolumeTrash();

    // Files outside the machine that links inside it point at: a cleaning must leave them whole.
    Plant(outside / "keep-me.txt", "This file is the target of a link in the temporary folder.\n");
    Plant(outside / "Shared" / "notes.txt", "A folder linked from the temporary folder.\n");

    // The temporary folder: files, hidden files, nested folders, and links to the outside.
    const fs::path temp = machine->TempFolder();
    Plant(temp / "~DF1A2B.tmp", 4096);
    Plant(temp / "install.log", "setup finished\n");
    Plant(temp / ".session-cache", 1500);
    // A name holding a line break and a TAB: one row all the same.
    Plant(temp / "notes\nline two\tcolumn.txt", 1024);
    Plant(temp / "Unpacked" / "readme.txt", "unpacked archive\n");
    Plant(temp / "Unpacked" / "bin" / "tool.dat", 20000);
    fs::create_symlink(outside / "keep-me.txt", temp / "link-to-keep-me.txt");
    fs::create_directory_symlink(outside / "Shared", temp / "Unpacked" / "shared-link");

    // The user's own lists: files and folders to erase.
    const fs::path docs = fs::path(*machine->SpecialFolder(CSIDL_PROFILE)) / "My Documents";
    Plant(docs / "bank statement.pdf", 30000);
    Plant(docs / "report, final.doc", 12000); // a comma in the name: the list keeps it whole
    Plant(docs / "Old Project" / "plan.txt", "old plans\n");
    Plant(docs / "Old Project" / "Drafts" / "draft1.txt", 2500);
    Plant(docs / "keep.txt", "not on any list: survives the run\n");

    PosixLocale locale;
    LinuxFileSystem files(locale);
    RunState run;
    DiagnosticLog log(files, machine->Clock(), locale, machine->ProgramFolder() + "/error.log",
                      nullptr);
    ListModel lstFiles(locale, false);
    lstFiles.AddItem((docs / "bank statement.pdf").string());
    lstFiles.AddItem((docs / "report, final.doc").string());
    ListModel lstDirs(locale, false);
    lstDirs.AddItem((docs / "Old Project").string() + "/");
    SaveL(lstFiles, machine->ProgramFolder() + "/lstFiles.dat", files, log, run);
    SaveL(lstDirs, machine->ProgramFolder() + "/lst.dat", files, log, run);

    // Options: the high deletion level, and the lists emptied once erased.
    HiveRegistry registry(machine->RegistryFolder(), machine->IsNtFamily(),
                          [](int, const std::string& problem) { std::cerr << problem << "\n"; });
    PlantRegistryTraces(registry);
    SettingsStore settings(registry);
    settings.SaveSetting(kAppName, "EraseSettings", "NoOverWrites", " 7");
    settings.SaveSetting(kAppName, "EraseSettings", "TempFiles", "1");
    settings.SaveSetting(kAppName, "EraseSettings", "DelFiles", "1");
    settings.SaveSetting(kAppName, "EraseSettings", "DelDirs", "1");
    for (const char* option : {"NetHistory", "NetCookies", "IETempFiles", "NetVisitedUrls",
                               "EmailHistory", "AOLVisited", "AOLCache"})
        settings.SaveSetting(kAppName, "EraseSettings", option, "1");

    // Keep two of the four typed addresses.
    ListModel safeUrls(locale, true);
    safeUrls.AddItem("http://news.example/");
    safeUrls.AddItem("http://mail.example/");
    SaveL(safeUrls, machine->ProgramFolder() + "/SafeURLs.dat", files, log, run);

    // Internet Explorer's cache, cookies and history, with two cookies and two history items
    // kept. Their index.dat files are also what the logoff script deletes.
    ListModel keptCookies(locale, true);
    ListModel keptHistory(locale, true);
    if (!PlantInternetExplorer(*machine, keptCookies, keptHistory))
        return 1;
    SaveL(keptCookies, machine->ProgramFolder() + "/SafeCookie.dat", files, log, run);
    SaveL(keptHistory, machine->ProgramFolder() + "/SafeHistory.dat", files, log, run);

    // Netscape and Mozilla profiles, the AOL client, Outlook Express identities.
    PlantNetscape(registry, *machine);
    PlantMozilla(*machine->SpecialFolder(CSIDL_PROFILE));
    PlantAol(registry, *machine);
    PlantOutlookExpress(*machine);
    PlantPlugins(registry, *machine, home);

    // Recent documents: the machine's Recent folder and the desktop's own list.
    const fs::path recent = *machine->SpecialFolder(CSIDL_RECENT);
    Plant(recent / "bank statement.pdf.lnk", 400);
    Plant(recent / "report, final.doc.lnk", 420);
    Plant(home / ".local/share/recently-used.xbel",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<xbel version=\"1.0\" "
          "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
          "  <bookmark href=\"file:///home/user/bank%20statement.pdf\" "
          "added=\"2026-12-01T10:00:00Z\"/>\n"
          "</xbel>\n");

    // The sandboxed home's Trash: files, a folder, and a link to a file outside that must survive.
    const fs::path trash = home / ".local/share/Trash";
    Plant(trash / "files" / "old letter.odt", 9000);
    Plant(trash / "files" / "Holiday" / "photo1.jpg", 25000);
    fs::create_symlink(outside / "keep-me.txt", trash / "files" / "link-to-keep-me.txt");
    for (const char* item : {"old letter.odt", "Holiday", "link-to-keep-me.txt"})
        Plant(trash / "info" / (std::string(item) + ".trashinfo"),
              std::string("[Trash Info]\nPath=/home/user/") + item +
                  "\nDeletionDate=2026-12-01T10:00:00\n");
    Plant(trash / "directorysizes", "25000 1764583200 Holiday\n");

    std::cout << "demo machine: " << machine->Root() << "\n"
              << "sandboxed home: " << home.string() << "\n";
    return 0;
}
