#include "WindowMode.h"

#include <cstdlib>
#include <iostream>

// The main window is built on its own; until it is there the program has only its headless mode.
#if __has_include("ui/frmMain.h")
#include "core/Context.h"
#include "platform/linux/FreedesktopTrash.h"
#include "platform/linux/HiveRegistry.h"
#include "platform/linux/IeUrlStores.h"
#include "platform/linux/LinuxDesktopSession.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxShell.h"
#include "platform/linux/MachineFolder.h"
#include "platform/linux/MachineRunLock.h"
#include "platform/linux/NoOutlook.h"
#include "platform/linux/ProfileFile.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtInstanceLock.h"
#include "platform/linux/QtLocale.h"
#include "platform/linux/X11KeyState.h"
#include "platform/linux/XdgAutostart.h"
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
#include <unistd.h>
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
    auto machine = MachineFolder::Open(line.machine, error);
    if (!machine) {
        std::cerr << "nimbrel: " << error << "\n";
        return 1;
    }
    QApplication::setWindowIcon(ProgramIcon());
    // The program lives on in the tray with no window open: only its exit commands end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtLocale locale;
    LinuxFileSystem files(locale);
    // The context, and with it error.log, belongs to the window, which is made after the
    // registry; hives are read on first use, by then the window exists.
    Context* context = nullptr;
    HiveRegistry registry(machine->RegistryFolder(), machine->IsNtFamily(),
                          [&context](int number, const std::string& problem) {
                              if (context != nullptr)
                                  context->log.Write(number, problem, 0);
                              else
                                  std::cerr << "nimbrel: " << problem << "\n";
                          });
    ProfileFile profile(files, locale);
    QtMessageBox messages(nullptr);
    std::vector<std::string> autostartArguments;
    if (!line.machine.empty())
        autostartArguments = {"--machine", machine->Root()};
    XdgAutostart autostart(executable, autostartArguments);
    QtTimer schedulerTimer;
    LinuxShell shell(*machine, registry,
                     machine->VolumeTrashEnabled()
                         ? FreedesktopTrash::ForThisUser()
                         : FreedesktopTrash(FreedesktopTrash::HomeTrashPath(), {}, ::getuid()));
    QtClipboard clipboard;
    QtInstanceLock instance;
    // Each run of the window holds it; one that finds a headless run there waits, the window
    // live and Stop ending the wait.
    MachineRunLock runLock(machine->Root());
    IeUrlStores ieStores(*machine, files, *machine,
                         [&context](int number, const std::string& problem) {
                             if (context != nullptr)
                                 context->log.Write(number, problem, 0);
                         });
    NoOutlook outlook;
    // Where the X server's key state cannot be read, the hot keys are never pressed; the log
    // says why, once.
    X11KeyState keys([&context](const std::string& why) {
        if (context != nullptr)
            context->log.Trace(why);
    });
    LinuxDesktopSession session(QDBusConnection::systemBus());

    frmMain window(PlatformServices{files, registry, *machine, *machine, locale, profile, messages,
                                    autostart, schedulerTimer, shell, clipboard, runLock, *machine,
                                    ieStores, ieStores, outlook},
                   DesktopServices{keys, session}, instance, line.hadArguments);
    schedulerTimer.onTick = [&window] { window.timerScheduler_Timer(); };
    messages.SetParent(&window);
    context = &window.context();
    if (!machine->Problem().empty()) {
        context->log.SetProcedure("Main");
        context->log.Write(errnum::InvalidFileFormat, machine->Problem(), 0);
    }

    const std::string programFolder = machine->ProgramFolder();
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
    if (!window.Start(line.startArgument))
        return 0; // another instance runs: this one ends without a word
    // The help menu opens these; a page already there is left as it is.
    InstallHelpPages(machine->ProgramFolder());
    return QApplication::exec();
}

#else

int RunWindow(const CommandLine&, const std::string&) {
    std::cerr << "nimbrel: the main window is not built yet; use --clean to run a cleaning\n";
    return 1;
}

#endif

} // namespace nimbrel
