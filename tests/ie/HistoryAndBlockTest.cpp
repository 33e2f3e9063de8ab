// The history collection and cleaner over an in-memory store (where the order of store calls and
// yields is what matters), and the cache walk's memory block.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakeIeStores.h"
#include "fakes/FakeLocale.h"
#include "ie/CacheEntryBuffer.h"
#include "ie/HistoryStore.h"
#include "ie/IeHistoryCleaner.h"
#include "ie/UrlCacheWalk.h"
#include "keeplists/ListModel.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

// Members are initialised in the order they are declared, so log and cleaner have to stand below
// the fakes and logs they are built from. One FakeClock fills three places in the cleaner's
// services, so a test that blocks or reads it deals with all of them at once. The keep list is not
// wired in: the test passes it to ClearIEHistory.
struct FakeHistoryWorld {
    FakeClock clock;
    FakeLocale locale;
    FakeFileSystem files;
    FakeUrlHistory store;
    RunState run;
    TaskLog taskLog;
    DiagnosticLog log{files, clock, locale, "/error.log", nullptr};
    ListModel keep{locale, false};
    IeHistoryCleaner cleaner{
        IeHistoryCleaner::Services{{store, clock, clock}, run, taskLog, log, clock, locale, [] {}}};
};

// Yield falls after the clearing, after the first written-back URL and after every 300th.
TEST(IeHistoryYield, AKeepListOf301YieldsAfterTheFirstAndThe301st) {
    FakeHistoryWorld w;
    // 301 is 1 + 300, the shortest list that reaches a second yield while the URLs are written
    // back.
    for (int i = 0; i < 301; ++i)
        w.keep.AddItem("http://kept" + std::to_string(i) + ".example/");
    std::vector<std::size_t> storeSizeAtYield;
    w.run.processEvents = [&] { storeSizeAtYield.push_back(w.store.entries.size()); };
    ASSERT_TRUE(w.cleaner.ClearIEHistory(w.keep, true));
    // Read as the store's size at each yield: 0 once cleared, 1 after the first URL, 301 after the
    // last, and a further yield that finds the store already complete.
    EXPECT_EQ(storeSizeAtYield, (std::vector<std::size_t>{0, 1, 301, 301}));
    EXPECT_EQ(w.store.entries.size(), 301u);
    // A kept address is written back without a title.
    EXPECT_TRUE(w.store.entries[0].title.empty());
}

TEST(IeHistoryYield, AFailedClearingSetsTheClockBackAndTerminates) {
    FakeHistoryWorld w;
    w.store.entries.push_back(StatUrl{"http://a.example/", "", 0, 0, 0, 0});
    w.store.failClear = true;
    const std::int64_t before = w.clock.Now().epochSeconds;
    EXPECT_FALSE(w.cleaner.ClearIEHistory(w.keep, true));
    EXPECT_EQ(w.clock.Now().epochSeconds, before);
    // The equal time above would also hold if the clock had never been touched. Two settings show
    // that it was moved and then put back, on the failure path too.
    EXPECT_EQ(w.clock.settings, 2);
    ASSERT_EQ(w.taskLog.Rows().size(), 1u);
    EXPECT_EQ(w.taskLog.Rows()[0].task, "Internet Explorer History");
    EXPECT_EQ(w.taskLog.Rows()[0].status, "Terminated");
    // The entry survives the failed clearing, so the "Terminated" row is the truth about the
    // store.
    EXPECT_EQ(w.store.entries.size(), 1u);
}

TEST(IeHistoryYield, AClockThatCannotBeSetStillClears) {
    FakeHistoryWorld w;
    w.store.entries.push_back(StatUrl{"http://a.example/", "", 0, 0, 0, 0});
    // Moving the clock is a help, not a condition: when the machine refuses it, the clearing goes
    // on and still reports success.
    w.clock.refuseSetting = true;
    EXPECT_TRUE(w.cleaner.ClearIEHistory(w.keep, true));
    EXPECT_TRUE(w.store.entries.empty());
}

TEST(HistoryItems, TitlesAndTimesAsTheMachineShowsThem) {
    FakeClock clock;
    clock.SetZone(2 * 3600);
    FakeUrlHistory store;
    // 2006-03-06 23:30:00 UTC: the next day at 01:30 two hours east.
    const std::uint64_t visited = (1141687800ULL + 11644473600ULL) * 10000000ULL + 1234567;
    store.entries.push_back(StatUrl{"http://t.example/", "", visited, 0, 0, 7});
    store.entries.push_back(StatUrl{"http://u.example/", "Home", 0, 0, 0, 0});
    HistoryStore history({store, clock, clock});
    ASSERT_EQ(history.Count(), 2);
    const HistoryItem& item = history.item(1);
    EXPECT_EQ(item.Title(), "     (No Title Given)");
    EXPECT_EQ(history.item(2).Title(), "Home");
    const LocalDateTime first = item.LastVisited();
    const LocalDateTime again = item.LastVisited();
    EXPECT_EQ(first.epochSeconds, again.epochSeconds);
    EXPECT_EQ((std::array<int, 6>{first.year, first.month, first.day, first.hour, first.minute,
                                  first.second}),
              (std::array<int, 6>{2006, 3, 7, 1, 30, 0}));
    EXPECT_EQ(item.flags(), 7u);
    history.Remove(1);
    EXPECT_EQ(history.Count(), 1);
    EXPECT_EQ(store.entries.size(), 1u);
    EXPECT_EQ(store.entries[0].url, "http://u.example/");
}

TEST(HistoryItems, DayArithmeticKeepsTheWallClockAcrossMonthAndYearEnds) {
    struct Case {
        LocalDateTime from;
        int days;
        std::array<int, 3> to;
    };
    // The leap day of 2008 is approached from both sides, 28 February plus one and 1 March minus
    // one, and the year's end is crossed in both directions.
    for (const Case& c : {Case{{2006, 12, 31, 23, 59, 59, 0}, 1, {2007, 1, 1}},
                          Case{{2008, 2, 28, 12, 0, 0, 0}, 1, {2008, 2, 29}},
                          Case{{2008, 3, 1, 0, 0, 0, 0}, -1, {2008, 2, 29}},
                          Case{{2007, 1, 1, 6, 7, 8, 0}, -1, {2006, 12, 31}}}) {
        const LocalDateTime moved = AddDays(c.from, c.days);
        EXPECT_EQ((std::array<int, 3>{moved.year, moved.month, moved.day}), c.to);
        EXPECT_EQ(moved.hour, c.from.hour);
        EXPECT_EQ(moved.second, c.from.second);
    }
}

// Whatever the offsets in a block say, reads stay inside it.
TEST(MemoryBlock, ReadsNeverLeaveTheBlock) {
    CacheEntryBuffer block;
    EXPECT_EQ(block.Handle(), nullptr);
    EXPECT_EQ(block.ExtractString(4, 100), "");
    block.Allocate(16);
    std::memcpy(block.Handle() + 4, "abc\0defghijklmn", 12); // "defghijklmn" ends at the edge
    struct Case {
        std::uint32_t offset;
        std::uint32_t limit;
        const char* text;
    };
    for (const Case& c : {Case{4, 16, "abc"}, Case{4, 3, ""}, Case{4, 4, "abc"}, Case{8, 100, ""},
                          Case{0, 16, ""}, Case{16, 16, ""}, Case{0xFFFFFFF0u, 64, ""}})
        EXPECT_EQ(block.ExtractString(c.offset, c.limit), c.text) << c.offset << "/" << c.limit;
    char target[32] = {};
    EXPECT_FALSE(block.ReadFrom(target, 17));
    EXPECT_TRUE(block.ReadFrom(target, 16));
    EXPECT_EQ(std::string(target + 4, 3), "abc");
    block.Allocate(8); // a fresh block, zeroed
    EXPECT_EQ(block.Size(), 8u);
    EXPECT_EQ(block.ExtractString(1, 8), "");
}

// A cache service whose blocks lie about their strings cannot make the walk read elsewhere.
TEST(MemoryBlock, TheWalkReadsLyingOffsetsAsEmpty) {
    struct LyingCache : FakeUrlCache {
        std::int64_t FindFirstUrlCacheEntry(const std::string&, std::uint8_t* block,
                                            std::uint32_t& size) override {
            // The caller asks twice: a missing or small buffer gets the size needed and a zero
            // handle, and the second call, with 96 bytes, gets the entry.
            if (block == nullptr || size < 96) {
                size = 96;
                return 0;
            }
            std::memset(block, 'x', 96); // no terminator anywhere
            const std::uint32_t far = 1u << 30;
            const std::uint32_t inside = 90;
            // Written after the memset, which would otherwise overwrite the offsets. Offset 90 is
            // inside the block, but its six remaining bytes hold no zero; 1 << 30 is far beyond
            // the end. Both have to read as empty.
            std::memcpy(block + cacheentry::kSourceUrlName, &inside, 4);
            std::memcpy(block + cacheentry::kLocalFileName, &far, 4);
            return 1;
        }
    } cache;
    RunState run;
    std::vector<UrlCacheEntry> seen;
    WalkUrlCache(cache, "", run, [&](const UrlCacheEntry& entry) { seen.push_back(entry); });
    // The entry is still reported; just its unreadable strings are blank.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].url, "");
    EXPECT_EQ(seen[0].localFile, "");
}

} // namespace
} // namespace nimbrel::test
