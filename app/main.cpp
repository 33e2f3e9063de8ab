// nimbrel: the desktop program and its headless cleaning mode.

#include "CommandLine.h"
#include "core/Context.h"
#include "core/RunTexts.h"
#include "LinuxPlatform.h"
#include "platform/IClipboard.h"
#include "platform/ITimer.h"
#include "platform/linux/ConsoleMessageBox.h"
#include "program/Engine.h"
#include "WindowMode.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <QApplication>
#include <QCoreApplication>
#include <stdexcept>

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

// --clean runs a cleaning; --preview runs the same one on services that change nothing, then
// prints what would go, then the rows the cleaning would have written.
int RunHeadless(const CommandLine& line, const std::string& executable) {
    // Asked before anything is opened: even the program's folder is not made in a prefix that
    // Wine holds.
    if (!line.preview) {
        if (const std::string refusal =
                LinuxPlatform::WineRefusal(LinuxPlatform::MachineFolderOf(line));
            !refusal.empty()) {
            std::cerr << "nimbrel: " << OneLine(refusal) << "\n";
            return kMachineInUse;
        }
    }
    std::string error;
    const auto platform =
        LinuxPlatform::Open(line, executable, error,
                            line.preview ? LinuxPlatform::Mode::Preview : LinuxPlatform::Mode::Run);
    if (!platform) {
        std::cerr << "nimbrel: " << OneLine(error) << "\n";
        return 1;
    }
    MachineFolder& machine = platform->Machine();
    ConsoleMessageBox messages;
    InertTimer schedulerTimer;
    NoClipboard clipboard; // the headless mode has no desktop clipboard

    Context* context = nullptr;
    RunControls* controls = nullptr;
    Context ctx(platform->Services(messages, schedulerTimer, clipboard),
                [&](const FileError& failure) {
                    // No box is shown with arguments: standard error says what went wrong.
                    std::fflush(stdout);
                    std::fprintf(stderr, "nimbrel: cannot write %s: %s\n",
                                 OneLine(context->log.Path()).c_str(),
                                 OneLine(failure.description).c_str());
                    // A cleaning without its log cannot be accounted for: end at once.
                    LogWriteFailurePolicy(line.hadArguments, messages, *controls, [] {
                        std::fflush(stdout);
                        std::_Exit(1);
                    })(failure);
                });
    context = &ctx;
    controls = &ctx.runControls;
    const auto reporting = platform->ReportTo(ctx.log);

    // One row, one line: a name holding a line break or a TAB cannot pass for more rows.
    // A preview's rows come after its items, which are known only at the end.
    std::vector<std::string> heldRows;
    ctx.taskLog.onAppended = [&](const TaskRow& row) {
        std::string text = OneLine(row.task) + "\t" + OneLine(row.status);
        if (line.preview) {
            heldRows.push_back(std::move(text));
            return;
        }
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    };

    Engine engine(ctx);
    ctx.log.SetProcedure("Main");
    // Had before the lists and options are read, so they are read as the run before left them.
    ctx.cleaning.SetWaitForOtherRuns(!line.noWait);
    if (!ctx.cleaning.TakeRunLock()) {
        if (!ctx.cleaning.Refusal().empty()) {
            std::cerr << "nimbrel: " << OneLine(ctx.cleaning.Refusal()) << "\n";
            return ctx.cleaning.LockFailed() ? kMachineBusy : kMachineInUse;
        }
        std::cerr << "nimbrel: another cleaning of the machine folder " << OneLine(machine.Root())
                  << " is running; not waiting for it (--no-wait)\n";
        return kMachineBusy;
    }
    platform->ReportMachine(ctx.log);
    engine.LoadState();
    ctx.cleaning.DoCleaning();
    if (const PreviewLedger* ledger = platform->Ledger()) {
        for (const PreviewItem& item : ledger->Items())
            PrintItem(item);
        for (const std::string& row : heldRows)
            std::fprintf(stdout, "%s\n", row.c_str());
        std::fflush(stdout);
    }
    return 0;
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
        if (line.clean || line.preview) {
            QCoreApplication app(argc, argv);
            return RunHeadless(line, QCoreApplication::applicationFilePath().toStdString());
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
