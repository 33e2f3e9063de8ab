#pragma once

// The machine folder: the emulated Windows system the cleaners act on (its drive C:, registry
// hives, machine.ini), created with its default layout when missing. machine.ini is read once,
// when the folder is opened: the machine's settings are asked for all through a run.
//
// A Wine prefix (a folder holding system.reg, user.reg and drive_c) is a machine too. Nothing
// describing the machine is written into it: its version, user, SID, environment and folders are
// read from its registry when it is opened, only the program's own folder is made, and what the
// run sets (the clock, the Trash setting) is kept in memory. A profile folder whose path passes
// through a link (the prefix's Documents, Desktop and the like lead to the user's real home) is
// not one of the machine's folders.

#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/IMachine.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class MachineFolder : public IMachine, public IClock, public IClockSetter {
public:
    // The default location: $XDG_DATA_HOME/nimbrel/machine (~/.local/share/nimbrel/machine).
    static std::string DefaultLocation();

    // Opens the machine folder at dir (the default location when empty), creating its layout,
    // machine.ini and the default registry content when missing. Null with error set on failure.
    // files is the file service to reach it through (tests count what it does), the machine's
    // own when null; it must outlive the machine.
    static std::unique_ptr<MachineFolder> Open(const std::string& dir, std::string& error,
                                               IFileSystem* files = nullptr);
    // Opens a machine folder only to look at it, for a preview: nothing is created or written,
    // and what the run sets in machine.ini (the clock, the Trash setting) is kept in memory.
    // Null with error set when there is no machine there yet (no machine.ini).
    static std::unique_ptr<MachineFolder> Look(const std::string& dir, std::string& error);

    // Whether dir holds a Wine prefix: system.reg and user.reg files and a drive_c folder.
    static bool IsWinePrefixFolder(const std::string& dir);
    bool IsWinePrefix() const override;
    // Where the run lock is kept: the machine folder, or the program's folder of a prefix.
    std::string RunLockFolder() const;

    // What is wrong with machine.ini (it cannot be read, or is not valid text), for the
    // diagnostic log; empty when nothing is. The machine then answers with its defaults and
    // leaves the file as it is.
    const std::string& Problem() const;

    bool IsNtFamily() const; // platform id 2
    // Whether emptying the Recycle Bin reaches the trash folders of every mounted volume, or only
    // the home trash ([Host] VolumeTrash=0: demo machines and tests, so that a sandboxed run never
    // touches the host's own volumes).
    bool VolumeTrashEnabled() const;
    // Saved into machine.ini; false when it cannot be (the file is damaged, or the save fails).
    bool DisableVolumeTrash();
    // The machine's own description names paths too (its Windows and temporary folders, in a
    // prefix every shell folder): one line for each that is refused, naming the value and why,
    // for the diagnostic log. The machine answers as if such a folder were not there.
    std::vector<std::string> PathRefusals() const;

    // IMachine
    std::optional<VersionRecord> Version() const override;
    std::optional<std::string> Environment(const std::string& name) const override;
    std::optional<std::string> UserName() const override;
    std::string ComputerName() const override;
    std::string UserSid() const override;
    // The machine's one account: its user name (any letter case) on its computer (or an empty
    // system name); the SID parsed from machine.ini.
    std::optional<AccountSid> LookupAccountName(const std::string& system,
                                                const std::string& name) const override;
    std::optional<std::string> SpecialFolder(int csidl) const override;
    std::string WindowsFolder() const override;
    std::string TempFolder() const override;
    std::string ProgramFolder() const override;
    std::string ExecutableBaseName() const override;
    std::string DriveC() const override;
    std::string Root() const override;
    std::string RegistryFolder() const override; // <root>/registry; a prefix's own root
    HostPath FromWindowsPath(const std::string& windowsPath) const override;
    std::optional<std::string> ToWindowsPath(const std::string& hostPath) const override;
    // A prefix's, from its registry (Nls\CodePage ACP); a machine folder's is UTF-8's.
    unsigned AnsiCodePage() const override;

    // IClock: the host clock moved by machine.ini's [Clock] OffsetSeconds.
    LocalDateTime Now() const override;
    std::int64_t CurrentSecond() const override;
    LocalDateTime ToLocal(std::int64_t epochSeconds) const override;
    // IClockSetter: moves the machine's clock so that it shows local now, to the second.
    bool SetLocalTime(const LocalDateTime& local) override;
    // Moves the machine's clock (never the host's), by 200 years at most either way; saved into
    // machine.ini, false when it cannot be.
    bool SetOffsetSeconds(long long offset);

private:
    MachineFolder() = default;
    static std::unique_ptr<MachineFolder> Open(const std::string& dir, std::string& error,
                                               IFileSystem* files, bool look);
    static std::unique_ptr<MachineFolder> OpenPrefix(const std::string& root, std::string& error,
                                                     IFileSystem* files, bool look);
    // A folder of the machine's own description (a shell folder, a variable): its Windows path
    // found on the drives, or nothing when it names none or is refused.
    std::optional<std::string> Described(const std::string& windowsPath) const;
    // A path inside the machine folder as Windows would find it, whatever its letter case.
    std::string InMachine(const std::string& path) const;
    // Sets a value of machine.ini: in the file as it is now, so that what others wrote since it
    // was read stays, and in the copy held.
    bool SetIniValue(const char* section, const std::string& key, const std::string& value);
    struct Data;
    std::shared_ptr<Data> m_data;
};

} // namespace nimbrel
