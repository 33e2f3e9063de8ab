/*
 * Holds a registry tree in memory, with lookup by name that ignores ASCII case. Names are stored
 * once in a process-wide NamePool, filled under a lock, and RegData keeps short data inside the
 * object and longer data on the heap. A key has one list of subkeys and one of values; once a list
 * grows past IndexFrom entries, a hash index maps folded names to positions in it, so code that
 * shifts positions must rebuild that index. Subkeys are sorted late, when ChildAt needs the order,
 * while values stay in insertion order.
 */
#include "formats/RegistryKey.h"

#include "text/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <ostream>
#include <utility>

namespace nimbrel {
namespace {

// Shared by every registry of the process, which may live on different threads.
std::uint64_t NextSerial() {
    // Incremented before it is returned, so the first serial is 1. The atomic lets keys be made on
    // several threads without a lock.
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

// The order of the folded names, as std::map of folded strings kept it.
bool FoldedLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed. If one name begins the other, the shorter comes first: "ab" before "ABC".
        const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
        const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::uint64_t Hash(std::string_view name, bool fold) {
    // With fold, names that differ just in ASCII case hash alike, as the key indexes need. The
    // pool hashes the exact bytes, so "Run" and "RUN" are separate entries and each spelling is
    // kept.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(fold ? AsciiUpper(c) : c)) * 0x100000001b3ull;
    // The probes use the low bits of the hash, so higher bits are mixed into them.
    return h ^ (h >> 29);
}

// Open addressing over entry + 1 (0 is free), never more than half full: the slot holding the
// entry that matches, or the free slot where it belongs.
template <class Matches>
std::size_t Probe(const std::vector<std::uint32_t>& slots, std::uint64_t hash, Matches matches) {
    // The mask works as a remainder only when the slot count is a power of two. At least one slot
    // must be free, or a search for an absent name would never end.
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (slots[i] == 0 || matches(slots[i] - 1))
            return i;
    }
}

// The one copy of every name the process has seen. Records are [32-bit length][bytes] in chunks
// that never move, so a name is one pointer and reading it takes no lock.
class NamePool {
public:
    static NamePool& Instance() {
        static NamePool pool;
        return pool;
    }

    const char* Intern(std::string_view name) {
        const std::uint64_t hash = Hash(name, false);
        // Held from the search to the store, so two threads cannot add the same name twice.
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Keeps at least half the slots free. It also makes the first 1024 slots before Find can
        // run on an empty table; from there the 513th name doubles them, as 513 * 2 > 1024.
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        const std::size_t slot = Find(name, hash);
        if (m_slots[slot] != nullptr)
            return m_slots[slot];
        const char* stored = Store(name);
        m_slots[slot] = stored;
        ++m_count;
        return stored;
    }

    // The text must be a pointer that Intern returned, as the length is read from the bytes just
    // before it. It is copied out because records are packed without alignment.
    static std::string_view View(const char* text) {
        std::uint32_t size = 0;
        std::memcpy(&size, text - sizeof size, sizeof size);
        return {text, size};
    }

private:
    static constexpr std::size_t ChunkSize = std::size_t{1} << 20;

    std::size_t Find(std::string_view name, std::uint64_t hash) const {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == nullptr || View(m_slots[i]) == name)
                return i;
        }
    }

    void Grow() {
        std::vector<const char*> old(std::max<std::size_t>(m_slots.size() * 2, 1024), nullptr);
        old.swap(m_slots);
        for (const char* text : old) {
            // Just the pointers are placed anew; the records stay where they are, so names already
            // handed out remain valid.
            if (text != nullptr)
                m_slots[Find(View(text), Hash(View(text), false))] = text;
        }
    }

    const char* Store(std::string_view name) {
        const std::size_t need = sizeof(std::uint32_t) + name.size();
        if (m_chunks.empty() || m_used + need > m_chunkSize) {
            // A name too long for a usual chunk gets one of its own size. What was left of the
            // previous chunk stays unused.
            m_chunkSize = std::max(ChunkSize, need);
            m_chunks.push_back(std::make_unique<char[]>(m_chunkSize));
            m_used = 0;
        }
        char* at = m_chunks.back().get() + m_used;
        const auto size = static_cast<std::uint32_t>(name.size());
        std::memcpy(at, &size, sizeof size);
        std::memcpy(at + sizeof size, name.data(), name.size());
        m_used += need;
        return at + sizeof size;
    }

    std::mutex m_mutex;
    std::vector<const char*> m_slots;
    std::size_t m_count = 0;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    std::size_t m_chunkSize = 0;
    std::size_t m_used = 0;
};

// A key's subkeys or values get a hash index past this many.
constexpr std::size_t IndexFrom = 8;

} // namespace

// ---- RegName ----

RegName::RegName(std::string_view name)
    : m_text(name.empty() ? nullptr : NamePool::Instance().Intern(name)) {}

// The empty name is a null pointer and never enters the pool, so it is answered here without a
// record to read.
std::string_view RegName::View() const {
    return m_text == nullptr ? std::string_view() : NamePool::View(m_text);
}

std::ostream& operator<<(std::ostream& out, const RegName& name) {
    return out << name.View();
}

// ---- RegData ----

void RegData::Assign(const std::uint8_t* bytes, std::size_t size) {
    // The size also says where the bytes are: up to Inline in the object, above it on the heap.
    // Earlier data are not freed here, so a caller holding some must release them first.
    m_size = static_cast<std::uint32_t>(size);
    if (size <= Inline) {
        if (size > 0)
            std::memcpy(m_inline, bytes, size);
        return;
    }
    m_heap = new std::uint8_t[size];
    std::memcpy(m_heap, bytes, size);
}

void RegData::Release() {
    if (m_size > Inline)
        delete[] m_heap;
    // Makes a second Release harmless, since size 0 counts as inline.
    m_size = 0;
}

RegData::RegData(RegData&& other) noexcept : m_size(other.m_size) {
    std::memcpy(m_inline, other.m_inline, Inline); // the pointer or the bytes, whichever it is
    // The other object no longer owns a heap block after this, so the block is not freed twice.
    other.m_size = 0;
}

RegData& RegData::operator=(const RegData& other) {
    if (this != &other) {
        // The copy is made before the old data go, so a failed allocation leaves this object
        // unchanged.
        RegData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RegData& RegData::operator=(RegData&& other) noexcept {
    // Moving onto itself would otherwise free the very bytes about to be taken.
    if (this != &other) {
        Release();
        m_size = other.m_size;
        std::memcpy(m_inline, other.m_inline, Inline);
        other.m_size = 0;
    }
    return *this;
}

bool operator==(const RegData& a, const RegData& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const RegData& a, const std::vector<std::uint8_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::ostream& operator<<(std::ostream& out, const RegData& data) {
    static const char digits[] = "0123456789abcdef";
    out << '{';
    for (std::size_t i = 0; i < data.size(); ++i)
        out << (i ? "," : "") << digits[data[i] >> 4] << digits[data[i] & 15];
    return out << '}';
}

// ---- RegistryKey ----

struct RegistryKey::Index {
    // Slots hold position + 1, with 0 for free. An empty vector means that the list is short and
    // is searched from the front.
    std::vector<std::uint32_t> children; // slots over m_children
    std::vector<std::uint32_t> values;   // slots over m_values
};

namespace {

template <class NameOf>
void Rebuild(std::vector<std::uint32_t>& slots, std::size_t count, NameOf nameOf) {
    slots.clear();
    if (count <= IndexFrom)
        return;
    // A power of two that leaves more than half the slots free: 31 entries need 64, and 32 need
    // 66, so they get 128. The matcher that always says no makes Probe stop at the first free
    // slot, which relies on the names in the list being distinct.
    std::size_t size = 64;
    while (size < count * 2 + 2)
        size *= 2;
    slots.assign(size, 0);
    for (std::size_t i = 0; i < count; ++i)
        slots[Probe(slots, Hash(nameOf(i), true), [](std::uint32_t) { return false; })] =
            static_cast<std::uint32_t>(i + 1);
}

// Adds entry (the last, count - 1) to the slots, making them when the list gets long.
template <class NameOf>
void Added(std::vector<std::uint32_t>& slots, std::size_t count, NameOf nameOf) {
    // Needed for the first index as well as for growth: Rebuild covers the whole list, including
    // the entry just added.
    if (slots.empty() || count * 2 + 2 > slots.size()) {
        Rebuild(slots, count, nameOf);
        return;
    }
    slots[Probe(slots, Hash(nameOf(count - 1), true), [](std::uint32_t) { return false; })] =
        static_cast<std::uint32_t>(count);
}

} // namespace

RegistryKey::RegistryKey(std::string_view name) : m_name(name), m_serial(NextSerial()) {}

RegistryKey::~RegistryKey() = default;

std::string RegistryKey::Fold(std::string_view name) {
    return AsciiUpper(name);
}

bool RegistryKey::IsStorableName(std::string_view name) {
    // The length is given because the literal begins with a NUL, which would otherwise end it at
    // once.
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// The position holds until the list is next changed or sorted. Both ways of searching ignore ASCII
// case, so the result does not depend on whether there is an index.
std::size_t RegistryKey::ChildIndex(std::string_view name) const {
    if (m_index && !m_index->children.empty()) {
        const std::vector<std::uint32_t>& slots = m_index->children;
        const std::size_t slot = Probe(slots, Hash(name, true), [&](std::uint32_t i) {
            return EqualsNoCaseAscii(m_children[i]->Name(), name);
        });
        return slots[slot] == 0 ? None : slots[slot] - 1;
    }
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (EqualsNoCaseAscii(m_children[i]->Name(), name))
            return i;
    }
    return None;
}

RegistryKey* RegistryKey::Child(std::string_view name) const {
    const std::size_t i = ChildIndex(name);
    return i == None ? nullptr : m_children[i].get();
}

RegistryKey& RegistryKey::AddChild(std::unique_ptr<RegistryKey> child) {
    // Taken before the pointer is moved into the list. No search for an equal name is made, so the
    // caller has to look first, as the REGEDIT4 reader does with Child.
    RegistryKey& added = *child;
    // Files list subkeys sorted, so reading mostly appends in order and never needs a sort.
    if (!m_children.empty() && !FoldedLess(m_children.back()->Name(), added.Name()))
        m_childrenSorted = false;
    m_children.push_back(std::move(child));
    if (m_children.size() > IndexFrom) {
        if (!m_index)
            m_index = std::make_unique<Index>();
        Added(m_index->children, m_children.size(),
              [this](std::size_t i) { return m_children[i]->Name(); });
    }
    return added;
}

std::unique_ptr<RegistryKey> RegistryKey::TakeChild(std::string_view name) {
    const std::size_t i = ChildIndex(name);
    if (i == None)
        return nullptr;
    std::unique_ptr<RegistryKey> taken = std::move(m_children[i]);
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
    // Entries after the removed one have moved down by one, so their slots are stale. The sorted
    // flag can stay, since removal does not disturb the order.
    if (m_index)
        Rebuild(m_index->children, m_children.size(),
                [this](std::size_t k) { return m_children[k]->Name(); });
    return taken;
}

// Runs from const calls, so reading through ChildAt may reorder the list. The index refers to
// positions and is rebuilt, while the key objects themselves stay put and pointers to them remain
// valid.
void RegistryKey::SortChildren() const {
    std::sort(m_children.begin(), m_children.end(),
              [](const std::unique_ptr<RegistryKey>& a, const std::unique_ptr<RegistryKey>& b) {
                  return FoldedLess(a->Name(), b->Name());
              });
    if (m_index)
        Rebuild(m_index->children, m_children.size(),
                [this](std::size_t k) { return m_children[k]->Name(); });
    m_childrenSorted = true;
}

const RegistryKey* RegistryKey::ChildAt(std::size_t index) const {
    if (!m_childrenSorted)
        SortChildren();
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

std::size_t RegistryKey::ValueIndex(std::string_view name) const {
    if (m_index && !m_index->values.empty()) {
        const std::vector<std::uint32_t>& slots = m_index->values;
        const std::size_t slot = Probe(slots, Hash(name, true), [&](std::uint32_t i) {
            return EqualsNoCaseAscii(m_values[i].name.View(), name);
        });
        return slots[slot] == 0 ? None : slots[slot] - 1;
    }
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (EqualsNoCaseAscii(m_values[i].name.View(), name))
            return i;
    }
    return None;
}

// The pointer leads into the value list, so adding, taking or restoring a value may invalidate it.
const RegistryKey::Value* RegistryKey::FindValue(std::string_view name) const {
    const std::size_t i = ValueIndex(name);
    return i == None ? nullptr : &m_values[i];
}

void RegistryKey::SetValue(std::string_view name, std::uint32_t type, RegData data) {
    const std::size_t i = ValueIndex(name);
    if (i != None) {
        // An existing value keeps its position and the spelling of its name; just type and data
        // are replaced.
        m_values[i].type = type;
        m_values[i].data = std::move(data);
        return;
    }
    m_values.push_back(Value{RegName(name), type, 0, std::move(data)});
    if (m_values.size() > IndexFrom) {
        if (!m_index)
            m_index = std::make_unique<Index>();
        Added(m_index->values, m_values.size(),
              [this](std::size_t k) { return m_values[k].name.View(); });
    }
}

std::optional<RegistryKey::Value> RegistryKey::TakeValue(std::string_view name) {
    const std::size_t i = ValueIndex(name);
    if (i == None)
        return std::nullopt;
    Value taken = std::move(m_values[i]);
    // Remembers the position for RestoreValue: taking b from a, b, c gives place 1, and restoring
    // it puts it between a and c again.
    taken.place = static_cast<std::uint32_t>(i);
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(i));
    if (m_index)
        Rebuild(m_index->values, m_values.size(),
                [this](std::size_t k) { return m_values[k].name.View(); });
    return taken;
}

void RegistryKey::RestoreValue(Value value) {
    // A value of that name set meanwhile gives way, as the taken one comes back.
    if (const std::size_t i = ValueIndex(value.name.View()); i != None)
        m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(i));
    // The list may have become shorter since the value was taken; the value then goes to the end.
    const std::size_t place = std::min<std::size_t>(value.place, m_values.size());
    value.place = 0;
    m_values.insert(m_values.begin() + static_cast<std::ptrdiff_t>(place), std::move(value));
    if (m_values.size() > IndexFrom && !m_index)
        m_index = std::make_unique<Index>();
    // An insertion in the middle shifts the later positions, so adding one slot as SetValue does
    // would not be enough.
    if (m_index)
        Rebuild(m_index->values, m_values.size(),
                [this](std::size_t k) { return m_values[k].name.View(); });
}

// Name and serial stay with each key; subkeys, values and their indexes change sides. The sorted
// flag and the index describe the lists, so they have to move along with them. Subkey objects are
// not copied, so pointers to them stay valid under their new parent.
void RegistryKey::SwapContents(RegistryKey& other) {
    std::swap(m_children, other.m_children);
    std::swap(m_childrenSorted, other.m_childrenSorted);
    std::swap(m_values, other.m_values);
    std::swap(m_index, other.m_index);
}

} // namespace nimbrel
