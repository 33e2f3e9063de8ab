// nimbrel: the desktop program and its headless cleaning mode.

#include "CommandLine.h"
#include "core/Context.h"
#include "core/RunProgress.h"
#include "core/RunTexts.h"
#include "LinuxPlatform.h"
#include "PreviewRun.h"
#include "platform/IClipboard.h"
#include "platform/ITimer.h"
#include "platform/linux/ConsoleMessageBox.h"
#include "program/ModelRoot.h"
#include "ProgressLine.h"
#include "WindowMode.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <QApplication>
#include <QCoreApplication>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace nimbrel;

namespace {

// The exit status of a cleaning that did not run because another one holds the machine, or
// because the machine's run lock cannot be had at all.
constexpr int kMachineBusy = 3;
// The exit status of a cleaning refused because another program uses the machine (Wine runs in
// the prefix): nothing was changed.
constexpr int kMachineInUse = 4;
// The exit status of a program that is not put together right (EX_SOFTWARE).
constexpr int kInternalError = 70;

// A preview's item: its kind, a TAB, what it is, and for a file a TAB and its size.
void PrintItem(const PreviewItem& item) {
    std::string text = std::string(PreviewLedger::KindName(item.kind)) + "\t" + OneLine(item.what);
    if (item.size)
        text += "\t" + std::to_string(*item.size);
    std::fprintf(stdout, "%s\n", text.c_str());
}

// What goes to standard error when a cleaning or preview finds another one holding the machine,
// and it was told not to wait.
void SayBusy(const std::string& machine) {
    std::cerr << "nimbrel: another cleaning of the machine folder " << OneLine(machine)
              << " is running; not waiting for it (--no-wait)\n";
}

// The terminal's width on standard error; a file or pipe gets a line of 80 characters.
int ErrorColumns() {
    winsize size{};
    if (::isatty(STDERR_FILENO) && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Standard error says what went wrong first.
void SayLogWriteFailed(Context& context, const FileError& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "nimbrel: cannot write %s: %s\n", OneLine(context.log.Path()).c_str(),
                 OneLine(failure.description).c_str());
}

// No box is shown with arguments, and a cleaning without its log cannot be accounted for: it
// ends at once.
ModelRoot::LogFailure HeadlessLogFailure(const CommandLine& line,
                                         std::function<void()> beforeSaying = nullptr) {
    return ModelRoot::LogFailure{
        .startedWithArguments = line.hadArguments,
        .first =
            [beforeSaying = std::move(beforeSaying)](Context& context, const FileError& failure) {
                if (beforeSaying)
                    beforeSaying();
                SayLogWriteFailed(context, failure);
            },
        .endProgram =
            [] {
                std::fflush(stdout);
                std::_Exit(1);
            }};
}

// --preview runs the cleaning --clean would run on services that change nothing, then prints
// what would go, then the rows the cleaning would have written.
int RunHeadlessPreview(const CommandLine& line, const std::string& executable) {
    ConsoleMessageBox messages;
    NoClipboard clipboard; // the headless mode has no desktop clipboard
    const PreviewRun::Result result = PreviewRun::Run(
        line, executable, messages, clipboard, !line.noWait,
        [](Engine& engine) { engine.LoadState(); }, HeadlessLogFailure(line));
    switch (result.outcome) {
    case PreviewRun::Outcome::NoMachine:
        std::cerr << "nimbrel: " << OneLine(result.problem) << "\n";
        return 1;
    case PreviewRun::Outcome::Refused:
        std::cerr << "nimbrel: " << OneLine(result.problem) << "\n";
        return result.lockFailed ? kMachineBusy : kMachineInUse;
    case PreviewRun::Outcome::Busy:
        SayBusy(result.machine);
        return kMachineBusy;
    case PreviewRun::Outcome::Previewed:
        break;
    }
    for (const PreviewItem& item : result.report.items)
        PrintItem(item);
    // One row, one line: a name holding a line break or a TAB cannot pass for more rows.
    for (const TaskRow& row : result.report.rows)
        std::fprintf(stdout, "%s\n", (OneLine(row.task) + "\t" + OneLine(row.status)).c_str());
    std::fflush(stdout);
    return 0;
}

// Where a headless run shows its progress, and the line it writes it on; made once the run's
// figures are known.
struct ProgressShown {
    bool wanted = false;
    std::unique_ptr<ProgressLine> line;
};

// A headless run of the real services on the machine the command line names, put together once
// for --clean and --wipe-free-space: Wine's refusal asked first, the platform, the context with
// the log's failure policy, each row printed as it is added, the engine, the run lock taken (as
// --no-wait says) before the state is read, the machine's problems logged, the stored state read.
// Then work runs; its answer is the exit status.
int RunOnMachine(const CommandLine& line, const std::string& executable, ProgressShown& progress,
                 const std::function<int(Context&, Engine&)>& work) {
    // Asked before anything is opened: even the program's folder is not made in a prefix that
    // Wine holds.
    if (const std::string refusal =
            LinuxPlatform::WineRefusal(LinuxPlatform::MachineFolderOf(line));
        !refusal.empty()) {
        std::cerr << "nimbrel: " << OneLine(refusal) << "\n";
        return kMachineInUse;
    }
    std::string error;
    const auto platform = LinuxPlatform::Open(line, executable, error, LinuxPlatform::Mode::Run);
    if (!platform) {
        std::cerr << "nimbrel: " << OneLine(error) << "\n";
        return 1;
    }
    LinuxMachine& machine = platform->Machine();
    ConsoleMessageBox messages;
    InertTimer schedulerTimer;
    NoClipboard clipboard; // the headless mode has no desktop clipboard

    // Where the rows share the terminal with the progress line, the line makes way for each.
    const bool rowsShareTheLine = progress.wanted && ::isatty(STDOUT_FILENO);

    ModelRoot model(platform->Services(messages, schedulerTimer, clipboard),
                    HeadlessLogFailure(line,
                                       [&progress] {
                                           if (progress.line)
                                               progress.line->Clear();
                                       }),
                    platform->MachineProblems());
    Context& ctx = model.ctx;
    Engine& engine = model.engine;
    const auto reporting = platform->ReportTo(ctx.log);

    // One row, one line: a name holding a line break or a TAB cannot pass for more rows.
    ctx.taskLog.onAppended = [&](const TaskRow& row) {
        if (progress.line && rowsShareTheLine)
            progress.line->Clear();
        std::fprintf(stdout, "%s\n", (OneLine(row.task) + "\t" + OneLine(row.status)).c_str());
        std::fflush(stdout);
        if (progress.line && rowsShareTheLine)
            progress.line->Redraw();
    };

    ctx.log.SetProcedure("Main");
    // Had before the lists and options are read, so they are read as the run before left them.
    ctx.cleaning.SetWaitForOtherRuns(!line.noWait);
    if (!ctx.cleaning.TakeRunLock()) {
        if (!ctx.cleaning.Refusal().empty()) {
            std::cerr << "nimbrel: " << OneLine(ctx.cleaning.Refusal()) << "\n";
            return ctx.cleaning.LockFailed() ? kMachineBusy : kMachineInUse;
        }
        SayBusy(machine.Root());
        return kMachineBusy;
    }
    model.ReportMachine();
    engine.LoadState(); // the stored options and lists, and a killed wipe's leftover removed
    const int status = work(ctx, engine);
    progress.line.reset(); // wiped before the program ends
    return status;
}

bool ProgressWanted(const CommandLine& line) {
    return !line.quiet && (line.progress || ::isatty(STDERR_FILENO));
}

// --clean runs a cleaning with the stored options and prints each row as it is added. It shows
// its progress on standard error when that is a terminal (or --progress says so), measured
// against a preview's count made just before.
int RunHeadlessClean(const CommandLine& line, const std::string& executable) {
    ProgressShown progress;
    progress.wanted = ProgressWanted(line);
    // Counted before this run takes the machine: the count is a preview, which takes its turn.
    std::int64_t counted = RunProgress::kNotCounted;
    if (progress.wanted && LinuxPlatform::WineRefusal(LinuxPlatform::MachineFolderOf(line)).empty()) {
        if (const auto figures = PreviewRun::Count(line, executable, nullptr))
            counted = figures->filesDeleted + figures->registryKeysRemoved;
    }
    return RunOnMachine(line, executable, progress, [&](Context& ctx, Engine&) {
        if (progress.wanted) {
            // Sizes in the summary row's own decimal separator.
            progress.line = std::make_unique<ProgressLine>(
                stderr, ErrorColumns(), counted, ctx.platform.locale.DecimalSeparator());
            RunState& run = ctx.run;
            run.processEvents = [&progress, &run] { progress.line->Tick(run); };
        }
        ctx.cleaning.DoCleaning();
        return 0;
    });
}

// Set by SIGINT and SIGTERM during a wipe of free space; the wipe's yields turn it into Stop.
volatile std::sig_atomic_t g_stopAsked = 0;

extern "C" void AskStop(int) {
    g_stopAsked = 1; // nothing else is safe in a handler
}

// --wipe-free-space: the free space of the file system holding the machine's drive, at the
// stored level. A file system that also holds "/" is filled only with --yes.
int RunHeadlessWipe(const CommandLine& line, const std::string& executable) {
    ProgressShown progress;
    progress.wanted = ProgressWanted(line);
    return RunOnMachine(line, executable, progress, [&](Context& ctx, Engine& engine) {
        const std::string drive = ctx.platform.machine.DriveC();
        RunState& run = ctx.run;
        // The lock is held already: the wipe goes ahead unless the file system needs --yes.
        const Engine::FreeSpaceRun made =
            engine.WipeFreeSpace([&](const FreeSpaceWiper::Plan& plan, int passes) {
                if (!plan.limits.empty())
                    std::cerr << "nimbrel: " << OneLine(plan.limits) << "\n";
                if (plan.fill && plan.facts.holdsRoot && !line.yes) {
                    std::cerr << "nimbrel: the file system holding " << OneLine(drive)
                              << " also holds the system's root folder: filling it is a fault "
                                 "for every program that writes meanwhile; close the other "
                                 "programs first and give --yes to wipe it\n";
                    return false;
                }
                struct sigaction stop {};
                stop.sa_handler = AskStop;
                sigemptyset(&stop.sa_mask);
                ::sigaction(SIGINT, &stop, nullptr);
                ::sigaction(SIGTERM, &stop, nullptr);
                if (progress.wanted)
                    progress.line = std::make_unique<ProgressLine>(
                        stderr, ErrorColumns(),
                        RunProgress::OfWipe(FreeSpaceWiper::Goal(plan, passes)),
                        ctx.platform.locale.DecimalSeparator());
                run.processEvents = [&progress, &run] {
                    if (g_stopAsked != 0)
                        run.abort = true;
                    if (progress.line)
                        progress.line->Tick(run);
                };
                return true;
            });
        if (made.result == Engine::FreeSpaceRun::Result::Declined)
            return 2;
        const bool wiped = made.result == Engine::FreeSpaceRun::Result::Ran && made.plan.fill &&
                           !made.outcome.stopped && !made.outcome.failure;
        return wiped ? 0 : 1;
    });
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLine line = CommandLine::Parse(arguments);
    if (!line.error.empty()) {
        std::cerr << "nimbrel: " << line.error << "\n\n" << kUsage;
        return 2;
    }
    if (line.help) {
        std::cout << kUsage;
        return 0;
    }
    if (line.version) {
        std::cout << "nimbrel " << NIMBREL_VERSION_TEXT << "\n";
        return 0;
    }

    // A mistake in how the program is put together (a cleaner bound to no step of the run) is
    // found as it starts, and said plainly.
    try {
        if (line.wipeFreeSpace) {
            QCoreApplication app(argc, argv);
            return RunHeadlessWipe(line, QCoreApplication::applicationFilePath().toStdString());
        }
        if (line.clean || line.preview) {
            QCoreApplication app(argc, argv);
            const std::string executable = QCoreApplication::applicationFilePath().toStdString();
            return line.preview ? RunHeadlessPreview(line, executable)
                                : RunHeadlessClean(line, executable);
        }

        // Without a display Qt would abort; say what to do instead.
        if (!HaveDisplay(line)) {
            std::cerr << "nimbrel: the window needs a display, and none is set (DISPLAY, "
                         "WAYLAND_DISPLAY or QT_QPA_PLATFORM); use --clean to run a cleaning "
                         "without one, or --preview to see what it would erase\n";
            return 1;
        }
        QApplication app(argc, argv);
        return RunWindow(line, QCoreApplication::applicationFilePath().toStdString());
    } catch (const std::invalid_argument& error) {
        std::cerr << "nimbrel: internal error: " << error.what() << "\n";
        return kInternalError;
    }
}
