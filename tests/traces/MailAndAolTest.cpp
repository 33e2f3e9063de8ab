// The Outlook Express store cleaner and the AOL cleaners, on real files.

#include "traces/TraceWorld.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

const std::string kLocalAppData = kProfile + "/Local Settings/Application Data";
const std::string kStore = "/{3E9A1F52-0C1D-4B0A-9D44-1F2E3D4C5B6A}/Microsoft/Outlook Express/";

TEST(OutlookExpressMail, NoIdentitiesGiveTheNoneRow) {
    RealTraceWorld w;
    w.PlantFolder(kAppData + "/Identities");
    EXPECT_TRUE(w.outlookExpress.ClearDeletedItems());
    EXPECT_EQ(w.taskLog.Rows(),
              (std::vector<TaskRow>{{"Outlook Express deleted mails ", "No Deleted mails"}}));
}

// The profile route and the Application Data route are one folder here: its store is found twice,
// erased once, and the second time finds nothing and writes nothing.
TEST(OutlookExpressMail, AStoreFoundOnTwoRoutesIsErasedOnce) {
    RealTraceWorld w;
    w.Plant(kLocalAppData + "/Identities" + kStore + "Deleted Items.dbx", std::string(2000, 'l'));
    w.Plant(kAppData + "/Identities" + kStore + "Deleted Items.dbx", std::string(3000, 'r'));
    w.Plant(kAppData + "/Identities" + kStore + "Inbox.dbx", "kept mail");
    w.Plant(kAppData + "/Identities" + kStore + "Deleted Items.dbx.old", "not the store");

    EXPECT_TRUE(w.outlookExpress.ClearDeletedItems());

    EXPECT_EQ(
        w.taskLog.Rows(),
        (std::vector<TaskRow>{
            {w.Path(kLocalAppData + "/Identities" + kStore + "Deleted Items.dbx Erased"),
             w.Stamp()},
            {w.Path(kAppData + "/Identities" + kStore + "Deleted Items.dbx Erased"), w.Stamp()},
            {"Outlook Express deleted mails Cleared", w.Stamp()}}));
    EXPECT_EQ(w.run.filesDeleted, 2);
    EXPECT_EQ(w.run.bytesFreed, 5000);
    EXPECT_EQ(w.Read(kAppData + "/Identities" + kStore + "Inbox.dbx"), "kept mail");
    EXPECT_TRUE(w.Exists(kAppData + "/Identities" + kStore + "Deleted Items.dbx.old"));
    EXPECT_EQ(w.Log().find("no longer what was found"), std::string::npos) << w.Log();
}

// The AOL client's folders on a machine: its program folder with appdata.ini, and the data folder
// that names below the shared application data folder.
struct AolMachine : RealTraceWorld {
    static constexpr const char* kProgram = "drive_c/Program Files/America Online 9.0";
    static constexpr const char* kShared =
        "drive_c/Documents and Settings/All Users/Application Data";
    const std::string data = std::string(kShared) + "/AOL/C_America Online 9.0";

    explicit AolMachine(const std::string& folderEntry = "AOL\\C_America Online 9.0") {
        // As a registry export holds them: no trailing backslash on the key names, Windows paths.
        SetAppPath(Windows(kProgram));
        SetCommonAppData(Windows(kShared));
        Plant(std::string(kProgram) + "/appdata.ini",
              "[appdata]\r\nFolder=" + folderEntry + "\r\n");
        Plant(data + "/Organize/session.arl", std::string(700, 'a'));
        Plant(data + "/Organize/Screen Name.AUT", std::string(300, 'u'));
        Plant(data + "/Organize/Favorite Places.pfc", "kept");
        Plant(data + "/Organize/Cache/page.art", std::string(900, 'c'));
        Plant(data + "/Organize/Cache/sub/image.gif", std::string(100, 'c'));
        Plant(data + "/AOLTemp/download.tmp", std::string(50, 't'));
    }
    void SetAppPath(const std::string& value) {
        SetText(HKEY_LOCAL_MACHINE, "Software\\America Online\\AOL\\CurrentVersion", "AppPath",
                value);
    }
    void SetCommonAppData(const std::string& value) {
        SetText(HKEY_LOCAL_MACHINE,
                "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                "Common AppData", value);
    }
};

// Both values as any program may write them: in any letter case, or as host paths inside the
// drive (machines made by earlier versions hold those), the traces go.
TEST(AolCleaners, TheValuesAreFoundOnTheDriveInAnyLetterCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"c:\\program files\\AMERICA ONLINE 9.0",
         "C:/Documents and Settings/All Users/application data/"},
        {"", ""}, // host paths, set below
    };
    for (const auto& [program, shared] : cases) {
        AolMachine w;
        w.SetAppPath(program.empty() ? w.Path(AolMachine::kProgram) : program);
        w.SetCommonAppData(shared.empty() ? w.Path(AolMachine::kShared) : shared);
        SCOPED_TRACE(program);
        EXPECT_TRUE(w.aol.CleanVisited());
        EXPECT_TRUE(w.aol.CleanCache());
        EXPECT_EQ(w.run.filesDeleted, 5);
        EXPECT_EQ(w.Read(w.data + "/Organize/Favorite Places.pfc"), "kept");
    }
}

// A value naming a place off the drive reaches nothing there: the folder it names holds AOL's
// traces too, and they stay. The log names the value; the rows are the Part's for nothing found.
TEST(AolCleaners, AValueOffTheDriveErasesNothingThere) {
    struct Case {
        const char* name;
        bool appPath; // which value is spoilt
        std::function<std::string(AolMachine&)> value;
        std::string where; // what it leads to on the host, below the scratch folder
    };
    const Case cases[] = {
        {"AppPath outside", true, [](AolMachine& w) { return w.Path("outside/aol"); },
         "outside/aol"},
        {"AppPath on another drive", true, [](AolMachine&) { return std::string("D:\\aol"); },
         "D:/aol"},
        {"Common AppData outside", false, [](AolMachine& w) { return w.Path("outside/shared"); },
         "outside/shared"},
        {"Common AppData relative", false, [](AolMachine&) { return std::string("shared"); },
         "shared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AolMachine w;
        // The same client outside: a program folder with its appdata.ini, and the data folder.
        w.Plant(c.where + "/appdata.ini", "[appdata]\r\nFolder=AOL\\C_America Online 9.0\r\n");
        const std::string outside = c.where + "/AOL/C_America Online 9.0";
        w.Plant(outside + "/Organize/session.arl", "outside");
        w.Plant(outside + "/AOLTemp/download.tmp", "outside");
        const std::string value = c.value(w);
        if (c.appPath)
            w.SetAppPath(value);
        else
            w.SetCommonAppData(value);

        EXPECT_EQ(w.aol.loadAOLBrowserFolder(), "");
        EXPECT_TRUE(w.aol.CleanVisited());
        EXPECT_TRUE(w.aol.CleanCache());
        EXPECT_EQ(w.Read(outside + "/Organize/session.arl"), "outside");
        EXPECT_EQ(w.Read(outside + "/AOLTemp/download.tmp"), "outside");
        EXPECT_EQ(w.run.filesDeleted, 0);
        EXPECT_NE(w.Log().find("The path \"" + value + "\" of HKEY_LOCAL_MACHINE\\Software\\"),
                  std::string::npos)
            << w.Log();
        EXPECT_EQ(w.taskLog.Rows(),
                  (std::vector<TaskRow>{{"AOL Visisted URLs Cleared", w.Stamp()},
                                        {"AOL Temporary Internet Files Cleared", w.Stamp()}}));
    }
}

TEST(AolCleaners, TheFolderEntryIsTakenWithOrWithoutItsBackslashAndInAnyCase) {
    for (const char* entry : {"AOL\\C_America Online 9.0", "AOL\\C_America Online 9.0\\",
                              "aol\\c_america online 9.0", "AOL/C_America Online 9.0/"}) {
        SCOPED_TRACE(entry);
        AolMachine w(entry);
        EXPECT_EQ(w.aol.loadAOLBrowserFolder(), w.Path(w.data) + "/");
    }
}

TEST(AolCleaners, VisitedUrlsGoAndTheRestOfOrganizeStays) {
    AolMachine w;
    EXPECT_TRUE(w.aol.CleanVisited());
    EXPECT_FALSE(w.Exists(w.data + "/Organize/session.arl"));
    EXPECT_FALSE(w.Exists(w.data + "/Organize/Screen Name.AUT"));
    EXPECT_EQ(w.Read(w.data + "/Organize/Favorite Places.pfc"), "kept");
    EXPECT_TRUE(w.Exists(w.data + "/Organize/Cache/page.art"));
    EXPECT_EQ(w.run.filesDeleted, 2);
    EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"AOL Visisted URLs Cleared", w.Stamp()}));
}

TEST(AolCleaners, BothCacheFoldersAreEmptiedAndKept) {
    AolMachine w;
    EXPECT_TRUE(w.aol.CleanCache());
    for (const std::string& cache : {w.data + "/Organize/Cache", w.data + "/AOLTemp"}) {
        EXPECT_TRUE(fs::is_directory(w.Path(cache))) << cache;
        EXPECT_TRUE(fs::is_empty(w.Path(cache))) << cache;
    }
    EXPECT_TRUE(w.Exists(w.data + "/Organize/session.arl"));
    EXPECT_EQ(w.run.filesDeleted, 3);
    EXPECT_EQ(w.taskLog.Rows().back(),
              (TaskRow{"AOL Temporary Internet Files Cleared", w.Stamp()}));
}

// Without the data folder nothing is erased, and the cleared rows are written all the same.
TEST(AolCleaners, WithoutTheDataFolderNothingIsErased) {
    struct Case {
        const char* name;
        std::function<void(AolMachine&)> spoil;
    };
    const Case cases[] = {
        {"no appdata.ini",
         [](AolMachine& w) {
             fs::remove(w.Path(std::string(AolMachine::kProgram) + "/appdata.ini"));
         }},
        {"no Folder entry",
         [](AolMachine& w) {
             w.Plant(std::string(AolMachine::kProgram) + "/appdata.ini", "[appdata]\r\n");
         }},
        {"no AppPath",
         [](AolMachine& w) {
             w.SetText(HKEY_LOCAL_MACHINE, "Software\\America Online\\AOL\\CurrentVersion",
                       "AppPath", "");
         }},
        // appdata.ini is the AOL client's file: a folder that climbs out of the shared folder is
        // refused, whatever it names.
        {"a folder outside",
         [](AolMachine& w) {
             w.Plant(std::string(AolMachine::kProgram) + "/appdata.ini",
                     "[appdata]\r\nFolder=..\\..\\All Users\\Application Data\\AOL\\C_America "
                     "Online 9.0\r\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AolMachine w;
        c.spoil(w);
        EXPECT_EQ(w.aol.loadAOLBrowserFolder(), "");
        EXPECT_TRUE(w.aol.CleanVisited());
        EXPECT_TRUE(w.aol.CleanCache());
        EXPECT_EQ(w.run.filesDeleted, 0);
        EXPECT_TRUE(w.Exists(w.data + "/Organize/session.arl"));
        EXPECT_EQ(w.taskLog.Rows(),
                  (std::vector<TaskRow>{{"AOL Visisted URLs Cleared", w.Stamp()},
                                        {"AOL Temporary Internet Files Cleared", w.Stamp()}}));
    }
}

TEST(AolCleaners, StopDuringTheVisitedUrlsEndsTheErasure) {
    AolMachine w;
    w.Plant(w.data + "/Organize/more.arl", "second");
    w.taskLog.onAppended = [&](const TaskRow&) { w.run.abort = true; };
    w.aol.CleanVisited();
    EXPECT_EQ(w.run.filesDeleted, 1);
    EXPECT_EQ(w.taskLog.Rows().back(),
              (TaskRow{"AOL Visisted URLs **** aborted by user", w.Stamp()}));
}

TEST(AolCleaners, AFailureIsLoggedAndShownWithoutARow) {
    struct Case {
        bool visited;
        const char* text;
    };
    for (const Case& c : {Case{true, "An error ocured while cleaning up the AOL Visted URLS"},
                          Case{false, "An error ocured while cleaning up the AOL cache"}}) {
        SCOPED_TRACE(c.text);
        AolMachine w;
        ThrowingFiles files(w.names);
        AolCleaners aol(AolCleaners::Services{w.reg, w.probes, files, w.set, w.messages, w.run,
                                              w.taskLog, w.log, w.clock, w.locale});
        files.failOn = c.visited ? "Organize" : "AOLTemp";
        EXPECT_FALSE(c.visited ? aol.CleanVisited() : aol.CleanCache());
        ASSERT_EQ(w.messages.shown.size(), 1u);
        EXPECT_EQ(w.messages.shown[0].text, c.text);
        EXPECT_EQ(w.messages.shown[0].title, "[Nimbrel] - Error");
        EXPECT_EQ(w.messages.shown[0].icon, MessageIcon::Exclamation);
        for (const TaskRow& row : w.taskLog.Rows())
            EXPECT_NE(row.task.rfind("AOL ", 0), 0u) << row.task; // no cleaner's row
        EXPECT_NE(w.Log().find(c.visited ? "cleanAOLVisited" : "cleanAOLCache"), std::string::npos);
        EXPECT_NE(w.Log().find("Permission denied"), std::string::npos) << w.Log();
    }
}

} // namespace
} // namespace nimbrel::test

namespace nimbrel::test {
namespace {

// A folder a cleaner appends to what the machine names (Mozilla's profiles, the identities, AOL's
// Organize and cache folders, a Netscape profile's cache) may itself be a link that another
// program made, leading off the drive: nothing is reached through it.
TEST(ProfileFolders, ALinkOffTheDriveOnTheWayIsNeverFollowed) {
    struct Case {
        const char* name;
        const char* link;    // made a link to the outside folder, below the scratch folder
        const char* outside; // the trace planted there, below the outside folder
        std::function<void(AolMachine&)> clean;
        TaskRow row;
    };
    const Case cases[] = {
        {"Mozilla",
         "drive_c/Documents and Settings/alice/Application Data/Mozilla",
         "Profiles/p/cookies.txt",
         [](AolMachine& w) { w.netscape.CleanCookies(); },
         {"Netscape Cookies", "No Cookies"}},
        {"Outlook Express",
         "drive_c/Documents and Settings/alice/Local Settings/Application Data/Identities",
         "{1}/Microsoft/Outlook Express/Deleted Items.dbx",
         [](AolMachine& w) { w.outlookExpress.ClearDeletedItems(); },
         {"Outlook Express deleted mails ", "No Deleted mails"}},
        {"AOL's Organize folder",
         "drive_c/Documents and Settings/All Users/Application Data/AOL/C_America Online 9.0/"
         "Organize",
         "history.arl",
         [](AolMachine& w) { w.aol.CleanVisited(); },
         {"AOL Visisted URLs Cleared", ""}},
        {"AOL's cache below it",
         "drive_c/Documents and Settings/All Users/Application Data/AOL/C_America Online 9.0/"
         "Organize",
         "Cache/page.art",
         [](AolMachine& w) { w.aol.CleanCache(); },
         {"AOL Temporary Internet Files Cleared", ""}},
        {"a Netscape profile's cache",
         "drive_c/Program Files/Netscape/Users/bob/cache",
         "page.html",
         [](AolMachine& w) {
             w.RegisterFirstRoute("bob", "drive_c/Program Files/Netscape/Users/bob");
             w.netscape.CleanCache();
         },
         {"Netscape Cache", "No Cache"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AolMachine w;
        w.Plant(std::string("outside/") + c.outside, "not the machine's");
        fs::remove_all(w.Path(c.link));
        fs::create_directories(fs::path(w.Path(c.link)).parent_path());
        fs::create_directory_symlink(w.Path("outside"), w.Path(c.link));

        c.clean(w);

        EXPECT_EQ(w.Read(std::string("outside/") + c.outside), "not the machine's");
        ASSERT_FALSE(w.taskLog.Rows().empty());
        EXPECT_EQ(w.taskLog.Rows().back().task, c.row.task);
        if (!c.row.status.empty()) {
            EXPECT_EQ(w.taskLog.Rows().back().status, c.row.status);
        }
        EXPECT_NE(w.Log().find("is refused: it leads off drive C: through the link"),
                  std::string::npos)
            << w.Log();
    }
}

} // namespace
} // namespace nimbrel::test
