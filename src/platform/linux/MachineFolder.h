#pragma once

// The machine folder: the emulated Windows system the cleaners act on (its drive C:, registry
// hives, machine.ini), created with its default layout when missing. machine.ini is read once,
// when the folder is opened: the machine's settings are asked for all through a run, and what the
// run sets (the clock, the Trash setting) is saved into it. Opened through LinuxMachine::Open.

#include "platform/linux/LinuxMachine.h"

#include <memory>
#include <string>

namespace nimbrel {

class MachineFolder : public LinuxMachine {
public:
    // root is absolute and normal, and holds no Wine prefix. look: only to look at it (null,
    // with error set, when there is no machine.ini yet).
    static std::unique_ptr<MachineFolder> Open(const std::string& root, std::string& error,
                                               IFileSystem* files, bool look);

    std::string RunLockFolder() const override;
    std::optional<std::string> SpecialFolder(int csidl) const override;
    std::string RegistryFolder() const override; // <root>/registry

private:
    MachineFolder(std::string root, IFileSystem* files, bool look);
    // The one reading of machine.ini. A file that cannot be read, or is not text, counts as
    // empty: every value takes its default.
    void ReadIni();
    std::string ProfileFolder() const;
    bool Keep(const char* section, const std::string& key, const std::string& value) override;
    std::string DefaultTempFolder() const override;

    std::string m_iniPath;
    std::string m_userFolder;
    ProfileFile m_profile;
};

} // namespace nimbrel
