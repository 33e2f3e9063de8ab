#include "CoreWorld.h"

#include <gtest/gtest.h>
#include <initializer_list>

// The settings as earlier versions wrote them, taken from their hive byte for byte: the record
// holds numbers and choices, and reading such a store and saving it again gives the same bytes.

namespace nimbrel::test {
namespace {

std::string Hive(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

// What a first start on an empty store saves.
const std::string kDefaults = Hive({
    "REGEDIT4",
    "",
    "[HKEY_CURRENT_USER\\Software]",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel]",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel\\EraseSettings]",
    "\"RecentDocs\"=\"1\"",
    "\"RunHistory\"=\"1\"",
    "\"NetHistory\"=\"1\"",
    "\"IEAutoComplete\"=\"1\"",
    "\"IEAutoPass\"=\"1\"",
    "\"IETempFiles\"=\"1\"",
    "\"NetCookies\"=\"1\"",
    "\"NetVisitedUrls\"=\"1\"",
    "\"NetTypedUrls\"=\"1\"",
    "\"EmailHistory\"=\"1\"",
    "\"FileFind\"=\"1\"",
    "\"RecBin\"=\"1\"",
    "\"TempFiles\"=\"1\"",
    "\"AOLVisited\"=\"0\"",
    "\"AOLCache\"=\"0\"",
    "\"Clipboard\"=\"1\"",
    "\"CustomDirs\"=\"0\"",
    "\"NoOverWrites\"=\" 0\"",
    "\"IndexDatFiles\"=\"1\"",
    "\"DelDirs\"=\"1\"",
    "\"DelFiles\"=\"1\"",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel\\HotKeyActions]",
    "\"Hide\"=\"0\"",
    "\"PerformCleaning\"=\"0\"",
    "\"MinimizeWindows\"=\"0\"",
    "\"Logoff\"=\"0\"",
    "\"Shutdown\"=\"0\"",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel\\Scheduling]",
    "\"Shutdown\"=\"0\"",
    "\"NoSchedule\"=\"0\"",
    "\"ScheduleHour\"=\"0\"",
    "\"ScheduleDay\"=\"0\"",
    "\"ScheduleMinutes\"=\"0\"",
    "\"ScheduleMin\"=\"10\"",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel\\Startup]",
    "\"LoadStartup\"=\"0\"",
    "\"LoadMin\"=\"0\"",
    "\"Startup\"=\"0\"",
    "\"Stealth\"=\"0\"",
    "",
});

// Boxes ticked and cleared in turn, level High, list files kept, every 25 minutes, a carried
// "CustomDirs".
const std::string kMixed = Hive({
    "REGEDIT4",
    "",
    "[HKEY_CURRENT_USER\\Software]",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel]",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel\\EraseSettings]",
    "\"RecentDocs\"=\"0\"",
    "\"RunHistory\"=\"0\"",
    "\"NetHistory\"=\"0\"",
    "\"IEAutoComplete\"=\"0\"",
    "\"IEAutoPass\"=\"1\"",
    "\"IETempFiles\"=\"1\"",
    "\"NetCookies\"=\"0\"",
    "\"NetVisitedUrls\"=\"1\"",
    "\"NetTypedUrls\"=\"0\"",
    "\"EmailHistory\"=\"1\"",
    "\"FileFind\"=\"1\"",
    "\"RecBin\"=\"1\"",
    "\"TempFiles\"=\"0\"",
    "\"AOLVisited\"=\"1\"",
    "\"AOLCache\"=\"0\"",
    "\"Clipboard\"=\"0\"",
    "\"CustomDirs\"=\"C:\\\\Carried\"",
    "\"NoOverWrites\"=\" 7\"",
    "\"IndexDatFiles\"=\"1\"",
    "\"DelDirs\"=\"1\"",
    "\"DelFiles\"=\"0\"",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel\\HotKeyActions]",
    "\"Hide\"=\"0\"",
    "\"PerformCleaning\"=\"1\"",
    "\"MinimizeWindows\"=\"0\"",
    "\"Logoff\"=\"1\"",
    "\"Shutdown\"=\"0\"",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel\\Scheduling]",
    "\"Shutdown\"=\"1\"",
    "\"NoSchedule\"=\"1\"",
    "\"ScheduleHour\"=\"0\"",
    "\"ScheduleDay\"=\"0\"",
    "\"ScheduleMinutes\"=\"1\"",
    "\"ScheduleMin\"=\"25\"",
    "",
    "[HKEY_CURRENT_USER\\Software\\Nimbrel\\Startup]",
    "\"LoadStartup\"=\"1\"",
    "\"LoadMin\"=\"0\"",
    "\"Startup\"=\"0\"",
    "\"Stealth\"=\"1\"",
    "",
});

TEST(SettingsRoundTrip, AnOldStoreIsWrittenBackByteForByte) {
    for (const std::string* stored : {&kDefaults, &kMixed}) {
        CoreWorld w;
        std::string error;
        ASSERT_TRUE(w.registry.ImportHive(HKEY_CURRENT_USER, *stored, error)) << error;
        w.ctx.LoadOptions();
        w.ctx.SaveAllSettings();
        EXPECT_EQ(w.registry.ExportHive(HKEY_CURRENT_USER), *stored);
    }
}

TEST(SettingsRoundTrip, AFirstStartSavesTheTextsEarlierVersionsSaved) {
    CoreWorld w;
    w.ctx.LoadOptions();
    w.ctx.SaveAllSettings();
    EXPECT_EQ(w.registry.ExportHive(HKEY_CURRENT_USER), kDefaults);
}

TEST(SettingsRoundTrip, TheReadRecordHoldsTheStoredChoices) {
    CoreWorld w;
    std::string error;
    ASSERT_TRUE(w.registry.ImportHive(HKEY_CURRENT_USER, kMixed, error)) << error;
    w.ctx.LoadOptions();
    CleaningOptions& o = w.ctx.options;
    for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i)
        EXPECT_EQ(o.CleanSetting(i), i % 2) << "box " << i;
    for (int i = 0; i < CleaningOptions::kStartupCount; ++i)
        EXPECT_EQ(o.StartupSetting(i), i % 2 == 0 ? 1 : 0) << "start-up box " << i;
    for (int i = 0; i < CleaningOptions::kHotkeyCount; ++i)
        EXPECT_EQ(o.HotkeySetting(i), i % 2) << "hot-key box " << i;
    EXPECT_EQ(o.NoOverWrites, 7);
    EXPECT_EQ(o.DelFiles, 0);
    EXPECT_EQ(o.DelDirs, 1);
    EXPECT_EQ(o.NoSchedule, 1);
    EXPECT_TRUE(o.ScheduleMinutes);
    EXPECT_FALSE(o.ScheduleHour);
    EXPECT_FALSE(o.ScheduleDay);
    EXPECT_EQ(o.ScheduleMin, "25");
    EXPECT_EQ(o.CustomDirs, "C:\\Carried");
}

// Texts only an edited store holds: what a box shows survives a save; what it cannot show is
// saved as the cleared box it shows.
TEST(SettingsRoundTrip, EditedFlagsAreSavedAsTheBoxShowsThem) {
    const struct {
        const char* stored;
        const char* saved;
    } cases[] = {{"2", "2"}, {" 1 ", "1"}, {"yes", "0"}, {"1.0", "0"}, {"", "0"}};
    for (const auto& c : cases) {
        CoreWorld w;
        w.Store("EraseSettings", "RecBin", c.stored);
        w.Store("HotKeyActions", "Hide", c.stored);
        w.ctx.LoadOptions();
        w.ctx.SaveAllSettings();
        EXPECT_EQ(w.Stored("EraseSettings", "RecBin"), c.saved) << '"' << c.stored << '"';
        EXPECT_EQ(w.Stored("HotKeyActions", "Hide"), c.saved) << '"' << c.stored << '"';
    }
}

} // namespace
} // namespace nimbrel::test
