/*
 * Checks RunProgress from two sides: it is read during a whole cleaning run over fakes, and it is
 * fed RunState values set by hand for a wipe of free space. ProgressWorld plants the files, binds
 * three erasers to the run and reads the figures from inside the run's yield hook, so the sequence
 * of readings can be compared step by step. A RunProgress keeps its highest percentage between
 * reads, so the cases build one of their own and read it in order of time. The text helpers are
 * static and are checked from tables, without a run.
 */
#include "EraseWorld.h"

#include "core/CleaningRun.h"
#include "core/RunProgress.h"
#include "core/Scheduler.h"
#include "fakes/FakeRunLock.h"
#include "fakes/FakeServices.h"
#include "fakes/FakeTimer.h"

#include <gtest/gtest.h>
#include <set>

namespace nimbrel::test {
namespace {

// A cleaning run over the in-memory file system with a known number of items: a listed folder
// (step 12), the temporary folder (step 15) and the file list (step 20), twelve files in all.
// The other steps call nothing here.
struct ProgressWorld : FakeEraseWorld {
    // Five files under Docs, four under drive_c/Temp and three under list. It has to follow the
    // loops in the constructor, because the test asserts that the run's deletions add up to it.
    static constexpr std::int64_t kItems = 12;

    FakeTimer timer;
    Scheduler scheduler{timer};
    RunControls controls;
    ScriptedMessageBox messages;
    FakeRunLock runLock;
    // Stands below the timer, scheduler, controls, messages and lock because members are built in
    // order of declaration, and Services is put together from them.
    CleaningRun cleaning{CleaningRun::Services{options, run, taskLog, log, scheduler, controls,
                                               clock, locale, messages, runLock}};
    // Full paths, so that the current item of a reading can be looked up as it stands.
    std::set<std::string> planted;
    // Sum of the planted sizes: 5 * 100 + 4 * 2000 + 3 * 50000 = 158500. It serves as a lower
    // bound for the bytes overwritten.
    std::int64_t plantedBytes = 0;

    ProgressWorld() {
        const auto plant = [this](const std::string& relative, std::size_t size) {
            Plant(relative, std::string(size, 'x'));
            planted.insert(Path(relative));
            plantedBytes += static_cast<std::int64_t>(size);
        };
        // The first two land in Docs/Sub and the other three in Docs itself, so the listed folder
        // has to be walked into its subfolder for the count to come out right.
        for (int i = 0; i < 5; ++i)
            plant("Docs/" + std::string(i < 2 ? "Sub/" : "") + "doc" + std::to_string(i), 100);
        for (int i = 0; i < 4; ++i)
            plant("drive_c/Temp/t" + std::to_string(i) + ".tmp", 2000);
        for (int i = 0; i < 3; ++i) {
            plant("list/f" + std::to_string(i), 50000);
            lstFiles.AddItem(Path("list/f" + std::to_string(i)));
        }
        lstDirs.AddItem(Path("Docs") + "/");
        // The bound erasers hold this, so a ProgressWorld has to stay at the address where it was
        // built.
        cleaning.cleaners.folderList = [this] { set.EraseFolderList(); };
        cleaning.cleaners.tempFiles = [this] { set.CleanTemporaryFolder(); };
        cleaning.cleaners.fileList = [this] { set.EraseFileList(); };
    }

    // The figures at every yield of a whole run, then once more after it.
    std::vector<ProgressFigures> Run(RunProgress& progress) {
        std::vector<ProgressFigures> seen;
        // The hook reads while DoCleaning is still on the stack, so a reading shows the step and
        // the item in hand at that moment.
        run.processEvents = [&] { seen.push_back(progress.Read(run)); };
        EXPECT_TRUE(cleaning.DoCleaning());
        // Taken with no step running any more. The test relies on this being the last element and
        // handles it apart from the yields.
        seen.push_back(progress.Read(run));
        return seen;
    }
};

TEST(RunProgress, FiguresOfARunOverAKnownCount) {
    struct Case {
        const char* name;
        std::int64_t counted;
    };
    // With twelve real items these cases give a count of 12 that holds, a negative one for no
    // count, and a count of 6 that the run overtakes halfway.
    const Case cases[] = {
        {"counted right", ProgressWorld::kItems},
        {"not counted", RunProgress::kNotCounted},
        {"counted short", ProgressWorld::kItems / 2},
    };
    for (const Case& c : cases) {
        ProgressWorld w;
        RunProgress progress(c.counted);
        const std::vector<ProgressFigures> seen = w.Run(progress);
        // One reading is taken after the run, so this asks for at least twelve yields. Without it
        // the loop below could pass on next to nothing.
        ASSERT_GT(seen.size(), 12u) << c.name;
        // The run erased what was planted: the count it is read against is the true one.
        ASSERT_EQ(w.run.filesDeleted + w.run.registryKeysRemoved, ProgressWorld::kItems);
        // One pass at the standard level, in whole blocks.
        ASSERT_GE(w.run.bytesOverwritten, w.plantedBytes);

        std::set<int> steps;
        // The bound leaves out the final reading, which has step 0 and may show 100 %.
        for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
            const ProgressFigures& f = seen[i];
            steps.insert(f.step);
            const std::string at = std::string(c.name) + " at yield " + std::to_string(i);
            EXPECT_EQ(f.itemsCounted, c.counted) << at;
            // Reaching the count is not yet an estimate. With 6 counted, the sixth item still
            // counts as exact and the seventh turns the figures into an estimate.
            EXPECT_EQ(f.estimated, c.counted < 0 || f.itemsDone > c.counted) << at;
            EXPECT_LT(f.percent, 100) << at << ": not over while a step runs";
            // The first reading has nothing before it. The comparison also spans the change from
            // exact to estimated, where the percentage must not drop either.
            if (i > 0) {
                const ProgressFigures& before = seen[i - 1];
                EXPECT_GE(f.percent, before.percent) << at;
                EXPECT_GE(f.itemsDone, before.itemsDone) << at;
                EXPECT_GE(f.bytesOverwritten, before.bytesOverwritten) << at;
            }
            // Whole-number division, capped at 99: 5 of 12 items give 500 / 12 = 41, and 12 of 12
            // give 99 as long as a step runs.
            if (!f.estimated) {
                EXPECT_EQ(f.percent, std::min<std::int64_t>(99, f.itemsDone * 100 / c.counted))
                    << at;
            } else if (c.counted < 0) {
                // With no count, only finished steps add to the percentage: in step 12 it is 11 *
                // 100 / 20 = 55, however many items are done.
                EXPECT_EQ(f.percent, (f.step - 1) * 100 / RunProgress::kSteps) << at;
            } else {
                EXPECT_EQ(f.percent, 99) << at << ": past the count";
            }
            // A yield may come with no item in hand, so an empty name is allowed. Anything else
            // has to be a file that was planted.
            if (!f.currentItem.empty()) {
                EXPECT_TRUE(w.planted.count(f.currentItem)) << at << " " << f.currentItem;
            }
        }
        // Steps 1 and 2 yield once each; the others bound here yield in their erasers.
        EXPECT_EQ(steps, (std::set<int>{1, 2, 12, 15, 20})) << c.name;

        const ProgressFigures& end = seen.back();
        // Step 0 stands for no step running.
        EXPECT_EQ(end.step, 0) << c.name;
        EXPECT_EQ(end.itemsDone, ProgressWorld::kItems) << c.name;
        EXPECT_EQ(end.bytesOverwritten, w.run.bytesOverwritten) << c.name;
        // Only a count that held reaches 100 %; an estimate stays where it was, short of it.
        const int endPercent = c.counted == ProgressWorld::kItems ? 100
                               : c.counted < 0                    ? 95 // the last step's share
                                                                  : 99;
        EXPECT_EQ(end.percent, endPercent) << c.name;
    }
}

TEST(RunProgress, TheLineSaysTheStepTheItemsAndTheBytes) {
    ProgressFigures f;
    f.step = 9;
    f.itemsDone = 1234;
    // One and a half MiB, 1572864 bytes. The text is to show it with one decimal and with the
    // separator handed to Text.
    f.bytesOverwritten = 3 * 1024 * 1024 / 2;
    const struct {
        std::int64_t counted;
        const char* text;
    } cases[] = {
        {3300, "Step 9 of 20 - 1234 of 3300 items - 1,5 MB overwritten"},
        {RunProgress::kNotCounted, "Step 9 of 20 - 1234 items - 1,5 MB overwritten"},
        {1000, "Step 9 of 20 - 1234 items (1000 counted) - 1,5 MB overwritten"},
    };
    // Only itemsCounted changes between the cases and estimated is left alone, so the wording
    // follows from the two numbers: once 1234 items exceed the 1000 counted, the count moves into
    // brackets.
    for (const auto& c : cases) {
        f.itemsCounted = c.counted;
        EXPECT_EQ(RunProgress::Text(f, ","), c.text);
    }
}

TEST(RunProgress, AWipeOfFreeSpaceSpeaksOfBytesAndStaysShortOfTheWholeUntilItIsOver) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    // The percentage is written * 100 / goal, capped at 99: 3.5 of 14 MiB give 25. A goal of -1
    // means it is not known, which leaves the percentage at 0 and drops the "of" part from the
    // text.
    const struct {
        std::int64_t goal;
        std::int64_t written;
        int percent;
        const char* text;
    } cases[] = {
        {14 * kMiB, 0, 0, "Wipe Free Space - 0 Bytes of 14,0 MB written"},
        {14 * kMiB, 7 * kMiB / 2, 25, "Wipe Free Space - 3,5 MB of 14,0 MB written"},
        {14 * kMiB, 14 * kMiB, 99, "Wipe Free Space - 14,0 MB of 14,0 MB written"},
        // More free space than found at the start (another program freed some).
        {14 * kMiB, 20 * kMiB, 99, "Wipe Free Space - 20,0 MB of 14,0 MB written"},
        {-1, 3 * kMiB / 2, 0, "Wipe Free Space - 1,5 MB written"},
    };
    for (const auto& c : cases) {
        RunProgress progress = RunProgress::OfWipe(c.goal);
        RunState run;
        run.bytesOverwritten = c.written;
        run.currentItem = "/machine/drive_c/.nimbrel-free-space-wipe";
        const ProgressFigures f = progress.Read(run);
        EXPECT_EQ(f.percent, c.percent) << c.text;
        EXPECT_EQ(f.currentItem, run.currentItem);
        EXPECT_EQ(RunProgress::Text(f, ","), c.text);
    }
    // Never back: a later read with fewer bytes keeps the percentage.
    RunProgress progress = RunProgress::OfWipe(10 * kMiB);
    // 5 of 10 MiB give 50. The second read of the same object would give 20 by its bytes alone, so
    // the 50 has to come from what the object remembers.
    RunState run;
    run.bytesOverwritten = 5 * kMiB;
    EXPECT_EQ(progress.Read(run).percent, 50);
    run.bytesOverwritten = 2 * kMiB;
    EXPECT_EQ(progress.Read(run).percent, 50);
}

TEST(RunProgress, AWipeShowsItsPassAndTheTimeLeftAtTheRateSoFar) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    // The time left is elapsed * (goal - written) / written: 3.5 of 14 MiB in 10 s leave 10.5 MiB,
    // three times as much, so 30 s. An elapsed time of -1 means none was given, and -1 seconds
    // left means no estimate, which removes that part from the text. Nothing written has to be
    // caught before the division.
    const struct {
        const char* what;
        std::int64_t goal;
        std::int64_t written;
        // Pass 0 with passes set is the stage after the last pass, for which the text says
        // "Journal" in place of a pass number.
        int pass, passes;
        std::int64_t elapsedMs;
        std::int64_t secondsLeft;
        const char* text;
    } cases[] = {
        {"a quarter in 10 s", 14 * kMiB, 7 * kMiB / 2, 2, 7, 10'000, 30,
         "Wipe Free Space - Pass 2 of 7 - 3,5 MB of 14,0 MB written - about 30 s left"},
        // The seconds rounded up: 1 MiB of 3 in 2.5 s leaves 5 s.
        {"rounded up", 3 * kMiB, 1 * kMiB, 1, 1, 2'500, 5,
         "Wipe Free Space - Pass 1 of 1 - 1,0 MB of 3,0 MB written - about 5 s left"},
        {"minutes", 100 * kMiB, 10 * kMiB, 1, 20, 20'000, 180,
         "Wipe Free Space - Pass 1 of 20 - 10,0 MB of 100,0 MB written - about 3 min left"},
        {"minutes and seconds", 100 * kMiB, 40 * kMiB, 8, 20, 50'000, 75,
         "Wipe Free Space - Pass 8 of 20 - 40,0 MB of 100,0 MB written - about 1 min 15 s left"},
        {"hours", 1000 * kMiB, 1 * kMiB, 1, 20, 10'000, 9990,
         "Wipe Free Space - Pass 1 of 20 - 1,0 MB of 1000,0 MB written - about 2 h 46 min left"},
        // Too early for a rate worth giving, or nothing to go by.
        {"too early", 14 * kMiB, 7 * kMiB, 1, 7, RunProgress::kEstimateAfterMs - 1, -1,
         "Wipe Free Space - Pass 1 of 7 - 7,0 MB of 14,0 MB written"},
        {"no time", 14 * kMiB, 7 * kMiB, 1, 7, -1, -1,
         "Wipe Free Space - Pass 1 of 7 - 7,0 MB of 14,0 MB written"},
        {"nothing written", 14 * kMiB, 0, 1, 7, 5'000, -1,
         "Wipe Free Space - Pass 1 of 7 - 0 Bytes of 14,0 MB written"},
        {"goal not known", -1, 7 * kMiB, 1, 7, 5'000, -1, "Wipe Free Space - Pass 1 of 7 - 7,0 MB written"},
        {"past the goal", 14 * kMiB, 15 * kMiB, 7, 7, 5'000, -1,
         "Wipe Free Space - Pass 7 of 7 - 15,0 MB of 14,0 MB written"},
        // After the passes: the journal's rounds, no estimate of their own.
        {"the journal", 14 * kMiB, 14 * kMiB, 0, 7, 9'000, -1,
         "Wipe Free Space - Journal - 14,0 MB of 14,0 MB written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunProgress progress = RunProgress::OfWipe(c.goal);
        RunState run;
        run.bytesOverwritten = c.written;
        run.wipePass = c.pass;
        run.wipePasses = c.passes;
        const ProgressFigures f = progress.Read(run, c.elapsedMs);
        EXPECT_EQ(f.pass, c.pass);
        EXPECT_EQ(f.passes, c.passes);
        EXPECT_EQ(f.secondsLeft, c.secondsLeft);
        EXPECT_EQ(RunProgress::Text(f, ","), c.text);
    }
}

TEST(RunProgress, TheTimeLeftIsSaidInItsLargestUnits) {
    // At most two units are shown and a zero in the smaller one is left out. From an hour on the
    // seconds are dropped, so 3659 s is just "1 h". Hours do not roll over into days, and 0 is
    // raised to 1 s.
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "about 1 s left"},          {1, "about 1 s left"},
                 {59, "about 59 s left"},        {60, "about 1 min left"},
                 {61, "about 1 min 1 s left"},   {3599, "about 59 min 59 s left"},
                 {3600, "about 1 h left"},       {3659, "about 1 h left"},
                 {3660, "about 1 h 1 min left"}, {90061, "about 25 h 1 min left"}};
    for (const auto& c : cases)
        EXPECT_EQ(RunProgress::TimeLeftText(c.seconds), c.text) << c.seconds;
}

TEST(RunProgress, ElidingInTheMiddleKeepsTheStartTheFileNameAndWholeCharacters) {
    // Width counts characters, not bytes, and the ellipsis takes one of them. The rest is halved
    // with the odd one going to the front: width 10 leaves 9, five before and four after. The
    // literal is broken after \xA6 because the e of "e.dat" would otherwise be read as another hex
    // digit.
    const struct {
        std::string text;
        std::size_t width;
        std::string expected;
    } cases[] = {
        {"/home/a/Temp/file.dat", 30, "/home/a/Temp/file.dat"},
        {"/home/a/Temp/file.dat", 21, "/home/a/Temp/file.dat"},
        {"/home/a/Temp/file.dat", 11, "/home\xE2\x80\xA6" "e.dat"},
        {"/home/a/Temp/file.dat", 10, "/home\xE2\x80\xA6" ".dat"},
        {"/h\xC3\xA9h\xC3\xA9/caf\xC3\xA9.txt", 7, "/h\xC3\xA9\xE2\x80\xA6" "txt"},
        {"abc", 1, "\xE2\x80\xA6"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunProgress::ElideMiddle(c.text, c.width), c.expected) << c.text << " " << c.width;
}

} // namespace
} // namespace nimbrel::test
