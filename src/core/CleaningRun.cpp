#include "core/CleaningRun.h"

#include "core/RunTexts.h"

#include <stdexcept>

namespace nimbrel {
namespace {

// While a run waits for another one, the window is given its events this often.
constexpr int kWaitSliceMs = 100;
constexpr const char* kWaitingRow = "Waiting for another cleaning of this machine to end";

} // namespace

const std::array<CleaningRun::Step, 20>& CleaningRun::Steps() {
    static const std::array<Step, 20> steps{{
        {1, "RunHistory", true, {{"ClearRunHistory", false}, {"Yield", false}}},
        {2, "FileFind", true, {{"ClearFind", false}, {"Yield", false}}},
        {3, "NetHistory", true, {{"ClearIEHistory", false}, {"CleanNetScapeUrls", true}}},
        {4, "IEAutoComplete", true, {{"ClearAutoComplete", false}}},
        {5, "IEAutopass", true, {{"ClearAutoCompletePass", false}}},
        {6,
         "NetCookies",
         true,
         {{"ClearNetCookies", false}, {"CleanNetScapeCookies", true}, {"LoadCookies", false}}},
        {7, "IETempFiles", true, {{"ClearNetCache", false}, {"CleanNetScapeCache", true}}},
        {8, "NetVisitedUrls", true, {{"ClearVisitedURL", false}}},
        {9, "NetTypedUrls", true, {{"ClearTypedURLs", false}}},
        {10,
         "EmailHistory",
         true,
         {{"ClearEmailHistory", false}, {"ClearOLEMails", true}, {"CleanNetscapeMail", true}}},
        {11, "Clipboard", true, {{"ClearClipBoard", false}}},
        {12, nullptr, true, {{"ClearDirs", false}, {"SaveFolderList", false}}},
        {13, "RecBin", true, {{"EmptyRecycleBin", false}}},
        {14, "RecentDocs", true, {{"ClearRecentDocs", false}}},
        {15, "TempFiles", true, {{"CleanWindTemp", false}}},
        {16, "AOLVisited", true, {{"cleanAOLVisited", false}}},
        {17, "AOLCache", true, {{"cleanAOLCache", false}}},
        {18, nullptr, false, {{"RunPlugins", false}}},
        {19, "IndexDatFiles", true, {{"CleanIndexDatFiles", false}}},
        {20, nullptr, true, {{"EradicateFiles", false}, {"SaveFileList", false}}},
    }};
    return steps;
}

CleaningRun::CleaningRun(Services services) : m_s(services) {
    Bind("Yield", [this] { m_s.run.Yield(); });
}

void CleaningRun::Bind(std::string_view callName, std::function<void()> call) {
    // A name no step calls is a cleaner that would never run: a mistake, said at start-up.
    bool called = false;
    for (const Step& step : Steps()) {
        for (const StepCall& stepCall : step.calls)
            called = called || callName == stepCall.name;
    }
    if (!called)
        throw std::invalid_argument("no step of the cleaning run calls " + std::string(callName));
    m_calls[std::string(callName)] = std::move(call);
}

std::vector<std::string> CleaningRun::UnboundCalls() const {
    std::vector<std::string> unbound;
    for (const Step& step : Steps()) {
        for (const StepCall& call : step.calls) {
            if (m_calls.find(call.name) == m_calls.end())
                unbound.emplace_back(call.name);
        }
    }
    return unbound;
}

void CleaningRun::RunSteps() {
    for (const Step& step : Steps()) {
        if (step.abortGate && m_s.run.abort)
            continue;
        if (step.gate != nullptr) {
            const std::string* flag = m_s.options.EraseFlag(step.gate);
            if (flag == nullptr || *flag != "1")
                continue;
        }
        for (const StepCall& call : step.calls) {
            if (call.ifNotAborted && m_s.run.abort)
                continue;
            const auto bound = m_calls.find(call.name);
            m_s.run.step = step.number;
            m_s.run.cleaner = call.name;
            if (bound != m_calls.end() && bound->second)
                bound->second();
            if (onCallEnded)
                onCallEnded();
        }
    }
}

void CleaningRun::WriteSummary(std::int64_t elapsedSeconds) {
    if (m_s.run.abort) {
        m_s.taskLog.AddLogRow("*****Aborted by user*******", "");
        return;
    }
    m_s.taskLog.AddLogRow(
        "Finished! Space saved: " + SpaceText(m_s.run.bytesFreed, m_s.locale.DecimalSeparator()) +
            "; Files deleted: " + std::to_string(m_s.run.filesDeleted) +
            "; Registry keys removed: " + std::to_string(m_s.run.registryKeysRemoved) + ";" +
            " Time taken: " + TimeText(elapsedSeconds),
        "");
}

void CleaningRun::LockFailure(const std::string& problem) {
    m_s.log.Write(errnum::PermissionDenied, "The machine's run lock cannot be taken: " + problem,
                  0);
    m_refusal = "No cleaning runs: the machine's run lock cannot be taken (" + problem +
                "). It keeps two cleanings from erasing one folder together; remove what stands "
                "in its place, then clean again.";
    m_lockFailed = true;
}

void CleaningRun::ShowRefusal() {
    m_s.log.Trace("The cleaning is not run: " + m_refusal);
    m_s.messages.Show(m_refusal, "[Nimbrel] - Error", MessageIcon::Exclamation,
                      MessageButtons::Ok);
}

IRunLock::Result CleaningRun::TryRunLock() {
    if (m_lockHeld)
        return IRunLock::Result::Taken;
    m_refusal.clear();
    m_lockFailed = false;
    std::string problem;
    const IRunLock::Result result = m_s.runLock.Take(0, problem);
    if (result == IRunLock::Result::Taken)
        m_lockHeld = true;
    else if (result == IRunLock::Result::Failed)
        LockFailure(problem);
    else if (result == IRunLock::Result::Refused)
        m_refusal = problem;
    return result;
}

bool CleaningRun::WaitForRunLock() {
    m_s.taskLog.AddLogRow(kWaitingRow, "");
    m_s.log.Trace(kWaitingRow);
    for (;;) {
        m_s.run.Yield(); // Stop is pressed here
        if (m_s.run.abort)
            return false;
        std::string problem;
        switch (m_s.runLock.Take(kWaitSliceMs, problem)) {
        case IRunLock::Result::Taken:
            m_lockHeld = true;
            return true;
        case IRunLock::Result::Busy:
            break;
        case IRunLock::Result::Failed:
            LockFailure(problem);
            return false;
        case IRunLock::Result::Refused:
            m_refusal = problem;
            return false;
        }
    }
}

void CleaningRun::ReleaseRunLock() {
    if (m_lockHeld)
        m_s.runLock.Release();
    m_lockHeld = false;
}

bool CleaningRun::TakeRunLock() {
    switch (TryRunLock()) {
    case IRunLock::Result::Busy:
        return m_waitForOtherRuns && WaitForRunLock();
    case IRunLock::Result::Refused:
    case IRunLock::Result::Failed:
        return false;
    default:
        return true;
    }
}

bool CleaningRun::Begin(IRunLock::Result& lock) {
    lock = TryRunLock();
    if (lock == IRunLock::Result::Busy && !m_waitForOtherRuns)
        return false;
    if (lock == IRunLock::Result::Refused || lock == IRunLock::Result::Failed) {
        ShowRefusal();
        return false;
    }
    m_running = true;
    return true;
}

void CleaningRun::ShowRunning() {
    m_s.controls.busyPointer = true;
    m_s.controls.abortVisible = true;
    m_s.controls.abortEnabled = true;
    m_s.controls.startEnabled = false;
    m_s.controls.logButtonsVisible = false;
    m_s.controls.Changed();
}

bool CleaningRun::DoCleaning() {
    if (m_running)
        return false;
    if (onStarting)
        onStarting();
    m_s.log.SetProcedure("DoCleaning");
    // Asked before anything shows, so a run that is not to wait leaves no trace.
    IRunLock::Result lock;
    if (!Begin(lock))
        return false;

    m_s.log.Trace("--------------------Started Cleaning--------------------");
    try {
        m_s.scheduler.SwitchOff();
        ShowRunning();

        m_s.run.abort = false;
        // Stop during the wait ends this run before any step.
        const bool mayRun = lock != IRunLock::Result::Busy || WaitForRunLock();
        // The whole date and time, not the time of day, so a run past midnight is timed right.
        const std::int64_t started = m_s.clock.Now().epochSeconds;
        m_s.run.filesDeleted = 0;
        m_s.run.bytesFreed = 0;
        m_s.run.registryKeysRemoved = 0;
        m_s.run.bytesOverwritten = 0;
        m_s.run.currentItem.clear();

        if (mayRun)
            RunSteps();

        // A run refused while it waited made nothing to sum up.
        if (m_refusal.empty())
            WriteSummary(m_s.clock.Now().epochSeconds - started);
        ReleaseRunLock();

        m_s.controls.busyPointer = false;
        const CleaningOptions& o = m_s.options;
        if (o.NoSchedule == "1" &&
            (o.ScheduleHour == "1" || o.ScheduleDay == "1" || o.ScheduleMinutes == "1"))
            m_s.scheduler.Enable();
        m_s.run.abort = false;
    } catch (const RunError& error) {
        ReleaseRunLock(); // not held while the box waits for the user
        m_s.log.Error(error);
        m_s.messages.Show("An error ocured while doing the cleanup, the process may be incomplete",
                          "[Nimbrel] - Error", MessageIcon::Exclamation, MessageButtons::Ok);
    } catch (const std::exception& error) {
        ReleaseRunLock();
        m_s.log.Write(errnum::InternalError, error.what(), 0);
        m_s.messages.Show("An error ocured while doing the cleanup, the process may be incomplete",
                          "[Nimbrel] - Error", MessageIcon::Exclamation, MessageButtons::Ok);
    }
    ReleaseRunLock();
    Finish();
    if (!m_refusal.empty())
        ShowRefusal();
    return true;
}

bool CleaningRun::RunHoldingLock(const std::function<void()>& work) {
    if (m_running)
        return false;
    IRunLock::Result lock;
    if (!Begin(lock))
        return false;
    ShowRunning();
    m_s.run.abort = false;
    m_s.run.bytesOverwritten = 0;
    m_s.run.currentItem.clear();
    try {
        if (lock != IRunLock::Result::Busy || WaitForRunLock())
            work();
    } catch (...) {
        ReleaseRunLock();
        m_s.controls.busyPointer = false;
        Finish();
        throw;
    }
    ReleaseRunLock();
    m_s.controls.busyPointer = false;
    m_s.run.abort = false;
    Finish();
    return true;
}

void CleaningRun::Finish() {
    m_s.run.step = 0;
    m_s.run.cleaner = nullptr;
    m_s.controls.abortEnabled = false;
    m_s.controls.startEnabled = true;
    m_s.controls.logButtonsVisible = true;
    m_s.controls.Changed();
    m_s.log.Trace("--------------------Finished Cleaning--------------------\r\n");
    m_running = false;
}

bool CleaningRun::cmdAbort_Click() {
    if (m_s.messages.Show("Abort Cleaning Operation?", "Confirmation", MessageIcon::Question,
                          MessageButtons::YesNo) != MessageAnswer::Yes)
        return false;
    m_s.run.abort = true;
    m_s.run.Yield();
    return true;
}

} // namespace nimbrel
