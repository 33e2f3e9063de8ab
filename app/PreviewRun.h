#pragma once

// A preview of the cleaning, put together in one place for `--preview` and the window's Preview
// button: the Linux services in their preview mode (they change nothing and list each removal),
// a context and engine of its own over them, the machine's run lock taken as any run takes it,
// the whole cleaning run, and what it met, step by step.

#include "CommandLine.h"
#include "program/Engine.h"
#include "program/ModelRoot.h"
#include "program/PreviewReport.h"

#include <functional>
#include <optional>
#include <string>

namespace nimbrel {

class PreviewRun {
public:
    enum class Outcome {
        Previewed,
        NoMachine, // there is no machine to look at (a preview never makes one)
        Busy,      // another cleaning holds the machine, and waiting was not wanted
        Refused,   // the run lock cannot be had at all, or the machine refuses runs
    };
    struct Result {
        Outcome outcome = Outcome::Previewed;
        std::string problem;     // why, for NoMachine and Refused
        bool lockFailed = false; // Refused by the lock itself
        std::string machine;     // the machine folder looked at
        PreviewReport report;    // when Previewed
    };
    // Reads the preview's state once the run lock is had: the headless mode reads it from the
    // machine as a cleaning would (Engine::LoadState), the window hands over what it shows.
    using ReadState = std::function<void(Engine& preview)>;
    // When the preview's own error.log (kept in memory) cannot be written.
    using LogFailure = ModelRoot::LogFailure;

    // wait: whether to wait for a cleaning that holds the machine (--no-wait says not).
    static Result Run(const CommandLine& line, const std::string& executable, IMessageBox& messages,
                      IClipboard& clipboard, bool wait, const ReadState& readState,
                      LogFailure onLogFailure);

    // The window's Preview: the options, lists and ticks of shown, as they stand on screen, on
    // the machine the command line names. It does not wait for another cleaning of the machine
    // (the window would stand still meanwhile): it says so in a box, as it says why when there
    // is no preview, and gives nothing.
    static std::optional<PreviewReport> OfShownState(const CommandLine& line,
                                                     const std::string& executable,
                                                     const Engine& shown, IMessageBox& messages,
                                                     IClipboard& clipboard);

    // What a preview's summary would count now, for a progress display to measure a run
    // against: of the state the machine holds, or with shown, of what the window shows. Nothing
    // when no preview can be had (no machine, or another cleaning holds it: the count does not
    // wait). Says nothing and shows no box.
    static std::optional<PreviewFigures> Count(const CommandLine& line,
                                               const std::string& executable,
                                               const Engine* shown);
};

} // namespace nimbrel
