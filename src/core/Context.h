#pragma once

// The long-lived state of the program and the services it reaches the system through. The
// model root (ModelRoot) owns one; the core tests make their own.

#include "core/CleaningOptions.h"
#include "core/CleaningRun.h"
#include "core/DiagnosticLog.h"
#include "core/OptionControls.h"
#include "core/OptionsPanel.h"
#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "core/RunControls.h"
#include "core/RunState.h"
#include "core/Scheduler.h"
#include "core/SettingsStore.h"
#include "core/StartupEntry.h"
#include "core/TaskLog.h"
#include "platform/IAutostart.h"
#include "platform/IClipboard.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/IFreeSpace.h"
#include "platform/ILocale.h"
#include "platform/IMachine.h"
#include "platform/IMessageBox.h"
#include "platform/IOutlook.h"
#include "platform/IProfile.h"
#include "platform/IRegistry.h"
#include "platform/IRunLock.h"
#include "platform/IShell.h"
#include "platform/ITimer.h"
#include "platform/IUrlCache.h"
#include "platform/IUrlHistory.h"

#include <functional>
#include <string>

namespace nimbrel {

struct PlatformServices {
    IFileSystem& files;
    IRegistry& registry;
    const IMachine& machine;
    const IClock& clock;
    const ILocale& locale;
    IProfile& profile;
    IMessageBox& messages;
    IAutostart& autostart;
    ITimer& schedulerTimer;
    IShell& shell;
    IClipboard& clipboard;
    IRunLock& runLock; // the machine's, held by each cleaning run
    IClockSetter& clockSetter;
    IUrlCache& urlCache;
    IUrlHistoryFactory& urlHistory;
    IOutlook& outlook;
    // The host's own folders, outside every machine: the user's home, which only the user's own
    // plugins may name (%HOME%), and the user's own plugin folder. Empty where there are none.
    std::string homeFolder = {};
    std::string userPluginFolder = {};
    // The file system's facts for the wipe of free space; none where it cannot be had.
    IFreeSpace* freeSpace = nullptr;
};

// What the context calls in the subsystems built over it, given by whoever builds them both.
struct ContextHooks {
    std::function<void()> savePluginSettings = {}; // the plugin tab's ticks
    std::function<void()> withdrawLogoffScript = {};
};

class Context {
public:
    using Hooks = ContextHooks;
    Context(PlatformServices services, DiagnosticLog::WriteFailureHandler onLogFailure,
            Hooks hooks = {});
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Start-up's option stage: read the store, then show the values, which settles the record
    // exactly as the window's controls leave it.
    void LoadOptions();
    // Before a run started by button, tray menu or scheduler, and at exit.
    void SaveAllSettings();

    PlatformServices platform;
    DiagnosticLog log;
    TaskLog taskLog;
    RunState run;
    CleaningOptions options;
    OptionControls controls;
    RunControls runControls;
    Scheduler scheduler;
    SettingsStore settings;
    RegistryLayer reg;
    Probes probes;
    StartupEntry startupEntry;
    OptionsPanel panel;
    CleaningRun cleaning;
    EnvironmentValues environment;

private:
    // Given at construction only; called by SaveAllSettings and the index.dat box's clearing.
    Hooks m_hooks;
};

// What happens when error.log cannot be written: a message box when the program was started
// without arguments (silence otherwise), the default pointer back, and the end of the program
// without its shutdown steps.
DiagnosticLog::WriteFailureHandler LogWriteFailurePolicy(bool startedWithArguments,
                                                         IMessageBox& messages,
                                                         RunControls& controls,
                                                         std::function<void()> endProgram);

} // namespace nimbrel
