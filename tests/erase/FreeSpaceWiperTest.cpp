// The wipe of free space over the in-memory file system: a volume of a few MiB that runs full,
// names that run out, Stop at any moment, a kill, and file systems on which overwriting free
// space is no erasure.

#include "erase/FreeSpaceWiper.h"
#include "EraseWorld.h"
#include "fakes/FakeFreeSpace.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>
#include <string>

namespace nimbrel::test {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

struct WipeWorld : FakeEraseWorld {
    WipeWorld() {
        PlantFolder("drive_c");
        // Each pass's digits told apart: pass k writes '0'+k, then 'a'+k.
        eraser.SetFillSource([this] {
            ++draws;
            return std::pair<char, char>{static_cast<char>('0' + draws % 10),
                                         static_cast<char>('a' + draws % 26)};
        });
    }
    std::string Drive() const { return Path("drive_c"); }
    std::string Folder() const { return Drive() + "/" + FreeSpaceWiper::kFolderName; }
    FreeSpaceWiper::Outcome Wipe(int passes) { return wiper.Wipe(Drive(), passes); }
    std::string Row() const {
        return taskLog.Rows().empty() ? std::string() : taskLog.Rows().back().status;
    }
    int Count(FakeFileSystem::OverwriteStep::Kind kind) const {
        int count = 0;
        for (const auto& step : files.overwriteJournal)
            count += step.kind == kind ? 1 : 0;
        return count;
    }

    int draws = 0;
    FakeFreeSpace freeSpace{files};
    FreeSpaceWiper wiper{FreeSpaceWiper::Services{files, freeSpace, run, taskLog, log, eraser,
                                                  clock, locale}};
};

using Step = FakeFileSystem::OverwriteStep;

TEST(FreeSpaceWiper, FillsTheFreeSpaceWithEveryPassFlushedThenGivesItAllBack) {
    struct Case {
        int passes;
        std::uint64_t free; // not a whole number of large writes: the small ones fill the end
        const char* shown;
    };
    for (const Case c : {Case{1, 2 * kMiB + 12288, "2.0 MB"}, Case{7, 1 * kMiB + 4096, "1.0 MB"},
                         Case{20, 3 * kMiB, "3.0 MB"}}) {
        SCOPED_TRACE(c.passes);
        WipeWorld w;
        w.files.spaceLeft = c.free;
        std::shared_ptr<FakeFileSystem::Node> first; // the first fill file, held to read later
        std::vector<int> shown; // the passes the progress was told, each as it began
        w.run.processEvents = [&] {
            if (!first)
                first = w.files.NodeAt(w.Folder() + "/fill-000001");
            EXPECT_EQ(w.run.wipePasses, c.passes);
            if (shown.empty() || shown.back() != w.run.wipePass)
                shown.push_back(w.run.wipePass);
        };
        const auto out = w.Wipe(c.passes);
        // Pass after pass in order, then the journal's rounds (0), and nothing left set after.
        std::vector<int> expected;
        for (int pass = 1; pass <= c.passes; ++pass)
            expected.push_back(pass);
        expected.push_back(0);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(w.run.wipePass, 0);
        EXPECT_EQ(w.run.wipePasses, 0);
        EXPECT_EQ(out.passes, c.passes);
        EXPECT_EQ(out.wiped, c.free);
        EXPECT_EQ(w.run.bytesOverwritten, static_cast<std::int64_t>(c.passes * c.free));
        EXPECT_EQ(w.Row(), "Wiped: " + std::string(c.shown) +
                               " of free space, " + std::to_string(c.passes) +
                               (c.passes == 1 ? " pass" : " passes") + "; none out of reach");
        EXPECT_EQ(w.taskLog.Rows().back().task, "Wipe Free Space");
        // Everything it made is gone, and every byte is free again.
        EXPECT_FALSE(w.files.Exists(w.Folder()));
        EXPECT_EQ(*w.files.spaceLeft, c.free);
        // Each pass reached the device whole before the next began, in that pass's digits.
        ASSERT_TRUE(first);
        ASSERT_EQ(first->flushed.size(), static_cast<std::size_t>(c.passes));
        for (int pass = 0; pass < c.passes; ++pass) {
            const std::string& image = first->flushed[pass];
            ASSERT_EQ(image.size(), c.free);
            const char a = static_cast<char>('0' + (pass + 1) % 10);
            const char b = static_cast<char>('a' + (pass + 1) % 26);
            EXPECT_EQ(image.find_first_not_of(a, 0), 1024u) << "pass " << pass + 1;
            EXPECT_EQ(image.find_first_not_of(std::string(1, a) + b), std::string::npos);
        }
        // The directory fill made names as long as the file system takes, and removed them.
        EXPECT_GT(w.files.createCalls, FreeSpaceWiper::kNamesPerRound);
    }
}

TEST(FreeSpaceWiper, StopAtAnyMomentEndsAtOnceAndRemovesEverythingMade) {
    struct Case {
        const char* when;
        std::function<bool(const WipeWorld&)> now;
    };
    const Case cases[] = {
        {"in the first pass", [](const WipeWorld& w) { return w.run.bytesOverwritten > 1 * 1048576; }},
        {"in the third pass",
         [](const WipeWorld& w) { return w.run.bytesOverwritten > 2 * 2 * 1048576 + 4096; }},
        {"among the long names",
         [](const WipeWorld& w) { return w.files.createCalls > 10; }},
        {"among the attribute blocks",
         [](const WipeWorld& w) { return w.freeSpace.rewrites > 100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        WipeWorld w;
        w.files.spaceLeft = 2 * kMiB;
        w.freeSpace.reserved["sdz1"] = 300;
        w.freeSpace.attributeBlocks = true;
        w.freeSpace.facts.journalBytes = 8192 * 4096;
        std::size_t journalAtStop = 0;
        int createsAtStop = 0;
        std::uint64_t rewritesAtStop = 0;
        w.run.processEvents = [&] {
            if (!w.run.abort && c.now(w)) {
                w.run.abort = true;
                journalAtStop = w.files.overwriteJournal.size();
                createsAtStop = w.files.createCalls;
                rewritesAtStop = w.freeSpace.rewrites;
            }
        };
        const auto out = w.Wipe(7);
        ASSERT_TRUE(w.run.abort);
        EXPECT_TRUE(out.stopped);
        // Nothing more was written or made once Stop was seen.
        for (std::size_t i = journalAtStop; i < w.files.overwriteJournal.size(); ++i)
            EXPECT_NE(w.files.overwriteJournal[i].kind, Step::Write) << i;
        EXPECT_EQ(w.files.createCalls, createsAtStop);
        EXPECT_EQ(w.freeSpace.rewrites, rewritesAtStop);
        EXPECT_FALSE(w.files.Exists(w.Folder()));
        EXPECT_EQ(*w.files.spaceLeft, 2 * kMiB);
        EXPECT_EQ(w.freeSpace.reserved["sdz1"], 300);
        EXPECT_EQ(w.Row(), "Stopped; everything the wipe made is removed");
    }
}

struct Killed {};

TEST(FreeSpaceWiper, AKilledWipeLeavesAFolderThatTheNextStartRemoves) {
    WipeWorld w;
    w.files.spaceLeft = 3 * kMiB;
    w.freeSpace.reserved["sdz1"] = 300;
    // A kill runs nothing after it: the yield never returns.
    w.run.processEvents = [&] {
        if (w.run.bytesOverwritten > 2 * 1048576)
            throw Killed{};
    };
    EXPECT_THROW(w.Wipe(1), Killed);
    ASSERT_TRUE(w.files.HasFolder(w.Folder()));
    EXPECT_TRUE(w.files.Has(w.Folder() + "/fill-000001"));
    EXPECT_EQ(w.freeSpace.reserved["sdz1"], 0); // lowered for the fill
    EXPECT_LT(*w.files.spaceLeft, 1 * kMiB);

    // The next start.
    w.run.processEvents = nullptr;
    FreeSpaceWiper next{FreeSpaceWiper::Services{w.files, w.freeSpace, w.run, w.taskLog, w.log,
                                                 w.eraser, w.clock, w.locale}};
    EXPECT_TRUE(next.RemoveLeftover(w.Drive()));
    EXPECT_FALSE(w.files.Exists(w.Folder()));
    EXPECT_EQ(*w.files.spaceLeft, 3 * kMiB);
    EXPECT_EQ(w.freeSpace.reserved["sdz1"], 300); // given back from the record
    EXPECT_FALSE(next.RemoveLeftover(w.Drive())); // nothing left the second time
    // Something else's folder of that name that is a link is never followed.
    w.PlantFolder("elsewhere/keep");
    w.Plant("elsewhere/keep/precious", "mine");
    w.files.AddLink(w.Folder(), w.Path("elsewhere/keep"));
    EXPECT_FALSE(next.RemoveLeftover(w.Drive()));
    EXPECT_EQ(w.Read("elsewhere/keep/precious"), "mine");
}

TEST(FreeSpaceWiper, ALeftoverRecordChangesOnlyTheDrivesOwnFileSystemStillHeldLowered) {
    // A wipe folder any program of the machine could have planted: its record names a device
    // and a figure. Only the drive's own file system, still lowered to 0 as a killed wipe leaves
    // it, is given the figure; any other device, or one a mount has given its clusters back, is
    // left as it is.
    const struct {
        const char* recorded;
        std::int64_t nowOnTheDrive;
        std::int64_t onTheDriveAfter;
        std::int64_t otherAfter;
    } cases[] = {
        {"sdz1 300\n", 0, 300, 50},     // the killed wipe's own record
        {"sda1 999999\n", 0, 0, 50},    // another device: untouched
        {"sdz1 999999\n", 120, 120, 50}, // remounted since: nothing held lowered
    };
    for (const auto& c : cases) {
        WipeWorld w;
        w.PlantFolder("drive_c/" + std::string(FreeSpaceWiper::kFolderName));
        w.Plant("drive_c/" + std::string(FreeSpaceWiper::kFolderName) + "/" +
                    FreeSpaceWiper::kReserveRecord,
                c.recorded);
        w.freeSpace.reserved["sdz1"] = c.nowOnTheDrive;
        w.freeSpace.reserved["sda1"] = 50;
        EXPECT_TRUE(w.wiper.RemoveLeftover(w.Drive())) << c.recorded;
        EXPECT_EQ(w.freeSpace.reserved["sdz1"], c.onTheDriveAfter) << c.recorded;
        EXPECT_EQ(w.freeSpace.reserved["sda1"], c.otherAfter) << c.recorded;
        EXPECT_FALSE(w.files.Exists(w.Folder())) << c.recorded;
    }
}

TEST(FreeSpaceWiper, DiskFullAtAnyMomentEndsTheFillCleanly) {
    struct Case {
        const char* when;
        std::uint64_t free;
        std::optional<int> names; // names that may be made at all
        std::string row;
    };
    const Case cases[] = {
        {"at the first write", 0, std::nullopt,
         "Not wiped: no free block could be written; 0 Bytes of free space, 1 pass; none out of "
         "reach"},
        {"at the first name", 1 * kMiB, 0,
         "Not wiped: no free block could be written; 0 Bytes of free space, 1 pass; out of "
         "reach: 1.0 MB (kept back by the file system or a quota)"},
        {"in the middle of a pass", 1 * kMiB + 3 * 4096, std::nullopt,
         "Wiped: 1.0 MB of free space, 1 pass; none out of reach"},
        {"among the long names", 1 * kMiB, 7,
         "Wiped: 1.0 MB of free space, 1 pass; none out of reach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        WipeWorld w;
        w.files.spaceLeft = c.free;
        w.files.createsLeft = c.names;
        const auto out = w.Wipe(1);
        EXPECT_FALSE(out.failure) << out.failure.description;
        EXPECT_EQ(w.Row(), c.row);
        EXPECT_FALSE(w.files.Exists(w.Folder()));
        EXPECT_EQ(*w.files.spaceLeft, c.free);
    }
}

TEST(FreeSpaceWiper, SaysWhatWasOutOfReachAndWhy) {
    WipeWorld w;
    w.files.spaceLeft = 1 * kMiB;
    w.freeSpace.heldBack = 64 * 1024; // reserved for root: no write of the user's reaches it
    w.freeSpace.reserved["sdz1"] = 300;
    w.freeSpace.mayLower = false; // not root
    const auto out = w.Wipe(1);
    EXPECT_EQ(out.outOfReach, 64u * 1024);
    EXPECT_EQ(w.Row(), "Wiped: 1.0 MB of free space, 1 pass; out of reach: 64.0 KB (blocks "
                       "reserved for root, ext4's reserved clusters, which only root may lower)");
    EXPECT_EQ(w.freeSpace.reserved["sdz1"], 300);
    EXPECT_FALSE(w.files.Exists(w.Folder()));
}

TEST(FreeSpaceWiper, JournalRoundsGoOnUntilTheJournalIsSeenWrittenOverOnceAndOneCommitMore) {
    // A journal of 2048 blocks whose commits take 682 at most: where it counts its writes, the
    // rounds end only once its size and one commit more are past what it had written at the
    // start, however uncertain that count. Attribute blocks log one block a rewrite; where the
    // file system keeps none (or runs out of room for them), names do it, one block a name
    // here. Where it cannot count, or does not grow, the row says the names may stay in it.
    constexpr std::uint64_t kJournal = 2048;
    constexpr std::uint64_t kCommit = 682;
    constexpr std::uint64_t kNeed = kJournal + kCommit;
    constexpr std::uint64_t kBlocks = kCommit * 3 / 4; // a round of them fits in one commit
    enum class Way { Names, Attributes, AttributesThenNames };
    struct Case {
        const char* what;
        Way way;
        bool counted;
        std::uint64_t perCall;
        std::uint64_t uncertainty;
        bool cycled;
    };
    for (const Case c : {Case{"names, counted", Way::Names, true, 1, 0, true},
                         Case{"names, counted, uncertain", Way::Names, true, 1, 700, true},
                         Case{"names, not counted", Way::Names, false, 1, 0, false},
                         Case{"names, never grows", Way::Names, true, 0, 0, false},
                         Case{"attributes, counted", Way::Attributes, true, 1, 0, true},
                         Case{"attributes, counted, uncertain", Way::Attributes, true, 1, 700, true},
                         Case{"attributes, not counted", Way::Attributes, false, 1, 0, false},
                         Case{"attributes, never grow", Way::Attributes, true, 0, 0, false},
                         Case{"attributes out of room, then names", Way::AttributesThenNames, true, 1, 0, true}}) {
        SCOPED_TRACE(c.what);
        WipeWorld w;
        w.files.spaceLeft = 1 * kMiB;
        w.freeSpace.facts.blockSize = 1024; // a small ext4's: 2 MiB of journal
        w.freeSpace.facts.journalBytes = kJournal * w.freeSpace.facts.blockSize;
        w.freeSpace.facts.journalCommitBytes = kCommit * w.freeSpace.facts.blockSize;
        w.freeSpace.journalCounted = c.counted;
        w.freeSpace.journalLoggedAtStart = 5000;
        w.freeSpace.journalUncertainty = c.uncertainty;
        w.freeSpace.attributeBlocks = c.way != Way::Names;
        // What logs the journal is what is counted: names, or rewrites of attribute blocks.
        w.freeSpace.journalPerName = c.way == Way::Attributes ? 0 : c.perCall;
        w.freeSpace.journalPerRewrite = c.perCall;
        if (c.way == Way::AttributesThenNames)
            w.freeSpace.rewriteFailsAt = static_cast<int>(kBlocks + 100); // in the second round
        const auto out = w.Wipe(1);
        EXPECT_EQ(out.journalCycled, c.cycled);
        const bool warned = w.Row().find("; the journal was not seen written over, names of deleted "
                                         "files may stay in it") != std::string::npos;
        EXPECT_EQ(warned, !c.cycled) << w.Row();
        // One round of names first, whatever the journal.
        EXPECT_GE(w.files.createCalls, FreeSpaceWiper::kNamesPerRound);
        const auto names = static_cast<std::uint64_t>(w.files.createCalls);
        const std::uint64_t rewrites = w.freeSpace.rewrites;
        if (c.way != Way::Names) {
            ASSERT_EQ(w.freeSpace.blockCounts, std::vector<std::size_t>{kBlocks});
            // Each rewrite half a block, told apart from every other one of its round.
            ASSERT_GE(w.freeSpace.values.size(), kBlocks);
            std::set<std::string> round(w.freeSpace.values.begin(), w.freeSpace.values.begin() + kBlocks);
            EXPECT_EQ(round.size(), kBlocks);
            for (const std::string& value : w.freeSpace.values)
                ASSERT_EQ(value.size(), 512u);
        }
        if (c.cycled) {
            const std::uint64_t logged = c.way == Way::Attributes ? rewrites : names + rewrites;
            EXPECT_GE(logged, kNeed + c.uncertainty);
            // And it ends in the round that got there, not later.
            const std::uint64_t round = c.way == Way::Names ? FreeSpaceWiper::kNamesPerRound : kBlocks;
            EXPECT_LT(logged, kNeed + c.uncertainty + round + kBlocks + 16);
        }
        if (c.way == Way::Attributes) {
            // A round of names, then rounds of every block each ended by a commit.
            EXPECT_LT(names, FreeSpaceWiper::kNamesPerRound + kBlocks + 16);
            EXPECT_EQ(rewrites % kBlocks, 0u);
            EXPECT_EQ(static_cast<std::uint64_t>(w.freeSpace.commits), rewrites / kBlocks);
        }
        if (c.way == Way::AttributesThenNames) {
            EXPECT_EQ(rewrites, kBlocks + 100);
            EXPECT_GT(names, 2 * FreeSpaceWiper::kNamesPerRound) << "names took over";
        }
        if (c.counted && c.perCall == 0) { // bounded, though the count never reaches the mark
            EXPECT_LE(names + rewrites, 70 * FreeSpaceWiper::kNamesPerRound + kBlocks + 16);
        }
        EXPECT_FALSE(w.files.Exists(w.Folder()));
    }
}

TEST(FreeSpaceWiper, WhereOverwritingIsNoErasureItSaysSoAndClaimsNone) {
    struct Case {
        const char* type;
        VolumeFacts::Layout layout;
        VolumeFacts::Medium medium;
        bool fills;
        std::string says;
    };
    const Case cases[] = {
        {"btrfs", VolumeFacts::Layout::CopyOnWrite, VolumeFacts::Medium::Rotational, false,
         "Not wiped: btrfs is a copy-on-write or log-structured file system"},
        {"F2FS", VolumeFacts::Layout::CopyOnWrite, VolumeFacts::Medium::Flash, false,
         "Not wiped: F2FS is a copy-on-write or log-structured file system"},
        {"tmpfs", VolumeFacts::Layout::InMemory, VolumeFacts::Medium::Unknown, false,
         "Not wiped: tmpfs keeps its files in memory: there is no free space on a device to wipe."},
        {"ext4", VolumeFacts::Layout::InPlace, VolumeFacts::Medium::Flash, true,
         "Overwritten, not erased: 1.0 MB of free space, 1 pass; none out of reach. The device is "
         "flash storage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WipeWorld w;
        w.files.spaceLeft = 1 * kMiB;
        w.freeSpace.facts.type = c.type;
        w.freeSpace.facts.layout = c.layout;
        w.freeSpace.facts.medium = c.medium;
        const FreeSpaceWiper::Plan plan = w.wiper.Examine(w.Drive());
        EXPECT_FALSE(plan.claim);
        EXPECT_EQ(plan.fill, c.fills);
        const auto out = w.Wipe(1);
        EXPECT_EQ(out.ran, c.fills);
        EXPECT_EQ(w.Row().rfind(c.says, 0), 0u) << w.Row();
        EXPECT_EQ(w.Row().find("Wiped"), std::string::npos);
        if (c.layout != VolumeFacts::Layout::InMemory) {
            EXPECT_NE(w.Row().find("fstrim"), std::string::npos);
        }
        if (!c.fills) {
            EXPECT_EQ(w.files.createCalls, 0);
        }
        EXPECT_FALSE(w.files.Exists(w.Folder()));
    }
}

} // namespace
} // namespace nimbrel::test
