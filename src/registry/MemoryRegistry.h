#pragma once

// The Windows registry's semantics over an in-memory tree: case-keeping names that match without
// regard to case, handles, enumeration order, the families' key deletion rules. Standard C++ only:
// the hive files of the machine folder build on it, and engine tests use it as their registry.
//
// Subkey paths use "\"; empty components (doubled, leading or trailing "\") are ignored, and an
// empty path names the key itself. Keys nest at most 512 deep, and names holding NUL, CR or LF
// are refused with ERROR_INVALID_PARAMETER, so every hive can be written as REGEDIT4 text.
// A handle to a key that was deleted answers ERROR_KEY_DELETED, even after a key of the same name
// was created again. DeleteKey with an empty subKey deletes the handle's own key; a hive root is
// never deleted (ERROR_ACCESS_DENIED). DeleteTree with an empty subKey removes the key's subkeys
// and values and keeps the key, as RegDeleteTree does.

#include "registry/HiveEdit.h"
#include "platform/IRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class RegistryKey;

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
    void BeginChanges() override;
    long EndChanges() override;

    // The seven hive names, "HKEY_CURRENT_USER" and so on; empty for another handle.
    static std::string HiveName(HKEY root);
    // The root handle of a hive name (exact, upper case); 0 when there is none.
    static HKEY HiveHandle(std::string_view name);

    // The whole hive as REGEDIT4 text (CR LF line ends), and back. Parse fails (returns false,
    // hive unchanged, error set) on text that is not a REGEDIT4 file; it never crashes or hangs.
    // A successful import replaces the whole hive with the file's keys, so handles below the
    // hive's root then answer ERROR_KEY_DELETED. Importing into a read-only hive fails.
    std::string ExportHive(HKEY root) const;
    bool ImportHive(HKEY root, const std::string& text, std::string& error);

    // Whether the hive refuses every change (see SetReadOnly); false for another handle. A hive
    // not reached yet has not been loaded, so ask after reading it.
    bool IsReadOnly(HKEY root) const;

protected:
    // Called once, before a hive is first touched (to load it from a store). Changes made while
    // it runs, such as an ImportHive, are not reported to HiveChanged.
    virtual void LoadHive(HKEY root);
    // Called with every change to a hive as it is made, or, between BeginChanges and EndChanges,
    // with all of them at the end. A failure (not ERROR_SUCCESS) is what the change answers, and
    // the change is then undone in memory; a failure at EndChanges reloads the hive instead.
    virtual long StoreChanges(HKEY root, const std::vector<HiveEdit>& edits);
    // After changes could not be stored: memory takes again what the store holds.
    virtual void ReloadHive(HKEY root);
    // A read-only hive answers ERROR_ACCESS_DENIED to every change; reads go on working.
    void SetReadOnly(HKEY root, bool readOnly);
    // Puts text in place of the hive without storing it (what the store holds already). Handles
    // below the root then answer ERROR_KEY_DELETED.
    bool ReplaceHive(HKEY root, std::string_view text, std::string& error);
    // The same with a tree already read (a store of another text format).
    void AdoptHive(HKEY root, std::unique_ptr<RegistryKey> tree);
    // The hive's keys as memory holds them, loaded first; null for another handle.
    const RegistryKey* HiveTree(HKEY root);

private:
    struct Impl;
    struct Target;
    void EnsureLoaded(HKEY root);
    long Changed(HKEY root, HiveEdit edit);
    long Resolve(HKEY key, Target& target);
    // The parent of the key subKey names below target, that key's name, and its whole path as
    // its names are written.
    long FindParent(const Target& target, std::string_view subKey, RegistryKey*& parent,
                    std::string& name, std::vector<std::string>& path);

    std::unique_ptr<Impl> m_impl;
};

} // namespace nimbrel
