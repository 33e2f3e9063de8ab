#include "WindowMode.h"

#include <cstdlib>
#include <iostream>

// The main window is built on its own; until it is there the program has only its headless mode.
#if __has_include("ui/frmMain.h")
#include "core/Context.h"
#include "LinuxPlatform.h"
#include "MachineRun.h"
#include "platform/linux/LinuxDesktopSession.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtInstanceLock.h"
#include "platform/linux/X11KeyState.h"
#include "ui/Artwork.h"
#include "ui/frmAbout.h"
#include "ui/frmloading.h"
#include "ui/frmMain.h"
#include "ui/HelpPages.h"
#include "ui/QtMessageBox.h"
#include "ui/QtTimer.h"
#include "ui/Support.h"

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

} // namespace

bool HaveDisplay() {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

#ifdef NIMBREL_HAVE_MAIN_WINDOW

int RunWindow(const CommandLine& line, const std::string& executable) {
    std::string error;
    const auto platform = LinuxPlatform::Open(line, executable, error);
    if (!platform) {
        std::cerr << "nimbrel: " << error << "\n";
        return 1;
    }
    MachineFolder& machine = platform->Machine();
    QApplication::setWindowIcon(ProgramIcon());
    // The program lives on in the tray with no window open: only its exit commands end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtMessageBox messages(nullptr);
    QtTimer schedulerTimer;
    QtClipboard clipboard;
    QtInstanceLock instance;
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
    frmMain window(platform->Services(messages, schedulerTimer, clipboard),
                   DesktopServices{keys, session}, instance, line.hadArguments);
    schedulerTimer.onTick = [&window] { window.timerScheduler_Timer(); };
    messages.SetParent(&window);
    context = &window.context();
    const auto reporting = platform->ReportTo(context->log);
    platform->ReportMachine(context->log);

    const std::string programFolder = machine.ProgramFolder();
    std::unique_ptr<frmloading> loading;
    window.showLoading = [&loading] {
        loading = std::make_unique<frmloading>();
        loading->Start();
    };
    window.closeLoading = [&loading] { loading.reset(); };
    std::unique_ptr<frmAbout> about;
    window.showAbout = [&about, &window] {
        about = std::make_unique<frmAbout>(&window, [] { OpenSupportMail(); });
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
    // A run's progress is measured against a preview of it, made as it starts.
    window.countItems = [line, executable]() -> std::int64_t {
        const auto figures = PreviewFigures(line, executable);
        return figures ? figures->filesDeleted + figures->registryKeysRemoved : -1;
    };
    if (!window.Start(line.startArgument))
        return 0; // another instance runs: this one ends without a word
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
