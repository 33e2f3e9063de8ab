#pragma once

// The registry service over a Wine prefix: its own hive files, in Wine's format, changed line for
// line (every line a change does not touch stays as it was, so Wine finds its file as it left it).
//
//   HKEY_LOCAL_MACHINE            system.reg
//   HKEY_CURRENT_USER             user.reg, also reached as HKEY_USERS\<the user's SID>
//   HKEY_USERS\.Default           userdef.reg
//   HKEY_CLASSES_ROOT             HKEY_LOCAL_MACHINE\Software\Classes, as Wine links it
//   HKEY_CURRENT_CONFIG           HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current
//
// Nothing else is stored: the other keys of HKEY_USERS and the two dynamic roots are empty and
// refuse changes. A hive file that is missing or cannot be read is empty and read-only for the
// process, and is never written.
//
// Changes are merged as for the machine folder's hives: under an exclusive lock of the prefix
// folder, the file is read as it is now, this process's changes are applied, and it is saved
// atomically with its owner and mode. A running wineserver holds the prefix's registry in memory
// and writes it back over the files, so no save is made while one runs: busy says so, and the
// change then fails and is undone.

#include "registry/MemoryRegistry.h"
#include "platform/linux/HiveFiles.h"

#include <array>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class WineRegistry : public MemoryRegistry {
public:
    using Reporter = std::function<void(int number, const std::string& line)>;
    // Why the prefix must not be changed now, empty when it may be.
    using Busy = std::function<std::string()>;

    WineRegistry(std::string prefix, std::string userSid, bool ntFamily, Busy busy, Reporter report);

    // Reads one of the prefix's hive files into tree (a fresh key); relativeTo receives what its
    // header says the keys are relative to. False, with problem set, when it cannot be read or
    // is not a Wine registry file. With only, just the keys at those paths are read, with their
    // values (the rest of a big hive would cost its memory for nothing).
    static bool ReadHive(const std::string& path, RegistryKey& tree, std::string& relativeTo,
                         std::string& problem,
                         const std::vector<std::string_view>* only = nullptr);

    // Hive files written by this process, for tests.
    int Saves() const { return m_saves; }

    long OpenKey(HKEY root, std::string_view subKey, std::uint32_t access, HKEY& out) override;
    long CreateKey(HKEY root, std::string_view subKey, HKEY& out,
                   std::uint32_t* disposition) override;
    long QueryValue(HKEY key, std::string_view name, RegValue& value,
                    std::size_t capacity = SIZE_MAX) override;
    long SetValue(HKEY key, std::string_view name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) override;
    long DeleteValue(HKEY key, std::string_view name) override;
    long EnumKey(HKEY key, std::uint32_t index, std::string& name,
                 std::size_t nameCapacity = 256) override;
    long EnumValue(HKEY key, std::uint32_t index, std::string& name,
                   std::size_t nameCapacity = 16384, RegValue* value = nullptr) override;
    long DeleteKey(HKEY key, std::string_view subKey) override;
    long DeleteTree(HKEY key, std::string_view subKey) override;

protected:
    void LoadHive(HKEY root) override;
    long StoreChanges(HKEY root, const std::vector<HiveEdit>& edits) override;
    void ReloadHive(HKEY root) override;

private:
    struct Mapped {
        HKEY root = 0;
        std::string subKey;
        bool aliasOnly = false; // the key named is the linked key itself
    };
    // Where a root and a path lead in the stored hives.
    Mapped Map(HKEY key, std::string_view subKey) const;
    // Runs call on the key a linked root stands for (opened for the call), or on key itself.
    template <typename Call> long OnKey(HKEY key, Call call);
    // The file of a hive and the key of the hive it holds ("" or ".Default"); empty when none.
    std::string FileOf(HKEY root, std::string& base) const;
    void Load(HKEY root, bool again);
    void Report(int number, const std::string& line) const;

    // The stamp of each hive file when memory last held exactly its keys; see HiveRegistry.
    std::array<std::optional<HiveStamp>, 7> m_known;
    std::string m_prefix;
    std::string m_sid;
    Busy m_busy;
    Reporter m_report;
    int m_saves = 0;
};

} // namespace nimbrel
