// The plugin list, the INI accessor and the plugin runner, on real plugin files and files to erase
// in a scratch machine, with the in-memory registry.

#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "erase/EraseWorld.h"
#include "fakes/CountingFileSystem.h"
#include "fakes/FakeRegistry.h"
#include "fakes/FakeServices.h"
#include "platform/linux/ProfileFile.h"
#include "plugins/IniFile.h"
#include "plugins/PluginList.h"
#include "plugins/PluginRunner.h"
#include "registry/RegKeyGuard.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

// A scratch machine for one test, built on EraseWorld, whose members (files, run, log, machine and
// the rest) exist before the ones declared here and are handed to them. The declaration order
// matters too: reg takes registry, list takes profile and messages, and runner takes all of these,
// so each must stay below what its initialiser names. Tests plant plugin files and targets, call
// Run, then compare disk, registry, counters and task rows.
struct PluginWorld : EraseWorld {
    PluginWorld() {
        machine.userName = "alice";
        // These folders are paths of the scratch folder, not Windows paths; the runner turns them
        // into the machine's own spelling, so %WIN% ends up as C:\WINDOWS in an expanded entry.
        environment.AppDataFolder = Path("drive_c/Documents and Settings/alice/Application Data");
        environment.CurrentUser = "alice";
        environment.WindowsFolder = Path("drive_c/WINDOWS");
        // The machine's plugin folder exists but is empty from the start; the user's own folder
        // appears only when a test plants a plugin there.
        PlantFolder("drive_c/Program Files/Nimbrel/plugins");
    }

    FakeRegistry registry{true};
    RegistryLayer reg{registry, run, log};
    ProfileFile profile{files, locale};
    ScriptedMessageBox messages;
    EnvironmentValues environment;
    // Both plugin folders are fixed here: the machine's beside the program and the user's own
    // below home. kUserFolder may be used before its declaration because member initialisers see
    // the complete class.
    PluginList list{PluginList::Services{files, profile, messages, locale, log,
                                         machine.programFolder, Path(kUserFolder)}};
    PluginRunner runner{PluginRunner::Services{list, registry, reg, files, profile, messages, set,
                                               machine, environment, Path("home"), run, taskLog,
                                               log, clock, locale}};

    static constexpr const char* kUserFolder = "home/.local/share/nimbrel/plugins";

    // The [Info] header is written here, so a body starts with its first key. A body without a
    // Selected line makes a ticked plugin, which is why most runner tests leave it out; Selected=1
    // is the unticked state and Selected=0 the ticked one.
    void Plugin(const std::string& name, const std::string& body) {
        Plant("drive_c/Program Files/Nimbrel/plugins/" + name + ".plg", "[Info]\r\n" + body);
    }
    // A plugin of the user's own plugin folder.
    void OwnPlugin(const std::string& name, const std::string& body) {
        Plant(std::string(kUserFolder) + "/" + name + ".plg", "[Info]\r\n" + body);
    }
    // The rows as the list shows them: name, description, tick.
    std::vector<PluginItem> Shown() const {
        // Copying just three fields leaves path and usersOwn at their defaults, so an expected row
        // can be written as {"A", "a", true} without any scratch path in it. Tests that care about
        // the other two fields read list.Items() directly.
        std::vector<PluginItem> rows;
        for (const PluginItem& item : list.Items())
            rows.push_back(PluginItem{item.text, item.description, item.ticked});
        return rows;
    }
    std::string PluginText(const std::string& name) const {
        return Read("drive_c/Program Files/Nimbrel/plugins/" + name + ".plg");
    }
    // Creates the key and gives each named value the same small string, as the tests look at names
    // and never at data. A failed ASSERT leaves only this helper, so the calling test would run
    // on.
    void Key(HKEY root, const std::string& path, const std::vector<std::string>& values = {}) {
        RegKeyGuard key(registry);
        ASSERT_EQ(registry.CreateKey(root, path, key.Out(), nullptr), ERROR_SUCCESS);
        for (const std::string& name : values)
            registry.SetValue(key.Get(), name, REG_SZ, {'x', 0});
    }
    // The value or subkey names of a key; nothing when the key is missing.
    std::optional<std::vector<std::string>> Names(HKEY root, const std::string& path, bool keys) {
        // A missing key and an empty one must stay distinct: nullopt says the key itself is gone,
        // an empty vector says it survived without values or subkeys. Tests of value lists and of
        // key lists rely on that difference.
        RegKeyGuard key(registry);
        if (registry.OpenKey(root, path, KEY_READ, key.Out()) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<std::string> names;
        std::string name;
        // Counts upwards until the registry answers anything but success, which marks the end.
        // Nothing may be deleted inside this loop, or the following names would move down an index
        // and be skipped.
        for (std::uint32_t i = 0; (keys ? registry.EnumKey(key.Get(), i, name)
                                        : registry.EnumValue(key.Get(), i, name)) == ERROR_SUCCESS;
             ++i)
            names.push_back(name);
        return names;
    }
    auto Values(HKEY root, const std::string& path) { return Names(root, path, false); }
    auto Subkeys(HKEY root, const std::string& path) { return Names(root, path, true); }
    // Loads the list and runs it, as a run reaches the runner.
    void Run() {
        // Loading first takes ticks afresh from the files, so changes made with SetTicked and not
        // saved are lost here. Tests that change something between loading and running call the
        // two steps themselves.
        list.LoadPlugins();
        runner.RunPlugins();
    }
    // Builds the status from the clock at the moment of comparison, so it equals a row's text only
    // while the clock still stands where it stood when the row was written.
    std::string Completed() const {
        return "Completed : " + locale.LongDate(clock.Now()) + " @ " + locale.LongTime(clock.Now());
    }
};

const std::string kApp = "Software\\Vendor\\App";

// ---- The plugin list -------------------------------------------------------------------------

TEST(PluginList, RowsInOrderWithTheirTicksAndDescriptions) {
    PluginWorld w;
    // The files are planted out of order and in mixed case. Letter case must not count in the
    // sorting: by plain character codes "C" would come before "b tool".
    w.Plugin("b tool", "Description=Second\r\nSelected=1\r\n");
    w.Plugin("A Tool", "Description=First\r\nSelected=0\r\n");
    // Only the value 1 unticks here: "yes" and a missing Selected line, as in "d", both give a
    // ticked row.
    w.Plugin("C", "Selected=yes\r\n");
    w.Plugin("d", "Description=\"Quoted\"\r\n");
    w.Plant("drive_c/Program Files/Nimbrel/plugins/notes.txt", "not a plugin");
    // A folder with the right extension must be passed over just like a file with the wrong one.
    w.PlantFolder("drive_c/Program Files/Nimbrel/plugins/folder.plg");
    int changes = 0;
    w.list.onChanged = [&] { ++changes; };
    w.list.LoadPlugins();
    EXPECT_EQ(w.Shown(), (std::vector<PluginItem>{{"A Tool", "First", true},
                                                  {"b tool", "Second", false},
                                                  {"C", "", true},
                                                  {"d", "Quoted", true}}));
    // One load of four rows tells its listener once, not once per row.
    EXPECT_EQ(changes, 1);
}

// Selecting all on a list without rows must do nothing, and a plugin folder that does not exist
// counts as one without plugins.
TEST(PluginList, AnEmptyOrMissingFolderGivesNoRows) {
    PluginWorld w;
    w.list.LoadPlugins();
    w.list.cmdSelectAllPlugins();
    EXPECT_TRUE(w.list.Items().empty());
    fs::remove_all(w.Path("drive_c/Program Files/Nimbrel/plugins"));
    w.list.LoadPlugins();
    EXPECT_TRUE(w.list.Items().empty());
}

// Shows that ticks live in two places, the rows and the files, and that only SavePluginSettings
// carries them from the first to the second.
TEST(PluginList, SavingWritesEveryRowsTickAndReloadingDropsUnsavedTicks) {
    PluginWorld w;
    w.Plugin("A", "Description=a\r\nSelected=1\r\n");
    w.Plugin("B", "Description=b\r\n");
    w.list.LoadPlugins();
    w.list.SetTicked(0, true);
    w.list.SetTicked(1, false);
    w.list.SavePluginSettings();
    // The saved value is the reverse of the tick: ticked row A goes from 1 to 0 on its existing
    // line, while unticked row B, which had no Selected line, gets a new one with 1 at the end of
    // its section.
    EXPECT_EQ(w.PluginText("A"), "[Info]\r\nDescription=a\r\nSelected=0\r\n");
    EXPECT_EQ(w.PluginText("B"), "[Info]\r\nDescription=b\r\nSelected=1\r\n");

    w.list.cmdSelectAllPlugins();
    EXPECT_TRUE(w.list.Items()[1].ticked);
    w.list.LoadPlugins(); // the file still says unticked
    EXPECT_FALSE(w.list.Items()[1].ticked);
    // Row 0 was ticked by the reload, because its file now says Selected=0, so this call has
    // something to clear.
    w.list.cmdDeSelectAllPlugins();
    EXPECT_FALSE(w.list.Items()[0].ticked);
}

// The list keeps the path it found when loading, so the swap below happens behind its back and
// only the saving can notice it.
TEST(PluginList, ATickThatCannotBeSavedIsLoggedAndTheFileLeftAlone) {
    PluginWorld w;
    w.Plugin("A", "Description=a\r\n");
    w.list.LoadPlugins();
    // The plugin's file became a link meanwhile: the writer never writes through one.
    w.Plant("elsewhere/target.plg", "[Info]\r\nDescription=other\r\n");
    const std::string file = w.Path("drive_c/Program Files/Nimbrel/plugins/A.plg");
    // The file has to go first, as a link cannot be created over an existing name.
    fs::remove(file);
    fs::create_symlink(w.Path("elsewhere/target.plg"), file);
    // The plugin has no Selected line and was loaded as ticked, so this is a real change that the
    // save then has to write.
    w.list.SetTicked(0, false);
    w.list.SavePluginSettings();
    EXPECT_EQ(w.Read("elsewhere/target.plg"), "[Info]\r\nDescription=other\r\n");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(w.Log().find("The tick of " + file + " could not be saved"), std::string::npos)
        << w.Log();
}

// A plugin file is found by its extension in any letter case, runs, and its tick is saved into
// that same file: no second "name.plg" beside it.
TEST(PluginList, AnUpperCaseExtensionIsOneAndTheSameFileThroughout) {
    PluginWorld w;
    const std::string folder = "drive_c/Program Files/Nimbrel/plugins/";
    w.Plant("drive_c/WINDOWS/Temp/a.log", "a");
    w.Plant(folder + "Upper.PLG", "[Info]\r\nSelected=1\r\nDelFile1=%WIN%\\Temp\\a.log\r\n");
    w.list.LoadPlugins();
    ASSERT_EQ(w.Shown(), (std::vector<PluginItem>{{"Upper", "", false}}));
    // The row keeps the path with the letter case found on disk. Building it again from the name
    // and ".plg" would point to another file on a file system that tells cases apart.
    EXPECT_EQ(w.list.Items()[0].path, w.Path(folder + "Upper.PLG"));

    w.list.SetTicked(0, true);
    w.list.SavePluginSettings();
    EXPECT_EQ(w.Read(folder + "Upper.PLG"),
              "[Info]\r\nSelected=0\r\nDelFile1=%WIN%\\Temp\\a.log\r\n");
    // Folder order is unspecified, but no sorting is needed: the comparison passes only if exactly
    // one file is there.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(w.Path(folder)))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Upper.PLG"});

    // Runs the list as it stands, with the tick set above; the reload further down then shows that
    // the tick also reached the file.
    w.runner.RunPlugins();
    EXPECT_FALSE(w.Exists("drive_c/WINDOWS/Temp/a.log"));
    EXPECT_EQ(w.run.filesDeleted, 1);
    EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Plugin : Upper", w.Completed()}));
    w.list.LoadPlugins();
    EXPECT_TRUE(w.list.Items().at(0).ticked);
}

// The machine's plugin folder and the user's own are listed together, in one order; of two
// plugins of one name the user's own is listed, as a machine's plugin never stands in for it.
// An import replaces the listed plugin of its name where it lies, and goes beside the program
// otherwise.
TEST(PluginList, BothFoldersAreListedAndTheUsersOwnPluginOfANameIsTheOneShown) {
    PluginWorld w;
    w.Plugin("Machine Only", "Description=m\r\n");
    w.Plugin("Both", "Description=the machine's\r\nSelected=0\r\n");
    // Differs from the machine's "Both" in letter case and in its tick, so the row expected below,
    // "both" and unticked, proves that name, description and tick all come from the user's file.
    w.OwnPlugin("both", "Description=the user's\r\nSelected=1\r\n");
    w.OwnPlugin("Own Only", "Description=o\r\n");
    w.list.LoadPlugins();
    EXPECT_EQ(w.Shown(), (std::vector<PluginItem>{{"both", "the user's", false},
                                                  {"Machine Only", "m", true},
                                                  {"Own Only", "o", true}}));
    const std::string own = std::string(PluginWorld::kUserFolder) + "/";
    const std::string machine = "drive_c/Program Files/Nimbrel/plugins/";
    // In the same order as the rows above, since the loop compares by index. The flag tells which
    // folder a plugin came from, and the runner's rules for %HOME% depend on that origin.
    const std::vector<std::pair<std::string, bool>> where = {
        {w.Path(own + "both.plg"), true},
        {w.Path(machine + "Machine Only.plg"), false},
        {w.Path(own + "Own Only.plg"), true}};
    for (std::size_t i = 0; i < where.size(); ++i) {
        EXPECT_EQ(w.list.Items()[i].path, where[i].first);
        EXPECT_EQ(w.list.Items()[i].usersOwn, where[i].second);
    }
    // The plugin that loses to one of the same name does not vanish silently: its full path goes
    // to the log.
    EXPECT_NE(w.Log().find("The plugin " + w.Path(machine + "Both.plg") + " is not listed"),
              std::string::npos)
        << w.Log();

    w.Plant("elsewhere/Both.plg", "[Info]\r\nDescription=imported\r\n");
    w.Plant("elsewhere/New.plg", "[Info]\r\nDescription=new\r\n");
    // "Both" matches the listed "both" regardless of case, so the user's file is overwritten under
    // its existing name and the hidden machine plugin stays as it was. "New" matches nothing and
    // lands in the machine's folder.
    w.list.cmdImport(true, w.Path("elsewhere/Both.plg"));
    w.list.cmdImport(true, w.Path("elsewhere/New.plg"));
    EXPECT_EQ(w.Read(own + "both.plg"), "[Info]\r\nDescription=imported\r\n");
    EXPECT_EQ(w.PluginText("Both"), "[Info]\r\nDescription=the machine's\r\nSelected=0\r\n");
    EXPECT_EQ(w.PluginText("New"), "[Info]\r\nDescription=new\r\n");
    EXPECT_FALSE(w.Exists(own + "New.plg"));
    EXPECT_TRUE(w.messages.shown.empty());
}

// An import copies the file and then reloads the list, so it has the side effect of dropping ticks
// that were not saved.
TEST(PluginList, ImportCopiesReplacesAndReloads) {
    PluginWorld w;
    w.Plugin("A", "Description=old\r\nSelected=1\r\n");
    w.Plant("elsewhere/A.plg", "[Info]\r\nDescription=new\r\n");
    w.Plant("elsewhere/C.plg", "[Info]\r\nDescription=imported\r\n");
    w.list.LoadPlugins();
    w.list.SetTicked(0, true); // not saved: the reload after the import drops it
    w.list.cmdImport(true, w.Path("elsewhere/C.plg"));
    EXPECT_EQ(w.Shown(), (std::vector<PluginItem>{{"A", "old", false}, {"C", "imported", true}}));
    w.list.cmdImport(true, w.Path("elsewhere/A.plg"));
    EXPECT_EQ(w.PluginText("A"), "[Info]\r\nDescription=new\r\n");
    // The imported file has no Selected line, so the row that was unticked comes back ticked: the
    // old file's tick is not carried over.
    EXPECT_EQ(w.Shown()[0], (PluginItem{"A", "new", true}));
    EXPECT_TRUE(w.messages.shown.empty());
    // The source is copied, not moved.
    EXPECT_TRUE(w.Exists("elsewhere/C.plg"));
}

// Importing a plugin onto itself belongs to the failures because source and target are one file,
// and a copy that emptied its target first would destroy it.
TEST(PluginList, ImportFailuresAndCancelChangeNothing) {
    struct Case {
        const char* name;
        bool chosen;
        const char* path; // inside the scratch folder
        bool failure;
    };
    const Case cases[] = {
        {"cancelled", false, "", false},
        {"no such file", true, "elsewhere/none.plg", true},
        {"the plugin itself", true, "drive_c/Program Files/Nimbrel/plugins/A.plg", true},
        {"a folder", true, "elsewhere", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginWorld w;
        w.Plugin("A", "Description=a\r\n");
        w.PlantFolder("elsewhere");
        w.list.LoadPlugins();
        // This unsaved tick is the witness. The file has no Selected line, so any reload would
        // tick the row again; finding it still unticked afterwards proves that neither a failure
        // nor a cancel reloads the list.
        w.list.SetTicked(0, false);
        w.list.cmdImport(c.chosen, c.chosen ? w.Path(c.path) : "");
        EXPECT_EQ(w.Shown(), (std::vector<PluginItem>{{"A", "a", false}}));
        EXPECT_EQ(w.PluginText("A"), "[Info]\r\nDescription=a\r\n");
        if (c.failure) {
            ASSERT_EQ(w.messages.shown.size(), 1u);
            EXPECT_EQ(w.messages.shown[0].text,
                      "Import error, Nimbrel not able to impore this plugin");
            EXPECT_EQ(w.messages.shown[0].title, "Import Failure");
            EXPECT_EQ(w.messages.shown[0].icon, MessageIcon::Critical);
        } else {
            EXPECT_TRUE(w.messages.shown.empty());
        }
    }
}

// ---- The INI accessor ------------------------------------------------------------------------

TEST(IniFile, ValuesAreCutTo749Characters) {
    PluginWorld w;
    w.Plant("a.ini", "[Info]\r\nLong=" + std::string(800, 'v') + "\r\n");
    IniFile ini(w.profile, w.files, w.messages);
    ini.IniPath = w.Path("a.ini");
    // 800 characters go in and 749 come out, and both the section and the key are found in another
    // letter case than the file's.
    EXPECT_EQ(ini.GetIniSetting("info", "LONG"), std::string(749, 'v'));
    ini.SaveIniSetting("Info", "Short", "s");
    EXPECT_EQ(ini.GetIniSetting("Info", "Short"), "s");
    ini.ClearAllValues();
    EXPECT_EQ(ini.IniPath, "");
}

// Absence is reported with its own message, a wrong extension with the other. The extension is
// compared with its case, so d.INI is refused although a.ini is deleted.
TEST(IniFile, DeleteIniDeletesOnlyIniFilesAndSaysWhy) {
    struct Case {
        const char* file;
        bool planted;
        const char* message; // empty: deleted without a word
    };
    const Case cases[] = {
        {"a.ini", true, ""},
        {"b.ini", false, "The file in the IniPath property was not found!"},
        {"c.plg", true, "The file in the IniPath property is not an ini file or doesn't exist!"},
        {"d.INI", true, "The file in the IniPath property is not an ini file or doesn't exist!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PluginWorld w;
        if (c.planted)
            w.Plant(c.file, "[Info]\r\n");
        IniFile ini(w.profile, w.files, w.messages);
        ini.IniPath = w.Path(c.file);
        ini.DeleteIni();
        if (std::string(c.message).empty()) {
            EXPECT_FALSE(w.Exists(c.file));
            EXPECT_TRUE(w.messages.shown.empty());
        } else {
            ASSERT_EQ(w.messages.shown.size(), 1u);
            EXPECT_EQ(w.messages.shown[0].text, c.message);
            EXPECT_EQ(w.messages.shown[0].title, "Error");
            EXPECT_EQ(w.messages.shown[0].icon, MessageIcon::Exclamation);
            // After a message the disk is as before: a refused file is still there, and the
            // missing one has not been created.
            EXPECT_EQ(w.Exists(c.file), c.planted);
        }
    }
}

// ---- The runner ------------------------------------------------------------------------------

TEST(PluginRunner, NothingTickedOrNoPluginsWritesNoRowAndCountsNothing) {
    // The first run meets an empty folder, the second a plugin unticked by Selected=1 whose entry
    // would have removed Sub.
    PluginWorld w;
    w.Run();
    w.Plugin("A", "Selected=1\r\nDelRegKeyList1=HKEY_CURRENT_USER\\" + kApp + "\r\n");
    w.Key(HKEY_CURRENT_USER, kApp + "\\Sub");
    w.Run();
    EXPECT_TRUE(w.taskLog.Rows().empty());
    EXPECT_EQ(w.run.registryKeysRemoved, 0);
    EXPECT_EQ(w.Subkeys(HKEY_CURRENT_USER, kApp), std::vector<std::string>{"Sub"});
}

TEST(PluginRunner, KeyListsEmptyTheKeyOfItsSubkeysAndEndAtTheFirstGap) {
    PluginWorld w;
    w.Key(HKEY_CURRENT_USER, kApp + "\\One", {"v"});
    w.Key(HKEY_CURRENT_USER, kApp + "\\Two");
    w.Key(HKEY_CURRENT_USER, "Software\\Other\\Kept");
    w.Key(HKEY_CURRENT_USER, kApp, {"stays"});
    // Entry 2 is missing, so the reading of this kind stops there and entry 3 is never reached,
    // which is why Software\Other keeps its subkey.
    w.Plugin("A", "DelRegKeyList1=HKEY_CURRENT_USER\\" + kApp +
                      "\r\nDelRegKeyList3=HKEY_CURRENT_USER\\Software\\Other\r\n");
    w.Run();
    // An empty vector, not nullopt: the subkeys are gone but the key itself stays, together with
    // its values.
    EXPECT_EQ(w.Subkeys(HKEY_CURRENT_USER, kApp), std::vector<std::string>{});
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, kApp), std::vector<std::string>{"stays"});
    EXPECT_EQ(w.Subkeys(HKEY_CURRENT_USER, "Software\\Other"), std::vector<std::string>{"Kept"});
    // The counter goes up by one per entry, not per key: two subkeys went, yet it shows 1.
    EXPECT_EQ(w.run.registryKeysRemoved, 1);
    EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{"Plugin : A", w.Completed()}}));
}

// The first comma splits the key from the value name, so "Recent,a,b" names the value "a,b".
// Without a comma, or with nothing after it, the name is the word "Default", and the unnamed value
// stays.
TEST(PluginRunner, AValueGoesWithItsFortyNineNumberedSiblings) {
    struct Case {
        std::string entry;
        std::string name;
    };
    const Case cases[] = {
        {"HKEY_CURRENT_USER\\" + kApp + "\\Recent,File", "File"},
        {"HKEY_CURRENT_USER\\" + kApp + "\\Recent", "Default"},
        {"HKEY_CURRENT_USER\\" + kApp + "\\Recent,", "Default"},
        {"HKEY_CURRENT_USER\\" + kApp + "\\Recent,a,b", "a,b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        PluginWorld w;
        // The neighbours that must survive: the siblings stop at 49 and start at 1, so "File50"
        // and "File0" are not among them.
        std::vector<std::string> values{"", "Other", c.name + "50", c.name + "0"};
        // Adds the plain name for 0 and then name1 to name49, which makes fifty values that a
        // single entry has to remove.
        for (int j = 0; j <= 49; ++j)
            values.push_back(j == 0 ? c.name : c.name + std::to_string(j));
        w.Key(HKEY_CURRENT_USER, kApp + "\\Recent", values);
        w.Plugin("A", "DelRegValue1=" + c.entry + "\r\n");
        w.Run();
        EXPECT_EQ(w.Values(HKEY_CURRENT_USER, kApp + "\\Recent"),
                  (std::vector<std::string>{"", "Other", c.name + "50", c.name + "0"}));
        EXPECT_EQ(w.run.registryKeysRemoved, 1);
    }
}

// Unlike a key list, a value list takes the key itself with everything below it, so the lookup
// gives nullopt. The key beside it shows that the deletion does not reach the parent.
TEST(PluginRunner, AValueListLeavesNoKeyBehind) {
    PluginWorld w;
    w.Key(HKEY_CURRENT_USER, kApp, {"a", "b", ""});
    w.Key(HKEY_CURRENT_USER, kApp + "\\Sub\\Deeper", {"c"});
    w.Key(HKEY_CURRENT_USER, "Software\\Vendor\\Neighbour", {"kept"});
    w.Plugin("A", "DelRegValueList1=HKEY_CURRENT_USER\\" + kApp + "\r\n");
    w.Run();
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, kApp), std::nullopt);
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, "Software\\Vendor\\Neighbour"),
              std::vector<std::string>{"kept"});
    EXPECT_EQ(w.run.registryKeysRemoved, 1);
}

// Hive names are matched exactly, in upper case: anything else does nothing but still counts,
// and an entry without a backslash is logged as well.
TEST(PluginRunner, AnUnknownHiveCountsAndDoesNothing) {
    PluginWorld w;
    w.Key(HKEY_CURRENT_USER, "Software\\Vendor\\Sub");
    w.Key(HKEY_CURRENT_USER, kApp, {"v"});
    // The first two entries name a hive in the wrong case and by its short form, the third has no
    // backslash to split at. The fourth has blanks around the hive name, which are trimmed, so it
    // is the only one that changes anything.
    w.Plugin("A", "DelRegKeyList1=hkey_current_user\\Software\\Vendor\r\n"
                  "DelRegKeyList2=HKCU\\Software\\Vendor\r\n"
                  "DelRegValueList1=HKEY_CURRENT_USER\r\n"
                  "DelRegValue1= HKEY_CURRENT_USER \\" +
                      kApp + ",v\r\n");
    w.Run();
    // Sub was created before App, yet App is expected first, so the expected names must not be
    // written in the order of creation.
    EXPECT_EQ(w.Subkeys(HKEY_CURRENT_USER, "Software\\Vendor"),
              (std::vector<std::string>{"App", "Sub"}));
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, kApp), std::vector<std::string>{}); // blanks dropped
    // Three entries without effect and one that worked: each counts.
    EXPECT_EQ(w.run.registryKeysRemoved, 4);
    EXPECT_NE(w.Log().find("Error: 5 - Invalid procedure call or argument occured in StripHkey"),
              std::string::npos)
        << w.Log();
}

// Markers are replaced on the upper-cased entry; the path found without regard to case.
// %APPDATA% and %WIN% stand for the machine's folders as its programs know them, so the door
// finds the whole path; %HOME% is the home folder, for the user's own plugins.
TEST(PluginRunner, FileEntriesWithEveryMarker) {
    PluginWorld w;
    w.Plant("drive_c/WINDOWS/Temp/vendor1.log", "1");
    w.Plant("drive_c/WINDOWS/Temp/Vendor2.LOG", "2");
    w.Plant("drive_c/WINDOWS/Temp/other.log", "kept");
    w.Plant("drive_c/Documents and Settings/alice/Application Data/Vendor/alice.dat", "3");
    w.Plant("drive_c/Documents and Settings/alice/Application Data/Vendor/bob.dat", "kept");
    w.Plant("home/.bash_history", "ls\n");
    w.Plant("home/.profile", "kept");
    w.Plant("drive_c/Program Files/Vendor/app.log", "4");
    w.Plugin("A", "DelFile1=%win%\\Temp\\Vendor*.log\r\n"
                  "DelFile2=%AppData%\\vendor\\%username%.DAT\r\n"
                  "DelFile3=c:\\program files\\vendor\\*.log\r\n"
                  "DelFile5=%WIN%\\Temp\\other.log\r\n"); // after a gap: never read
    // This entry needs the user's own folder, because %HOME% is refused to a plugin of the
    // machine's folder.
    w.OwnPlugin("B", "DelFile1=%HOME%\\.bash_history\r\n"
                     "DelFile3=%HOME%\\.profile\r\n"); // after a gap: never read
    w.Run();
    for (const char* gone :
         {"drive_c/WINDOWS/Temp/vendor1.log", "drive_c/WINDOWS/Temp/Vendor2.LOG",
          "drive_c/Documents and Settings/alice/Application Data/Vendor/alice.dat",
          "home/.bash_history", "drive_c/Program Files/Vendor/app.log"})
        EXPECT_FALSE(w.Exists(gone)) << gone;
    for (const char* kept :
         {"drive_c/WINDOWS/Temp/other.log", "home/.profile",
          "drive_c/Documents and Settings/alice/Application Data/Vendor/bob.dat"})
        EXPECT_TRUE(w.Exists(kept)) << kept;
    // The log shows the entry after expansion: upper-cased, with the marker replaced by the
    // Windows path. Matching still finds vendor1.log and Vendor2.LOG.
    EXPECT_NE(w.Log().find("Started DeleteFiles - C:\\WINDOWS\\TEMP\\VENDOR*.LOG"),
              std::string::npos)
        << w.Log();
    // The home keeps its host path and spelling, since upper-casing it would name another folder;
    // only the part after the marker is upper case.
    EXPECT_NE(w.Log().find("Started DeleteFiles - " + w.Path("home") + "\\.BASH_HISTORY"),
              std::string::npos)
        << w.Log();
    // The Windows folder's text keeps its case; everything else is upper case.
    const PluginRunner::FileEntry expanded = w.runner.ExpandMarkers("%AppData%\\x\\%win%");
    EXPECT_EQ(expanded.path, "C:\\DOCUMENTS AND SETTINGS\\ALICE\\APPLICATION DATA\\X\\C:\\WINDOWS");
    EXPECT_EQ(expanded.refusal, "");
    EXPECT_FALSE(expanded.home);
    EXPECT_EQ(w.run.registryKeysRemoved, 0);
    // Two vendor logs, alice.dat, app.log and .bash_history. File entries do not touch the
    // registry counter checked above.
    EXPECT_EQ(w.run.filesDeleted, 5);
    // Each erased file writes a row of its own into the same log, so the plugin rows are picked
    // out by their prefix before comparing.
    std::vector<TaskRow> plugins;
    for (const TaskRow& row : w.taskLog.Rows())
        if (row.task.rfind("Plugin : ", 0) == 0)
            plugins.push_back(row);
    EXPECT_EQ(plugins,
              (std::vector<TaskRow>{{"Plugin : A", w.Completed()}, {"Plugin : B", w.Completed()}}));
}

// A file entry must be a full path: a relative one would act on the program's current folder.
TEST(PluginRunner, ARelativeFileEntryIsRefused) {
    PluginWorld w;
    w.Plugin("A", "DelFile1=*.*\r\n");
    w.Run();
    EXPECT_NE(w.Log().find("The entry DelFile1=*.* of the plugin " +
                           w.Path("drive_c/Program Files/Nimbrel/plugins/A.plg") +
                           " is refused: it is not a full path"),
              std::string::npos)
        << w.Log();
    EXPECT_EQ(w.run.filesDeleted, 0);
    // A refusal is not a failure of the plugin: the entry is skipped and the row still says
    // completed.
    EXPECT_EQ(w.taskLog.Rows().back().status, w.Completed());
}

// The stop has to act inside a file list as well as between plugins: the second match of A's
// pattern and the whole of B are left undone.
TEST(PluginRunner, StopInTheFirstPluginEndsTheRunner) {
    PluginWorld w;
    w.Plant("drive_c/WINDOWS/Temp/a1.log", "1");
    w.Plant("drive_c/WINDOWS/Temp/a2.log", "2");
    w.Plant("drive_c/WINDOWS/Temp/b.log", "3");
    w.Plugin("A", "DelFile1=%WIN%\\Temp\\a*.log\r\n");
    w.Plugin("B", "DelFile1=%WIN%\\Temp\\b.log\r\nDelRegKeyList1=HKEY_CURRENT_USER\\x\r\n");
    // Sets the stop as soon as a row is written, which is after one erased file. Either a1.log or
    // a2.log may be that file, so only the count is checked.
    w.taskLog.onAppended = [&](const TaskRow&) { w.run.abort = true; };
    w.Run();
    EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Plugin : A", "**aborted**"}));
    EXPECT_EQ(w.run.filesDeleted, 1);
    EXPECT_TRUE(w.Exists("drive_c/WINDOWS/Temp/b.log"));
    EXPECT_EQ(w.run.registryKeysRemoved, 0);
}

// A vanished plugin file reads as empty: nothing runs and its row still says completed.
TEST(PluginRunner, AVanishedPluginCompletesWithNothingDone) {
    PluginWorld w;
    w.Plugin("A", "DelRegKeyList1=HKEY_CURRENT_USER\\x\r\n");
    w.list.LoadPlugins();
    fs::remove(w.Path("drive_c/Program Files/Nimbrel/plugins/A.plg"));
    // Not Run(), which would reload the list and lose the row of the missing file before the
    // runner met it.
    w.runner.RunPlugins();
    EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{"Plugin : A", w.Completed()}}));
    EXPECT_EQ(w.run.registryKeysRemoved, 0);
}

// Entries are looked up in the plugin's file read once: a plugin of n entries costs one reading of
// its file and n look-ups, where a reading per entry cost n readings of n lines (a plugin of
// 20,000 entries took minutes). The file service counts the readings and their bytes.
TEST(PluginRunner, APluginFileIsReadOnceWhateverItsNumberOfEntries) {
    // Two very different sizes must give the same count of readings; one size alone could not show
    // that the cost does not grow with the entries.
    for (const int n : {10, 2000}) {
        SCOPED_TRACE(n);
        PluginWorld w;
        std::string body = "Description=many\r\n";
        for (int i = 1; i <= n; ++i) {
            const std::string k = std::to_string(i);
            body += "DelRegKeyList" + k + "=HKEY_CURRENT_USER\\Software\\K" + k + "\r\n";
            body += "DelRegValueList" + k + "=HKEY_CURRENT_USER\\Software\\L" + k + "\r\n";
            body += "DelRegValue" + k + "=HKEY_CURRENT_USER\\Software\\V,v" + k + "\r\n";
            body += "DelFile" + k + "=%WIN%\\Temp\\f" + k + ".log\r\n";
        }
        w.Plugin("Many", body);
        // The first three are matched by their entries. "f4.logx" checks that an entry without a
        // wildcard names a whole file name and not just its beginning.
        for (const char* name : {"f1.log", "f2.log", "f3.log", "f4.logx"})
            w.Plant(std::string("drive_c/WINDOWS/Temp/") + name, "x");
        w.Key(HKEY_CURRENT_USER, "Software\\K1\\Sub");
        w.Key(HKEY_CURRENT_USER, "Software\\L2", {"a"});
        // Entry 1 removes v1 and its numbered siblings, and v12 is one of them (v1 followed by 2),
        // so it goes even with n = 10, where no entry names it.
        w.Key(HKEY_CURRENT_USER, "Software\\V", {"v1", "v12", "v2", "kept"});

        // Only the profile given to this second runner reads through the counter. The list loads
        // through its own uncounted profile, so its readings do not spoil the numbers.
        CountingFileSystem counting(w.files);
        ProfileFile profile(counting, w.locale);
        PluginRunner runner{PluginRunner::Services{
            w.list, w.registry, w.reg, w.files, profile, w.messages, w.set, w.machine,
            w.environment, w.Path("home"), w.run, w.taskLog, w.log, w.clock, w.locale}};
        w.list.LoadPlugins();
        runner.RunPlugins();

        const std::string file = w.Path("drive_c/Program Files/Nimbrel/plugins/Many.plg");
        EXPECT_EQ(counting.ReadsOf(file).times, 1u);
        EXPECT_EQ(counting.ReadsOf(file).bytes, fs::file_size(file));
        // No other file was read through this profile either.
        EXPECT_EQ(counting.reads.size(), 1u);
        // Every entry ran, each kind to its end.
        EXPECT_EQ(w.run.registryKeysRemoved, 3 * n);
        EXPECT_EQ(w.run.filesDeleted, 3);
        EXPECT_TRUE(w.Exists("drive_c/WINDOWS/Temp/f4.logx"));
        EXPECT_EQ(w.Subkeys(HKEY_CURRENT_USER, "Software\\K1"), std::vector<std::string>{});
        EXPECT_EQ(w.Values(HKEY_CURRENT_USER, "Software\\L2"), std::nullopt);
        EXPECT_EQ(w.Values(HKEY_CURRENT_USER, "Software\\V"), std::vector<std::string>{"kept"});
        EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Plugin : Many", w.Completed()}));
    }
}

// The rules of a key read alone hold for the file read once: names in any case, the first of
// two lines of a name, only the first section of a name, quotes dropped, values cut at 749.
TEST(PluginRunner, EntriesReadAtOnceFollowTheRulesOfAKeyReadAlone) {
    PluginWorld w;
    for (const char* name :
         {"first.log", "second.log", "quoted.log", "later.log", "cut.log", "cut.logXY"})
        w.Plant(std::string("drive_c/WINDOWS/Temp/") + name, name);
    // 749 characters end just after "cut.log".
    std::string cut = "%WIN%\\Temp\\\\";
    // Each ".\" means the same folder again, so the padding makes the value longer without
    // changing where it leads.
    for (int i = 0; i < 365; ++i)
        cut += ".\\";
    cut += "cut.logXY";
    ASSERT_EQ(cut.size(), 751u);
    // Planted directly, because Plugin() would write its own [Info] line and the section name here
    // has to be in lower case.
    w.Plant("drive_c/Program Files/Nimbrel/plugins/A.plg",
            "[info]\r\n"
            "delfile1=%WIN%\\Temp\\first.log\r\n"
            "DELFILE1=%WIN%\\Temp\\second.log\r\n"
            "DelFile2 = \"%WIN%\\Temp\\quoted.log\" \r\n"
            "DelFile3=" +
                cut +
                "\r\n"
                "[Other]\r\n"
                "DelFile4=%WIN%\\Temp\\later.log\r\n"
                "[INFO]\r\n"
                "DelFile4=%WIN%\\Temp\\later.log\r\n");
    w.Run();
    for (const char* gone : {"first.log", "quoted.log", "cut.log"})
        EXPECT_FALSE(w.Exists(std::string("drive_c/WINDOWS/Temp/") + gone)) << gone;
    // second.log belongs to the repeated key. later.log is named only in another section and in a
    // second [INFO], so entry 4 is not found and the list ends there. cut.logXY would go instead
    // of cut.log if the value were not cut.
    for (const char* kept : {"second.log", "later.log", "cut.logXY"})
        EXPECT_TRUE(w.Exists(std::string("drive_c/WINDOWS/Temp/") + kept)) << kept;
    EXPECT_EQ(w.run.filesDeleted, 3);
}

// Registry changes that could not be saved are undone, and the plugin's row does not say it
// completed.
TEST(PluginRunner, AFailedRegistrySaveIsNoCompletion) {
    PluginWorld w;
    w.Key(HKEY_CURRENT_USER, kApp, {"a"});
    // From here on, saving this hive fails, so the deletion itself can succeed and still has to be
    // taken back.
    w.registry.FailStores(HKEY_CURRENT_USER);
    w.Plugin("A", "DelRegValueList1=HKEY_CURRENT_USER\\" + kApp + "\r\n");
    // A plugin without entries, there to show that a failure ends only the plugin it happened in
    // and the next one still completes.
    w.Plugin("B", "");
    w.Run();
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, kApp), std::vector<std::string>{"a"});
    EXPECT_EQ(w.taskLog.Rows(),
              (std::vector<TaskRow>{{"Plugin : A", "Terminated"}, {"Plugin : B", w.Completed()}}));
    EXPECT_NE(w.Log().find("could not be saved"), std::string::npos);
}

} // namespace
} // namespace nimbrel::test
