#pragma once

// The Windows registry's semantics over an in-memory tree: case-keeping names that match without
// regard to case, handles, enumeration order, the families' key deletion rules. Standard C++ only:
// the hive files of the machine folder build on it, and engine tests use it as their registry.

#include "platform/IRegistry.h"

#include <memory>
#include <string>

namespace nimbrel {

class MemoryRegistry : public IRegistry {
public:
    // ntFamily: DeleteKey refuses a key with subkeys (NT) or removes its subtree (9x).
    explicit MemoryRegistry(bool ntFamily);
    ~MemoryRegistry() override;

    long OpenKey(HKEY root, std::string_view subKey, std::uint32_t access, HKEY& out) override;
    long CreateKey(HKEY root, std::string_view subKey, HKEY& out,
                   std::uint32_t* disposition) override;
    long CloseKey(HKEY key) override;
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

    // The seven hive names, "HKEY_CURRENT_USER" and so on; empty for another handle.
    static std::string HiveName(HKEY root);
    // The root handle of a hive name (exact, upper case); 0 when there is none.
    static HKEY HiveHandle(std::string_view name);

    // The whole hive as REGEDIT4 text (CR LF line ends), and back. Parse fails (returns false,
    // hive unchanged, error set) on text that is not a REGEDIT4 file; it never crashes or hangs.
    std::string ExportHive(HKEY root) const;
    bool ImportHive(HKEY root, const std::string& text, std::string& error);

protected:
    // Called before a hive is first touched (to load it from a store).
    virtual void LoadHive(HKEY root);
    // Called after every change to a hive; a failure (not ERROR_SUCCESS) is what the change
    // answers.
    virtual long HiveChanged(HKEY root);
    // A read-only hive answers ERROR_ACCESS_DENIED to every change.
    void SetReadOnly(HKEY root, bool readOnly);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nimbrel
