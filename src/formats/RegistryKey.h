#pragma once

// One key of an in-memory hive: its case-keeping name, its subkeys in the order Windows lists them
// and its values in the order they were stored. Names are looked up without regard to case.
//
// A hive of a million keys must fit in a few times its file, so a key is small: its name and its
// values' names are interned (one copy of each distinct name for the whole process, which also
// makes the tree read again at every save cost no names), the values sit in one array in stored
// order, their data inline up to eight bytes (a DWORD, a FILETIME) and otherwise in one block of
// exactly their size, and subkeys in one array sorted when they are first listed. Lookups go
// through a hash index once a key has more than a few subkeys or values, so reading stays linear.

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// An interned name: a pointer to the process's one copy of its bytes.
class RegName {
public:
    RegName() = default;
    RegName(std::string_view name); // NOLINT: names are given as text everywhere
    RegName(const std::string& name) : RegName(std::string_view(name)) {}
    RegName(const char* name) : RegName(std::string_view(name)) {}

    std::string_view View() const;
    operator std::string_view() const { return View(); } // NOLINT
    std::string Str() const { return std::string(View()); }
    bool empty() const { return View().empty(); }
    std::size_t size() const { return View().size(); }

    friend bool operator==(const RegName& a, std::string_view b) { return a.View() == b; }
    friend std::ostream& operator<<(std::ostream& out, const RegName& name);

private:
    const char* m_text = nullptr; // after its 32-bit length; null is the empty name
};

// A value's bytes, owned: inline when they fit in eight, else one block of their size.
class RegData {
public:
    RegData() = default;
    RegData(const std::uint8_t* bytes, std::size_t size) { Assign(bytes, size); }
    RegData(const std::vector<std::uint8_t>& bytes) // NOLINT
        : RegData(bytes.data(), bytes.size()) {}
    RegData(std::initializer_list<std::uint8_t> bytes) : RegData(bytes.begin(), bytes.size()) {}
    RegData(const RegData& other) : RegData(other.data(), other.size()) {}
    RegData(RegData&& other) noexcept;
    RegData& operator=(const RegData& other);
    RegData& operator=(RegData&& other) noexcept;
    ~RegData() { Release(); }

    const std::uint8_t* data() const { return m_size <= Inline ? m_inline : m_heap; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + m_size; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::uint8_t back() const { return data()[m_size - 1]; }
    std::vector<std::uint8_t> Vector() const { return {begin(), end()}; }
    operator std::vector<std::uint8_t>() const { return Vector(); } // NOLINT

    friend bool operator==(const RegData& a, const RegData& b);
    friend bool operator==(const RegData& a, const std::vector<std::uint8_t>& b);
    friend std::ostream& operator<<(std::ostream& out, const RegData& data);

private:
    static constexpr std::size_t Inline = 8;
    void Assign(const std::uint8_t* bytes, std::size_t size);
    void Release();

    union {
        std::uint8_t m_inline[Inline] = {};
        std::uint8_t* m_heap;
    };
    std::uint32_t m_size = 0;
};

class RegistryKey {
public:
    struct Value {
        RegName name;
        std::uint32_t type = REG_NONE;
        std::uint32_t place = 0; // a taken value: where it stood among the key's values
        RegData data;
    };

    // Windows refuses keys nested deeper than this; keeping the limit also bounds every recursion
    // over a tree.
    static constexpr std::size_t MaxDepth = 512;

    explicit RegistryKey(std::string_view name);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Upper-case ASCII folding, as Windows compares names; other bytes stay as they are.
    static std::string Fold(std::string_view name);
    // Names the store can keep: no NUL, CR or LF (they could not be written to a hive file).
    static bool IsStorableName(std::string_view name);

    std::string_view Name() const { return m_name.View(); }
    // Unique for the process: tells a key apart from a later key created at the same path.
    std::uint64_t Serial() const { return m_serial; }

    RegistryKey* Child(std::string_view name) const;
    RegistryKey* FoldedChild(std::string_view folded) const { return Child(folded); }
    // The child must not exist yet.
    RegistryKey& AddChild(std::unique_ptr<RegistryKey> child);
    std::unique_ptr<RegistryKey> TakeChild(std::string_view name);
    bool HasChildren() const { return !m_children.empty(); }
    // Subkeys in case-insensitive order; null past the end.
    const RegistryKey* ChildAt(std::size_t index) const;
    std::size_t ChildCount() const { return m_children.size(); }

    const Value* FindValue(std::string_view name) const;
    // A value that exists under any case keeps its name and its place.
    void SetValue(std::string_view name, std::uint32_t type, RegData data);
    std::optional<Value> TakeValue(std::string_view name);
    // Puts a taken value back at its old place.
    void RestoreValue(Value value);
    // Values in stored order; null past the end.
    const Value* ValueAt(std::size_t index) const {
        return index < m_values.size() ? &m_values[index] : nullptr;
    }
    std::size_t ValueCount() const { return m_values.size(); }
    // Room for count values, so a key read from a file holds no more than it needs.
    void ReserveValues(std::size_t count) { m_values.reserve(count); }

    // Exchanges subkeys and values (not name or serial) with another key.
    void SwapContents(RegistryKey& other);

private:
    struct Index;
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    std::size_t ChildIndex(std::string_view name) const;
    std::size_t ValueIndex(std::string_view name) const;
    void SortChildren() const;

    RegName m_name;
    mutable bool m_childrenSorted = true;
    std::uint64_t m_serial;
    mutable std::vector<std::unique_ptr<RegistryKey>> m_children; // sorted when listed
    std::vector<Value> m_values;                                    // in stored order
    // Hashes of the folded names, made once a key has many subkeys or values.
    mutable std::unique_ptr<Index> m_index;
};

} // namespace nimbrel
