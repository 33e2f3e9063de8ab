/*
 * Keeps one key's subkeys and values in maps keyed by upper-cased name, so lookups ignore ASCII
 * case while the stored names keep theirs. Positional access goes through vectors of pointers into
 * those maps, rebuilt on the first indexed call after an entry is added, removed, restored or
 * swapped. Subkeys come out in folded-name order, values by a counter stamped on each when it is
 * first stored. Taking a value and restoring it therefore undoes a removal without disturbing the
 * order.
 */
#include "platform/RegistryKey.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace nimbrel {
namespace {

// Shared by every registry of the process, which may live on different threads.
std::uint64_t NextSerial() {
    // Pre-increment makes the first serial 1.
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

} // namespace

RegistryKey::RegistryKey(std::string name) : m_name(std::move(name)), m_serial(NextSerial()) {}

std::string RegistryKey::Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

bool RegistryKey::IsStorableName(std::string_view name) {
    // The explicit length 3 is needed: without it the set would end at its leading NUL and match
    // nothing.
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

RegistryKey* RegistryKey::Child(std::string_view name) const {
    return FoldedChild(Fold(name));
}

RegistryKey* RegistryKey::FoldedChild(const std::string& folded) const {
    const auto it = m_children.find(folded);
    return it == m_children.end() ? nullptr : it->second.get();
}

RegistryKey& RegistryKey::AddChild(std::unique_ptr<RegistryKey> child) {
    RegistryKey& added = *child;
    // A duplicate folded name would insert nothing and could leave the returned reference
    // dangling, hence the caller's duty to check first.
    m_children.emplace(Fold(child->m_name), std::move(child));
    m_childIndexStale = true;
    return added;
}

std::unique_ptr<RegistryKey> RegistryKey::TakeChild(std::string_view name) {
    const auto it = m_children.find(Fold(name));
    if (it == m_children.end())
        return nullptr;
    std::unique_ptr<RegistryKey> taken = std::move(it->second);
    m_children.erase(it);
    m_childIndexStale = true;
    return taken;
}

const RegistryKey* RegistryKey::ChildAt(std::size_t index) const {
    // Even const calls may write this cache, so sharing a key between threads needs outside
    // locking.
    if (m_childIndexStale) {
        m_childIndex.clear();
        m_childIndex.reserve(m_children.size());
        for (const auto& [folded, child] : m_children)
            m_childIndex.push_back(child.get());
        m_childIndexStale = false;
    }
    return index < m_childIndex.size() ? m_childIndex[index] : nullptr;
}

const RegistryKey::Value* RegistryKey::FindValue(std::string_view name) const {
    const auto it = m_values.find(Fold(name));
    return it == m_values.end() ? nullptr : &it->second;
}

void RegistryKey::SetValue(std::string_view name, std::uint32_t type,
                           std::vector<std::uint8_t> data) {
    std::string folded = Fold(name);
    const auto it = m_values.find(folded);
    if (it != m_values.end()) {
        // Map nodes stay put and the order is unchanged, so the index remains valid.
        it->second.type = type;
        it->second.data = std::move(data);
        return;
    }
    // With A at 0 and B at 1, taking A and setting it again gives it 2, after B; RestoreValue
    // would return it to 0.
    m_values.emplace(std::move(folded),
                     Value{std::string(name), type, std::move(data), m_nextOrder++});
    m_valueIndexStale = true;
}

std::optional<RegistryKey::Value> RegistryKey::TakeValue(std::string_view name) {
    const auto it = m_values.find(Fold(name));
    if (it == m_values.end())
        return std::nullopt;
    Value taken = std::move(it->second);
    m_values.erase(it);
    m_valueIndexStale = true;
    return taken;
}

void RegistryKey::RestoreValue(Value value) {
    std::string folded = Fold(value.name);
    m_values.insert_or_assign(std::move(folded), std::move(value));
    m_valueIndexStale = true;
}

const RegistryKey::Value* RegistryKey::ValueAt(std::size_t index) const {
    if (m_valueIndexStale) {
        m_valueIndex.clear();
        m_valueIndex.reserve(m_values.size());
        for (const auto& [folded, value] : m_values)
            m_valueIndex.push_back(&value);
        std::sort(m_valueIndex.begin(), m_valueIndex.end(),
                  [](const Value* a, const Value* b) { return a->order < b->order; });
        m_valueIndexStale = false;
    }
    return index < m_valueIndex.size() ? m_valueIndex[index] : nullptr;
}

void RegistryKey::SwapContents(RegistryKey& other) {
    std::swap(m_children, other.m_children);
    std::swap(m_values, other.m_values);
    // The counter travels with the values, so later additions still sort after them.
    std::swap(m_nextOrder, other.m_nextOrder);
    // Cached pointers now lead into the other key's maps, so both sides must rebuild.
    m_childIndexStale = other.m_childIndexStale = true;
    m_valueIndexStale = other.m_valueIndexStale = true;
}

} // namespace nimbrel
