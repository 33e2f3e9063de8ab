#include "CoreWorld.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

TEST(Options, FirstStartOnAnEmptyStoreShowsTheDefaults) {
    CoreWorld w;
    w.ctx.LoadOptions();
    const OptionControls& c = w.ctx.controls;
    for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i)
        EXPECT_EQ(c.cleanerBoxes[i], i == 15 || i == 16 ? 0 : 1) << "box " << i;
    EXPECT_EQ(c.optDelLevel, 0);
    EXPECT_EQ(w.ctx.options.NoOverWrites, 0);
    EXPECT_EQ(c.chkDelFiles, 1);
    EXPECT_EQ(c.chkDelDirs, 1);
    for (int i = 0; i < CleaningOptions::kStartupCount; ++i)
        EXPECT_EQ(c.chkStartup[i], 0);
    for (int i = 0; i < CleaningOptions::kHotkeyCount; ++i)
        EXPECT_EQ(c.chkHotkey[i], 0);
    EXPECT_EQ(c.chkScheduling, 0);
    EXPECT_EQ(c.optScheduling, -1);
    EXPECT_FALSE(c.optSchedulingEnabled);
    EXPECT_FALSE(c.minutesEnabled);
    EXPECT_EQ(c.txtminutes, "10");
    EXPECT_EQ(c.minutesStepper, 10);
    EXPECT_FALSE(w.timer.IsEnabled());
    EXPECT_TRUE(w.ErrorLog().empty()) << "a clean load writes no fault";
}

TEST(Options, StoredPassCountSelectsTheLevel) {
    // Just two pass counts select a raised level: 7 gives level 1 and 20 gives level 2. Other
    // numbers, such as 5 or 1, fall back to level 0 and the record's count is reset to 0 rather
    // than kept. "7.4" becomes 7 before the choice, and text or a number as large as 99999 ends at
    // 0 without failing the load.
    const struct {
        const char* stored;
        int level;
        int passes;
    } cases[] = {{" 7", 1, 7}, {" 20", 2, 20}, {" 0", 0, 0},  {" 5", 0, 0},
                 {"1", 0, 0},  {"7.4", 1, 7},  {"abc", 0, 0}, {"99999", 0, 0}};
    for (const auto& c : cases) {
        CoreWorld w;
        w.Store("EraseSettings", "NoOverWrites", c.stored);
        w.ctx.LoadOptions();
        EXPECT_EQ(w.ctx.controls.optDelLevel, c.level) << c.stored;
        EXPECT_EQ(w.ctx.options.NoOverWrites, c.passes) << c.stored;
    }
}

TEST(Options, StoredTextsAreTrimmedAndOnlyOneTicks) {
    const struct {
        const char* stored;
        int field;
        int box;
    } cases[] = {{" 1", 1, 1},  {"1 ", 1, 1},  {"0", 0, 0},   {"2", 2, 2},
                 {"yes", 0, 0}, {"1.0", 0, 0}, {" 2.0", 2, 2}};
    for (const auto& c : cases) {
        CoreWorld w;
        w.Store("EraseSettings", "RecBin", c.stored);
        w.ctx.LoadOptions();
        EXPECT_EQ(w.ctx.options.RecBin, c.field) << c.stored;
        EXPECT_EQ(w.ctx.controls.cleanerBoxes[9], c.box) << c.stored;
    }
}

TEST(Options, BadListDeletionNumbersTakeTheirDefaultAndAreLogged) {
    // Unlike the pass count, these two must be whole numbers. Blanks around them are accepted and
    // 5 passes unchanged, so the value is not limited to 0 and 1. Empty text, a fraction, a word
    // and 70000 are refused and replaced by 1.
    const struct {
        const char* stored;
        int value;
        bool logged;
    } cases[] = {{"0", 0, false}, {" 1 ", 1, false}, {"5", 5, false},   {"abc", 1, true},
                 {"", 1, true},   {"1.5", 1, true},  {"70000", 1, true}};
    for (const auto& c : cases) {
        CoreWorld w;
        w.Store("EraseSettings", "DelFiles", c.stored);
        w.Store("EraseSettings", "DelDirs", c.stored);
        w.ctx.LoadOptions();
        EXPECT_EQ(w.ctx.options.DelFiles, c.value) << c.stored;
        EXPECT_EQ(w.ctx.options.DelDirs, c.value) << c.stored;
        const auto bodies = w.LogBodies();
        // The same bad text sits under both keys, and each key logs its own record, hence two. The
        // first names DelFiles, so that key has to be read before DelDirs.
        EXPECT_EQ(bodies.size(), c.logged ? 2u : 0u) << c.stored;
        if (c.logged) {
            EXPECT_NE(bodies[0].find("occured in LoadSettings"), std::string::npos) << bodies[0];
            EXPECT_NE(bodies[0].find("DelFiles"), std::string::npos) << bodies[0];
        }
        // Start-up goes on: the rest of the options still load.
        EXPECT_EQ(w.ctx.controls.txtminutes, "10");
    }
}

TEST(Options, KeyNamesMatchWithoutRegardToCase) {
    CoreWorld w;
    w.ctx.options.IEAutopass = 0;
    SaveEraseSettings(w.ctx.options, w.ctx.settings);
    EXPECT_EQ(w.Stored("EraseSettings", "IEAutopass"), "0");
    EXPECT_EQ(w.Stored("erasesettings", "ieautopass"), "0");

    // The writer's spelling is kept in the store.
    HKEY key = 0;
    ASSERT_EQ(
        w.registry.OpenKey(HKEY_CURRENT_USER, "Software\\Nimbrel\\EraseSettings", KEY_READ, key),
        ERROR_SUCCESS);
    bool found = false;
    std::string name;
    for (std::uint32_t i = 0; w.registry.EnumValue(key, i, name) == ERROR_SUCCESS; ++i)
        found = found || name == "IEAutoPass";
    w.registry.CloseKey(key);
    EXPECT_TRUE(found);

    w.ctx.LoadOptions();
    EXPECT_EQ(w.ctx.options.IEAutopass, 0);
    EXPECT_EQ(w.ctx.controls.cleanerBoxes[7], 0);
}

TEST(Options, SavedTextForms) {
    CoreWorld w;
    w.ctx.options.NoOverWrites = 7;
    w.ctx.options.DelFiles = 0;
    w.ctx.options.RecentDocs = 0;
    w.ctx.options.ScheduleMin = "25";
    w.ctx.SaveAllSettings();
    EXPECT_EQ(w.pluginSettingsSaves, 1) << "the plugin tab's ticks are saved with the rest";
    EXPECT_EQ(w.Stored("EraseSettings", "NoOverWrites"), " 7");
    EXPECT_EQ(w.Stored("EraseSettings", "DelFiles"), "0");
    EXPECT_EQ(w.Stored("EraseSettings", "DelDirs"), "1");
    EXPECT_EQ(w.Stored("EraseSettings", "RecentDocs"), "0");
    EXPECT_EQ(w.Stored("Scheduling", "ScheduleMin"), "25");
    EXPECT_EQ(w.Stored("HotKeyActions", "Shutdown"), "0");
    EXPECT_EQ(w.Stored("Startup", "LoadStartup"), "0");
    EXPECT_EQ(w.Stored("EraseSettings", "DonotShowMessBox"), "<absent>");
}

TEST(Options, SaveAndLoadRoundTripEveryField) {
    CoreWorld w;
    w.ctx.LoadOptions();
    w.ctx.options.AOLCache = 1;
    w.ctx.options.TempFiles = 0;
    w.ctx.options.CustomDirs = "C:\\Carried";
    w.ctx.options.NoOverWrites = 20;
    w.ctx.options.Stealth = 1;
    w.ctx.options.HotKeyShutdown = 1;
    w.ctx.options.Shutdown = 0;
    w.ctx.options.Logoff = 1;
    w.ctx.SaveAllSettings();

    CoreWorld fresh;
    // Same registry contents in a new context: copy the hive over.
    std::string error;
    ASSERT_TRUE(fresh.registry.ImportHive(HKEY_CURRENT_USER,
                                          w.registry.ExportHive(HKEY_CURRENT_USER), error))
        << error;
    fresh.ctx.LoadOptions();
    const CleaningOptions& o = fresh.ctx.options;
    EXPECT_EQ(o.AOLCache, 1);
    EXPECT_EQ(o.TempFiles, 0);
    EXPECT_EQ(o.CustomDirs, "C:\\Carried");
    EXPECT_EQ(o.NoOverWrites, 20);
    EXPECT_EQ(fresh.ctx.controls.optDelLevel, 2);
    EXPECT_EQ(o.Stealth, 1);
    EXPECT_EQ(o.HotKeyShutdown, 1);
    EXPECT_EQ(o.Shutdown, 0);
    EXPECT_EQ(o.Logoff, 1);
    EXPECT_EQ(fresh.ctx.controls.chkHotkey[4], 1);
    EXPECT_EQ(fresh.ctx.controls.chkStartup[2], 0);
}

TEST(Options, SchedulingLoadSettlesTheRecordAsTheControlsLeaveIt) {
    const struct {
        const char* name;
        const char* noSchedule;
        const char* day;
        const char* hour;
        const char* minutes;
        const char* min;
        int option;
        const char* box;
        const char* minAfter;
        bool timer;
        bool minutesEnabled;
    } cases[] = {
        {"every 25 minutes", "1", "0", "0", "1", "25", 2, "25", "25", true, true},
        {"every 1 minute", "1", "0", "0", "1", "1", 2, "1", "1", true, true},
        {"hourly rewrites the count", "1", "0", "1", "0", "25", 1, "10", "10", true, false},
        {"daily wins over hourly", "1", "1", "1", "0", "5", 0, "10", "10", true, false},
        {"count out of range", "1", "0", "0", "1", "45", 2, "10", "10", true, true},
        {"count not a number", "1", "0", "0", "1", "xx", 2, "10", "10", true, true},
        {"disabled with a kind", "0", "0", "0", "1", "25", 2, "25", "25", false, false},
        {"enabled without a kind", "1", "0", "0", "0", "25", -1, "10", "10", true, false},
    };
    for (const auto& c : cases) {
        CoreWorld w;
        w.Store("Scheduling", "NoSchedule", c.noSchedule);
        w.Store("Scheduling", "ScheduleDay", c.day);
        w.Store("Scheduling", "ScheduleHour", c.hour);
        w.Store("Scheduling", "ScheduleMinutes", c.minutes);
        w.Store("Scheduling", "ScheduleMin", c.min);
        w.ctx.LoadOptions();
        const auto& o = w.ctx.options;
        EXPECT_EQ(w.ctx.controls.optScheduling, c.option) << c.name;
        EXPECT_EQ(w.ctx.controls.txtminutes, c.box) << c.name;
        EXPECT_EQ(o.ScheduleMin, c.minAfter) << c.name;
        EXPECT_EQ(w.timer.IsEnabled(), c.timer) << c.name;
        EXPECT_EQ(w.ctx.controls.minutesEnabled, c.minutesEnabled) << c.name;
        EXPECT_EQ(w.ctx.controls.optSchedulingEnabled, std::string(c.noSchedule) == "1") << c.name;
        if (c.timer) {
            EXPECT_EQ(w.timer.Interval(), 65535) << c.name;
        }
        // Exactly the selected kind is chosen afterwards.
        EXPECT_EQ(o.ScheduleDay, c.option == 0) << c.name;
        EXPECT_EQ(o.ScheduleHour, c.option == 1) << c.name;
        EXPECT_EQ(o.ScheduleMinutes, c.option == 2) << c.name;
    }
}

TEST(Options, SelectAllAndDeselectAllRunEveryHandler) {
    CoreWorld w;
    const int& withdrawn = w.logoffScriptWithdrawals;
    int yields = 0;
    w.ctx.run.processEvents = [&] { ++yields; };
    w.ctx.LoadOptions();

    w.ctx.panel.DeselectAllCleaners();
    for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i)
        EXPECT_EQ(w.ctx.options.CleanSetting(i), 0) << i;
    EXPECT_EQ(withdrawn, 1) << "clearing the index.dat box withdraws the logoff script";
    EXPECT_FALSE(w.ctx.controls.keepButtonsEnabled);

    w.ctx.panel.SelectAllCleaners();
    for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i)
        EXPECT_EQ(w.ctx.options.CleanSetting(i), 1) << i;
    EXPECT_EQ(withdrawn, 1) << "ticking installs and withdraws nothing";
    EXPECT_TRUE(w.ctx.controls.keepButtonsEnabled);
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(w.Stored("EraseSettings", "RecBin"), "<absent>") << "nothing is saved by a click";
}

TEST(Options, ClickHandlersWriteTheRecord) {
    CoreWorld w;
    w.ctx.LoadOptions();
    w.ctx.controls.chkStartup[2] = 1;
    w.ctx.panel.ApplyStartupBox(2);
    EXPECT_EQ(w.ctx.options.Shutdown, 1);
    w.ctx.controls.chkHotkey[4] = 1;
    w.ctx.panel.ApplyHotKeyBox(4);
    EXPECT_EQ(w.ctx.options.HotKeyShutdown, 1);
    EXPECT_EQ(w.ctx.options.Shutdown, 1);
    w.ctx.controls.chkDelFiles = 0;
    w.ctx.panel.ApplyFileListBox();
    EXPECT_EQ(w.ctx.options.DelFiles, 0);
    w.ctx.panel.ApplyPassesChoice(2);
    EXPECT_EQ(w.ctx.options.NoOverWrites, 20);
    w.ctx.controls.cleanerBoxes[5] = 2; // greyed is not ticked
    w.ctx.panel.ApplyCleanerBox(5);
    EXPECT_EQ(w.ctx.options.IndexDatFiles, 0);
}

TEST(Options, StartWithWindowsEntryFollowsTheFlag) {
    CoreWorld w;
    w.ctx.options.LoadStartup = 1;
    w.ctx.SaveAllSettings();
    const std::string name = "Nimbrel - 3.0";
    EXPECT_EQ(StartupEntry::ValueName(), name);
    // Windows starts what the value names: the executable's Windows path, quoted.
    EXPECT_EQ(w.ctx.reg.GetRegString(HKEY_LOCAL_MACHINE,
                                     "Software\\Microsoft\\Windows\\CurrentVersion\\Run", name),
              "\"C:\\Program Files\\Nimbrel\\nimbrel.exe\" m");
    EXPECT_TRUE(w.autostart.enabled);

    w.ctx.options.LoadStartup = 0;
    w.ctx.SaveAllSettings();
    RegValue value;
    HKEY key = 0;
    ASSERT_EQ(w.registry.OpenKey(HKEY_LOCAL_MACHINE,
                                 "Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_READ,
                                 key),
              ERROR_SUCCESS);
    EXPECT_EQ(w.registry.QueryValue(key, name, value), ERROR_FILE_NOT_FOUND);
    w.registry.CloseKey(key);
    EXPECT_FALSE(w.autostart.enabled);
    EXPECT_TRUE(w.ErrorLog().empty());
}

// A program folder Windows cannot name gets no Run value (nor keeps one an earlier version wrote,
// a host path); the log says why, and the desktop's own entry is still made.
TEST(Options, StartWithWindowsWritesNoPathWindowsCannotName) {
    const char* const run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string name = StartupEntry::ValueName();
    const struct {
        const char* what;
        std::string driveC;
        std::string programFolder;
        const char* why;
    } cases[] = {
        {"off the drive", "/machine/drive_c", "/opt/Nimbrel", "lies off the machine's drives"},
        {"a backslash in a name", "/machine/drive_c", "/machine/drive_c/Program Files/a\\..\\x",
         "holds a name with a backslash"},
        {"a quote in a name", "/machine/drive_c", "/machine/drive_c/Program Files/\"a",
         "holds a name Windows cannot have"},
    };
    for (const auto& c : cases) {
        CoreWorld w;
        w.machine.driveC = c.driveC;
        w.machine.programFolder = c.programFolder;
        std::uint32_t disposition = 0;
        w.ctx.reg.SetRegValue(HKEY_LOCAL_MACHINE, run, name, "\"/old/nimbrel.exe\" m", REG_SZ,
                              disposition);
        w.ctx.startupEntry.LoadOnStartup(true);
        HKEY key = 0;
        ASSERT_EQ(w.registry.OpenKey(HKEY_LOCAL_MACHINE, run, KEY_READ, key), ERROR_SUCCESS);
        RegValue value;
        EXPECT_EQ(w.registry.QueryValue(key, name, value), ERROR_FILE_NOT_FOUND) << c.what;
        w.registry.CloseKey(key);
        EXPECT_TRUE(w.autostart.enabled) << c.what;
        const std::string log = w.files.Text("/machine/drive_c/Program Files/Nimbrel/error.log");
        EXPECT_NE(log.find("\"" + c.programFolder +
                           "/nimbrel.exe\" of the program has no Windows "
                           "form: it " +
                           c.why),
                  std::string::npos)
            << log;
    }
}

TEST(Options, StartWithWindowsFailureIsLoggedNotShown) {
    CoreWorld w;
    w.autostart.fail = true;
    w.ctx.options.LoadStartup = 1;
    w.ctx.SaveAllSettings();
    const auto bodies = w.LogBodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_NE(bodies[0].find("occured in LoadOnStartup"), std::string::npos) << bodies[0];
    EXPECT_TRUE(w.messages.shown.empty());
    EXPECT_EQ(w.Stored("Scheduling", "ScheduleMin"), "10") << "the save goes on";
}

TEST(Options, LeadingNumberReadsLikeBasic) {
    // Leading blanks are skipped and the longest numeric start counts, so "  20xyz" reads as 20.
    // In "1e" the exponent has no digits and is dropped, leaving 1. Text without a number at its
    // start, or no text, gives 0 and no error.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"", 0},      {"abc", 0},   {" 7", 7},   {"  20xyz", 20}, {"-3", -3},
                 {"2.5", 2.5}, {"1e2", 100}, {".5", 0.5}, {"1e", 1},       {"+4", 4}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
}

} // namespace
} // namespace nimbrel::test
