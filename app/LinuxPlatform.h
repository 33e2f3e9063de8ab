#pragma once

// The Linux services the program runs on, made in one place for the window and the headless mode:
// the machine folder, files, hives, INI files, the autostart entry, the shell and the Trash, the
// machine's run lock and the index.dat stores. What differs between the two modes (message boxes,
// the scheduler's timer, the clipboard) is handed in.
//
// A preview is decided here and nowhere else: its services answer every read as the real ones do,
// keep what the run would remove, write or make in an overlay, list each removal in a ledger, and
// change nothing underneath. The cleaners cannot tell, so every cleaner has a preview.

#include "CommandLine.h"
#include "core/Context.h"
#include "platform/linux/HiveRegistry.h"
#include "platform/linux/IeUrlStores.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxFreeSpace.h"
#include "platform/qt/LinuxShell.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/MachineRunLock.h"
#include "platform/linux/NoOutlook.h"
#include "platform/linux/ProfileFile.h"
#include "platform/qt/QtLocale.h"
#include "platform/linux/WineRegistry.h"
#include "platform/linux/XdgAutostart.h"
#include "preview/PreviewLedger.h"
#include "program/ModelRoot.h"

#include <memory>
#include <string>

namespace nimbrel {

class LinuxPlatform {
public:
    enum class Mode { Run, Preview };
    // Null, with the reason in error, when the machine folder cannot be used. A preview needs a
    // machine that exists: it never makes one.
    static std::unique_ptr<LinuxPlatform> Open(const CommandLine& line,
                                               const std::string& executable, std::string& error,
                                               Mode mode = Mode::Run);
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;
    ~LinuxPlatform();

    PlatformServices Services(IMessageBox& messages, ITimer& schedulerTimer, IClipboard& clipboard);
    // Where the services report what they meet: standard error until the program's log exists,
    // then that log for as long as the answer lives.
    class Reporting {
    public:
        explicit Reporting(LinuxPlatform& platform) : m_platform(platform) {}
        ~Reporting() { m_platform.m_log = nullptr; }
        Reporting(const Reporting&) = delete;
        Reporting& operator=(const Reporting&) = delete;

    private:
        LinuxPlatform& m_platform;
    };
    [[nodiscard]] std::unique_ptr<Reporting> ReportTo(DiagnosticLog& log) {
        m_log = &log;
        return std::make_unique<Reporting>(*this);
    }

    LinuxMachine& Machine() { return *m_machine; }
    // What is wrong with the machine's own description (a damaged machine.ini, a folder or
    // variable it names off its drives), for the model to log.
    ModelRoot::MachineProblems MachineProblems() const;

    // Why the machine at folder must not be changed now: Wine runs in it (a prefix whose
    // wineserver is up keeps its registry in memory and writes it back over ours). Empty when
    // it may be changed, and for a folder that is not a prefix.
    static std::string WineRefusal(const std::string& folder);
    // The machine folder a command line names.
    static std::string MachineFolderOf(const CommandLine& line);
    // What a preview run would remove so far, in the order the run met it; null outside a
    // preview.
    const PreviewLedger* Ledger() const;
    PreviewLedger* Ledger();

private:
    struct Preview;
    LinuxPlatform(std::unique_ptr<LinuxMachine> machine, const CommandLine& line,
                  const std::string& executable, Mode mode);
    void Report(int number, const std::string& problem) const;

    std::unique_ptr<LinuxMachine> m_machine;
    DiagnosticLog* m_log = nullptr;
    QtLocale m_locale;
    LinuxFileSystem m_files;
    LinuxFreeSpace m_freeSpace;
    std::unique_ptr<MemoryRegistry> m_registry; // the machine folder's hives, or a prefix's
    ProfileFile m_profile;
    XdgAutostart m_autostart;
    LinuxShell m_shell;
    MachineRunLock m_runLock;
    IeUrlStores m_ieStores;
    NoOutlook m_outlook;
    std::unique_ptr<Preview> m_preview; // over the services above, in a preview
};

} // namespace nimbrel
