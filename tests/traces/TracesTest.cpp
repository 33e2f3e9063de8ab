#include "core/CoreWorld.h"
#include "fakes/CountingRegistry.h"
#include "traces/RecycleBinClipboard.h"
#include "traces/WindowsLists.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

struct TracesWorld : CoreWorld {
    WindowsLists lists{
        WindowsLists::Services{registry, shell, ctx.run, ctx.taskLog, ctx.log, clock, locale}};
    RecycleBinClipboard bin{
        RecycleBinClipboard::Services{shell, clipboard, ctx.taskLog, ctx.log, clock, locale}};

    void Put(const std::string& path, const std::string& name) {
        HKEY key = 0;
        ASSERT_EQ(registry.CreateKey(HKEY_CURRENT_USER, path, key, nullptr), ERROR_SUCCESS);
        registry.SetValue(key, name, REG_SZ, {'x', 0});
        registry.CloseKey(key);
    }
    // The value names of a key, or nothing when the key is missing.
    std::optional<std::vector<std::string>> Values(const std::string& path) {
        HKEY key = 0;
        if (registry.OpenKey(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<std::string> names;
        std::string name;
        for (std::uint32_t i = 0; registry.EnumValue(key, i, name) == ERROR_SUCCESS; ++i)
            names.push_back(name);
        registry.CloseKey(key);
        return names;
    }
    std::string Stamp() { return StatusStamp(clock, locale); }
};

TEST(WindowsLists, RunHistoryIsEmptiedAndTheKeyStays) {
    TracesWorld w;
    for (const char* name : {"MRUList", "a", "b", "c"})
        w.Put(WindowsLists::kRunMru, name);
    w.Put(std::string(WindowsLists::kRunMru) + "\\Sub", "kept"); // only values go
    w.lists.ClearRunHistory();
    EXPECT_EQ(w.Values(WindowsLists::kRunMru), std::vector<std::string>{});
    EXPECT_EQ(w.Values(std::string(WindowsLists::kRunMru) + "\\Sub"),
              std::vector<std::string>{"kept"});
    EXPECT_EQ(w.ctx.run.registryKeysRemoved, 1);
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Run History Cleared ", w.Stamp()}}));
    EXPECT_EQ(w.LogBodies().at(0), "Started ClearRunHistory");
}

TEST(WindowsLists, MissingKeysStillCountAndReport) {
    TracesWorld w;
    w.lists.ClearFind();
    w.lists.ClearRunHistory();
    EXPECT_EQ(w.ctx.run.registryKeysRemoved, 3);
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Find File List Cleared", w.Stamp()},
                                                          {"Run History Cleared ", w.Stamp()}}));
}

TEST(WindowsLists, FindEmptiesBothKeys) {
    TracesWorld w;
    w.Put(WindowsLists::kDocFindMru, "MRUList");
    w.Put(WindowsLists::kDocFindMru, "a");
    w.Put(WindowsLists::kFilesNamedMru, "000");
    w.Put("Software\\Unrelated", "stays");
    w.lists.ClearFind();
    // The first key is named with "Currentversion": it is the same key in any case.
    EXPECT_EQ(w.Values("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Doc Find Spec MRU"),
              std::vector<std::string>{});
    EXPECT_EQ(w.Values(WindowsLists::kFilesNamedMru), std::vector<std::string>{});
    EXPECT_EQ(w.Values("Software\\Unrelated"), std::vector<std::string>{"stays"});
}

TEST(WindowsLists, AbortSetOnEntryDeletesNothing) {
    TracesWorld w;
    w.Put(WindowsLists::kRunMru, "a");
    w.Put(WindowsLists::kDocFindMru, "b");
    w.ctx.run.abort = true;
    w.lists.ClearRunHistory();
    w.lists.ClearFind();
    EXPECT_EQ(w.Values(WindowsLists::kRunMru), std::vector<std::string>{"a"});
    EXPECT_EQ(w.Values(WindowsLists::kDocFindMru), std::vector<std::string>{"b"});
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Run History", "**Aborted**"},
                                                          {"Find File List", "**Aborted**"}}));
}

TEST(WindowsLists, AListKeyIsClosedWhenTheRegistryThrowsWhileItIsEmptied) {
    using Call = CountingRegistry::Call;
    const struct {
        const char* name;
        Call call;
        void (WindowsLists::*clear)();
        const char* failure;
        const char* row; // none when null
    } cases[] = {
        {"Run, listing", Call::EnumValue, &WindowsLists::ClearRunHistory, "EnumValue failed",
         nullptr},
        {"Run, deleting", Call::DeleteValue, &WindowsLists::ClearRunHistory, "DeleteValue failed",
         nullptr},
        // Find logs each key's failure and goes on to its row.
        {"Find, listing", Call::EnumValue, &WindowsLists::ClearFind, "EnumValue failed",
         "Find File List Cleared"},
        {"Find, deleting", Call::DeleteValue, &WindowsLists::ClearFind, "DeleteValue failed",
         "Find File List Cleared"},
    };
    for (const auto& c : cases) {
        TracesWorld w;
        for (const char* path :
             {WindowsLists::kRunMru, WindowsLists::kDocFindMru, WindowsLists::kFilesNamedMru})
            w.Put(path, "a");
        CountingRegistry registry(w.registry);
        registry.throwFrom = c.call;
        WindowsLists lists{WindowsLists::Services{registry, w.shell, w.ctx.run, w.ctx.taskLog,
                                                  w.ctx.log, w.clock, w.locale}};
        (lists.*c.clear)();
        EXPECT_EQ(registry.OpenKeys(), 0u) << c.name;
        EXPECT_NE(w.ErrorLog().find(c.failure), std::string::npos) << c.name;
        std::vector<TaskRow> rows;
        if (c.row)
            rows.push_back({c.row, w.Stamp()});
        EXPECT_EQ(w.ctx.taskLog.Rows(), rows) << c.name;
    }
}

TEST(WindowsLists, RecentDocumentsGoThroughTheShellEvenWhenAborted) {
    TracesWorld w;
    w.ctx.run.abort = true;
    w.lists.ClearRecentDocs();
    EXPECT_EQ(w.shell.recentCleared, 1);
    EXPECT_EQ(w.ctx.taskLog.Rows(),
              (std::vector<TaskRow>{{"Recent Docs List Cleared", w.Stamp()}}));
}

TEST(RecycleBin, RootPathsAreCompletedAndTheRowIsAlwaysWritten) {
    const struct {
        const char* given;
        const char* passed;
    } cases[] = {{"", ""}, {"D", "D:\\"}, {"D:", "D:\\"}, {"D:\\", "D:\\"}, {"Dx", "D:\\"}};
    for (const auto& c : cases) {
        TracesWorld w;
        w.bin.EmptyRecycleBin(c.given, true, true, true);
        ASSERT_EQ(w.shell.emptied.size(), 1u);
        EXPECT_EQ(w.shell.emptied[0].first, c.passed) << c.given;
        EXPECT_EQ(w.shell.emptied[0].second, 7u);
        EXPECT_EQ(w.ctx.taskLog.Rows(),
                  (std::vector<TaskRow>{{"Recycle Bin Cleared ", w.Stamp()}}));
    }
    TracesWorld w;
    w.bin.EmptyRecycleBin("", true, false, true);
    EXPECT_EQ(w.shell.emptied[0].second, 5u);
}

TEST(Clipboard, ClearedOrTerminated) {
    TracesWorld w;
    EXPECT_TRUE(w.bin.ClearClipBoard());
    EXPECT_EQ(w.clipboard.text, "");
    EXPECT_FALSE(w.clipboard.opened) << "closed again";
    w.clipboard.text = "again";
    w.clipboard.held = true;
    EXPECT_TRUE(w.bin.ClearClipBoard());
    EXPECT_EQ(w.clipboard.text, "again");
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Clipboard Cleared", w.Stamp()},
                                                          {"Clipboard ", "Terminated"}}));

    TracesWorld headless;
    NoClipboard none;
    RecycleBinClipboard bin{RecycleBinClipboard::Services{headless.shell, none,
                                                          headless.ctx.taskLog, headless.ctx.log,
                                                          headless.clock, headless.locale}};
    bin.ClearClipBoard();
    EXPECT_EQ(headless.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Clipboard ", "Terminated"}}));
}

// A hive that cannot be saved (an immutable file, a full disk) keeps its values on disk; the
// cleaners then take their failure path, and no row says the lists were cleared.
TEST(WindowsLists, AHiveThatCannotBeSavedGivesNoClearedRow) {
    TracesWorld w;
    for (const char* name : {"MRUList", "a"})
        w.Put(WindowsLists::kRunMru, name);
    w.Put(WindowsLists::kDocFindMru, "f");
    w.registry.FailStores(HKEY_CURRENT_USER);
    w.registry.stores = 0;

    w.lists.ClearRunHistory();
    w.lists.ClearFind();

    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Find File List", "Terminated"}}));
    EXPECT_EQ(w.Values(WindowsLists::kRunMru), (std::vector<std::string>{"MRUList", "a"}));
    EXPECT_EQ(w.Values(WindowsLists::kDocFindMru), std::vector<std::string>{"f"});
    const std::vector<std::string> bodies = w.LogBodies();
    for (const char* cleaner : {"ClearRunHistory", "ClearFind"})
        EXPECT_NE(
            std::find(bodies.begin(), bodies.end(),
                      std::string("Error: 1016 - The registry could not be saved occured in ") +
                          cleaner),
            bodies.end())
            << cleaner << "\n"
            << w.ErrorLog();
    EXPECT_EQ(w.registry.stores, 2) << "one save for each cleaner";
}

// The shell empties RecentDocs in the machine's registry (a Wine prefix's user.reg, say): when that
// hive cannot be saved (immutable, or Wine started meanwhile), the list is still on disk.
TEST(WindowsLists, RecentDocumentsAreClearedOnlyWhenTheirHiveIsSaved) {
    const std::string recent = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs";
    for (const bool fails : {false, true}) {
        TracesWorld w;
        w.Put(recent, "MRUListEx");
        w.shell.onClearRecent = [&w, &recent] {
            ASSERT_EQ(w.registry.DeleteTree(HKEY_CURRENT_USER, recent), ERROR_SUCCESS);
        };
        if (fails)
            w.registry.FailStores(HKEY_CURRENT_USER);
        w.lists.ClearRecentDocs();
        EXPECT_EQ(w.shell.recentCleared, 1);
        if (fails) {
            EXPECT_EQ(w.ctx.taskLog.Rows(),
                      (std::vector<TaskRow>{{"Recent Docs List", "Terminated"}}));
            EXPECT_EQ(w.Values(recent), std::vector<std::string>{"MRUListEx"});
            EXPECT_NE(w.ErrorLog().find("The registry could not be saved occured in "
                                        "ClearRecentDocs"),
                      std::string::npos)
                << w.ErrorLog();
        } else {
            EXPECT_EQ(w.ctx.taskLog.Rows(),
                      (std::vector<TaskRow>{{"Recent Docs List Cleared", w.Stamp()}}));
            EXPECT_EQ(w.Values(recent), std::nullopt);
        }
    }
}

} // namespace
} // namespace nimbrel::test
