#pragma once

// A Wine prefix (a folder holding system.reg, user.reg and drive_c) as the machine the cleaners
// act on. Nothing describing the machine is written into it: its version, user, SID, environment
// and folders are read from its registry when it is opened, only the program's own folder is
// made, and what the run sets (the clock, the Trash setting) is kept in memory. A profile folder
// whose path passes through a link (the prefix's Documents, Desktop and the like lead to the
// user's real home) is not one of the machine's folders. Opened through LinuxMachine::Open.

#include "platform/linux/LinuxMachine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

class WinePrefix : public LinuxMachine {
public:
    // root is absolute and normal, and holds a prefix (LinuxMachine::IsWinePrefixFolder). look:
    // only to look at it, making nothing.
    static std::unique_ptr<WinePrefix> Open(const std::string& root, std::string& error,
                                            IFileSystem* files, bool look);

    bool IsWinePrefix() const override;
    std::string RunLockFolder() const override;
    std::optional<std::string> SpecialFolder(int csidl) const override;
    std::string RegistryFolder() const override; // the prefix's own root

private:
    WinePrefix(std::string root, IFileSystem* files, bool look);
    // The prefix's settings, read from its registry into the snapshot a machine folder's
    // machine.ini fills. A hive that cannot be read leaves the defaults Wine itself would have.
    void ReadPrefix();
    // "4.10.2222" or "6.1": the numbers in order.
    static std::vector<std::uint32_t> DottedNumbers(const std::string& text);
    bool Keep(const char* section, const std::string& key, const std::string& value) override;
    std::string DefaultTempFolder() const override;
    std::vector<std::pair<std::string, std::string>> DescribedFolders() const override;
};

} // namespace nimbrel
