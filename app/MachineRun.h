#pragma once

// One cleaning of a machine, put together in one place for the headless mode and for the count a
// progress display is measured against: the Linux services (real ones, or a preview's that change
// nothing), the context and the engine around them, the machine's run lock, the stored lists and
// options, then the run. Who calls it says what becomes of the rows and of what goes wrong.

#include "CommandLine.h"
#include "core/Context.h"
#include "LinuxPlatform.h"
#include "platform/PreviewLedger.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nimbrel {

// The exit status of a cleaning that did not run because another one holds the machine, or
// because the machine's run lock cannot be had at all.
inline constexpr int kMachineBusy = 3;
// The exit status of a cleaning refused because another program uses the machine (Wine runs in
// the prefix): nothing was changed.
inline constexpr int kMachineInUse = 4;

struct MachineRunHooks {
    // What went wrong, one line, before or instead of the run (the headless mode: standard error).
    std::function<void(const std::string& problem)> onProblem;
    // The message boxes of the run; null for the headless mode's (standard error, default answer).
    IMessageBox* messages = nullptr;
    // error.log cannot be written; the run's log path and controls for the policy to act on.
    std::function<void(const FileError& failure, const std::string& logPath,
                       RunControls& controls)>
        onLogFailure;
    // Each task-log row as it is added.
    std::function<void(const TaskRow& row)> onRow;
    // The run's context, just before the run (a progress display reads its state from here on).
    std::function<void(Context& context)> onReady;
    // A preview's findings, once the run is over.
    std::function<void(const PreviewLedger& ledger)> onPreviewed;
};

// What the run's summary counts.
struct RunFigures {
    std::int64_t filesDeleted = 0;
    std::int64_t registryKeysRemoved = 0;
    std::int64_t bytesFreed = 0;
};

struct MachineRunResult {
    int status = 0; // an exit status: 0, 1 (the machine cannot be used), kMachineBusy, kMachineInUse
    RunFigures figures;
};

// Runs the cleaning the stored options describe on the machine the command line names, with
// --no-wait as it says; mode Preview runs it on services that change nothing.
MachineRunResult RunOnMachine(const CommandLine& line, const std::string& executable,
                              LinuxPlatform::Mode mode, const MachineRunHooks& hooks);

// The figures a preview of the cleaning the stored options describe gives now: what its summary
// would count. Nothing when no preview can be had (the machine cannot be looked at, or another
// cleaning holds it: the preview does not wait). Says nothing and shows no box.
std::optional<RunFigures> PreviewFigures(const CommandLine& line, const std::string& executable);

} // namespace nimbrel
