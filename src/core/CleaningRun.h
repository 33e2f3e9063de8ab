#pragma once

// The cleaning run: the enabled cleaners one after another in their fixed order, Stop honoured
// between units of work, the totals kept, and a summary row at the end.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunControls.h"
#include "core/RunState.h"
#include "core/Scheduler.h"
#include "core/TaskLog.h"
#include "platform/IClock.h"
#include "platform/ILocale.h"
#include "platform/IMessageBox.h"
#include "platform/IRunLock.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nimbrel {

class CleaningRun {
public:
    struct Services {
        const CleaningOptions& options;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        Scheduler& scheduler;
        RunControls& controls;
        const IClock& clock;
        const ILocale& locale;
        IMessageBox& messages;
        IRunLock& runLock; // one run at a time on the machine, across processes
    };

    // Who does the work of each call of the run, by role. The table of steps names each call's
    // member; one left empty does nothing, so a test fills only what it tries.
    struct Cleaners {
        std::function<void()> runHistory;         // "ClearRunHistory"
        std::function<void()> searchHistory;      // "ClearFind"
        std::function<void()> ieHistory;          // "ClearIEHistory"
        std::function<void()> netscapeHistory;    // "CleanNetScapeUrls"
        std::function<void()> autoComplete;       // "ClearAutoComplete"
        std::function<void()> autoCompletePass;   // "ClearAutoCompletePass"
        std::function<void()> ieCookies;          // "ClearNetCookies"
        std::function<void()> netscapeCookies;    // "CleanNetScapeCookies"
        std::function<void()> cookieKeepListLoad; // "LoadCookies"
        std::function<void()> ieCache;            // "ClearNetCache"
        std::function<void()> netscapeCache;      // "CleanNetScapeCache"
        std::function<void()> visitedUrls;        // "ClearVisitedURL"
        std::function<void()> typedUrls;          // "ClearTypedURLs"
        std::function<void()> mailHistory;        // "ClearEmailHistory"
        std::function<void()> outlookExpressMail; // "ClearOLEMails"
        std::function<void()> netscapeMail;       // "CleanNetscapeMail"
        std::function<void()> clipboard;          // "ClearClipBoard"
        std::function<void()> folderList;         // "ClearDirs"
        std::function<void()> folderListSave;     // "SaveFolderList"
        std::function<void()> trash;              // "EmptyRecycleBin"
        std::function<void()> recentDocuments;    // "ClearRecentDocs"
        std::function<void()> tempFiles;          // "CleanWindTemp"
        std::function<void()> aolVisited;         // "cleanAOLVisited"
        std::function<void()> aolCache;           // "cleanAOLCache"
        std::function<void()> plugins;            // "RunPlugins"
        std::function<void()> indexDatFiles;      // "CleanIndexDatFiles"
        std::function<void()> fileList;           // "EradicateFiles"
        std::function<void()> fileListSave;       // "SaveFileList"
    };
    using Cleaner = std::function<void()> Cleaners::*;
    static constexpr std::size_t kCleanerCount = 28;

    // The twenty steps, numbered as the run counts them.
    enum class StepId : int {
        RunHistory = 1,
        SearchHistory,
        BrowserHistory,
        AutoComplete,
        AutoCompletePasswords,
        Cookies,
        BrowserCache,
        VisitedUrls,
        TypedUrls,
        MailHistory,
        Clipboard,
        FolderList,
        Trash,
        RecentDocuments,
        TempFiles,
        AolVisited,
        AolCache,
        Plugins,
        IndexDatFiles,
        FileList,
    };

    struct StepCall {
        const char* name;  // as the run's state, the progress, the preview and error.log name it
        Cleaner cleaner;   // null: the run yields to the window's events
        bool ifNotAborted; // skipped when Stop was confirmed during the step's earlier calls
    };
    struct Step {
        StepId id;
        int number;
        CleaningOptions::Flag gate; // the flag that must be on (1); null for none
        bool abortGate;             // the step needs the abort flag clear when it is reached
        std::vector<StepCall> calls;
    };

    // The run order, in one place, indexed by the step's number less one.
    static const std::array<Step, 20>& Steps();
    static const Step& StepOf(StepId id);

    explicit CleaningRun(Services services);

    // The cleaners the steps call; the calls whose member is empty are listed by UnboundCalls.
    Cleaners cleaners;
    std::vector<std::string> UnboundCalls() const;

    // Runs a whole cleaning, holding the machine's run lock for its length. While another
    // process runs one on the machine, this one waits (Stop ends the wait) or, when told not to
    // wait, does not run. False when no run was made: one is in progress in this process (the
    // request is ignored), or another one holds the machine and waiting was not wanted.
    bool DoCleaning();
    bool Running() const { return m_running; }
    void SetWaitForOtherRuns(bool wait) { m_waitForOtherRuns = wait; }
    bool WaitsForOtherRuns() const { return m_waitForOtherRuns; }
    // Takes the run lock ahead of DoCleaning, which then keeps it, so that what comes before the
    // run (the lists and options read) sees the machine as the run before left it. Waits as
    // DoCleaning would; false when the lock was not had (not waiting, Stop, or refused).
    bool TakeRunLock();
    // Runs other work on the machine as a run (the wipe of free space): the run lock held, the
    // run controls as for a cleaning (Stop shown), the abort flag cleared before and after. False
    // when it did not run, as DoCleaning.
    bool RunHoldingLock(const std::function<void()>& work);
    // Why the last try for the run lock was refused (another program uses the machine, or the
    // lock cannot be had at all), empty when it was not. A refused DoCleaning says this in a
    // message box and runs nothing.
    const std::string& Refusal() const { return m_refusal; }
    // Whether that refusal is the lock's own: it cannot be had, so no run may go ahead.
    bool LockFailed() const { return m_lockFailed; }

    // Called as a run is asked for, before the machine's run lock is looked at: whoever shows the
    // run's progress counts there what the run will do, by a preview, which needs that lock too.
    // Not called for a request ignored because a run is in progress.
    std::function<void()> onStarting;

    // Stop (Esc): asks for confirmation; on Yes sets the abort flag and yields once. True on Yes.
    bool AskToStop();

    // Told after each call of a step, while the run's state still names that step and call (a
    // preview adds up each cleaner's figures here).
    std::function<void()> onCallEnded;

private:
    // The run lock at once, when it is free. A lock that cannot be had at all (its file is a
    // folder, a link, a FIFO, or cannot be opened) refuses the run: without it two runs could
    // erase one folder together.
    IRunLock::Result TryRunLock();
    // The run lock, waiting as long as the other run lasts; false when Stop ended the wait.
    bool WaitForRunLock();
    void ReleaseRunLock();
    void LockFailure(const std::string& problem);
    void ShowRefusal();
    // The lock tried and the run marked as going, unless it is not to wait for the other run
    // that holds the machine, or the lock is refused (said in a box). Busy: the run waits for it.
    bool Begin(IRunLock::Result& lock);
    // Stop on, Start and the log's buttons off, the busy pointer.
    void ShowRunning();
    void RunSteps();
    void WriteSummary(std::int64_t elapsedSeconds);
    void Finish();

    Services m_s;
    bool m_running = false;
    bool m_waitForOtherRuns = true;
    bool m_lockHeld = false;
    std::string m_refusal;
    bool m_lockFailed = false;
};

} // namespace nimbrel
