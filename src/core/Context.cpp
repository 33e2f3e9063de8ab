#include "core/Context.h"

#include "registry/RegistryChanges.h"

namespace nimbrel {

Context::Context(PlatformServices services, DiagnosticLog::WriteFailureHandler onLogFailure,
                 Hooks hooks)
    : platform(services),
      log(services.files, services.clock, services.locale,
          services.machine.ProgramFolder() + "/error.log", std::move(onLogFailure)),
      scheduler(services.schedulerTimer), settings(services.registry),
      reg(services.registry, run, log),
      probes(services.machine, services.files, services.profile, log),
      startupEntry(reg, services.autostart, services.machine, log),
      panel(options, controls, scheduler, run, services.messages, OptionsPanel::Hooks{[this] {
                if (m_hooks.withdrawLogoffScript)
                    m_hooks.withdrawLogoffScript();
            }}),
      cleaning(CleaningRun::Services{options, run, taskLog, log, scheduler, runControls,
                                     services.clock, services.locale, services.messages,
                                     services.runLock}),
      m_hooks(std::move(hooks)) {}

void Context::LoadOptions() {
    LoadSettings(options, settings, scheduler, log);
    panel.LoadEraseSettings();
    panel.LoadGeneralSettings();
}

void Context::SaveAllSettings() {
    // One save of the hive for all the settings; a failure is reported by the registry itself.
    RegistryChanges changes(platform.registry);
    if (m_hooks.savePluginSettings)
        m_hooks.savePluginSettings();
    SaveEraseSettings(options, settings);
    SaveGeneralSettings(options, settings,
                        [this] { startupEntry.LoadOnStartup(options.LoadStartup == 1); });
}

DiagnosticLog::WriteFailureHandler LogWriteFailurePolicy(bool startedWithArguments,
                                                         IMessageBox& messages,
                                                         RunControls& controls,
                                                         std::function<void()> endProgram) {
    return [startedWithArguments, &messages, &controls,
            endProgram = std::move(endProgram)](const FileError& failure) {
        if (!startedWithArguments)
            messages.Show(std::to_string(failure.number) + " " + failure.description, kAppName,
                          MessageIcon::None, MessageButtons::Ok);
        controls.busyPointer = false;
        controls.Changed();
        endProgram();
    };
}

} // namespace nimbrel
