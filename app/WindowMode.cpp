#include "WindowMode.h"

#include <cstdlib>
#include <iostream>

// The main window is built on its own; until it is there the program has only its headless mode.
#if __has_include("ui/MainWindow.h")
#include "core/Context.h"
#include "LinuxPlatform.h"
#include "platform/qt/LinuxDesktopSession.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtInstanceChannel.h"
#include "platform/qt/QtInstanceLock.h"
#include "platform/qt/X11KeyState.h"
#include "PreviewRun.h"
#include "ui/AboutDialog.h"
#include "ui/Artwork.h"
#include "ui/HelpPages.h"
#include "ui/LoadingWindow.h"
#include "ui/MainWindow.h"
#include "ui/QtMessageBox.h"
#include "ui/QtTimer.h"
#include "ui/Support.h"

#include <filesystem>
#include <memory>
#include <QApplication>
#include <QDBusConnection>
#define NIMBREL_HAVE_MAIN_WINDOW 1
#endif

namespace nimbrel {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

#ifdef NIMBREL_HAVE_MAIN_WINDOW

// The request a second start sends, and the answer it gets: a word, a TAB, a machine folder.
constexpr const char* kShow = "show";
constexpr const char* kStartHidden = "hidden"; // started with "m": the window is not asked for

// The same folder however it was named.
std::string SameFolderForm(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    return ec ? folder : canonical.string();
}

std::pair<std::string, std::string> Split(const std::string& line) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos)
        return {line, ""};
    return {line.substr(0, tab), line.substr(tab + 1)};
}

// Another instance holds the lock: it is asked to come forward, and what it did is said on
// standard error, in one line. Nothing of the machine folder asked for is opened or made.
int SecondLaunch(const CommandLine& line) {
    const std::string machine = SameFolderForm(LinuxPlatform::MachineFolderOf(line));
    const std::string request =
        std::string(line.startArgument == "m" ? kStartHidden : kShow) + "\t" + machine;
    const std::optional<std::string> reply =
        QtInstanceChannel::Ask(QtInstanceChannel::DefaultPath(), request, 3000);
    if (!reply) {
        std::cerr << "nimbrel: already running, and the running program did not answer\n";
        return 0;
    }
    const auto [outcome, running] = Split(*reply);
    std::string said = "nimbrel: already running";
    if (outcome == "shown")
        said += "; its window is brought forward";
    else if (outcome == "stealth")
        said += ", hidden in stealth mode; its window stays hidden";
    else if (outcome == "starting")
        said += ", still starting";
    if (running != machine)
        said += "; the running window holds the machine folder " + running + ", not " + machine +
                ", which is left alone";
    std::cerr << said << "\n";
    return 0;
}

#endif

} // namespace

bool HaveDisplay(const CommandLine& line) {
    for (const std::string& option : line.qtOptions) {
        if (option == "-platform" || option == "--platform" || option == "-display" ||
            option == "--display")
            return true;
    }
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

#ifdef NIMBREL_HAVE_MAIN_WINDOW

int RunWindow(const CommandLine& line, const std::string& executable) {
    // The lock decides who is first, before anything of a machine folder is opened.
    QtInstanceLock instance;
    if (!instance.TryLock())
        return SecondLaunch(line);

    std::string error;
    const auto platform = LinuxPlatform::Open(line, executable, error);
    if (!platform) {
        std::cerr << "nimbrel: " << error << "\n";
        return 1;
    }
    LinuxMachine& machine = platform->Machine();
    QApplication::setWindowIcon(ProgramIcon());
    // The program lives on in the tray with no window open: only its exit commands end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtMessageBox messages(nullptr);
    QtTimer schedulerTimer;
    QtClipboard clipboard;
    // The context, and with it error.log, belongs to the window; hives are read on first use, by
    // then the window exists.
    Context* context = nullptr;
    // Where the X server's key state cannot be read, the hot keys are never pressed; the log
    // says why, once.
    X11KeyState keys([&context](const std::string& why) {
        if (context != nullptr)
            context->log.Trace(why);
    });
    LinuxDesktopSession session(QDBusConnection::systemBus());

    // Each run of the window holds the machine's run lock; one that finds a headless run there
    // waits, the window live and Stop ending the wait.
    ModelRoot model(platform->Services(messages, schedulerTimer, clipboard),
                    ModelRoot::LogFailure{.startedWithArguments = line.hadArguments,
                                          .endProgram = [] { std::_Exit(1); }},
                    platform->MachineProblems());
    MainWindow window(model, DesktopServices{keys, session}, instance);
    schedulerTimer.onTick = [&window] { window.SchedulerTick(); };
    messages.SetParent(&window);
    // A box during a run (Stop's question, a cleaner's message) stands over the whole log so far.
    messages.beforeShow = [&window] { window.FlushLog(); };
    context = &model.ctx;
    const auto reporting = platform->ReportTo(context->log);
    model.ReportMachine();

    const std::string programFolder = machine.ProgramFolder();
    std::unique_ptr<LoadingWindow> loading;
    window.showLoading = [&loading] {
        loading = std::make_unique<LoadingWindow>();
        loading->Start();
    };
    window.closeLoading = [&loading] { loading.reset(); };
    std::unique_ptr<AboutDialog> about;
    window.showAbout = [&about, &window] {
        about = std::make_unique<AboutDialog>(&window, [] { OpenSupportMail(); });
        about->exec();
        about.reset();
    };
    window.closeOtherWindows = [&about, &loading] {
        if (about)
            about->reject();
        loading.reset();
    };
    // Linux has no viewer for the compiled help file: the help menu opens its HTML contents.
    window.openHelp = [programFolder] { OpenPage(HelpContentsPath(programFolder), false); };
    window.openWebSite = [programFolder] { OpenPage(programFolder + "/index.htm", false); };
    window.openGuide = [programFolder] { OpenPage(programFolder + "/guide.htm", true); };
    window.openSupportMail = [] { OpenSupportMail(); };
    // Preview: the very preview of --preview, over the options and lists the window shows.
    window.runPreview = [&line, &executable, &window, &messages, &clipboard] {
        return PreviewRun::OfShownState(line, executable, window.program().engine, messages,
                                        clipboard);
    };
    // A later start finds this one here; it listens before the start-up's own work, which may
    // be a cleaning, and says it is starting until the window is up.
    QtInstanceChannel channel;
    const std::string heldMachine = SameFolderForm(machine.Root());
    std::string listenError;
    if (!channel.Listen(
            [&window, heldMachine](const std::string& request) {
                const char* outcome = "running";
                switch (window.OnSecondLaunch(Split(request).first == kShow)) {
                case MainWindow::SecondLaunch::Shown:
                    outcome = "shown";
                    break;
                case MainWindow::SecondLaunch::Stealth:
                    outcome = "stealth";
                    break;
                case MainWindow::SecondLaunch::Starting:
                    outcome = "starting";
                    break;
                case MainWindow::SecondLaunch::NotShown:
                    break;
                }
                return std::string(outcome) + "\t" + heldMachine;
            },
            listenError))
        context->log.Trace("A later start cannot reach this one (" + channel.Path() +
                           "): " + listenError);
    // A run's progress is measured against a preview of it, made as it starts, over the options
    // and lists the window shows: those the run takes.
    window.countItems = [&line, &executable, &window]() -> std::int64_t {
        const auto figures = PreviewRun::Count(line, executable, &window.program().engine);
        return figures ? figures->filesDeleted + figures->registryKeysRemoved : -1;
    };
    if (!window.Start(line.startArgument))
        return 0; // the lock is held: cannot happen, it was taken above
    // The help menu opens these; a page already there is left as it is.
    InstallHelpPages(machine.ProgramFolder());
    return QApplication::exec();
}

#else

int RunWindow(const CommandLine&, const std::string&) {
    std::cerr << "nimbrel: the main window is not built yet; use --clean to run a cleaning\n";
    return 1;
}

#endif

} // namespace nimbrel
