/*
 * Checks what the program learns about its machine: the Windows version text, the user and
 * folders, INI values, and the Windows spelling of host paths. Pure functions are run directly
 * over tables, while the probes of a context read values planted in the fakes. Failures come back
 * as an empty text, a missing value or a fallback, and where a fault is recorded the tests read it
 * from the same world's log, so record counts depend on the calls made before.
 */
#include "CoreWorld.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

TEST(Probes, VersionDescriptions) {
    // A record holds platform, major, minor, build and service pack. Platform 2 is the NT family
    // and 1 the Windows 95 line; combinations the table lacks, such as 6.4 or 10.1, give empty
    // text. Windows 11 shares 10.0 with Windows 10, so the build decides: 21999 is still 10 and
    // 22000 is 11. An empty service pack leaves a trailing blank, and the pack's text stops at its
    // first NUL. Builds of the 95 line are printed unmasked: 0x040A0000 + 2182 appears as
    // 67766406.
    const struct {
        VersionRecord version;
        const char* text;
    } cases[] = {
        {{2, 5, 1, 2600, "Service Pack 2"}, "Microsoft Windows XP Build: 5.1.2600 Service Pack 2"},
        {{2, 5, 1, 2600, ""}, "Microsoft Windows XP Build: 5.1.2600 "},
        {{2, 5, 0, 2195, "Service Pack 4"},
         "Microsoft Windows 2000 Build: 5.0.2195 Service Pack 4"},
        {{2, 5, 2, 3790, ""}, "Microsoft Windows Sever 2003 Build: 5.2.3790 "},
        {{2, 4, 7, 1381, "Service Pack 6"},
         "Microsoft Windows NT 4.0 Build: 4.7.1381 Service Pack 6"},
        {{2, 3, 51, 1057, ""}, "Microsoft Windows NT 3.51 Build: 3.51.1057 "},
        {{2, 6, 0, 6002, "Service Pack 2"},
         "Microsoft Windows Vista Build: 6.0.6002 Service Pack 2"},
        {{2, 6, 1, 7601, "Service Pack 1"}, "Microsoft Windows 7 Build: 6.1.7601 Service Pack 1"},
        {{2, 6, 2, 9200, ""}, "Microsoft Windows 8 Build: 6.2.9200 "},
        {{2, 6, 3, 9600, ""}, "Microsoft Windows 8.1 Build: 6.3.9600 "},
        {{2, 6, 4, 9841, ""}, ""},
        {{2, 10, 0, 19045, ""}, "Microsoft Windows 10 Build: 10.0.19045 "},
        {{2, 10, 0, 21999, ""}, "Microsoft Windows 10 Build: 10.0.21999 "},
        {{2, 10, 0, 22000, ""}, "Microsoft Windows 11 Build: 10.0.22000 "},
        {{2, 10, 0, 26100, ""}, "Microsoft Windows 11 Build: 10.0.26100 "},
        {{2, 10, 1, 22000, ""}, ""},
        {{2, 7, 0, 1, ""}, ""},
        {{1, 6, 1, 7601, ""}, ""},
        {{1, 4, 0, 950, ""}, "Microsoft Windows 95 Build: 4.0.950 "},
        {{1, 4, 10, 1998, ""}, "Microsoft Windows 98 Build: 4.10.1998 "},
        {{1, 4, 10, 0x040A0000u + 2182, ""}, "Microsoft Windows 98 Build: 4.10.67766406 "},
        {{1, 4, 10, 0x040A0000u + 2222, " A "},
         "Microsoft Windows 98 Second Edition Build: 4.10.67766446  A "},
        {{1, 9, 90, 3000, ""}, "Microsoft Windows Millennium Edition Build: 9.90.3000 "},
        {{1, 4, 20, 1, ""}, ""},
        {{0, 5, 1, 2600, ""}, ""},
        {{2, 5, 1, 2600, std::string("SP2\0junk", 8)}, "Microsoft Windows XP Build: 5.1.2600 SP2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeVersion(c.version), c.text) << c.text;
}

TEST(Probes, EnvironmentValuesAndTheirFallbacks) {
    CoreWorld w;
    // Folder 26 is preferred, then 28, and at last "Application Data" under the Windows folder.
    // The steps below remove them in that order to reach each fallback.
    w.machine.specialFolders = {{26, "/m/AppData"}, {28, "/m/Local"}};
    auto env = LoadEnvironmentValues(w.ctx.probes, w.ctx.log);
    EXPECT_EQ(env.OsDescription, "Microsoft Windows XP Build: 5.1.2600 Service Pack 2");
    EXPECT_EQ(env.CurrentUser, "alice");
    EXPECT_EQ(env.AppDataFolder, "/m/AppData");
    EXPECT_EQ(env.WindowsFolder, "/machine/drive_c/WINDOWS");
    EXPECT_EQ(w.LogBodies(),
              (std::vector<std::string>{
                  "Loading global values",
                  "Operating System: Microsoft Windows XP Build: 5.1.2600 Service Pack 2",
                  "Finished loading global values"}));

    w.machine.specialFolders.erase(26);
    EXPECT_EQ(LoadEnvironmentValues(w.ctx.probes, w.ctx.log).AppDataFolder, "/m/Local");

    w.machine.specialFolders.clear();
    w.machine.userName.reset();
    // A version the table does not name (a later NT).
    w.machine.version = VersionRecord{2, 11, 0, 30000, ""};
    env = LoadEnvironmentValues(w.ctx.probes, w.ctx.log);
    EXPECT_EQ(env.AppDataFolder, "/machine/drive_c/WINDOWS/Application Data");
    EXPECT_EQ(env.CurrentUser, "None");
    EXPECT_EQ(env.OsDescription, "");
    // Each load writes three records. After three loads the last one holds positions 6 to 8, and
    // its operating system line is number 7.
    EXPECT_EQ(w.LogBodies().at(7), "Operating System: ");
}

// What the program writes into the machine names a path as Windows does, or not at all: a host
// name Windows would read otherwise is refused, not written.
TEST(Probes, WindowsFormOfAHostPath) {
    // Drive matching goes by whole folder names, so "/machine/drive_cx" is not on the drive
    // although its text starts the same. Each part of the path is checked, not just the last:
    // "blank " fails in the middle. Device names are refused in either case and with an extension,
    // as in "com1.txt", but "com10" and "console" merely begin like one and pass.
    const struct {
        std::string host;
        std::optional<std::string> windows;
        const char* why;
    } cases[] = {
        {"/machine/drive_c/Program Files/Nimbrel/xp.cmd", "C:\\Program Files\\Nimbrel\\xp.cmd", ""},
        {"/machine/drive_c", "C:\\", ""},
        {"/machine/drive_c/Documents and Settings/50% José", "C:\\Documents and Settings\\50% José",
         ""},
        {"/home/alice", std::nullopt, "lies off the machine's drives"},
        {"", std::nullopt, "lies off the machine's drives"},
        {"/machine/drive_cx/a", std::nullopt, "lies off the machine's drives"},
        {"/machine/drive_c/a\\..\\..\\b", std::nullopt,
         "holds a name with a backslash, which Windows reads as two"},
        {"/machine/drive_c/a\\b", std::nullopt,
         "holds a name with a backslash, which Windows reads as two"},
        {"/machine/drive_c/say \"hi\"", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/a:b", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/a|b", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/a*", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/line\nbreak", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/dots...", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/blank /x", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/NUL", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/x/com1.txt", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/x/Lpt9", std::nullopt, "holds a name Windows cannot have"},
        {"/machine/drive_c/x/com10", "C:\\x\\com10", ""},
        {"/machine/drive_c/x/console", "C:\\x\\console", ""},
    };
    FakeMachine machine;
    for (const auto& c : cases) {
        // Starts empty for each row, since a path that converts must leave no reason behind.
        std::string why;
        EXPECT_EQ(WindowsForm(machine, c.host, &why), c.windows) << c.host;
        EXPECT_EQ(why, c.why) << c.host;
    }

    CoreWorld w;
    EXPECT_EQ(w.ctx.probes.WindowsPath("/machine/drive_c/x", "a test"), "C:\\x");
    EXPECT_TRUE(w.ErrorLog().empty());
    // The probe turns a refusal into no value plus one log record under error 76, and its second
    // argument supplies the "of a test" wording.
    EXPECT_EQ(w.ctx.probes.WindowsPath("/home/alice", "a test"), std::nullopt);
    ASSERT_EQ(w.LogBodies().size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The procedure name after "occured in" is left open because none was set here.
    EXPECT_EQ(w.LogBodies()[0].rfind("Error: 76 - The path \"/home/alice\" of a test has no "
                                     "Windows form: it lies off the machine's drives; it is not "
                                     "written into the machine occured in ",
                                     0),
              0u)
        << w.LogBodies()[0];
}

TEST(Probes, FailingVersionServiceIsLoggedUnderFindOS) {
    CoreWorld w;
    w.machine.version.reset();
    EXPECT_EQ(w.ctx.probes.findOS(), "");
    ASSERT_EQ(w.LogBodies().size(), 1u);
    EXPECT_NE(w.LogBodies()[0].find("occured in findOS"), std::string::npos);
}

TEST(Probes, SmallTextAndFileProbes) {
    // The separator added is a forward slash, as host paths use, but an existing backslash at the
    // end also counts as one. Empty text becomes "/".
    EXPECT_EQ(AddBackslash("/a/b"), "/a/b/");
    EXPECT_EQ(AddBackslash("/a/b/"), "/a/b/");
    EXPECT_EQ(AddBackslash("C:\\"), "C:\\");
    EXPECT_EQ(AddBackslash(""), "/");
    EXPECT_EQ(StripNull("plain"), "plain");
    // The explicit length keeps the NUL and the text behind it; built from the literal alone, the
    // string would already end at "ab".
    EXPECT_EQ(StripNull(std::string("ab\0cd", 5)), "ab");

    CoreWorld w;
    w.files.AddFolder("/f");
    w.files.Put("/f/x.txt", "1");
    EXPECT_TRUE(w.ctx.probes.FileExists("/f/x.txt"));
    EXPECT_FALSE(w.ctx.probes.FileExists("/f"));
    EXPECT_FALSE(w.ctx.probes.FileExists("/f/none"));
    EXPECT_EQ(w.ctx.probes.GetShortPath("/f/Long Name.txt"), "/f/Long Name.txt");

    EXPECT_TRUE(w.ctx.probes.IsWindowsNT());
    // The OS variable is compared with its case, so "windows_nt" does not count, and neither does
    // a missing variable.
    w.machine.environment["OS"] = "windows_nt";
    EXPECT_FALSE(w.ctx.probes.IsWindowsNT());
    w.machine.environment.erase("OS");
    EXPECT_FALSE(w.ctx.probes.IsWindowsNT());
}

TEST(Probes, CreateDirMakesOneLevelAndLogsAMissingParent) {
    CoreWorld w;
    w.files.AddFolder("/p");
    w.ctx.probes.CreateDir("/p/plugins");
    EXPECT_TRUE(w.files.HasFolder("/p/plugins"));
    w.ctx.probes.CreateDir("/p/plugins"); // already there: nothing to do, nothing logged
    EXPECT_TRUE(w.ErrorLog().empty());

    // Only the last folder of a path is made. With "/q/deep" missing the call creates nothing and
    // logs error 76 instead of throwing.
    w.ctx.probes.CreateDir("/q/deep/plugins");
    EXPECT_FALSE(w.files.HasFolder("/q/deep/plugins"));
    ASSERT_EQ(w.LogBodies().size(), 1u);
    EXPECT_EQ(w.LogBodies()[0], "Error: 76 - Path not found occured in CreateDir");
}

TEST(Probes, GetIniKeepsAtMost254Characters) {
    CoreWorld w;
    // Longer than the limit, so 46 of the 300 characters are cut off without an error.
    w.profile.values["/a.ini|Main|Long"] = std::string(300, 'x');
    w.profile.values["/a.ini|Main|Nul"] = std::string("ab\0c", 4);
    EXPECT_EQ(w.ctx.probes.getINI("Main", "Long", "", "/a.ini").size(), 254u);
    EXPECT_EQ(w.ctx.probes.getINI("Main", "Nul", "", "/a.ini"), "ab");
    EXPECT_EQ(w.ctx.probes.getINI("Main", "None", "dflt", "/a.ini"), "dflt");
}

} // namespace
} // namespace nimbrel::test
