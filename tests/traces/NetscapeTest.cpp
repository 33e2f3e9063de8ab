// The Netscape and Mozilla cleaners and the profile searches, on real files (and on the in-memory
// file system where a mount is needed).

#include "traces/TraceWorld.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

using Cleaner = bool (NetscapeCleaners::*)();

struct CleanerCase {
    const char* name;
    Cleaner clean;
    TaskRow none;
    const char* aborted;
};

const CleanerCase kCleaners[] = {
    {"cache", &NetscapeCleaners::CleanCache, {"Netscape Cache", "No Cache"}, "**Aborted**"},
    {"history", &NetscapeCleaners::CleanHistory, {"Netscape History", "No History"}, "**Aboted**"},
    {"cookies", &NetscapeCleaners::CleanCookies, {"Netscape Cookies", "No Cookies"}, "**Aboted**"},
    {"mail",
     &NetscapeCleaners::CleanMail,
     {"Netscape E-Mail History", "No Deleted E-Mails"},
     "**Aboted**"},
};

std::vector<std::string> Tasks(const TaskLog& log) {
    std::vector<std::string> tasks;
    for (const TaskRow& row : log.Rows())
        tasks.push_back(row.task);
    return tasks;
}

TEST(NetscapeCleaners, WithNeitherNetscapeNorMozillaEachWritesOnlyItsNoneRow) {
    for (const CleanerCase& c : kCleaners) {
        SCOPED_TRACE(c.name);
        RealTraceWorld w;
        w.PlantFolder(kMozilla); // an empty profiles tree finds nothing either
        EXPECT_TRUE((w.netscape.*c.clean)());
        EXPECT_EQ(w.taskLog.Rows(), std::vector<TaskRow>{c.none});
        EXPECT_EQ(w.run.filesDeleted, 0);
    }
}

// A registered user without a folder adds nothing: no entry may fall back to the root of a
// drive. With no profile folder and no Application Data folder, no profiles tree is searched.
TEST(NetscapeCleaners, MissingFoldersAddNothing) {
    RealTraceWorld w;
    w.SetText(HKEY_LOCAL_MACHINE, NetscapeCleaners::kUsersKey, "CurrentUser", "bob");
    w.SetText(HKEY_CURRENT_USER, std::string(NetscapeCleaners::kNavigatorKey) + "\\biff",
              "CurrentUser", "carol");
    w.machine.specialFolders.erase(CSIDL_PROFILE);
    w.machine.specialFolders.erase(CSIDL_APPDATA);
    EXPECT_EQ(w.netscape.MozillaRoot(), "");
    w.netscape.CleanCookies();
    EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{"Netscape Cookies", "No Cookies"}}));
}

// Mozilla keeps its profiles in the machine's Application Data folder, wherever the machine's
// layout puts it (AppData\Roaming since Windows Vista and in a Wine prefix, which has no
// "Application Data" in its profile); the profile's own "Application Data" only when the machine
// names no such folder.
TEST(NetscapeCleaners, MozillaProfilesAreFoundInTheMachinesApplicationDataFolder) {
    RealTraceWorld w;
    EXPECT_EQ(w.netscape.MozillaRoot(), w.Path(kMozilla));
    w.machine.specialFolders[CSIDL_PROFILE] = w.Path("drive_c/users/alice");
    w.machine.specialFolders[CSIDL_APPDATA] = w.Path("drive_c/users/alice/AppData/Roaming");
    w.Plant("drive_c/users/alice/AppData/Roaming/mozilla/profiles/p1/cookies.txt", "cookie");
    // Windows finds the folders whatever their case; so does the machine.
    EXPECT_EQ(w.netscape.MozillaRoot(),
              w.Path("drive_c/users/alice/AppData/Roaming/mozilla/profiles"));
    w.netscape.CleanCookies();
    EXPECT_FALSE(w.Exists("drive_c/users/alice/AppData/Roaming/mozilla/profiles/p1/cookies.txt"));
    EXPECT_EQ(w.taskLog.Rows().back().task, "Netscape Cookies Cleared");

    w.machine.specialFolders.erase(CSIDL_APPDATA);
    EXPECT_EQ(w.netscape.MozillaRoot(),
              w.Path("drive_c/users/alice/Application Data/Mozilla/Profiles"));
}

// The registry holds Windows paths, in whatever letter case a program wrote them: found on the
// machine's drive, so the traces go.
TEST(NetscapeCleaners, FoldersAsWindowsWritesThemAreFoundOnTheDrive) {
    RealTraceWorld w;
    w.RegisterFirstRouteAs("bob", "c:\\PROGRAM FILES\\netscape\\users\\BOB\\");
    w.RegisterSecondRouteAs(HKEY_CURRENT_USER, "carol", "C:/Program Files/Netscape/Communicator");
    w.Plant("drive_c/Program Files/Netscape/Users/bob/Cookies.txt", "bob's");
    w.Plant("drive_c/Program Files/Netscape/Users/carol/cookies.txt", "carol's");
    w.netscape.CleanCookies();
    EXPECT_FALSE(w.Exists("drive_c/Program Files/Netscape/Users/bob/Cookies.txt"));
    EXPECT_FALSE(w.Exists("drive_c/Program Files/Netscape/Users/carol/cookies.txt"));
    EXPECT_EQ(w.run.filesDeleted, 2);
    EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Netscape Cookies Cleared", w.Stamp()}));
    EXPECT_EQ(w.Log().find("refused"), std::string::npos) << w.Log();
}

// Any program may write these values. One that names a place off the machine's drive erases
// nothing there, says so in one line naming the value, and the cleaner finds nothing: never a
// cleared row over traces left in place, never the folder the program was started from.
TEST(NetscapeCleaners, AFolderOffTheMachinesDriveIsRefusedAndNothingThereChanges) {
    struct Case {
        const char* name;
        std::function<std::string(RealTraceWorld&)> value;
        std::string where; // where the value would lead on the host, below the scratch folder
    };
    const Case cases[] = {
        {"a host path outside", [](RealTraceWorld& w) { return w.Path("outside/bob"); },
         "outside/bob"},
        {"climbing out of the drive",
         [](RealTraceWorld&) { return std::string("C:\\..\\..\\outside\\bob"); }, "outside/bob"},
        {"a relative path",
         [](RealTraceWorld&) { return std::string("Program Files\\Netscape\\Users\\bob"); },
         "cwd/Program Files/Netscape/Users/bob"},
        {"another drive", [](RealTraceWorld&) { return std::string("D:\\bob"); }, "D:/bob"},
        {"a network share", [](RealTraceWorld&) { return std::string("\\\\server\\share\\bob"); },
         "server/share/bob"},
        {"through a link out of the drive",
         [](RealTraceWorld& w) {
             fs::create_directories(w.Path("drive_c/Program Files"));
             fs::create_directory_symlink(w.Path("outside"), w.Path("drive_c/Program Files/Out"));
             return std::string("C:\\Program Files\\Out\\bob");
         },
         "outside/bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealTraceWorld w;
        w.Plant(c.where + "/Cookies.txt", "not the machine's");
        w.Plant("drive_c/outside/bob/Cookies.txt", "the machine's own: C:\\outside\\bob");
        w.PlantFolder("cwd");
        const std::string value = c.value(w);
        w.RegisterFirstRouteAs("bob", value);
        // A relative path must not be taken from the folder the program runs in.
        const fs::path before = fs::current_path();
        fs::current_path(w.Path("cwd"));
        w.netscape.CleanCookies();
        fs::current_path(before);

        EXPECT_EQ(w.Read(c.where + "/Cookies.txt"), "not the machine's");
        if (std::string(c.name) == "climbing out of the drive") {
            // Windows takes ".." no higher than the drive's root: that is C:\outside\bob.
            EXPECT_FALSE(w.Exists("drive_c/outside/bob/Cookies.txt"));
            continue;
        }
        EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{"Netscape Cookies", "No Cookies"}}))
            << w.taskLog.Rows().front().task;
        EXPECT_EQ(w.run.filesDeleted, 0);
        const std::string log = w.Log();
        const std::string line = "The path \"" + value + "\" of HKEY_LOCAL_MACHINE\\" +
                                 NetscapeCleaners::kUsersKey + "\\bob DirRoot is refused: it ";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << "said once\n" << log;
    }
}

// The second route's install folder is a value any program may write too.
TEST(NetscapeCleaners, AnInstallFolderOffTheMachinesDriveIsRefusedAndNothingThereChanges) {
    for (const bool outside : {true, false}) {
        RealTraceWorld w;
        w.Plant("outside/Users/carol/Cookies.txt", "not the machine's");
        const std::string value =
            outside ? w.Path("outside/Communicator") : std::string("Z:\\outside\\Communicator");
        w.RegisterSecondRouteAs(HKEY_CURRENT_USER, "carol", value);
        w.netscape.CleanCookies();
        EXPECT_EQ(w.Read("outside/Users/carol/Cookies.txt"), "not the machine's") << value;
        EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{"Netscape Cookies", "No Cookies"}}))
            << value;
        EXPECT_NE(w.Log().find("Install Directory is refused: it "), std::string::npos) << w.Log();
    }
}

// The registered user's entries, then the second user's, then what the Mozilla search found
// (a subfolder's findings before its folder's own), each erased in that order.
TEST(NetscapeCleaners, HistoryTakesBothRoutesThenMozillaInOrder) {
    RealTraceWorld w;
    const std::string netscape = "drive_c/Program Files/Netscape/";
    w.RegisterFirstRoute("bob", netscape + "Users/bob");
    w.RegisterSecondRoute(HKEY_CURRENT_USER, " carol ", netscape + "Communicator");
    w.Plant(netscape + "Users/bob/netscape.hst", "bob's history");
    for (const char* name : {"netscape.hst", "netscape", "prefs.js", "liprefs.js"})
        w.Plant(netscape + "Users/carol/" + name, std::string(100, 'c'));
    const std::string profile = kMozilla + "/x1y2.default";
    w.Plant(profile + "/history.dat", std::string(300, 'h'));
    w.Plant(profile + "/chrome/History.DAT", "nested");
    w.Plant(profile + "/bookmarks.html", "<DL>bookmarks</DL>");
    w.Plant(profile + "/history.dat.bak", "not a listed name");

    w.netscape.CleanHistory();

    const std::string p1 = w.Path(netscape + "Users/bob/");
    const std::string p2 = w.Path(netscape + "Users/carol/");
    EXPECT_EQ(Tasks(w.taskLog),
              (std::vector<std::string>{
                  p1 + "netscape.hst Erased", p2 + "netscape.hst Erased", p2 + "netscape Erased",
                  p2 + "prefs.js Erased", p2 + "liprefs.js Erased",
                  w.Path(profile + "/chrome/History.DAT") + " Erased",
                  w.Path(profile + "/history.dat") + " Erased", "Netscape History Cleared"}));
    EXPECT_EQ(w.taskLog.Rows().back().status, w.Stamp());
    EXPECT_EQ(w.run.filesDeleted, 7);
    EXPECT_EQ(w.Read(profile + "/bookmarks.html"), "<DL>bookmarks</DL>");
    EXPECT_TRUE(w.Exists(profile + "/history.dat.bak"));
}

// The second route is read from the user's hive by the browser cleaners and from the machine's
// by the mail cleaner.
TEST(NetscapeCleaners, EachCleanerReadsTheSecondRouteFromItsOwnHive) {
    struct Case {
        HKEY planted;
        Cleaner clean;
        const char* file;
        bool erased;
    };
    const Case cases[] = {
        {HKEY_CURRENT_USER, &NetscapeCleaners::CleanCookies, "Cookies.txt", true},
        {HKEY_LOCAL_MACHINE, &NetscapeCleaners::CleanCookies, "Cookies.txt", false},
        {HKEY_LOCAL_MACHINE, &NetscapeCleaners::CleanMail, "mail/trash", true},
        {HKEY_CURRENT_USER, &NetscapeCleaners::CleanMail, "mail/trash", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(c.planted == HKEY_CURRENT_USER ? " user" : " machine"));
        RealTraceWorld w;
        w.RegisterSecondRoute(c.planted, "carol", "drive_c/Netscape/Communicator");
        w.Plant(std::string("drive_c/Netscape/Users/carol/") + c.file, "trace");
        (w.netscape.*c.clean)();
        EXPECT_EQ(w.Exists(std::string("drive_c/Netscape/Users/carol/") + c.file), !c.erased);
    }
}

// Netscape wrote "cookies.txt"; Windows finds it as "Cookies.txt" all the same.
TEST(NetscapeCleaners, RegisteredFilesAreFoundWhateverTheirCase) {
    RealTraceWorld w;
    w.RegisterFirstRoute("bob", "drive_c/Netscape/Users/bob");
    w.Plant("drive_c/Netscape/Users/bob/cookies.txt", "cookie");
    w.Plant("drive_c/Netscape/Users/bob/MAIL/Trash", "deleted mail");
    w.Plant("drive_c/Netscape/Users/bob/MAIL/Inbox", "kept mail");
    w.netscape.CleanCookies();
    w.netscape.CleanMail();
    EXPECT_FALSE(w.Exists("drive_c/Netscape/Users/bob/cookies.txt"));
    EXPECT_FALSE(w.Exists("drive_c/Netscape/Users/bob/MAIL/Trash"));
    EXPECT_EQ(w.Read("drive_c/Netscape/Users/bob/MAIL/Inbox"), "kept mail");
    EXPECT_EQ(Tasks(w.taskLog).back(), "Netscape E-Mail History Cleared");
}

// Cache folders, found whatever their case and at any depth, are emptied and kept.
TEST(NetscapeCleaners, CacheFoldersAreEmptiedAndKept) {
    RealTraceWorld w;
    w.RegisterFirstRoute("bob", "drive_c/Netscape/Users/bob");
    w.Plant("drive_c/Netscape/Users/bob/cache/M0A1B2C3.html", std::string(500, 'p'));
    const std::string profile = kMozilla + "/x1y2.default";
    w.Plant(profile + "/Cache/_CACHE_001_", std::string(4000, 'c'));
    w.Plant(profile + "/Cache/0/1A/page", "cached");
    w.Plant(profile + "/Cache/.hidden", "cached too");
    w.Plant(profile + "/cookies.txt", "not the cache's");
    w.Plant(profile + "/cache", "a file named like the folder"); // no folder: never found
    w.netscape.CleanCache();
    for (const std::string& kept :
         {std::string("drive_c/Netscape/Users/bob/cache"), profile + "/Cache"}) {
        EXPECT_TRUE(fs::is_directory(w.Path(kept))) << kept;
        EXPECT_TRUE(fs::is_empty(w.Path(kept))) << kept;
    }
    EXPECT_EQ(w.Read(profile + "/cookies.txt"), "not the cache's");
    EXPECT_EQ(w.Read(profile + "/cache"), "a file named like the folder");
    EXPECT_EQ(w.run.filesDeleted, 4);
    EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Netscape Cache Cleared", w.Stamp()}));
}

// Mozilla keeps a mail folder as a file without extension beside its index: "Trash" and
// "Trash.msf" stand in the search text and are found; a name that is only part of a listed name
// is not.
TEST(NetscapeCleaners, MailSearchFindsTheListedNamesOnly) {
    RealTraceWorld w;
    const std::string local = kMozilla + "/x1y2.default/Mail/Local Folders";
    for (const char* name : {"Trash", "Trash.msf", "Inbox", "Inbox.msf", "rash", "msf", "trash "})
        w.Plant(local + "/" + name, name);
    w.netscape.CleanMail();
    for (const char* gone : {"Trash", "Trash.msf"})
        EXPECT_FALSE(w.Exists(local + "/" + gone)) << gone;
    for (const char* kept : {"Inbox", "Inbox.msf", "rash", "msf", "trash "})
        EXPECT_EQ(w.Read(local + "/" + kept), kept);
}

TEST(ProfileSearch, NameListedTakesWholeListedNames) {
    const FakeLocale locale;
    struct Case {
        const char* name;
        const char* names;
        bool listed;
    };
    const Case cases[] = {
        {"trash", "trash trash.msf", true},
        {"TRASH.MSF", "trash trash.msf", true},
        {"Deleted Items.dbx", "Deleted Items.dbx", true},
        {"history.dat", "netscape.hst history.dat", true},
        {"netscape.hst", "netscape.hst history.dat", true},
        {"rash", "trash trash.msf", false},
        {"msf", "trash trash.msf", false},
        {"dat", "netscape.hst history.dat", false},
        {"history.da", "netscape.hst history.dat", false},
        {"", "trash", false},
        {"trash trash.msf.bak", "trash trash.msf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileSearch::NameListed(c.name, c.names, locale), c.listed)
            << c.name << " in " << c.names;
}

// Hidden folders and files are searched; a link is never entered or taken for a file, so what it
// points at outside the tree stays.
TEST(ProfileSearch, HiddenEntriesAreSearchedAndLinksAreNot) {
    RealTraceWorld w;
    w.Plant("outside/cookies.txt", "someone else's");
    w.Plant("outside/Cache/page", "someone else's cache");
    const std::string profile = kMozilla + "/.hidden.default";
    w.Plant(profile + "/cookies.txt", "cookie");
    w.Plant(profile + "/.store/cookies.txt", "hidden cookie");
    fs::create_directory_symlink(w.Path("outside"), w.Path(profile + "/linked"));
    fs::create_symlink(w.Path("outside/cookies.txt"), w.Path(kMozilla + "/cookies.txt"));

    std::vector<Candidate> found;
    w.search.ScanFolder(w.Path(kMozilla), "cookies.txt", found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, w.Path(profile + "/.store/cookies.txt"));
    EXPECT_EQ(found[1].path, w.Path(profile + "/cookies.txt"));
    std::vector<Candidate> folders;
    w.search.FindFolder(w.Path(kMozilla), "CACHE", folders);
    EXPECT_TRUE(folders.empty());

    w.netscape.CleanCookies();
    w.netscape.CleanCache();
    EXPECT_EQ(w.Read("outside/cookies.txt"), "someone else's");
    EXPECT_EQ(w.Read("outside/Cache/page"), "someone else's cache");
    EXPECT_FALSE(w.Exists(profile + "/.store/cookies.txt"));
    EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Netscape Cache", "No Cache"}));
}

// A folder another file system is mounted on (a bind mount included) is not searched.
TEST(ProfileSearch, StaysOnTheFileSystemItStartsOn) {
    MemoryTraceWorld w;
    w.Plant(kMozilla + "/p/cookies.txt", "cookie");
    w.Plant(kMozilla + "/p/mounted/cookies.txt", "another volume's");
    w.Plant(kMozilla + "/p/mounted/Cache/page", "another volume's cache");
    w.files.SetMount(w.Path(kMozilla + "/p/mounted"), 1, 2);
    std::vector<Candidate> files, folders;
    w.search.ScanFolder(w.Path(kMozilla), "cookies.txt", files);
    w.search.FindFolder(w.Path(kMozilla), "cache", folders);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, w.Path(kMozilla + "/p/cookies.txt"));
    EXPECT_TRUE(folders.empty());
}

// What was found is erased only where it was found: a profile swapped for a link between the
// search and the erasure leads the erasure nowhere, and the change is logged.
TEST(ProfileSearch, AProfileSwappedForALinkAfterTheSearchIsLeftAlone) {
    RealTraceWorld w;
    w.Plant(kMozilla + "/a/Cache/page", "cached");
    w.Plant(kMozilla + "/b/Cache/page", "cached");
    w.Plant("outside/Cache/private.txt", "the user's own");
    bool swapped = false;
    w.taskLog.onAppended = [&](const TaskRow&) {
        if (swapped)
            return;
        swapped = true; // b's turn comes next
        fs::rename(w.Path(kMozilla + "/b"), w.Path("b-moved"));
        fs::create_directory_symlink(w.Path("outside"), w.Path(kMozilla + "/b"));
    };
    w.netscape.CleanCache();
    ASSERT_TRUE(swapped);
    EXPECT_EQ(w.Read("outside/Cache/private.txt"), "the user's own");
    EXPECT_FALSE(w.Exists(kMozilla + "/a/Cache/page"));
    EXPECT_NE(w.Log().find(w.Path(kMozilla + "/b/Cache") + " is no longer what was found"),
              std::string::npos)
        << w.Log();
    EXPECT_EQ(w.taskLog.Rows().back().task, "Netscape Cache Cleared");
}

TEST(ProfileSearch, AFindingIsReachedOnlyWhileItIsTheSameFile) {
    RealTraceWorld w;
    w.Plant(kMozilla + "/p/cookies.txt", "cookie");
    std::vector<Candidate> found;
    w.search.ScanFolder(w.Path(kMozilla), "cookies.txt", found);
    ASSERT_EQ(found.size(), 1u);
    bool changed = true;
    EXPECT_NE(w.search.OpenHolder(found[0], changed), nullptr);
    EXPECT_FALSE(changed);
    // Another file put in its place (made while the found one stands, so it is another inode).
    w.Plant(kMozilla + "/p/new", "another file");
    fs::rename(w.Path(kMozilla + "/p/new"), w.Path(kMozilla + "/p/cookies.txt"));
    EXPECT_EQ(w.search.OpenHolder(found[0], changed), nullptr);
    EXPECT_TRUE(changed);
    // Gone: nothing to do, and nothing to report.
    fs::remove(w.Path(kMozilla + "/p/cookies.txt"));
    EXPECT_EQ(w.search.OpenHolder(found[0], changed), nullptr);
    EXPECT_FALSE(changed);
}

// A failure is logged under the cleaner's name and the cleaner goes on with its next step.
TEST(NetscapeCleaners, AFailingSearchIsLoggedAndTheRegisteredEntriesStillGo) {
    RealTraceWorld w;
    w.RegisterFirstRoute("bob", "drive_c/Netscape/Users/bob");
    w.Plant("drive_c/Netscape/Users/bob/Cookies.txt", "cookie");
    w.Plant(kMozilla + "/p/cookies.txt", "cookie");
    ThrowingFiles files(w.names);
    files.failOn = "Mozilla";
    ProfileSearch search(files, w.run, w.locale, w.log);
    NetscapeCleaners netscape(NetscapeCleaners::Services{w.reg, w.probes, search, w.set, w.eraser,
                                                         w.options, w.run, w.taskLog, w.log,
                                                         w.clock, w.locale});
    EXPECT_TRUE(netscape.CleanCookies());
    EXPECT_FALSE(w.Exists("drive_c/Netscape/Users/bob/Cookies.txt"));
    EXPECT_TRUE(w.Exists(kMozilla + "/p/cookies.txt"));
    EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Netscape Cookies Cleared", w.Stamp()}));
    EXPECT_NE(w.Log().find("Error: 70 - Permission denied occured in CleanNetScapeCookies"),
              std::string::npos)
        << w.Log();
}

// Stop between two entries: the rest of the list stays and the aborted row is written.
TEST(NetscapeCleaners, StopBetweenEntriesSkipsTheRest) {
    for (const CleanerCase& c : kCleaners) {
        SCOPED_TRACE(c.name);
        RealTraceWorld w;
        w.RegisterFirstRoute("bob", "drive_c/Netscape/Users/bob");
        for (const char* name : {"cache/page", "netscape.hst", "Cookies.txt", "mail/trash"})
            w.Plant(std::string("drive_c/Netscape/Users/bob/") + name, "first");
        for (const char* name : {"Cache/page", "history.dat", "cookies.txt", "Trash"})
            w.Plant(kMozilla + "/p/" + name, "second");
        w.taskLog.onAppended = [&](const TaskRow&) { w.run.abort = true; };
        (w.netscape.*c.clean)();
        EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{c.none.task, c.aborted}));
        EXPECT_EQ(w.run.filesDeleted, 1);
        std::size_t left = 0;
        for (const auto& entry : fs::recursive_directory_iterator(w.Path(kMozilla + "/p")))
            left += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(left, 4u);
    }
}

} // namespace
} // namespace nimbrel::test
