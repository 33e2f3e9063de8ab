// The journal's statistics as the kernel writes them in /proc/fs/jbd2/<device>-8/info: what the
// wipe of free space reads to bound the journal's size and count what it has written.

#include "platform/linux/LinuxFreeSpace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace nimbrel {
namespace {

constexpr const char* kAfterCommits = "41 transactions (40 requested), each up to 1365 blocks\n"
                                      "average: \n"
                                      "  0ms waiting for transaction\n"
                                      "  1116ms running transaction\n"
                                      "  402 handles per transaction\n"
                                      "  61 blocks per transaction\n"
                                      "  63 logged blocks per transaction\n";

TEST(LinuxFreeSpace, ReadsTheJournalStatistics) {
    struct Case {
        const char* what;
        std::string text;
        bool read;
        std::uint64_t transactions, largest, logged;
    };
    const Case cases[] = {
        {"after commits", kAfterCommits, true, 41, 1365, 63},
        {"just mounted", "0 transactions (0 requested), each up to 1024 blocks\n", true, 0, 1024, 0},
        {"no averages after commits", "3 transactions (3 requested), each up to 1024 blocks\n", false, 0, 0, 0},
        {"not statistics", "journal\n", false, 0, 0, 0},
        {"empty", "", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinuxFreeSpace::JournalStatistics stats;
        EXPECT_EQ(LinuxFreeSpace::ParseJournalStatistics(c.text, stats), c.read);
        if (c.read) {
            EXPECT_EQ(stats.transactions, c.transactions);
            EXPECT_EQ(stats.largestTransaction, c.largest);
            EXPECT_EQ(stats.loggedPerTransaction, c.logged);
        }
    }
}

TEST(LinuxFreeSpace, BoundsWhatTheJournalHasWrittenFromItsRoundedAverage) {
    const std::filesystem::path proc =
        std::filesystem::temp_directory_path() / ("nimbrel-proc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(proc / "fs/jbd2/loop7-8");
    std::ofstream(proc / "fs/jbd2/loop7-8/info") << kAfterCommits;
    LinuxFreeSpace freeSpace("/nonexistent-sys", proc.string());
    VolumeFacts facts;
    facts.type = "ext4";
    facts.device = "loop7";
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    ASSERT_TRUE(freeSpace.JournalLogged(facts, low, high));
    EXPECT_EQ(low, 41u * 63);
    EXPECT_EQ(high, 41u * 64);
    facts.device = "loop8"; // no statistics for it
    EXPECT_FALSE(freeSpace.JournalLogged(facts, low, high));
    facts.device = "../loop7-8"; // never a path out of the statistics' folder
    EXPECT_FALSE(freeSpace.JournalLogged(facts, low, high));
    std::filesystem::remove_all(proc);
}

TEST(LinuxFreeSpace, TheShareOfTheJournalACommitMayTakeGoesByTheKernelsRelease) {
    // From 6.12 a commit may take a third of the journal, before a quarter; a release that
    // cannot be read gets the quarter, which bounds the journal from above either way.
    const struct {
        const char* release;
        std::uint64_t share;
    } cases[] = {{"6.12.0", 3}, {"6.12.9-amd64", 3}, {"6.13.1", 3}, {"7.3.0-fc-v793", 3},
                 {"6.11.11", 4}, {"6.1.0-28-amd64", 4}, {"5.10.0", 4}, {"", 4}, {"linux", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(LinuxFreeSpace::CommitShare(c.release), c.share) << c.release;
}

} // namespace
} // namespace nimbrel
