#include "LinuxPlatform.h"

#include "core/RunTexts.h"
#include "platform/linux/FreedesktopTrash.h"

#include <iostream>
#include <unistd.h>

namespace nimbrel {
namespace {

std::vector<std::string> AutostartArguments(const CommandLine& line, const MachineFolder& machine) {
    // The entry starts the program on the machine it was set up for.
    if (line.machine.empty())
        return {};
    return {"--machine", machine.Root()};
}

FreedesktopTrash TrashOf(const MachineFolder& machine) {
    return machine.VolumeTrashEnabled()
               ? FreedesktopTrash::ForThisUser()
               : FreedesktopTrash(FreedesktopTrash::HomeTrashPath(), {}, ::getuid());
}

} // namespace

std::unique_ptr<LinuxPlatform> LinuxPlatform::Open(const CommandLine& line,
                                                   const std::string& executable,
                                                   std::string& error) {
    auto machine = MachineFolder::Open(line.machine, error);
    if (!machine)
        return nullptr;
    return std::unique_ptr<LinuxPlatform>(new LinuxPlatform(std::move(machine), line, executable));
}

LinuxPlatform::LinuxPlatform(std::unique_ptr<MachineFolder> machine, const CommandLine& line,
                             const std::string& executable)
    : m_machine(std::move(machine)), m_files(m_locale),
      m_registry(m_machine->RegistryFolder(), m_machine->IsNtFamily(),
                 [this](int number, const std::string& problem) { Report(number, problem); }),
      m_profile(m_files, m_locale),
      m_autostart(executable, AutostartArguments(line, *m_machine)),
      m_shell(*m_machine, m_registry, TrashOf(*m_machine)), m_runLock(m_machine->Root()),
      m_ieStores(*m_machine, m_files, *m_machine,
                 [this](int number, const std::string& problem) { Report(number, problem); }) {}

void LinuxPlatform::Report(int number, const std::string& problem) const {
    if (m_log != nullptr)
        m_log->Write(number, problem, 0);
    else
        std::cerr << "nimbrel: " << OneLine(problem) << "\n";
}

PlatformServices LinuxPlatform::Services(IMessageBox& messages, ITimer& schedulerTimer,
                                         IClipboard& clipboard) {
    MachineFolder& machine = *m_machine;
    return PlatformServices{m_files,   m_registry, machine,   machine,      m_locale,
                            m_profile, messages,   m_autostart, schedulerTimer, m_shell,
                            clipboard, m_runLock,  machine,   m_ieStores,   m_ieStores,
                            m_outlook};
}

} // namespace nimbrel
