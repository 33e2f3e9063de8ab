#pragma once

// The registry service over the machine folder's hive files: one REGEDIT4 text file per hive,
// named after it (HKEY_CURRENT_USER.reg, ...), loaded on first use. A missing file is an empty
// hive.
//
// Changes are merged, never written over another writer's: under an exclusive lock of the
// registry folder, the hive file is read as it is now, this process's changes are applied to it,
// and it is saved atomically. A save that fails answers ERROR_REGISTRY_IO_FAILED, is reported, and
// is undone in memory, so memory and file stay alike and the old file stays whole. A file still as
// this process last read or wrote it holds nothing but what memory holds before the change, so it
// is then saved from memory, without a second tree of the whole hive.

#include "registry/MemoryRegistry.h"
#include "platform/linux/HiveFiles.h"

#include <array>
#include <functional>
#include <string>

namespace nimbrel {

class HiveRegistry : public MemoryRegistry {
public:
    // report receives the program's error number and one line for each hive file that cannot be
    // read, parsed or saved. A hive that cannot be read or parsed is empty and read-only for this
    // process, and its file is left untouched. The registry folder is created when a hive is first
    // saved.
    HiveRegistry(std::string registryFolder, bool ntFamily,
                 std::function<void(int number, const std::string& line)> report);

    // Hive files written by this process, for tests and benchmarks.
    int Saves() const { return m_saves; }

protected:
    void LoadHive(HKEY root) override;
    long StoreChanges(HKEY root, const std::vector<HiveEdit>& edits) override;
    void ReloadHive(HKEY root) override;

private:
    // What the file held when memory last matched it (memory then being that file's keys).
    struct Known {
        bool valid = false;
        bool missing = false;
        HiveStamp stamp;
    };
    void Remember(HKEY root, HiveRead read, std::string_view text);
    std::string HivePath(HKEY root) const;
    void Report(int number, const std::string& line) const;
    std::string m_folder;
    std::function<void(int, const std::string&)> m_report;
    int m_saves = 0;
    std::array<Known, 7> m_known;
};

} // namespace nimbrel
