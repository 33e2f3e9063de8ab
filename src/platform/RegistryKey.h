#pragma once

// One key of an in-memory hive: its case-keeping name, its subkeys in the order Windows lists them
// and its values in the order they were stored. Names are looked up through their folded form.

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class RegistryKey {
public:
    struct Value {
        std::string name;
        std::uint32_t type = REG_NONE;
        std::vector<std::uint8_t> data;
        std::uint64_t order = 0; // place among the key's values
    };

    // Windows refuses keys nested deeper than this; keeping the limit also bounds every recursion
    // over a tree.
    static constexpr std::size_t MaxDepth = 512;

    explicit RegistryKey(std::string name);
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Upper-case ASCII folding, as Windows compares names; other bytes stay as they are.
    static std::string Fold(std::string_view name);
    // Names the store can keep: no NUL, CR or LF (they could not be written to a hive file).
    static bool IsStorableName(std::string_view name);

    const std::string& Name() const { return m_name; }
    // Unique for the process: tells a key apart from a later key created at the same path.
    std::uint64_t Serial() const { return m_serial; }

    RegistryKey* Child(std::string_view name) const;
    RegistryKey* FoldedChild(const std::string& folded) const;
    // The child must not exist yet.
    RegistryKey& AddChild(std::unique_ptr<RegistryKey> child);
    std::unique_ptr<RegistryKey> TakeChild(std::string_view name);
    bool HasChildren() const { return !m_children.empty(); }
    // Subkeys in case-insensitive order; null past the end.
    const RegistryKey* ChildAt(std::size_t index) const;
    std::size_t ChildCount() const { return m_children.size(); }

    const Value* FindValue(std::string_view name) const;
    // A value that exists under any case keeps its name and its place.
    void SetValue(std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data);
    std::optional<Value> TakeValue(std::string_view name);
    // Puts a taken value back at its old place.
    void RestoreValue(Value value);
    // Values in stored order; null past the end.
    const Value* ValueAt(std::size_t index) const;
    std::size_t ValueCount() const { return m_values.size(); }

    // Exchanges subkeys and values (not name or serial) with another key.
    void SwapContents(RegistryKey& other);

private:
    std::string m_name;
    std::uint64_t m_serial;
    std::map<std::string, std::unique_ptr<RegistryKey>> m_children; // by folded name
    std::map<std::string, Value> m_values;                          // by folded name
    std::uint64_t m_nextOrder = 0;
    // Index views, rebuilt after a change, so enumerating by index stays linear overall.
    mutable std::vector<const RegistryKey*> m_childIndex;
    mutable bool m_childIndexStale = true;
    mutable std::vector<const Value*> m_valueIndex;
    mutable bool m_valueIndexStale = true;
};

} // namespace nimbrel
