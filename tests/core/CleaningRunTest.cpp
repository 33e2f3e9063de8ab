#include "CoreWorld.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <set>

namespace nimbrel::test {
namespace {

class CleaningRunTest : public ::testing::Test {
protected:
    // Binds every call of the run table to a recorder, so the order of calls can be read back.
    void BindAll() {
        for (const auto& step : CleaningRun::Steps()) {
            for (const auto& call : step.calls) {
                const std::string name = call.name;
                if (call.cleaner == nullptr)
                    continue;
                w.ctx.cleaning.cleaners.*call.cleaner = [this, name] {
                    calls.push_back(name);
                    if (auto hook = hooks.find(name); hook != hooks.end())
                        hook->second();
                };
            }
        }
    }
    void SetAllGates(int value) {
        for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i)
            w.ctx.options.CleanSetting(i) = value;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (const auto& row : w.ctx.taskLog.Rows())
            rows.push_back(row.task + "|" + row.status);
        return rows;
    }

    CoreWorld w;
    std::vector<std::string> calls;
    std::map<std::string, std::function<void()>> hooks;
};

TEST_F(CleaningRunTest, AllGatesOffStillErasesTheListsRunsPluginsAndSummarises) {
    BindAll();
    SetAllGates(0);
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(calls, (std::vector<std::string>{"ClearDirs", "SaveFolderList", "RunPlugins",
                                               "EradicateFiles", "SaveFileList"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "Finished! Space saved: 0 Bytes; Files deleted: 0; Registry keys "
                          "removed: 0; Time taken: 0:0:0|"}));
}

TEST_F(CleaningRunTest, EveryGateOnCallsTheCleanersInTheirFixedOrder) {
    BindAll();
    SetAllGates(1);
    int yields = 0;
    w.ctx.run.processEvents = [&] { ++yields; };
    w.ctx.cleaning.DoCleaning();
    const std::vector<std::string> expected{"ClearRunHistory",    "ClearFind",
                                            "ClearIEHistory",     "CleanNetScapeUrls",
                                            "ClearAutoComplete",  "ClearAutoCompletePass",
                                            "ClearNetCookies",    "CleanNetScapeCookies",
                                            "LoadCookies",        "ClearNetCache",
                                            "CleanNetScapeCache", "ClearVisitedURL",
                                            "ClearTypedURLs",     "ClearEmailHistory",
                                            "ClearOLEMails",      "CleanNetscapeMail",
                                            "ClearClipBoard",     "ClearDirs",
                                            "SaveFolderList",     "EmptyRecycleBin",
                                            "ClearRecentDocs",    "CleanWindTemp",
                                            "cleanAOLVisited",    "cleanAOLCache",
                                            "RunPlugins",         "CleanIndexDatFiles",
                                            "EradicateFiles",     "SaveFileList"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(yields, 2) << "steps 1 and 2 yield after their cleaner";
}

TEST_F(CleaningRunTest, GatesNeedExactlyOne) {
    BindAll();
    SetAllGates(0);
    w.ctx.options.RunHistory = 2; // greyed is not on
    w.ctx.options.FileFind = -1;
    w.ctx.options.RecBin = 1;
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClearRunHistory"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClearFind"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "EmptyRecycleBin"), 1);
}

TEST(CleaningRunGates, OnlyAStoredOneOpensAStep) {
    const struct {
        const char* stored;
        bool runs;
        int box;
    } cases[] = {{"1", true, 1},    {" 1 ", true, 1}, {"0", false, 0},   {"2", false, 2},
                 {"yes", false, 0}, {"", false, 0},   {"1.0", false, 0}, {"01", false, 0}};
    for (const auto& c : cases) {
        CoreWorld w;
        w.Store("EraseSettings", "RunHistory", c.stored);
        w.ctx.LoadOptions();
        int ran = 0;
        w.ctx.cleaning.cleaners.runHistory = [&] { ++ran; };
        w.ctx.cleaning.DoCleaning();
        EXPECT_EQ(ran, c.runs ? 1 : 0) << '"' << c.stored << '"';
        // The box shows what the run does: ticked only where the step runs.
        EXPECT_EQ(w.ctx.controls.cleanerBoxes[12], c.box) << '"' << c.stored << '"';
    }
}

TEST_F(CleaningRunTest, StopConfirmedDuringHistorySkipsAllButThePlugins) {
    BindAll();
    SetAllGates(1);
    w.messages.answers = {MessageAnswer::Yes};
    hooks["ClearIEHistory"] = [this] { w.ctx.cleaning.AskToStop(); };
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(calls, (std::vector<std::string>{"ClearRunHistory", "ClearFind", "ClearIEHistory",
                                               "RunPlugins"}));
    ASSERT_FALSE(w.ctx.taskLog.Rows().empty());
    EXPECT_EQ(w.ctx.taskLog.Rows().back(), (TaskRow{"*****Aborted by user*******", ""}));
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0].text, "Abort Cleaning Operation?");
    EXPECT_EQ(w.messages.shown[0].title, "Confirmation");
    EXPECT_EQ(w.messages.shown[0].icon, MessageIcon::Question);
    EXPECT_FALSE(w.ctx.run.abort) << "the abort flag is cleared when the run ends";
}

TEST_F(CleaningRunTest, StopDuringCookiesStillRefillsTheCookieList) {
    BindAll();
    SetAllGates(1);
    w.messages.answers = {MessageAnswer::Yes};
    hooks["ClearNetCookies"] = [this] { w.ctx.cleaning.AskToStop(); };
    w.ctx.cleaning.DoCleaning();
    const auto at = std::find(calls.begin(), calls.end(), "ClearNetCookies");
    ASSERT_NE(at, calls.end());
    EXPECT_EQ(std::vector<std::string>(at, calls.end()),
              (std::vector<std::string>{"ClearNetCookies", "LoadCookies", "RunPlugins"}));
}

TEST_F(CleaningRunTest, StopAnsweredNoChangesNothing) {
    BindAll();
    SetAllGates(1);
    w.messages.answers = {MessageAnswer::No};
    hooks["ClearIEHistory"] = [this] { w.ctx.cleaning.AskToStop(); };
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(calls.back(), "SaveFileList");
    EXPECT_EQ(w.ctx.taskLog.Rows().back().task.rfind("Finished! ", 0), 0u);
}

TEST_F(CleaningRunTest, SummaryReportsTheCountersTheSpaceAndTheTime) {
    BindAll();
    SetAllGates(0);
    hooks["ClearDirs"] = [this] {
        w.ctx.run.bytesFreed += 1572864;
        w.ctx.run.filesDeleted += 12;
        w.ctx.run.registryKeysRemoved += 3;
        w.clock.Advance(7);
    };
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(w.ctx.taskLog.Rows().back().task,
              "Finished! Space saved: 1.5 MB; Files deleted: 12; Registry keys removed: 3; Time "
              "taken: 0:0:7");
}

TEST_F(CleaningRunTest, CountersStartAtZeroAndHoldMoreThanTwoGigabytes) {
    BindAll();
    SetAllGates(0);
    w.ctx.run.filesDeleted = 99;
    w.ctx.run.registryKeysRemoved = 5;
    hooks["EradicateFiles"] = [this] { w.ctx.run.bytesFreed += 3LL * 1024 * 1024 * 1024; };
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(w.ctx.taskLog.Rows().back().task,
              "Finished! Space saved: 3072.0 MB; Files deleted: 0; Registry keys removed: 0; Time "
              "taken: 0:0:0");
}

TEST_F(CleaningRunTest, ARunPastMidnightIsTimedFromItsWholeStart) {
    BindAll();
    SetAllGates(0);
    w.clock.Set(2026, 12, 13, 23, 59, 30);
    hooks["RunPlugins"] = [this] { w.clock.Advance(75); };
    w.ctx.cleaning.DoCleaning();
    EXPECT_NE(w.ctx.taskLog.Rows().back().task.find("Time taken: 0:1:15"), std::string::npos);
}

TEST_F(CleaningRunTest, ButtonsPointerAndTracesOverARun) {
    BindAll();
    SetAllGates(0);
    RunControls during;
    hooks["RunPlugins"] = [&] { during = w.ctx.runControls; };
    w.ctx.cleaning.DoCleaning();
    EXPECT_TRUE(during.busyPointer);
    EXPECT_TRUE(during.abortVisible && during.abortEnabled);
    EXPECT_FALSE(during.startEnabled);
    EXPECT_FALSE(during.logButtonsVisible);

    const RunControls& after = w.ctx.runControls;
    EXPECT_FALSE(after.busyPointer);
    EXPECT_TRUE(after.abortVisible) << "Stop stays visible, disabled";
    EXPECT_FALSE(after.abortEnabled);
    EXPECT_TRUE(after.startEnabled);
    EXPECT_TRUE(after.logButtonsVisible);

    EXPECT_EQ(w.LogBodies(), (std::vector<std::string>{
                                 "--------------------Started Cleaning--------------------",
                                 "--------------------Finished Cleaning--------------------", ""}));
    EXPECT_EQ(w.ctx.log.Procedure(), "DoCleaning");
}

TEST_F(CleaningRunTest, ErrorInTheRunShowsOneBoxAndKeepsOnlyTheClosingSteps) {
    BindAll();
    SetAllGates(0);
    w.ctx.options.NoSchedule = 1;
    w.ctx.options.ScheduleHour = true;
    hooks["RunPlugins"] = [] { throw RunError(5, "Invalid procedure call", 42); };
    w.ctx.cleaning.DoCleaning();

    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0].text,
              "An error ocured while doing the cleanup, the process may be incomplete");
    EXPECT_EQ(w.messages.shown[0].title, "[Nimbrel] - Error");
    EXPECT_EQ(w.messages.shown[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(w.ctx.taskLog.Rows().empty()) << "no summary row";
    EXPECT_TRUE(w.ctx.runControls.busyPointer) << "the pointer restore is skipped";
    EXPECT_TRUE(w.ctx.runControls.startEnabled);
    EXPECT_FALSE(w.ctx.scheduler.IsOn()) << "the scheduler is not re-armed";
    const auto bodies = w.LogBodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(),
                        "Error: 5 - Invalid procedure call occured in DoCleaning on line 42"),
              bodies.end());
    EXPECT_EQ(bodies[bodies.size() - 2],
              "--------------------Finished Cleaning--------------------");
    EXPECT_FALSE(w.ctx.cleaning.Running());
}

TEST_F(CleaningRunTest, SchedulerIsReArmedOnlyWhenEnabledWithAKind) {
    const struct {
        int noSchedule;
        bool hour;
        bool minutes;
        bool armed;
    } cases[] = {
        {1, true, false, true},   {1, false, true, true},
        {1, false, false, false}, // enabled but no kind chosen
        {0, true, false, false},  // a kind still selected but scheduling disabled
        {2, true, false, false},  // a greyed box is not on
    };
    for (const auto& c : cases) {
        CoreWorld world;
        world.ctx.options.NoSchedule = c.noSchedule;
        world.ctx.options.ScheduleHour = c.hour;
        world.ctx.options.ScheduleMinutes = c.minutes;
        world.timer.SetInterval(1234);
        world.timer.SetEnabled(true);
        world.ctx.cleaning.DoCleaning();
        EXPECT_EQ(world.timer.IsEnabled(), c.armed) << c.noSchedule << c.hour << c.minutes;
        EXPECT_EQ(world.timer.Interval(), 1234) << "re-arming leaves the interval as it was";
    }
}

TEST_F(CleaningRunTest, RequestDuringARunIsIgnored) {
    BindAll();
    SetAllGates(0);
    bool nested = true;
    hooks["RunPlugins"] = [&] { nested = w.ctx.cleaning.DoCleaning(); };
    EXPECT_TRUE(w.ctx.cleaning.DoCleaning());
    EXPECT_FALSE(nested);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunPlugins"), 1);
    EXPECT_EQ(w.ctx.taskLog.RowCount(), 1u);
    EXPECT_EQ(w.runLock.waits.size(), 1u) << "the ignored request does not touch the lock";
}

TEST_F(CleaningRunTest, EachRunHoldsTheMachinesRunLockForItsLength) {
    BindAll();
    SetAllGates(0);
    std::vector<bool> heldDuring;
    hooks["ClearDirs"] = [&] { heldDuring.push_back(w.runLock.held); };
    hooks["SaveFileList"] = [&] { heldDuring.push_back(w.runLock.held); };
    EXPECT_TRUE(w.ctx.cleaning.DoCleaning());
    EXPECT_EQ(heldDuring, (std::vector<bool>{true, true}));
    EXPECT_FALSE(w.runLock.held);
    EXPECT_EQ(w.runLock.releases, 1);
    EXPECT_EQ(w.runLock.waits, (std::vector<int>{0})) << "a free lock is taken without waiting";

    EXPECT_TRUE(w.ctx.cleaning.DoCleaning()) << "the next run takes it again";
    EXPECT_EQ(w.runLock.releases, 2);
}

TEST_F(CleaningRunTest, WhatShowsTheProgressIsToldBeforeTheRunLockIsAskedFor) {
    BindAll();
    std::vector<std::string> order;
    w.ctx.cleaning.onStarting = [&] {
        order.push_back("starting");
        // A preview counting here finds the machine as the run will: nothing is changed yet.
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(w.ctx.runControls.startEnabled);
        EXPECT_FALSE(w.ctx.cleaning.Running());
    };
    w.runLock.onTake = [&] { order.push_back("lock"); };
    hooks["ClearRunHistory"] = [&] {
        order.push_back("step");
        EXPECT_FALSE(w.ctx.cleaning.DoCleaning()) << "a run in progress ignores a second one";
    };
    EXPECT_TRUE(w.ctx.cleaning.DoCleaning());
    EXPECT_EQ(order, (std::vector<std::string>{"starting", "lock", "step"}));
}

TEST_F(CleaningRunTest, ARunWaitsForTheOtherRunOfTheMachineKeepingTheWindowLive) {
    BindAll();
    SetAllGates(0);
    using R = IRunLock::Result;
    w.runLock.answers = {R::Busy, R::Busy, R::Busy, R::Taken};
    int yields = 0;
    w.ctx.run.processEvents = [&] { ++yields; };
    std::vector<std::size_t> callsAtTake;
    RunControls waiting;
    w.runLock.onTake = [&] {
        callsAtTake.push_back(calls.size());
        if (callsAtTake.size() == 2)
            waiting = w.ctx.runControls;
        w.clock.Advance(60); // the other run takes its time
    };
    hooks["ClearDirs"] = [&] { w.clock.Advance(7); };

    EXPECT_TRUE(w.ctx.cleaning.DoCleaning());
    EXPECT_EQ(callsAtTake, (std::vector<std::size_t>{0, 0, 0, 0})) << "no step before the lock";
    EXPECT_EQ(w.runLock.waits, (std::vector<int>{0, 100, 100, 100}));
    EXPECT_GE(yields, 3) << "the window is given its events while it waits";
    EXPECT_TRUE(waiting.busyPointer && waiting.abortEnabled && !waiting.startEnabled)
        << "Stop is there to end the wait";
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "Waiting for another cleaning of this machine to end|",
                          "Finished! Space saved: 0 Bytes; Files deleted: 0; Registry keys "
                          "removed: 0; Time taken: 0:0:7|"}))
        << "the time taken is the run's own, not the wait's";
    EXPECT_EQ(w.LogBodies()[1], "Waiting for another cleaning of this machine to end");
    EXPECT_EQ(w.runLock.releases, 1);
}

TEST_F(CleaningRunTest, NotWaitingForAnotherRunLeavesNoTrace) {
    BindAll();
    SetAllGates(0);
    w.timer.SetEnabled(true);
    w.ctx.cleaning.SetWaitForOtherRuns(false);
    w.runLock.answers = {IRunLock::Result::Busy};

    EXPECT_FALSE(w.ctx.cleaning.DoCleaning());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(w.ErrorLog(), "");
    EXPECT_TRUE(w.timer.IsEnabled()) << "the scheduler is left as it was";
    EXPECT_TRUE(w.ctx.runControls.startEnabled);
    EXPECT_FALSE(w.ctx.runControls.busyPointer);
    EXPECT_FALSE(w.ctx.cleaning.Running());
    EXPECT_EQ(w.runLock.waits, (std::vector<int>{0}));

    EXPECT_TRUE(w.ctx.cleaning.DoCleaning()) << "once the machine is free, it runs";
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(CleaningRunTest, TheRunLockTakenAheadIsKeptByTheRunAndLetGoAfterIt) {
    using R = IRunLock::Result;
    const struct {
        const char* name;
        std::deque<R> answers;
        bool wait;
        bool taken;
        std::vector<std::string> rows; // before the run
    } cases[] = {
        {"free", {R::Taken}, true, true, {}},
        {"busy, then free",
         {R::Busy, R::Busy, R::Taken},
         true,
         true,
         {"Waiting for another cleaning of this machine to end|"}},
        {"busy, not waiting", {R::Busy}, false, false, {}},
        {"not to be had", {R::Failed}, true, false, {}}, // refused: no run without it
    };
    for (const auto& c : cases) {
        CoreWorld world;
        world.runLock.answers = c.answers;
        world.ctx.cleaning.SetWaitForOtherRuns(c.wait);
        EXPECT_EQ(world.ctx.cleaning.TakeRunLock(), c.taken) << c.name;
        std::vector<std::string> rows;
        for (const auto& row : world.ctx.taskLog.Rows())
            rows.push_back(row.task + "|" + row.status);
        EXPECT_EQ(rows, c.rows) << c.name;
        if (!c.taken)
            continue;
        const std::size_t takes = world.runLock.waits.size();
        bool heldInTheRun = false;
        world.ctx.cleaning.cleaners.folderList = [&] { heldInTheRun = world.runLock.held; };
        EXPECT_TRUE(world.ctx.cleaning.DoCleaning()) << c.name;
        const bool held = c.answers.back() == R::Taken;
        EXPECT_EQ(heldInTheRun, held) << c.name;
        EXPECT_EQ(world.runLock.waits.size(), takes + (held ? 0 : 1))
            << c.name << ": a lock held is not taken again";
        EXPECT_FALSE(world.runLock.held) << c.name;
    }
}

TEST_F(CleaningRunTest, ARunRefusedBecauseAnotherProgramUsesTheMachineRunsNothingAndSaysWhy) {
    using R = IRunLock::Result;
    const struct {
        const char* name;
        std::deque<R> answers;
        std::vector<std::string> rows;
    } cases[] = {
        {"at once", {R::Refused}, {}},
        {"after a wait",
         {R::Busy, R::Busy, R::Refused},
         {"Waiting for another cleaning of this machine to end|"}},
    };
    for (const auto& c : cases) {
        for (const bool ahead : {false, true}) {
            CoreWorld world;
            world.runLock.answers = c.answers;
            int ran = 0;
            world.ctx.cleaning.cleaners.folderList = [&] { ++ran; };
            // The headless mode takes the lock ahead and ends on its own; the window's run
            // shows a box.
            if (ahead) {
                EXPECT_FALSE(world.ctx.cleaning.TakeRunLock()) << c.name;
                EXPECT_EQ(world.ctx.cleaning.Refusal(), world.runLock.refusal) << c.name;
                EXPECT_TRUE(world.messages.shown.empty()) << c.name;
            } else {
                world.ctx.cleaning.DoCleaning();
                ASSERT_EQ(world.messages.shown.size(), 1u) << c.name;
                EXPECT_EQ(world.messages.shown[0].text, world.runLock.refusal) << c.name;
                EXPECT_TRUE(world.ctx.runControls.startEnabled) << c.name;
                EXPECT_FALSE(world.ctx.cleaning.Running()) << c.name;
            }
            EXPECT_EQ(ran, 0) << c.name;
            std::vector<std::string> rows;
            for (const auto& row : world.ctx.taskLog.Rows())
                rows.push_back(row.task + "|" + row.status);
            EXPECT_EQ(rows, c.rows) << c.name << ": no row claims a run";
            EXPECT_FALSE(world.runLock.held) << c.name;
        }
    }
}

TEST_F(CleaningRunTest, StopWhileWaitingEndsTheRunBeforeAnyStep) {
    BindAll();
    SetAllGates(1);
    for (int i = 0; i < 50; ++i)
        w.runLock.answers.push_back(IRunLock::Result::Busy);
    int yields = 0;
    w.ctx.run.processEvents = [&] {
        if (++yields == 3) {
            w.messages.answers.push_back(MessageAnswer::Yes);
            w.ctx.cleaning.AskToStop();
        }
    };

    EXPECT_TRUE(w.ctx.cleaning.DoCleaning());
    EXPECT_TRUE(calls.empty()) << "not even the plugins: the run never began";
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"Waiting for another cleaning of this machine to end|",
                                        "*****Aborted by user*******|"}));
    EXPECT_FALSE(w.runLock.held);
    EXPECT_EQ(w.runLock.releases, 0) << "it was never held";
    EXPECT_TRUE(w.ctx.runControls.startEnabled);
    EXPECT_FALSE(w.ctx.run.abort);
}

// Without the lock two runs could erase one folder together: a lock that cannot be had at all
// refuses the run, at once or after a wait, with a box saying why; nothing runs, nothing is summed.
TEST_F(CleaningRunTest, ARunLockThatCannotBeHadRefusesTheRunAndSaysWhy) {
    using R = IRunLock::Result;
    const std::vector<std::deque<R>> scripts = {{R::Failed}, {R::Busy, R::Busy, R::Failed}};
    for (const auto& script : scripts) {
        CoreWorld world;
        world.runLock.answers = script;
        int ran = 0;
        world.ctx.cleaning.cleaners.folderList = [&] { ++ran; };
        world.ctx.cleaning.DoCleaning();
        EXPECT_EQ(ran, 0) << script.size();
        EXPECT_TRUE(world.ctx.cleaning.LockFailed()) << script.size();
        const auto bodies = world.LogBodies();
        EXPECT_NE(std::find(bodies.begin(), bodies.end(),
                            "Error: 70 - The machine's run lock cannot be taken: cannot open "
                            "/machine/.run.lock: Permission denied occured in DoCleaning"),
                  bodies.end())
            << script.size() << "\n"
            << world.ErrorLog();
        for (const TaskRow& row : world.ctx.taskLog.Rows())
            EXPECT_EQ(row.task.find("Finished!"), std::string::npos) << script.size();
        ASSERT_EQ(world.messages.shown.size(), 1u) << script.size();
        EXPECT_EQ(world.messages.shown[0].title, "[Nimbrel] - Error");
        EXPECT_EQ(world.messages.shown[0].text.rfind("No cleaning runs: the machine's run lock "
                                                     "cannot be taken (cannot open",
                                                     0),
                  0u)
            << world.messages.shown[0].text;
        EXPECT_FALSE(world.ctx.cleaning.Running());
    }
    // Headless, the lock is taken ahead of the run: refused the same way.
    CoreWorld world;
    world.runLock.answers = {R::Failed};
    EXPECT_FALSE(world.ctx.cleaning.TakeRunLock());
    EXPECT_TRUE(world.ctx.cleaning.LockFailed());
    EXPECT_FALSE(world.ctx.cleaning.Refusal().empty());
}

TEST_F(CleaningRunTest, TheRunLockIsLetGoBeforeTheErrorBoxWaitsForTheUser) {
    BindAll();
    SetAllGates(0);
    hooks["RunPlugins"] = [] { throw RunError(5, "Invalid procedure call", 42); };
    bool heldAtTheBox = true;
    w.messages.onShow = [&] { heldAtTheBox = w.runLock.held; };
    w.ctx.cleaning.DoCleaning();
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_FALSE(heldAtTheBox);
    EXPECT_EQ(w.runLock.releases, 1);
}

TEST_F(CleaningRunTest, QuietFlagSilencesYield) {
    int yields = 0;
    w.ctx.run.processEvents = [&] { ++yields; };
    w.ctx.run.Yield();
    w.ctx.run.quiet = true;
    w.ctx.run.Yield();
    // Just the call before the flag was set got through. The callback stays in place: the quiet
    // flag alone holds it back.
    EXPECT_EQ(yields, 1);
}

TEST_F(CleaningRunTest, TheTableCallsEveryCleanerOnceInNumberedSteps) {
    // Pointers to members have no order: uniqueness by search.
    std::vector<CleaningRun::Cleaner> cleaners;
    std::set<std::string> names;
    std::vector<CleaningOptions::Flag> gates;
    std::size_t called = 0;
    for (std::size_t i = 0; i < CleaningRun::Steps().size(); ++i) {
        const CleaningRun::Step& step = CleaningRun::Steps()[i];
        EXPECT_EQ(step.number, static_cast<int>(i) + 1);
        EXPECT_EQ(static_cast<int>(step.id), step.number);
        EXPECT_EQ(&CleaningRun::StepOf(step.id), &step);
        if (step.gate != nullptr) {
            EXPECT_NE(CleaningOptions::CleanSettingIndex(step.gate), -1)
                << "step " << step.number << " is gated by a box of the Cleaning tab";
            EXPECT_EQ(std::find(gates.begin(), gates.end(), step.gate), gates.end())
                << "step " << step.number;
            gates.push_back(step.gate);
        }
        for (const auto& call : step.calls) {
            if (call.cleaner == nullptr) {
                EXPECT_STREQ(call.name, "Yield");
                continue;
            }
            ++called;
            if (std::find(cleaners.begin(), cleaners.end(), call.cleaner) == cleaners.end())
                cleaners.push_back(call.cleaner);
            EXPECT_TRUE(names.insert(call.name).second) << call.name;
        }
    }
    // A cleaner no call names would never run; one named twice would run twice.
    EXPECT_EQ(called, CleaningRun::kCleanerCount);
    EXPECT_EQ(cleaners.size(), CleaningRun::kCleanerCount);
    EXPECT_EQ(gates.size(), 17u) << "each box of the Cleaning tab gates one step";
}

TEST_F(CleaningRunTest, UnboundCallsAreListedAndSkipped) {
    w.ctx.cleaning.cleaners.runHistory = [] {};
    const auto unbound = w.ctx.cleaning.UnboundCalls();
    EXPECT_EQ(std::count(unbound.begin(), unbound.end(), "ClearRunHistory"), 0);
    EXPECT_EQ(std::count(unbound.begin(), unbound.end(), "EradicateFiles"), 1);
    EXPECT_EQ(std::count(unbound.begin(), unbound.end(), "Yield"), 0);
    w.ctx.cleaning.DoCleaning();
    EXPECT_EQ(w.ctx.taskLog.RowCount(), 1u);
}

} // namespace
} // namespace nimbrel::test
