#include "MachineRun.h"

#include "core/RunTexts.h"
#include "platform/IClipboard.h"
#include "platform/ITimer.h"
#include "platform/linux/ConsoleMessageBox.h"
#include "program/Engine.h"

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

void Say(const MachineRunHooks& hooks, const std::string& problem) {
    if (hooks.onProblem)
        hooks.onProblem(problem);
}

} // namespace

MachineRunResult RunOnMachine(const CommandLine& line, const std::string& executable,
                              LinuxPlatform::Mode mode, const MachineRunHooks& hooks) {
    const bool preview = mode == LinuxPlatform::Mode::Preview;
    // Asked before anything is opened: even the program's folder is not made in a prefix that
    // Wine holds.
    if (!preview) {
        if (const std::string refusal =
                LinuxPlatform::WineRefusal(LinuxPlatform::MachineFolderOf(line));
            !refusal.empty()) {
            Say(hooks, refusal);
            return {kMachineInUse, {}};
        }
    }
    std::string error;
    const auto platform = LinuxPlatform::Open(line, executable, error, mode);
    if (!platform) {
        Say(hooks, error);
        return {1, {}};
    }
    MachineFolder& machine = platform->Machine();
    ConsoleMessageBox console;
    IMessageBox& messages = hooks.messages != nullptr ? *hooks.messages : console;
    InertTimer schedulerTimer;
    NoClipboard clipboard; // no desktop clipboard: a preview lists it all the same

    Context* context = nullptr;
    Context ctx(platform->Services(messages, schedulerTimer, clipboard),
                [&](const FileError& failure) {
                    if (hooks.onLogFailure)
                        hooks.onLogFailure(failure, context->log.Path(), context->runControls);
                });
    context = &ctx;
    const auto reporting = platform->ReportTo(ctx.log);
    if (hooks.onRow)
        ctx.taskLog.onAppended = hooks.onRow;

    Engine engine(ctx);
    ctx.log.SetProcedure("Main");
    // Had before the lists and options are read, so they are read as the run before left them.
    ctx.cleaning.SetWaitForOtherRuns(!line.noWait);
    if (!ctx.cleaning.TakeRunLock()) {
        if (!ctx.cleaning.Refusal().empty()) {
            Say(hooks, ctx.cleaning.Refusal());
            return {ctx.cleaning.LockFailed() ? kMachineBusy : kMachineInUse, {}};
        }
        Say(hooks, "another cleaning of the machine folder " + machine.Root() +
                       " is running; not waiting for it (--no-wait)");
        return {kMachineBusy, {}};
    }
    platform->ReportMachine(ctx.log);
    engine.LoadState();
    if (hooks.onReady)
        hooks.onReady(ctx);
    ctx.cleaning.DoCleaning();
    if (const PreviewLedger* ledger = platform->Ledger(); ledger != nullptr && hooks.onPreviewed)
        hooks.onPreviewed(*ledger);
    return {0, {ctx.run.filesDeleted, ctx.run.registryKeysRemoved, ctx.run.bytesFreed}};
}

std::optional<RunFigures> PreviewFigures(const CommandLine& line, const std::string& executable) {
    CommandLine look = line;
    look.clean = false;
    look.preview = true;
    look.noWait = true; // a count that waits for another run would count what that run leaves
    SilentMessageBox silent;
    MachineRunHooks hooks;
    hooks.messages = &silent;
    bool logFailed = false;
    // The preview's log is written nowhere on disk; a failure there still leaves no sound count.
    hooks.onLogFailure = [&logFailed](const FileError&, const std::string&, RunControls&) {
        logFailed = true;
    };
    const MachineRunResult result =
        RunOnMachine(look, executable, LinuxPlatform::Mode::Preview, hooks);
    if (result.status != 0 || logFailed)
        return std::nullopt;
    return result.figures;
}

} // namespace nimbrel
