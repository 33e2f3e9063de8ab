#include "PreviewRun.h"

#include "LinuxPlatform.h"
#include "platform/IClipboard.h"
#include "platform/ITimer.h"
#include "program/ShownState.h"

namespace nimbrel {
namespace {

// Answers every box with its default button and shows nothing.
class SilentMessageBox : public IMessageBox {
public:
    MessageAnswer Show(const std::string&, const std::string&, MessageIcon,
                       MessageButtons buttons) override {
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
};

} // namespace

PreviewRun::Result PreviewRun::Run(const CommandLine& line, const std::string& executable,
                                   IMessageBox& messages, IClipboard& clipboard, bool wait,
                                   const ReadState& readState, LogFailure onLogFailure) {
    Result result;
    result.machine = LinuxPlatform::MachineFolderOf(line);
    const auto platform =
        LinuxPlatform::Open(line, executable, result.problem, LinuxPlatform::Mode::Preview);
    if (!platform) {
        result.outcome = Outcome::NoMachine;
        return result;
    }
    result.machine = platform->Machine().Root();
    InertTimer schedulerTimer; // a preview arms no schedule

    ModelRoot model(platform->Services(messages, schedulerTimer, clipboard),
                    std::move(onLogFailure), platform->MachineProblems());
    Context& ctx = model.ctx;
    Engine& engine = model.engine;
    const auto reporting = platform->ReportTo(ctx.log);
    // The rows come after the items, which are known only at the end.
    std::vector<TaskRow> rows;
    ctx.taskLog.onAppended = [&rows](const TaskRow& row) { rows.push_back(row); };
    // Each item says which step met it, and each step what it adds to the summary.
    PreviewLedger& ledger = *platform->Ledger();
    ledger.Follow([&ctx] { return PreviewPlace{ctx.run.step, ctx.run.cleaner}; });
    PreviewTally tally(ctx.run);
    ctx.cleaning.onCallEnded = [&tally] { tally.CallEnded(); };

    ctx.log.SetProcedure("Main");
    // Had before the state is read, so it is read as the run before left it.
    ctx.cleaning.SetWaitForOtherRuns(wait);
    if (!ctx.cleaning.TakeRunLock()) {
        if (!ctx.cleaning.Refusal().empty()) {
            result.outcome = Outcome::Refused;
            result.problem = ctx.cleaning.Refusal();
            result.lockFailed = ctx.cleaning.LockFailed();
        } else {
            result.outcome = Outcome::Busy;
        }
        ledger.Follow(nullptr);
        return result;
    }
    model.ReportMachine();
    if (readState)
        readState(engine);
    ctx.cleaning.DoCleaning();
    ledger.Follow(nullptr);
    result.report = PreviewReport::Make(ledger.Items(), std::move(rows), tally.ByStep());
    return result;
}

std::optional<PreviewReport> PreviewRun::OfShownState(const CommandLine& line,
                                                      const std::string& executable,
                                                      const Engine& shown, IMessageBox& messages,
                                                      IClipboard& clipboard) {
    Result result = Run(
        line, executable, messages, clipboard, false,
        [&shown](Engine& preview) {
            // The lists as the machine holds them (the plugin rows among them), then what the
            // window shows over them. The leftover saves were erased when the window started.
            preview.LoadLists();
            CopyShownState(shown, preview);
        },
        // Its error.log lives in memory and goes with it: nothing to account for on disk, and
        // no box.
        LogFailure{.startedWithArguments = true});
    const char* caption = "[Nimbrel] - Preview";
    switch (result.outcome) {
    case Outcome::Previewed:
        return std::move(result.report);
    case Outcome::NoMachine:
    case Outcome::Refused:
        messages.Show("No preview: " + result.problem, caption, MessageIcon::Exclamation,
                      MessageButtons::Ok);
        break;
    case Outcome::Busy:
        messages.Show("Another cleaning of the machine folder " + result.machine +
                          " is running. Press Preview again when it has ended.",
                      caption, MessageIcon::Information, MessageButtons::Ok);
        break;
    }
    return std::nullopt;
}

std::optional<PreviewFigures> PreviewRun::Count(const CommandLine& line,
                                                const std::string& executable,
                                                const Engine* shown) {
    SilentMessageBox silent;
    NoClipboard clipboard; // the clipboard adds nothing to what the summary counts
    bool logFailed = false;
    const Result result = Run(
        line, executable, silent, clipboard, false,
        [shown](Engine& preview) {
            if (shown == nullptr) {
                preview.LoadState();
                return;
            }
            preview.LoadLists();
            CopyShownState(*shown, preview);
        },
        // Its error.log lives in memory; a failure there still leaves no sound count.
        LogFailure{.startedWithArguments = true,
                   .first = [&logFailed](Context&, const FileError&) { logFailed = true; }});
    if (result.outcome != Outcome::Previewed || logFailed)
        return std::nullopt;
    return result.report.total;
}

} // namespace nimbrel
