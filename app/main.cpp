// nimbrel: the desktop program and its headless cleaning mode.

#include "CommandLine.h"
#include "core/Context.h"
#include "core/RunProgress.h"
#include "core/RunTexts.h"
#include "MachineRun.h"
#include "platform/linux/ConsoleMessageBox.h"
#include "ProgressLine.h"
#include "WindowMode.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <QApplication>
#include <QCoreApplication>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace nimbrel;

namespace {

// The exit status of a program that is not put together right (EX_SOFTWARE).
constexpr int kInternalError = 70;

// A preview's item: its kind, a TAB, what it is, and for a file a TAB and its size.
void PrintItem(const PreviewItem& item) {
    std::string text = std::string(PreviewLedger::KindName(item.kind)) + "\t" + OneLine(item.what);
    if (item.size)
        text += "\t" + std::to_string(*item.size);
    std::fprintf(stdout, "%s\n", text.c_str());
}

// The terminal's width on standard error; a file or pipe gets a line of 80 characters.
int ErrorColumns() {
    winsize size{};
    if (::isatty(STDERR_FILENO) && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// --clean runs a cleaning; --preview runs the same one on services that change nothing, then
// prints what would go, then the rows the cleaning would have written. A cleaning shows its
// progress on standard error when that is a terminal (or --progress says so), measured against a
// preview's count made just before.
int RunHeadless(const CommandLine& line, const std::string& executable) {
    const bool showProgress =
        line.clean && !line.quiet && (line.progress || ::isatty(STDERR_FILENO));
    std::int64_t counted = RunProgress::kNotCounted;
    if (showProgress) {
        if (const auto figures = PreviewFigures(line, executable))
            counted = figures->filesDeleted + figures->registryKeysRemoved;
    }
    // Where the rows share the terminal with the progress line, the line makes way for each.
    const bool rowsShareTheLine = showProgress && ::isatty(STDOUT_FILENO);
    std::unique_ptr<ProgressLine> progress;

    ConsoleMessageBox messages;
    MachineRunHooks hooks;
    hooks.onProblem = [](const std::string& problem) {
        std::cerr << "nimbrel: " << OneLine(problem) << "\n";
    };
    hooks.onLogFailure = [&](const FileError& failure, const std::string& logPath,
                             RunControls& controls) {
        // No box is shown with arguments: standard error says what went wrong.
        if (progress)
            progress->Clear();
        std::fflush(stdout);
        std::fprintf(stderr, "nimbrel: cannot write %s: %s\n", OneLine(logPath).c_str(),
                     OneLine(failure.description).c_str());
        // A cleaning without its log cannot be accounted for: end at once.
        LogWriteFailurePolicy(line.hadArguments, messages, controls, [] {
            std::fflush(stdout);
            std::_Exit(1);
        })(failure);
    };
    // One row, one line: a name holding a line break or a TAB cannot pass for more rows.
    // A preview's rows come after its items, which are known only at the end.
    std::vector<std::string> heldRows;
    hooks.onRow = [&](const TaskRow& row) {
        std::string text = OneLine(row.task) + "\t" + OneLine(row.status);
        if (line.preview) {
            heldRows.push_back(std::move(text));
            return;
        }
        if (progress && rowsShareTheLine)
            progress->Clear();
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
        if (progress && rowsShareTheLine)
            progress->Redraw();
    };
    if (showProgress) {
        hooks.onReady = [&](Context& context) {
            // Sizes in the summary row's own decimal separator.
            progress = std::make_unique<ProgressLine>(stderr, ErrorColumns(), counted,
                                                      context.platform.locale.DecimalSeparator());
            RunState& run = context.run;
            run.processEvents = [&progress, &run] { progress->Tick(run); };
        };
    }
    hooks.onPreviewed = [&heldRows](const PreviewLedger& ledger) {
        for (const PreviewItem& item : ledger.Items())
            PrintItem(item);
        for (const std::string& row : heldRows)
            std::fprintf(stdout, "%s\n", row.c_str());
        std::fflush(stdout);
    };
    const MachineRunResult result = RunOnMachine(
        line, executable, line.preview ? LinuxPlatform::Mode::Preview : LinuxPlatform::Mode::Run,
        hooks);
    progress.reset(); // wiped before the program ends
    return result.status;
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
        if (!HaveDisplay()) {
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
