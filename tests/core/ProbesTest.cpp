#include "CoreWorld.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

TEST(Probes, VersionDescriptions) {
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
        {{2, 6, 0, 6000, ""}, ""},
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
    w.machine.version = VersionRecord{2, 6, 0, 6000, ""};
    env = LoadEnvironmentValues(w.ctx.probes, w.ctx.log);
    EXPECT_EQ(env.AppDataFolder, "/machine/drive_c/WINDOWS/Application Data");
    EXPECT_EQ(env.CurrentUser, "None");
    EXPECT_EQ(env.OsDescription, "");
    EXPECT_EQ(w.LogBodies().at(7), "Operating System: ");
}

TEST(Probes, FailingVersionServiceIsLoggedUnderFindOS) {
    CoreWorld w;
    w.machine.version.reset();
    EXPECT_EQ(w.ctx.probes.findOS(), "");
    ASSERT_EQ(w.LogBodies().size(), 1u);
    EXPECT_NE(w.LogBodies()[0].find("occured in findOS"), std::string::npos);
}

TEST(Probes, SmallTextAndFileProbes) {
    EXPECT_EQ(AddBackslash("/a/b"), "/a/b/");
    EXPECT_EQ(AddBackslash("/a/b/"), "/a/b/");
    EXPECT_EQ(AddBackslash("C:\\"), "C:\\");
    EXPECT_EQ(AddBackslash(""), "/");
    EXPECT_EQ(StripNull("plain"), "plain");
    EXPECT_EQ(StripNull(std::string("ab\0cd", 5)), "ab");

    CoreWorld w;
    w.files.AddFolder("/f");
    w.files.Put("/f/x.txt", "1");
    EXPECT_TRUE(w.ctx.probes.FileExists("/f/x.txt"));
    EXPECT_FALSE(w.ctx.probes.FileExists("/f"));
    EXPECT_FALSE(w.ctx.probes.FileExists("/f/none"));
    EXPECT_EQ(w.ctx.probes.GetShortPath("/f/Long Name.txt"), "/f/Long Name.txt");

    EXPECT_TRUE(w.ctx.probes.IsWindowsNT());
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

    w.ctx.probes.CreateDir("/q/deep/plugins");
    EXPECT_FALSE(w.files.HasFolder("/q/deep/plugins"));
    ASSERT_EQ(w.LogBodies().size(), 1u);
    EXPECT_EQ(w.LogBodies()[0], "Error: 76 - Path not found occured in CreateDir");
}

TEST(Probes, GetIniKeepsAtMost254Characters) {
    CoreWorld w;
    w.profile.values["/a.ini|Main|Long"] = std::string(300, 'x');
    w.profile.values["/a.ini|Main|Nul"] = std::string("ab\0c", 4);
    EXPECT_EQ(w.ctx.probes.getINI("Main", "Long", "", "/a.ini").size(), 254u);
    EXPECT_EQ(w.ctx.probes.getINI("Main", "Nul", "", "/a.ini"), "ab");
    EXPECT_EQ(w.ctx.probes.getINI("Main", "None", "dflt", "/a.ini"), "dflt");
}

} // namespace
} // namespace nimbrel::test
