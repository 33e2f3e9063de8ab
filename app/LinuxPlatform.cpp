#include "LinuxPlatform.h"

#include "core/RunTexts.h"
#include "platform/linux/FreedesktopTrash.h"
#include "platform/qt/PreviewShell.h"
#include "platform/linux/PreviewUrlStores.h"
#include "platform/linux/UserPlugins.h"
#include "platform/linux/WineServer.h"
#include "platform/linux/XdgFolders.h"
#include "preview/PreviewAutostart.h"
#include "preview/PreviewClipboard.h"
#include "preview/PreviewFileSystem.h"
#include "preview/PreviewProfile.h"
#include "preview/PreviewRegistry.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace nimbrel {
namespace {

std::vector<std::string> AutostartArguments(const CommandLine& line, const LinuxMachine& machine) {
    // The entry starts the program on the machine it was set up for.
    if (line.machine.empty())
        return {};
    return {"--machine", machine.Root()};
}

std::unique_ptr<MemoryRegistry> RegistryOf(const LinuxMachine& machine,
                                           std::function<void(int, const std::string&)> report) {
    if (!machine.IsWinePrefix())
        return std::make_unique<HiveRegistry>(machine.RegistryFolder(), machine.IsNtFamily(),
                                              std::move(report));
    const std::string prefix = machine.Root();
    return std::make_unique<WineRegistry>(
        prefix, machine.UserSid(), machine.IsNtFamily(),
        [prefix] { return LinuxPlatform::WineRefusal(prefix); }, std::move(report));
}

// A cleaning makes the program's folder before it runs (error.log, the lists and the plugins are
// kept there); a preview makes it, and whatever is missing on the way from drive C:, in its own
// overlay only, so that a machine never cleaned (a new Wine prefix) is looked at as the cleaning
// would find it, and nothing on disk is made.
void MakeProgramFolder(IFileSystem& files, const LinuxMachine& machine) {
    const std::string drive = machine.DriveC();
    const std::string program = machine.ProgramFolder();
    if (program.size() <= drive.size() || program.compare(0, drive.size() + 1, drive + "/") != 0)
        return;
    std::size_t at = drive.size();
    while (at < program.size()) {
        at = std::min(program.find('/', at + 1), program.size());
        const std::string folder = program.substr(0, at);
        // One that cannot be made shows when error.log is first written, as in a cleaning.
        if (!files.FolderExists(folder) && files.CreateFolder(folder))
            return;
    }
}

FreedesktopTrash TrashOf(const LinuxMachine& machine) {
    return machine.VolumeTrashEnabled()
               ? FreedesktopTrash::ForThisUser()
               : FreedesktopTrash(FreedesktopTrash::HomeTrashPath(), {}, ::getuid());
}

} // namespace

// The preview's services, each over the real one it stands in for.
struct LinuxPlatform::Preview {
    explicit Preview(LinuxPlatform& real)
        : files(real.m_files, ledger),
          registry(*real.m_registry, ledger, real.m_machine->IsNtFamily()),
          profile(real.m_profile, real.m_locale),
          shell(*real.m_machine, files, registry, TrashOf(*real.m_machine), ledger),
          ieStores(
              *real.m_machine, files, real.m_machine->Clock(),
              [&real](int number, const std::string& problem) { real.Report(number, problem); },
              ledger) {}

    PreviewLedger ledger;
    PreviewFileSystem files;
    PreviewRegistry registry;
    PreviewProfile profile;
    PreviewAutostart autostart;
    PreviewShell shell;
    PreviewUrlStores ieStores;
    std::optional<PreviewClipboard> clipboard; // over the one the mode hands in
};

std::unique_ptr<LinuxPlatform> LinuxPlatform::Open(const CommandLine& line,
                                                   const std::string& executable,
                                                   std::string& error, Mode mode) {
    auto machine = mode == Mode::Preview ? LinuxMachine::Look(line.machine, error)
                                         : LinuxMachine::Open(line.machine, error);
    if (!machine)
        return nullptr;
    return std::unique_ptr<LinuxPlatform>(
        new LinuxPlatform(std::move(machine), line, executable, mode));
}

LinuxPlatform::~LinuxPlatform() = default;

LinuxPlatform::LinuxPlatform(std::unique_ptr<LinuxMachine> machine, const CommandLine& line,
                             const std::string& executable, Mode mode)
    : m_machine(std::move(machine)), m_files(m_locale),
      m_registry(RegistryOf(
          *m_machine, [this](int number, const std::string& problem) { Report(number, problem); })),
      m_profile(m_files, m_locale), m_autostart(executable, AutostartArguments(line, *m_machine)),
      m_shell(*m_machine, *m_registry, TrashOf(*m_machine)),
      // A preview changes nothing, so Wine running does not keep it out.
      m_runLock(
          m_machine->RunLockFolder(),
          mode == Mode::Preview ? MachineRunLock::Mode::Preview : MachineRunLock::Mode::Run,
          mode == Mode::Preview || !m_machine->IsWinePrefix()
              ? std::function<std::string()>()
              : [root = m_machine->Root()] { return WineRefusal(root); }),
      m_ieStores(*m_machine, m_files, m_machine->Clock(),
                 [this](int number, const std::string& problem) { Report(number, problem); }) {
    if (m_machine->IsWinePrefix())
        m_ieStores.MakeNewFilesAs(MsieCacheFile::Signature::Wine);
    // The plugins that come with the program, in the user's own folder. A preview changes
    // nothing, and a prefix Wine holds is not changed (its old copies move another time).
    if (mode == Mode::Run && WineRefusal(m_machine->Root()).empty())
        SetUpUserPlugins(m_files, m_profile, m_locale, UserPluginFolder(),
                         m_files.ResolveNoCase(m_machine->ProgramFolder() + "/plugins"));
    if (mode == Mode::Preview) {
        m_preview = std::make_unique<Preview>(*this);
        MakeProgramFolder(m_preview->files, *m_machine);
    }
}

std::string LinuxPlatform::MachineFolderOf(const CommandLine& line) {
    return line.machine.empty() ? LinuxMachine::DefaultLocation() : line.machine;
}

std::string LinuxPlatform::WineRefusal(const std::string& folder) {
    if (!LinuxMachine::IsWinePrefixFolder(folder))
        return {};
    const WineServerState server = WineServerFor(folder);
    if (!server.running)
        return {};
    return "Wine is running in the prefix " + folder + " (its wineserver holds " + server.lockFile +
           "). End it first (wineserver -k, with WINEPREFIX set to the " +
           "prefix), then clean again.";
}

const PreviewLedger* LinuxPlatform::Ledger() const {
    return m_preview ? &m_preview->ledger : nullptr;
}

PreviewLedger* LinuxPlatform::Ledger() {
    return m_preview ? &m_preview->ledger : nullptr;
}

ModelRoot::MachineProblems LinuxPlatform::MachineProblems() const {
    return {.problem = m_machine->Problem(), .pathRefusals = m_machine->PathRefusals()};
}

void LinuxPlatform::Report(int number, const std::string& problem) const {
    if (m_log != nullptr)
        m_log->Write(number, problem, 0);
    else
        std::cerr << "nimbrel: " << OneLine(problem) << "\n";
}

PlatformServices LinuxPlatform::Services(IMessageBox& messages, ITimer& schedulerTimer,
                                         IClipboard& clipboard) {
    LinuxMachine& machine = *m_machine;
    if (Preview* p = m_preview.get()) {
        p->clipboard.emplace(clipboard, p->ledger);
        return PlatformServices{.files = p->files,
                                .registry = p->registry,
                                .machine = machine,
                                .clock = machine.Clock(),
                                .locale = m_locale,
                                .profile = p->profile,
                                .messages = messages,
                                .autostart = p->autostart,
                                .schedulerTimer = schedulerTimer,
                                .shell = p->shell,
                                .clipboard = *p->clipboard,
                                .runLock = m_runLock,
                                .clockSetter = machine.Clock(),
                                .urlCache = p->ieStores,
                                .urlHistory = p->ieStores,
                                .outlook = m_outlook,
                                .homeFolder = HomeFolder(),
                                .userPluginFolder = UserPluginFolder()};
    }
    return PlatformServices{.files = m_files,
                            .registry = *m_registry,
                            .machine = machine,
                            .clock = machine.Clock(),
                            .locale = m_locale,
                            .profile = m_profile,
                            .messages = messages,
                            .autostart = m_autostart,
                            .schedulerTimer = schedulerTimer,
                            .shell = m_shell,
                            .clipboard = clipboard,
                            .runLock = m_runLock,
                            .clockSetter = machine.Clock(),
                            .urlCache = m_ieStores,
                            .urlHistory = m_ieStores,
                            .outlook = m_outlook,
                            .homeFolder = HomeFolder(),
                            .userPluginFolder = UserPluginFolder(),
                            .freeSpace = &m_freeSpace};
}

} // namespace nimbrel
