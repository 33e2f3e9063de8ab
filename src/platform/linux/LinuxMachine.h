#pragma once

// The emulated Windows system the cleaners act on, as the host keeps it: either a machine folder
// of the program's own (MachineFolder.h) or a Wine prefix (WinePrefix.h). Open tells them apart
// by the folder's files. What the two share lives here: the settings snapshot the machine answers
// from, its drives, its clock, and the answers that read only those.

#include "platform/IFileSystem.h"
#include "platform/IMachine.h"
#include "formats/MachineIni.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/MachineClock.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/ProfileFile.h"
#include "platform/linux/WindowsPaths.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

class LinuxMachine : public IMachine {
public:
    LinuxMachine(const LinuxMachine&) = delete;
    LinuxMachine& operator=(const LinuxMachine&) = delete;
    ~LinuxMachine() override;

    // The default location: $XDG_DATA_HOME/nimbrel/machine (~/.local/share/nimbrel/machine).
    static std::string DefaultLocation();

    // Opens the machine at dir (the default location when empty): a Wine prefix when dir holds
    // one, else a machine folder, created with its layout, machine.ini and the default registry
    // content when missing. Null with error set on failure. files is the file service to reach it
    // through (tests count what it does), the machine's own when null; it must outlive the
    // machine.
    static std::unique_ptr<LinuxMachine> Open(const std::string& dir, std::string& error,
                                              IFileSystem* files = nullptr);
    // Opens a machine only to look at it, for a preview: nothing is created or written, and what
    // the run sets (the clock, the Trash setting) is kept in memory. Null with error set when
    // there is no machine there yet (no machine.ini).
    static std::unique_ptr<LinuxMachine> Look(const std::string& dir, std::string& error);

    // Whether dir holds a Wine prefix: system.reg and user.reg files and a drive_c folder.
    static bool IsWinePrefixFolder(const std::string& dir);
    // Where the run lock is kept: the machine folder, or the program's folder of a prefix.
    virtual std::string RunLockFolder() const = 0;

    // What is wrong with the machine's description (it cannot be read, or is not valid text),
    // for the diagnostic log; empty when nothing is. The machine then answers with its defaults
    // and leaves the files as they are.
    const std::string& Problem() const;

    bool IsNtFamily() const; // platform id 2
    // Whether emptying the Recycle Bin reaches the trash folders of every mounted volume, or only
    // the home trash ([Host] VolumeTrash=0: demo machines and tests, so that a sandboxed run never
    // touches the host's own volumes).
    bool VolumeTrashEnabled() const;
    // Kept as the machine keeps its settings; false when it cannot be (the description is
    // damaged, or the save fails).
    bool DisableVolumeTrash();
    // The machine's own description names paths too (its Windows and temporary folders, in a
    // prefix every shell folder): one line for each that is refused, naming the value and why,
    // for the diagnostic log. The machine answers as if such a folder were not there.
    std::vector<std::string> PathRefusals() const;

    // The machine's clock, moved by its own offset; what it is set to is kept with the machine's
    // settings.
    MachineClock& Clock();
    const MachineClock& Clock() const;

    // IMachine
    std::optional<VersionRecord> Version() const override;
    std::optional<std::string> Environment(const std::string& name) const override;
    std::optional<std::string> UserName() const override;
    std::string ComputerName() const override;
    std::string UserSid() const override;
    // The machine's one account: its user name (any letter case) on its computer (or an empty
    // system name); the SID its description holds.
    std::optional<AccountSid> LookupAccountName(const std::string& system,
                                                const std::string& name) const override;
    std::string WindowsFolder() const override;
    std::string TempFolder() const override;
    std::string ProgramFolder() const override;
    std::string ExecutableBaseName() const override;
    std::string DriveC() const override;
    std::string Root() const override;
    HostPath FromWindowsPath(const std::string& windowsPath) const override;
    std::optional<std::string> ToWindowsPath(const std::string& hostPath) const override;
    unsigned AnsiCodePage() const override;

protected:
    LinuxMachine(std::string root, IFileSystem* files, bool look);

    // A value of the settings snapshot.
    std::string Get(const char* section, const std::string& key,
                    const std::string& defaultValue = std::string()) const;
    // Sets a value where the machine keeps it (Keep) and in the snapshot; false, changing
    // nothing, when the description is damaged or the value cannot be kept.
    bool SetValue(const char* section, const std::string& key, const std::string& value);
    // What the settings snapshot's values mean.
    MachineIniValues Values() const;
    // Starts the clock at the offset the snapshot holds ([Clock] OffsetSeconds).
    void StartClock();
    // A folder of the machine's own description (a shell folder, a variable): its Windows path
    // found on the drives, or nothing when it names none or is refused.
    std::optional<std::string> Described(const std::string& windowsPath) const;
    // A path inside the machine folder as Windows would find it, whatever its letter case.
    std::string InMachine(const std::string& path) const;

    // Keeps a value the run sets, beyond the snapshot; false when it cannot be.
    virtual bool Keep(const char* section, const std::string& key, const std::string& value) = 0;
    // The temporary folder when neither TMP nor TEMP is set, with a trailing separator; empty
    // when there is none.
    virtual std::string DefaultTempFolder() const = 0;
    // The shell folders the description names, as (what, Windows path), for PathRefusals.
    virtual std::vector<std::pair<std::string, std::string>> DescribedFolders() const;

    // The host's own answers, for a machine that names none of its own.
    static std::string HostUserName();
    static std::string HostComputerName();
    // The machine's plugin folder, for the plugins the user imports into it.
    static void MakePluginFolder(const std::string& folder);

    static constexpr const char* kVersion = MachineIniValues::kVersion;
    static constexpr const char* kUser = MachineIniValues::kUser;

    std::string m_root;
    PosixLocale m_locale; // the settings' names and the machine's paths match without case
    LinuxFileSystem m_ownFiles;
    IFileSystem& m_files;
    ProfileFile::Snapshot m_ini; // the settings as read when the machine was opened, and as set
    std::string m_problem;       // what is wrong with the description, if anything
    bool m_look = false;         // opened to look at: nothing is written
    unsigned m_codePage = 65001; // of narrow text the machine's programs write
    std::optional<WindowsPaths> m_paths; // the machine's drives
    std::optional<MachineClock> m_clock;

private:
    static std::unique_ptr<LinuxMachine> Open(const std::string& dir, std::string& error,
                                              IFileSystem* files, bool look);
};

} // namespace nimbrel
