/*
 * Runs the program's life cycle, tabs, log panel and cleaning over fakes, and checks what reaches
 * the window, the files, the log and the message boxes. ProgramWorld builds one ModelRoot over the
 * fakes and has it make the Program with a RecordingView, so a test acts on the program and then
 * reads the recorded calls and the fakes' contents. Where the state in the middle of a run
 * matters, a cleaner is replaced by a lambda that takes a snapshot. Settings meant for start-up
 * are stored before Main, which loads them; later changes go straight to the context's options.
 */
#include "program/Program.h"

#include "core/CoreWorld.h"
#include "fakes/FakeDesktop.h"
#include "keeplists/KeepListFile.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace nimbrel::test {
namespace {

// Records what the life cycle asks of the window.
class RecordingView : public IMainWindowView {
public:
    void SetWindowIcons() override { calls.push_back("icons"); }
    void ShowLoadingWindow() override { calls.push_back("loading"); }
    void UnloadLoadingWindow() override { calls.push_back("unload loading"); }
    void CentreOnScreen() override { calls.push_back("centre"); }
    void SelectTab(int index) override {
        tab = index;
        calls.push_back("tab " + std::to_string(index));
    }
    // Kept out of the list of calls; a test reads just the page chosen last.
    void SelectKeepPage(int index) override { keepPage = index; }
    void SetLogColumns(int task, int status) override {
        calls.push_back("columns " + std::to_string(task) + " " + std::to_string(status));
    }
    // Pointer changes have a list of their own, so they do not appear in the start-up sequence
    // that is compared as a whole, and the on and off pairs can be checked by themselves.
    void SetBusyPointer(bool busy) override { busyChanges.push_back(busy); }
    void FillTrayIcon() override { calls.push_back("fill tray"); }
    void AddTrayIcon() override {
        tray = true;
        calls.push_back("add tray");
    }
    void RemoveTrayIcon() override {
        tray = false;
        calls.push_back("remove tray");
    }
    // Every state but Minimized is recorded as "normal".
    void SetWindowState(WindowState state) override {
        calls.push_back(state == WindowState::Minimized ? "minimised" : "normal");
    }
    void ShowWindow() override {
        visible = true;
        calls.push_back("show");
    }
    bool TrayAvailable() const override { return trayAvailable; }
    void PopupTrayMenu() override { calls.push_back("tray menu"); }
    bool IsWindowVisible() const override { return visible; }
    bool IsIconic() const override { return false; }
    void RestoreWindow() override { calls.push_back("restore"); }
    void MinimizeWindow() override { calls.push_back("minimise"); }
    void SetForegroundWindow() override { calls.push_back("foreground"); }
    // The callback is dropped without being called, so code that waits for an answer from this box
    // gets none.
    void ShowMessBox(const std::string& caption, const std::string&,
                     const std::function<void(bool)>&) override {
        calls.push_back("message " + caption);
    }
    void HideWindow() override {
        visible = false;
        calls.push_back("hide");
    }
    void StealthHide() override {
        visible = false;
        calls.push_back("stealth");
    }
    void SetTitle(const std::string& text) override {
        title = text;
        calls.push_back("title");
    }
    // The three arguments are joined with "|", which the filter also contains, so a test compares
    // the joined text as a whole. The answer is savePath as the test set it, spaces included; it
    // is empty by default.
    std::string SaveFileDialog(const std::string& filter, const std::string& pattern,
                               const std::string& title) override {
        dialog = filter + "|" + pattern + "|" + title;
        return savePath;
    }
    void CloseOtherWindows() override { calls.push_back("close others"); }
    void EndProgram() override { calls.push_back("end"); }

    std::vector<std::string> calls;
    std::vector<bool> busyChanges;
    // -1 means that nothing has been selected yet, which keeps "never called" apart from a choice
    // of the first tab or page, 0.
    int tab = -1, keepPage = -1;
    bool tray = false, visible = false, trayAvailable = true;
    std::string title, dialog, savePath;
};

// Stands for the lock that keeps a second instance out. TryLock only reports the flag and takes
// nothing, so repeated calls give the same answer until the test changes it.
class FakeLock : public IInstanceLock {
public:
    bool TryLock() override { return free; }
    bool free = true;
};

// The order of the fields matters. The model is built over the base's fakes, and the program is
// made from the model, view, lock, keys and session, so those have to be declared above it.
struct ProgramWorld : CoreWorld {
    // The body runs after the fields are initialised, so the model and the program are already
    // made when the program folder is added; the folder is there by the time a test calls Main.
    ProgramWorld() { files.AddFolder(machine.programFolder); }
    RecordingView view;
    FakeLock lock;
    FakeKeyState keys;
    FakeDesktopSession session;
    // The model the program drives, over the same fakes; its context stands for the world's.
    ModelRoot model{Services(), ModelRoot::LogFailure{.startedWithArguments = true, .first = [this](Context&,
                                                                      const FileError& failure) {
                        // Failures of the log are gathered for a test to read.
                        logFailures.push_back(failure);
                    }}};
    // Hides the base's member of the same name, so that w.ctx in a test is the context the program
    // really works on. It is a reference into model and lives as long as the model does.
    Context& ctx = model.ctx;
    Program& program = model.MakeProgram(view, lock, DesktopServices{keys, session});

    // Position of the first such call. A call that was not made gives the size of the list, which
    // is greater than the position of every recorded call.
    std::size_t Index(const std::string& call) const {
        return static_cast<std::size_t>(std::find(view.calls.begin(), view.calls.end(), call) -
                                        view.calls.begin());
    }
};

// The model root owns the one program over it, made with the view that drives it.
TEST(ModelRoot, MakesItsProgramOnceOverItsOwnContextAndEngine) {
    ProgramWorld w;
    ASSERT_TRUE(w.model.HasProgram());
    // Addresses are compared, not values: the program has to work on the model's own context and
    // engine, not on copies of them.
    EXPECT_EQ(&w.model.program(), &w.program);
    EXPECT_EQ(&w.program.ctx, &w.model.ctx);
    EXPECT_EQ(&w.program.engine, &w.model.engine);
    // A second one over the same model is refused, and the first stays.
    RecordingView other;
    // The same lock and services are passed with a different view, so the refusal comes from the
    // model already having a program.
    EXPECT_THROW(w.model.MakeProgram(other, w.lock, DesktopServices{w.keys, w.session}),
                 std::logic_error);
    EXPECT_EQ(&w.model.program(), &w.program);
    // The program calls the view it was made with, not the refused one.
    ASSERT_TRUE(w.program.lifeCycle.Main(""));
    EXPECT_FALSE(w.view.calls.empty());
    EXPECT_TRUE(other.calls.empty());
}

TEST(ModelRoot, HasNoProgramUntilAViewMakesOneNorAfterTheViewDropsIt) {
    ProgramWorld w;
    // A second root over the same fakes is needed here, as the world's own has had its program
    // since it was built.
    ModelRoot model(w.Services(), ModelRoot::LogFailure{.startedWithArguments = true});
    EXPECT_FALSE(model.HasProgram()) << "the headless mode never makes one";
    // Asking for a program that is not there throws instead of giving back a reference to nothing,
    // so callers have to test HasProgram first.
    EXPECT_THROW(model.program(), std::logic_error);
    RecordingView view;
    Program& made = model.MakeProgram(view, w.lock, DesktopServices{w.keys, w.session});
    EXPECT_EQ(&model.program(), &made);
    model.DropProgram();
    EXPECT_FALSE(model.HasProgram());
    EXPECT_THROW(model.program(), std::logic_error);
    // Dropping the program does not return the model to its first state: HasProgram is false
    // again, yet making another is still refused.
    EXPECT_THROW(model.MakeProgram(view, w.lock, DesktopServices{w.keys, w.session}),
                 std::logic_error)
        << "made once, not again after it is dropped";
}

TEST(LifeCycle, StartUpRunsItsStepsInOrderWithTheirTraces) {
    ProgramWorld w;
    ASSERT_TRUE(w.program.lifeCycle.Main(""));
    // The full list is compared, so a missing, extra or swapped step fails the test. In this plain
    // start the title is set before the window is shown.
    EXPECT_EQ(w.view.calls,
              (std::vector<std::string>{"icons", "loading", "centre", "tab 0", "unload loading",
                                        "columns 4500 3800", "fill tray", "normal", "add tray",
                                        "title", "show"}));
    EXPECT_EQ(w.view.title, "Nimbrel");
    EXPECT_FALSE(w.ctx.runControls.abortVisible);
    EXPECT_TRUE(w.files.HasFolder(w.machine.programFolder + "/plugins"));
    const auto bodies = w.LogBodies();
    const std::vector<std::string> traces{
        "--------------------Started Loading--------------------",
        "Loading values",
        "Finished loading values",
        "Loading global values",
        "Starting Program setup",
        "Finished Program setup",
        "--------------------Finished Loading--------------------"};
    // Each search starts at the record where the last one matched. The traces differ from one
    // another, so one record cannot serve two of them, and finding them all proves their order;
    // other records may stand between them.
    std::size_t at = 0;
    for (const std::string& trace : traces) {
        const auto found = std::find(bodies.begin() + static_cast<long>(at), bodies.end(), trace);
        ASSERT_NE(found, bodies.end()) << trace;
        at = static_cast<std::size_t>(found - bodies.begin());
    }
    // The last trace is at index at, which makes at + 1 records up to it, and two more follow.
    // With the trace at index 9, for instance, the log has 12 records.
    EXPECT_EQ(bodies.size(), at + 3) << "the last record is followed by two empty lines";
}

TEST(Run, EveryCallOfTheRunIsBoundToABuiltCleaner) {
    ProgramWorld w;
    // On failure, the calls still unbound are listed.
    EXPECT_EQ(w.ctx.cleaning.UnboundCalls(), std::vector<std::string>{});
}

TEST(LifeCycle, HiddenStartWithLowerCaseMOrLoadMin) {
    // The window starts hidden if the argument is exactly "m" or LoadMin reads as 1, and a
    // notification area is available. The argument is case-sensitive, and a space before the
    // stored number does no harm, as " 1" shows.
    const struct {
        const char* argument;
        const char* loadMin;
        bool trayAvailable;
        bool hidden;
    } cases[] = {{"m", "0", true, true},
                 {"M", "0", true, false},
                 {"", " 1", true, true},
                 {"x", "0", true, false},
                 // With no notification area the window is shown, minimised, not lost.
                 {"m", "0", false, false},
                 {"", "1", false, false}};
    for (const auto& c : cases) {
        ProgramWorld w;
        w.view.trayAvailable = c.trayAvailable;
        w.Store("Startup", "LoadMin", c.loadMin);
        ASSERT_TRUE(w.program.lifeCycle.Main(c.argument));
        EXPECT_EQ(w.view.visible, !c.hidden) << c.argument << c.loadMin << c.trayAvailable;
        // The icon is asked for in every case, even where the view says there is no notification
        // area.
        EXPECT_TRUE(w.view.tray) << c.argument << c.loadMin;
        EXPECT_EQ(w.program.lifeCycle.StartsHidden(), c.hidden);
        if (!c.trayAvailable) {
            // The state has to be set before the window is shown; the other way round the window
            // would first appear at its normal size.
            EXPECT_LT(w.Index("minimised"), w.Index("show"));
        }
    }
}

TEST(LifeCycle, StealthStartHasNoTrayIcon) {
    ProgramWorld w;
    // Stealth hides the window with neither the "m" argument nor LoadMin, and unlike those it
    // leaves out the tray icon as well.
    w.Store("Startup", "Stealth", "1");
    w.program.lifeCycle.Main("");
    EXPECT_FALSE(w.view.visible);
    EXPECT_FALSE(w.view.tray);
}

TEST(LifeCycle, ASecondInstanceEndsSilently) {
    ProgramWorld w;
    w.lock.free = false;
    // Main gives false when the lock is taken, and does so before its first call to the window, so
    // not even the loading window appears.
    EXPECT_FALSE(w.program.lifeCycle.Main(""));
    EXPECT_TRUE(w.view.calls.empty());
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(LifeCycle, CleaningAtStartUpRunsBeforeTheTitle) {
    ProgramWorld w;
    w.Store("Startup", "Startup", "1");
    std::size_t callsAtRun = 0;
    // The number of calls made when the run starts splits the list in two: a call with a lower
    // index came before the run, one at that index or above came after. If 10 calls had been made,
    // index 9 would be before and index 10 after.
    w.ctx.cleaning.cleaners.runHistory = [&] { callsAtRun = w.view.calls.size(); };
    w.program.lifeCycle.Main("");
    // Zero would mean that the run never reached this cleaner, and the comparisons below would
    // prove nothing.
    ASSERT_GT(callsAtRun, 0u);
    EXPECT_LT(w.Index("show"), callsAtRun) << "the window is shown before the run";
    EXPECT_GE(w.Index("title"), callsAtRun) << "the title is set after the run";
    // A search from the end limited to position 0 can match only at the start, so a result of 0
    // means "begins with". The same form is used throughout these tests.
    EXPECT_EQ(w.ctx.taskLog.Rows().back().task.rfind("Finished! ", 0), 0u);
}

TEST(LifeCycle, StartUpErasesLeftoverSavesAtTheStoredLevelBeforeTheFirstRun) {
    ProgramWorld w;
    const std::string leftover = w.machine.registryFolder + "/.HKEY_CURRENT_USER.reg.save-99";
    w.files.Put(leftover, "a trace the save was erasing");
    // The node is taken while the file still has its name. Start-up removes the file, and the
    // flushes made on its contents can then be counted only through this handle.
    const auto node = w.files.NodeAt(leftover);
    // The leading space is part of the case: the stored level has to be read as 7 in spite of it.
    w.Store("EraseSettings", "NoOverWrites", " 7");
    w.Store("Startup", "Startup", "1");
    bool goneAtTheRun = false;
    // Looked up inside the run, because a check after Main could not tell erasing before the run
    // from erasing during it.
    w.ctx.cleaning.cleaners.runHistory = [&] { goneAtTheRun = !w.files.Exists(leftover); };

    ASSERT_TRUE(w.program.lifeCycle.Main(""));
    EXPECT_TRUE(goneAtTheRun);
    // One flush for each overwrite at level 7. Fewer would mean that the file was erased at
    // another level, or that some passes were not flushed to the disk.
    EXPECT_EQ(node->flushed.size(), 7u);
    // The erasing goes to error.log alone; the user's task list must not have a row for it.
    for (const TaskRow& row : w.ctx.taskLog.Rows())
        EXPECT_EQ(row.task.find(".save-"), std::string::npos) << "a row for it: " << row.task;
    const auto bodies = w.LogBodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), "Leftover save file erased: " + leftover),
              bodies.end());
}

TEST(LifeCycle, StartUpRemovesAKilledWipesFolderAndGivesBackTheReservedClustersBeforeTheFirstRun) {
    ProgramWorld w;
    // What a wipe of free space killed in its course leaves in the drive: its fill, a name of
    // the directory fill, and the record of the reserved clusters it lowered.
    const std::string folder = w.machine.driveC + "/" + FreeSpaceWiper::kFolderName;
    w.files.Put(folder + "/fill-000001", std::string(4096, '7'));
    // The name is 253 characters long, 250 digits and "n17", so the removal is also tried on a
    // name close to the usual limit of 255.
    w.files.Put(folder + "/" + std::string(250, '3') + "n17", "");
    // The record holds a device's name and its number of reserved clusters. The fake's count is
    // set to 0 below, so the 300 expected at the run can come only from this record.
    w.files.Put(folder + "/" + FreeSpaceWiper::kReserveRecord, "sdz1 300\n");
    w.freeSpace.reserved["sdz1"] = 0;
    // Beside it, the user's own, left alone.
    w.files.Put(w.machine.driveC + "/.nimbrel-free-space-wipe-notes.txt", "mine");
    w.Store("Startup", "Startup", "1");
    bool goneAtTheRun = false;
    // Starts at a value no count can have, so a cleaner that was never called is not mistaken for
    // one that found 0 clusters.
    std::int64_t reservedAtTheRun = -1;
    w.ctx.cleaning.cleaners.runHistory = [&] {
        goneAtTheRun = !w.files.Exists(folder);
        reservedAtTheRun = w.freeSpace.reserved["sdz1"];
    };

    ASSERT_TRUE(w.program.lifeCycle.Main(""));
    EXPECT_TRUE(goneAtTheRun);
    EXPECT_EQ(reservedAtTheRun, 300);
    // The removal goes by the folder's exact name; a file whose name merely resembles it has to
    // survive.
    EXPECT_TRUE(w.files.Has(w.machine.driveC + "/.nimbrel-free-space-wipe-notes.txt"));
    for (const TaskRow& row : w.ctx.taskLog.Rows())
        EXPECT_EQ(row.task.find("Wipe"), std::string::npos) << "a row for it: " << row.task;
    const auto bodies = w.LogBodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(),
                        "Leftover free-space wipe folder removed: " + folder),
              bodies.end());
}

TEST(LifeCycle, ManifestIsWrittenOnceAndAFailureIsShown) {
    ProgramWorld w;
    const std::string path = w.program.lifeCycle.ManifestPath();
    EXPECT_EQ(path, w.machine.programFolder + "/nimbrel.exe.manifest");
    // No manifest exists yet, so this first call writes one; the text read back below is what it
    // wrote.
    w.program.lifeCycle.InitializeWindow();
    const std::string text = w.files.Text(path);
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><assembly", 0),
        0u);
    EXPECT_NE(text.find("name=\"Corvane.WindowsXP.nimbrel\" type=\"win32\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    // The text is changed to something the program would never write, so a second write by
    // InitializeWindow could not go unnoticed.
    w.files.Put(path, "something else");
    w.program.lifeCycle.InitializeWindow();
    EXPECT_EQ(w.files.Text(path), "something else") << "an existing manifest is left alone";

    // A fresh world is needed, as the first one already has a manifest and would not try to write
    // it.
    ProgramWorld ro;
    ro.files.failWrites = true;
    ro.program.lifeCycle.InitializeWindow();
    ASSERT_EQ(ro.messages.shown.size(), 1u);
    EXPECT_EQ(ro.messages.shown[0].title, "Themeing Error!");
}

TEST(LifeCycle, SessionEndCleansQuietlyOnlyWhenAsked) {
    for (const bool shutdownOption : {true, false}) {
        ProgramWorld w;
        w.program.lifeCycle.Main("");
        w.ctx.options.Shutdown = shutdownOption ? 1 : 0;
        bool quietDuringRun = false;
        int runs = 0;
        // This cleaner serves as a counter of runs, and it notes the quiet flag while the run is
        // still going on, since the flag is cleared again afterwards.
        w.ctx.cleaning.cleaners.plugins = [&] {
            ++runs;
            quietDuringRun = w.ctx.run.quiet;
        };
        // Switched on by hand, so that finding it off below shows that BeforeUnload stops the
        // timer even when no cleaning follows.
        w.timer.SetEnabled(true);
        w.program.lifeCycle.BeforeUnload(false); // the Exit button: never a cleaning
        EXPECT_EQ(runs, 0);
        EXPECT_FALSE(w.timer.IsEnabled());
        w.program.lifeCycle.BeforeUnload(true);
        EXPECT_EQ(runs, shutdownOption ? 1 : 0);
        // The flag starts as false and is set only inside a run, so with the option off the
        // expected value is false because no run took place.
        EXPECT_EQ(quietDuringRun, shutdownOption);
        EXPECT_FALSE(w.ctx.run.quiet);
        // The option was changed in memory only. Unloading has to store it, take the tray icon
        // away and end the program last.
        w.program.lifeCycle.UnloadWindow();
        EXPECT_EQ(w.Stored("Scheduling", "Shutdown"), shutdownOption ? "1" : "0") << "saved";
        EXPECT_EQ(w.view.calls.back(), "end");
        EXPECT_FALSE(w.view.tray);
    }
}

TEST(LifeCycle, StartButtonSavesFirstAndShowsTheMainTab) {
    ProgramWorld w;
    w.program.lifeCycle.Main("");
    // Another tab is set, so that the 0 expected below has to come from StartCleaning and not from
    // start-up.
    w.view.tab = 3;
    w.ctx.options.RecBin = 0;
    std::string storedAtRun;
    // Reads the stored setting while the run is going on. The option was changed only in memory,
    // so "0" here proves that the settings were saved before the cleaning began.
    w.ctx.cleaning.cleaners.folderList = [&] { storedAtRun = w.Stored("EraseSettings", "RecBin"); };
    w.program.lifeCycle.StartCleaning();
    EXPECT_EQ(w.view.tab, 0);
    EXPECT_EQ(storedAtRun, "0");
}

TEST(LogPanel, ReportHasTheHeaderAndEveryRowButTheLast) {
    // Five rows give four in the report, and one row or none gives none. The case of 0 guards the
    // "all but the last" rule against counting below zero.
    for (const int rows : {5, 1, 0}) {
        ProgramWorld w;
        w.program.lifeCycle.Main("");
        for (int r = 1; r <= rows; ++r)
            w.ctx.taskLog.AddLogRow(" task " + std::to_string(r) + " ", " status ");
        // The spaces around the path are there to be cut: the report is looked for at the trimmed
        // path.
        w.view.savePath = " /reports/log.txt ";
        w.program.logPanel.SaveLog();
        EXPECT_EQ(w.view.dialog, "Text Files(*.txt)|*.txt|Enter File name to save log");
        const std::string text = w.files.Text("/reports/log.txt");
        std::vector<std::string> lines;
        // Splits the report at each line end, with end set in the loop's condition. Text after the
        // last line end would not be counted as a line, so every line of the report must be closed
        // by one.
        for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
             at = end + 2)
            lines.push_back(text.substr(at, end - at));
        // Seven lines of heading, then the rows but one: 5 rows make 11 lines, while 1 row and 0
        // rows both make 7.
        ASSERT_EQ(lines.size(), 7u + (rows > 0 ? rows - 1 : 0)) << rows;
        EXPECT_EQ(lines[0], "Nimbrel log Report");
        EXPECT_EQ(lines[1], " Log generated at Monday, March 06, 2006  3:04:05 PM");
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(lines[3], "System Information :-");
        EXPECT_EQ(lines[4],
                  "Operating System : Microsoft Windows XP Build: 5.1.2600 Service Pack 2");
        EXPECT_EQ(lines[5], "Current User : alice");
        EXPECT_EQ(lines[6], std::string(55, '-'));
        if (rows == 5) {
            EXPECT_EQ(lines[7], "task 1, status");
            EXPECT_EQ(lines[10], "task 4, status");
        }
        ASSERT_EQ(w.messages.shown.size(), 1u);
        EXPECT_EQ(w.messages.shown[0].text, "Log Save");
        EXPECT_EQ(w.messages.shown[0].title, "Log Saving Status");
    }
}

TEST(LogPanel, CancelledSaveWritesNothingAndAFailedOneStillConfirms) {
    ProgramWorld w;
    // A path of nothing but spaces counts as a cancelled dialog, just as an empty one would: no
    // file and no box.
    w.view.savePath = "   ";
    w.program.logPanel.SaveLog();
    EXPECT_TRUE(w.messages.shown.empty());

    w.view.savePath = "/ro/log.txt";
    w.files.failWrites = true;
    w.program.logPanel.SaveLog();
    ASSERT_EQ(w.messages.shown.size(), 1u);
    // The same box appears as after a good save, so it must not be taken as proof that the report
    // was written.
    EXPECT_EQ(w.messages.shown[0].text, "Log Save");
}

TEST(LogPanel, ClearLogAsksOnlyWhenThereAreRows) {
    ProgramWorld w;
    w.program.logPanel.ClearLog();
    EXPECT_TRUE(w.messages.shown.empty());
    w.ctx.taskLog.AddLogRow("a", "b");
    // The answers are used in order: the first question gets No and the row stays, the second gets
    // Yes and the row goes. The empty log above asked nothing and so used up no answer.
    w.messages.answers = {MessageAnswer::No, MessageAnswer::Yes};
    w.program.logPanel.ClearLog();
    EXPECT_EQ(w.ctx.taskLog.RowCount(), 1u);
    w.program.logPanel.ClearLog();
    EXPECT_EQ(w.ctx.taskLog.RowCount(), 0u);
    EXPECT_EQ(w.messages.shown[0].text, "Are you sure to clear Log?");
    EXPECT_EQ(w.messages.shown[0].title, "Clear Log Confirmation");
}

TEST(KeepTab, TypedUrlsMoveBothWaysAndEachMoveIsSaved) {
    ProgramWorld w;
    HKEY key = 0;
    ASSERT_EQ(w.registry.CreateKey(HKEY_CURRENT_USER, KeepLists::kTypedUrlsKey, key, nullptr),
              ERROR_SUCCESS);
    for (const char* name : {"url1", "url2", "url3", "url4"}) {
        const std::string text = std::string("http://") + name + ".example/";
        // The value is the bytes of the text without a closing zero, so the reader has to go by
        // the length of the data.
        w.registry.SetValue(key, name, REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    w.registry.CloseKey(key);
    KeepLists& lists = w.program.engine.keepLists;
    w.program.keepTab.ShowKeptTypedUrls();
    EXPECT_EQ(w.view.tab, 2);
    EXPECT_EQ(w.view.keepPage, 1);
    // The pointer is set busy once for the loading and put back once; a second load would add
    // another pair.
    EXPECT_EQ(w.view.busyChanges, (std::vector<bool>{true, false}));
    ASSERT_EQ(lists.lstTypedURLs.Count(), 4);

    lists.lstTypedURLs.SetSelected(1, true);
    // Indexes 1 and 3 are url2 and url4. Choosing two that are not neighbours checks that taking
    // the first out does not shift the second, and that both lists keep their order.
    lists.lstTypedURLs.SetSelected(3, true);
    w.program.keepTab.KeepTypedUrl();
    EXPECT_EQ(lists.lstSafeTypedURLs.Items(),
              (std::vector<std::string>{"http://url2.example/", "http://url4.example/"}));
    EXPECT_EQ(lists.lstTypedURLs.Items(),
              (std::vector<std::string>{"http://url1.example/", "http://url3.example/"}));
    const std::string path = lists.TypedUrlsPath();
    // Saved by the move itself, without a separate save: one address to a line, each line closed.
    EXPECT_EQ(w.files.Text(path), "http://url2.example/\r\nhttp://url4.example/\r\n");

    w.program.keepTab.UnkeepAllTypedUrls();
    EXPECT_EQ(lists.lstTypedURLs.Count(), 4);
    EXPECT_EQ(w.files.Text(path), "");

    // "Add  All" on an empty current list does nothing and leaves the file alone.
    w.program.keepTab.KeepAllTypedUrls();
    w.program.keepTab.UnkeepAllTypedUrls();
    w.files.Put(path, "untouched");
    // Emptied directly, past the keep tab, so the file still holds the marker when the button is
    // pressed. A needless save would replace it.
    lists.lstTypedURLs.Clear();
    w.program.keepTab.KeepAllTypedUrls();
    EXPECT_EQ(w.files.Text(path), "untouched");
}

TEST(KeepTab, TheKeepTabAlwaysOpensOnCookiesAndDoubleClicksMove) {
    ProgramWorld w;
    // This entry is a bare file name and not a cookie's URL; it has to load and move like the
    // others.
    w.files.Put(w.program.engine.keepLists.CookiesPath(), "kept.txt\r\n");
    w.program.keepTab.TabSelected(2);
    EXPECT_EQ(w.view.keepPage, 0);
    KeepLists& lists = w.program.engine.keepLists;
    EXPECT_EQ(lists.lstSafeList.Items(), std::vector<std::string>{"kept.txt"});
    lists.lstSafeList.SetSelected(0, true);
    // A double click on the kept list moves the selected item back to the current one and saves,
    // which leaves the file empty.
    w.program.keepTab.KeptCookiesDoubleClicked();
    EXPECT_EQ(lists.lstCookies.Items(), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(w.files.Text(lists.CookiesPath()), "");
    w.program.keepTab.TabSelected(1); // other tabs load nothing
    // The two changes are the on and off of opening tab 2. Tab 1 adds none, which shows that it
    // loads nothing.
    EXPECT_EQ(w.view.busyChanges.size(), 2u);
}

// Keeping a cookie stores its URL, so it stays kept when its file is renamed (Wine names the file
// anew whenever the site sets the cookie again); the two lists stay each other's complement when
// items move back and forth and on Refresh.
TEST(KeepTab, AKeptCookieIsStoredByItsUrlAndStaysKeptWhenItsFileIsRenamed) {
    ProgramWorld w;
    const std::string bank = "Cookie:alice@bank.example/";
    const std::string ads = "Cookie:alice@ads.example/";
    w.urlCache.entries = {{bank, "/m/Cookies/Q1W2E3R4.txt"}, {ads, "/m/Cookies/Z9X8C7V6.txt"}};
    KeepLists& lists = w.program.engine.keepLists;
    KeepTab& tab = w.program.keepTab;
    using Items = std::vector<std::string>;
    // Compares both lists at once, since a cookie must be in exactly one of them. The label names
    // the step in a failure's message, as the same lines serve them all.
    auto expectLists = [&](const Items& current, const Items& kept, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(lists.lstCookies.Items(), current);
        EXPECT_EQ(lists.lstSafeList.Items(), kept);
    };
    tab.TabSelected(2);
    // The cache holds bank first, yet the list shows ads first: the items are sorted, so index 1
    // used below is bank.
    expectLists({ads, bank}, {}, "shown");

    lists.lstCookies.SetSelected(1, true);
    tab.KeepCookie();
    EXPECT_EQ(w.files.Text(lists.CookiesPath()), bank + "\r\n");
    expectLists({ads}, {bank}, "kept");

    // Only the file's name changes and the URL stays. A kept list that went by file name would
    // lose the cookie at the refresh.
    w.urlCache.entries[0].localFile = "/m/Cookies/P0O9I8U7.txt";
    tab.RefreshCookies();
    expectLists({ads}, {bank}, "renamed, refreshed");
    // The kept list is used for a real clearing: ads goes and bank stays, although its file has
    // had a new name since it was kept.
    EXPECT_TRUE(
        w.program.engine.urlCache.ClearNetCookies(lists.lstSafeList, lists.CookiesReadable()));
    EXPECT_EQ(w.urlCache.entries.size(), 1u);
    EXPECT_EQ(w.urlCache.entries[0].url, bank);

    // The clearing took ads out of the cache, so it is put back under a new file name to give the
    // current list an item again.
    w.urlCache.entries.push_back({ads, "/m/Cookies/N3W4N4M3.txt"});
    tab.RefreshCookies();
    lists.lstSafeList.SetSelected(0, true);
    tab.UnkeepCookie();
    EXPECT_EQ(w.files.Text(lists.CookiesPath()), "");
    expectLists({ads, bank}, {}, "moved back");
    tab.RefreshCookies();
    expectLists({ads, bank}, {}, "moved back, refreshed");
    tab.KeepAllCookies();
    tab.RefreshCookies();
    // Both cookies are still in the cache, so the refresh has to leave them out of the current
    // list because they are kept.
    expectLists({}, {ads, bank}, "all kept, refreshed");
}

// Step 10 empties Outlook's Deleted Items, after the typed URLs (step 9) and before the step's
// Outlook Express call, when its option is on.
TEST(Run, TheEmailStepEmptiesOutlooksDeletedItemsOnlyWhenItsOptionIsOn) {
    for (const bool on : {true, false}) {
        ProgramWorld w;
        w.Store("EraseSettings", "EmailHistory", on ? "1" : "0");
        w.outlook.running = true;
        // Three items are waiting, so 0 afterwards means they were deleted, and 3 with the option
        // off means they were left alone.
        w.outlook.deletedItems = 3;
        ASSERT_TRUE(w.program.lifeCycle.Main(""));
        w.ctx.cleaning.DoCleaning();

        const std::vector<TaskRow>& rows = w.ctx.taskLog.Rows();
        const auto mail = std::find_if(rows.begin(), rows.end(), [](const TaskRow& row) {
            return row.task.rfind("Mail History", 0) == 0;
        });
        if (!on) {
            EXPECT_EQ(mail, rows.end());
            // With the option off Outlook is not even looked for, besides nothing being deleted.
            EXPECT_EQ(w.outlook.Calls(FakeOutlook::Call::GetRunning), 0);
            EXPECT_EQ(w.outlook.deletedItems, 3);
            continue;
        }
        ASSERT_NE(mail, rows.end());
        EXPECT_EQ(*mail,
                  (TaskRow{"Mail History(MS Outlook) Cleared", StatusStamp(w.clock, w.locale)}));
        // The neighbours on both sides are read below, so the row must be neither the first nor
        // the last; otherwise the iterators would leave the list.
        ASSERT_NE(mail, rows.begin());
        EXPECT_EQ((mail - 1)->task.rfind("Internet Typed URLs", 0), 0u) << (mail - 1)->task;
        ASSERT_NE(mail + 1, rows.end());
        EXPECT_EQ((mail + 1)->task.rfind("Outlook Express", 0), 0u) << (mail + 1)->task;
        EXPECT_EQ(w.outlook.deletedItems, 0);
    }
}

// The run with both erase lists untrusted: every row as in a run without lists, but for one
// "Terminated" row for each list file in its step's place; the files and what they name stay.
TEST(Run, UntrustedEraseListsAreLeftAloneAndReportedInTheirSteps) {
    for (const char* del : {"0", "1"}) {
        // The plain world has no list files and serves as the measure: its rows are what the other
        // run must give once its two "Terminated" rows are taken out.
        ProgramWorld plain;
        ProgramWorld w;
        for (ProgramWorld* world : {&plain, &w}) {
            world->Store("EraseSettings", "DelDirs", del);
            world->Store("EraseSettings", "DelFiles", del);
            world->files.Put("/victims/Docs/own.txt", "own");
            world->files.Put("/victims/secret.txt", "secret");
        }
        const std::string folder = w.machine.programFolder;
        // A file put beneath lst.dat makes that name a folder, which cannot be read as a list.
        w.files.Put(folder + "/lst.dat/inside.txt", "the folder's own file");
        // The byte e9 just before a line end is not valid UTF-8, so the file is not text. The
        // first line is readable and names a real file, which must still not be erased: one bad
        // line rules out the whole list.
        w.files.Put(folder + "/lstFiles.dat", "/victims/secret.txt\r\n/victims/caf\xe9\r\n");
        const auto before = w.files.Files();

        ASSERT_TRUE(plain.program.lifeCycle.Main(""));
        ASSERT_TRUE(w.program.lifeCycle.Main(""));
        plain.ctx.cleaning.DoCleaning();
        w.ctx.cleaning.DoCleaning();

        std::vector<TaskRow> rows = w.ctx.taskLog.Rows();
        const std::vector<TaskRow> expected = plain.ctx.taskLog.Rows();
        const auto dirs = std::find(rows.begin(), rows.end(), TaskRow{"lst.dat", "Terminated"});
        ASSERT_NE(dirs, rows.end()) << del;
        // Step 12 comes after the clipboard's row (step 11) and before the Recycle Bin's.
        ASSERT_NE(dirs, rows.begin());
        EXPECT_EQ((dirs - 1)->task.rfind("Clipboard", 0), 0u) << del;
        EXPECT_EQ((dirs + 1)->task.rfind("Recycle Bin", 0), 0u) << del << " " << (dirs + 1)->task;
        // Taken out so that the remaining rows can be compared with the plain run's, one by one.
        rows.erase(dirs);
        // Step 20 is the last before the summary.
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[rows.size() - 2], (TaskRow{"lstFiles.dat", "Terminated"})) << del;
        rows.erase(rows.end() - 2);
        EXPECT_EQ(rows, expected) << del;

        auto after = w.files.Files();
        // The log is expected to change, as the refusals are written to it, so it is left out of
        // the comparison.
        after.erase(w.ErrorLogPath());
        for (const auto& [path, bytes] : before)
            EXPECT_EQ(after[path], bytes) << del << " " << path;
        // Compared apart from the files, so that the folder itself is known to remain and not just
        // what was in it.
        EXPECT_TRUE(w.files.HasFolder(folder + "/lst.dat")) << del;
        EXPECT_NE(w.ErrorLog().find(folder + "/lst.dat is a folder, not a list file"),
                  std::string::npos)
            << del;
        EXPECT_NE(w.ErrorLog().find(folder + "/lstFiles.dat is not a text file"), std::string::npos)
            << del;
    }
}

// A keep list that cannot be trusted is never written by the keep tab's buttons; the other pages
// work as ever.
TEST(KeepTab, AnUntrustedKeepListIsNeverSavedByTheButtons) {
    // Each case spoils one of the three keep lists in its own way: a folder in its place, a byte
    // that is not text, a zero byte, or a quoted entry that does not end properly.
    const struct {
        const char* name;
        const char* file;
        std::string bytes; // empty: a folder stands in its place
    } cases[] = {
        {"cookies, a folder", "SafeCookie.dat", ""},
        {"history, not text", "SafeHistory.dat", "http://kept.example/\r\ncaf\xe9\r\n"},
        {"typed URLs, a NUL", "SafeURLs.dat", std::string("http://kept.example/") + '\0' + "\r\n"},
        {"typed URLs, a cut quote", "SafeURLs.dat", "\"http://a.example/\"x\",y\"\r\n"},
    };
    for (const auto& c : cases) {
        ProgramWorld w;
        HKEY key = 0;
        ASSERT_EQ(w.registry.CreateKey(HKEY_CURRENT_USER, KeepLists::kTypedUrlsKey, key, nullptr),
                  ERROR_SUCCESS);
        for (const char* name : {"url1", "url2"}) {
            const std::string text = std::string("http://") + name + ".example/";
            w.registry.SetValue(key, name, REG_SZ,
                                std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        w.registry.CloseKey(key);
        const std::string path = w.machine.programFolder + "/" + c.file;
        if (c.bytes.empty())
            w.files.Put(path + "/inside.txt", "the folder's own file");
        else
            w.files.Put(path, c.bytes);
        // Taken after the bad list is planted and before start-up, so that a rewrite at loading
        // would be noticed as well as one by the buttons.
        const auto before = w.files.Files();

        ASSERT_TRUE(w.program.lifeCycle.Main(""));
        w.program.keepTab.TabSelected(2);
        KeepLists& lists = w.program.engine.keepLists;
        // Only the typed URLs have a source in this world, the registry values above, so the other
        // two lists are filled by hand. Two items each are needed: the first goes with the single
        // move, the second is left for "keep all", which does nothing on an empty list.
        for (ListModel* current : {&lists.lstCookies, &lists.lstHistory}) {
            current->AddItem("http://one.example/");
            current->AddItem("http://two.example/");
        }
        KeepTab& tab = w.program.keepTab;
        for (ListModel* current : {&lists.lstCookies, &lists.lstHistory, &lists.lstTypedURLs})
            current->SetSelected(0, true);
        // Each way of moving items is tried on each list, since every one of them ends in a save
        // that has to be held back for the bad list.
        tab.KeepCookie();
        tab.KeepHistoryUrl();
        tab.KeepTypedUrl();
        tab.KeepAllCookies();
        tab.KeepAllHistory();
        tab.KeepAllTypedUrls();
        tab.UnkeepAllCookies();
        tab.UnkeepAllHistory();
        tab.UnkeepAllTypedUrls();

        auto after = w.files.Files();
        after.erase(w.ErrorLogPath());
        for (const auto& [file, bytes] : before)
            EXPECT_EQ(after[file], bytes) << c.name << " " << file;
        // A folder must stay a folder, and a file must not have been replaced by one.
        EXPECT_EQ(w.files.HasFolder(path), c.bytes.empty()) << c.name;
        // The user is told why the list does not change.
        ASSERT_FALSE(w.messages.shown.empty()) << c.name;
        // The first box begins with the name of the refused file, so the user knows which list is
        // meant.
        EXPECT_EQ(w.messages.shown[0].text.rfind(std::string(c.file) + " ", 0), 0u)
            << c.name << ": " << w.messages.shown[0].text;
        // The two other keep lists were saved by the same clicks.
        for (const std::string& other :
             {lists.CookiesPath(), lists.HistoryPath(), lists.TypedUrlsPath()}) {
            // The bad list is skipped; the other two must now exist as files, which shows that one
            // refusal does not stop the saves of the rest.
            if (other != path) {
                EXPECT_TRUE(w.files.Has(other)) << c.name << " " << other;
            }
        }
    }
}

} // namespace
} // namespace nimbrel::test
