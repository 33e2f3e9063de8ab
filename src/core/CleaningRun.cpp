#include "core/CleaningRun.h"

#include "core/RunTexts.h"

namespace nimbrel {
namespace {

// While a run waits for another one, the window is given its events this often.
constexpr int kWaitSliceMs = 100;
constexpr const char* kWaitingRow = "Waiting for another cleaning of this machine to end";

} // namespace

// A cleaner added to the record without a count here would be one no test checks the table for.
static_assert(sizeof(CleaningRun::Cleaners) ==
                  CleaningRun::kCleanerCount * sizeof(std::function<void()>),
              "kCleanerCount counts the members of Cleaners");

const std::array<CleaningRun::Step, 20>& CleaningRun::Steps() {
    using C = Cleaners;
    using O = CleaningOptions;
    using S = StepId;
    static const std::array<Step, 20> steps{{
        {S::RunHistory,
         1,
         &O::RunHistory,
         true,
         {{"ClearRunHistory", &C::runHistory, false}, {"Yield", nullptr, false}}},
        {S::SearchHistory,
         2,
         &O::FileFind,
         true,
         {{"ClearFind", &C::searchHistory, false}, {"Yield", nullptr, false}}},
        {S::BrowserHistory,
         3,
         &O::NetHistory,
         true,
         {{"ClearIEHistory", &C::ieHistory, false},
          {"CleanNetScapeUrls", &C::netscapeHistory, true}}},
        {S::AutoComplete,
         4,
         &O::IEAutoComplete,
         true,
         {{"ClearAutoComplete", &C::autoComplete, false}}},
        {S::AutoCompletePasswords,
         5,
         &O::IEAutopass,
         true,
         {{"ClearAutoCompletePass", &C::autoCompletePass, false}}},
        {S::Cookies,
         6,
         &O::NetCookies,
         true,
         {{"ClearNetCookies", &C::ieCookies, false},
          {"CleanNetScapeCookies", &C::netscapeCookies, true},
          {"LoadCookies", &C::cookieKeepListLoad, false}}},
        {S::BrowserCache,
         7,
         &O::IETempFiles,
         true,
         {{"ClearNetCache", &C::ieCache, false}, {"CleanNetScapeCache", &C::netscapeCache, true}}},
        {S::VisitedUrls,
         8,
         &O::NetVisitedUrls,
         true,
         {{"ClearVisitedURL", &C::visitedUrls, false}}},
        {S::TypedUrls, 9, &O::NetTypedUrls, true, {{"ClearTypedURLs", &C::typedUrls, false}}},
        {S::MailHistory,
         10,
         &O::EmailHistory,
         true,
         {{"ClearEmailHistory", &C::mailHistory, false},
          {"ClearOLEMails", &C::outlookExpressMail, true},
          {"CleanNetscapeMail", &C::netscapeMail, true}}},
        {S::Clipboard, 11, &O::Clipboard, true, {{"ClearClipBoard", &C::clipboard, false}}},
        {S::FolderList,
         12,
         nullptr,
         true,
         {{"ClearDirs", &C::folderList, false}, {"SaveFolderList", &C::folderListSave, false}}},
        {S::Trash, 13, &O::RecBin, true, {{"EmptyRecycleBin", &C::trash, false}}},
        {S::RecentDocuments,
         14,
         &O::RecentDocs,
         true,
         {{"ClearRecentDocs", &C::recentDocuments, false}}},
        {S::TempFiles, 15, &O::TempFiles, true, {{"CleanWindTemp", &C::tempFiles, false}}},
        {S::AolVisited, 16, &O::AOLVisited, true, {{"cleanAOLVisited", &C::aolVisited, false}}},
        {S::AolCache, 17, &O::AOLCache, true, {{"cleanAOLCache", &C::aolCache, false}}},
        {S::Plugins, 18, nullptr, false, {{"RunPlugins", &C::plugins, false}}},
        {S::IndexDatFiles,
         19,
         &O::IndexDatFiles,
         true,
         {{"CleanIndexDatFiles", &C::indexDatFiles, false}}},
        {S::FileList,
         20,
         nullptr,
         true,
         {{"EradicateFiles", &C::fileList, false}, {"SaveFileList", &C::fileListSave, false}}},
    }};
    return steps;
}

const CleaningRun::Step& CleaningRun::StepOf(StepId id) {
    return Steps().at(static_cast<std::size_t>(id) - 1);
}

CleaningRun::CleaningRun(Services services) : m_s(services) {}

std::vector<std::string> CleaningRun::UnboundCalls() const {
    std::vector<std::string> unbound;
    for (const Step& step : Steps()) {
        for (const StepCall& call : step.calls) {
            if (call.cleaner != nullptr && !(cleaners.*call.cleaner))
                unbound.emplace_back(call.name);
        }
    }
    return unbound;
}

void CleaningRun::RunSteps() {
    for (const Step& step : Steps()) {
        if (step.abortGate && m_s.run.abort)
            continue;
        if (step.gate != nullptr && m_s.options.*step.gate != 1)
            continue;
        for (const StepCall& call : step.calls) {
            if (call.ifNotAborted && m_s.run.abort)
                continue;
            m_s.run.step = step.number;
            m_s.run.cleaner = call.name;
            if (call.cleaner == nullptr)
                m_s.run.Yield();
            else if (const auto& cleaner = cleaners.*call.cleaner)
                cleaner();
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
        if (m_s.options.ScheduleArmed())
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

bool CleaningRun::AskToStop() {
    if (m_s.messages.Show("Abort Cleaning Operation?", "Confirmation", MessageIcon::Question,
                          MessageButtons::YesNo) != MessageAnswer::Yes)
        return false;
    m_s.run.abort = true;
    m_s.run.Yield();
    return true;
}

} // namespace nimbrel
