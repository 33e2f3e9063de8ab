#pragma once

// The registry service over the machine folder's hive files: one REGEDIT4 text file per hive,
// named after it (HKEY_CURRENT_USER.reg, ...), loaded on first use and saved atomically after
// every change. A missing file is an empty hive. A change whose save fails answers
// ERROR_ACCESS_DENIED and is undone, so memory and file stay alike; the old file stays whole.

#include "platform/MemoryRegistry.h"

#include <functional>
#include <string>

namespace nimbrel {

class HiveRegistry : public MemoryRegistry {
public:
    // report receives one line per hive file that cannot be read or parsed; that hive is then
    // empty and read-only for this process, and its file is left untouched. The registry folder
    // is created when a hive is first saved.
    HiveRegistry(std::string registryFolder, bool ntFamily,
                 std::function<void(const std::string&)> report);

protected:
    void LoadHive(HKEY root) override;
    long HiveChanged(HKEY root) override;

private:
    std::string HivePath(HKEY root) const;
    std::string m_folder;
    std::function<void(const std::string&)> m_report;
};

} // namespace nimbrel
