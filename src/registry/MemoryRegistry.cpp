/*
 * Carries out registry calls on in-memory key trees, one for each of the seven hives, and passes
 * changes to an overridable store. A call first turns its handle into a live key with Resolve; a
 * changing call then edits the tree, describes the edit as a HiveEdit and hands it to Changed.
 * Changed drops it during loading, holds it back inside a batch, or stores it at once. If storing
 * fails there, the calling method undoes its edit in memory and returns the error, so what an edit
 * takes out or overwrites is kept until Changed has answered.
 */
#include "registry/MemoryRegistry.h"

#include "formats/RegeditText.h"
#include "formats/RegistryKey.h"

#include <array>
#include <unordered_map>
#include <utility>

namespace nimbrel {
namespace {

// The order must match the predefined handles, because a hive's index here and in the hives and
// pending arrays is its handle minus HKEY_CLASSES_ROOT; HKEY_LOCAL_MACHINE, two above it, has
// index 2.
constexpr std::array<const char*, 7> HiveNames = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

bool IsHive(HKEY key) {
    return key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA;
}

// Empty components (doubled, leading or trailing backslashes) are skipped.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> names;
    while (!path.empty()) {
        const std::size_t cut = path.find('\\');
        const std::string_view name = path.substr(0, cut);
        if (!name.empty())
            names.push_back(name);
        if (cut == std::string_view::npos)
            break;
        path.remove_prefix(cut + 1);
    }
    return names;
}

// Length in UTF-16 units, which is what Windows' name buffers count.
std::size_t NameLength(std::string_view name) {
    // Counts UTF-8 lead bytes and skips continuation bytes (10xxxxxx). The two bytes C3 A9 count
    // as 1 unit; the four bytes F0 9F 98 80 count as 2.
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++units;
        if (byte >= 0xF0)
            ++units; // four-byte sequences need a surrogate pair
    }
    return units;
}

} // namespace

// What a handle resolves to.
struct MemoryRegistry::Target {
    // Filled by Resolve for the length of one call; key points into the hive's tree and is not
    // owned. The folded path serves new handles, the written names serve the edits sent to the
    // store.
    HKEY hive = 0;
    RegistryKey* key = nullptr;
    std::vector<std::string> path;  // folded
    std::vector<std::string> names; // the same keys, as their names are written
};

struct MemoryRegistry::Impl {
    struct Hive {
        std::unique_ptr<RegistryKey> root = std::make_unique<RegistryKey>("");
        // loaded stays set once loading has begun; loading is set only while LoadHive runs, and
        // makes Changed and ImportHive skip the store.
        bool loaded = false;
        bool loading = false;
        bool readOnly = false;
    };

    // A handle names its key by path and remembers which key it was, so a key deleted and
    // created again under the same name is not the handle's key.
    struct Handle {
        HKEY hive = 0;
        std::vector<std::string> path; // folded names below the hive root
        std::uint64_t serial = 0;
    };

    explicit Impl(bool nt) : ntFamily(nt) {}

    Hive& HiveOf(HKEY root) { return hives[root - HKEY_CLASSES_ROOT]; }

    HKEY NewHandle(HKEY hive, std::vector<std::string> path, std::uint64_t serial) {
        // Table handles stay below the predefined roots' range and are never 0.
        for (;;) {
            // Numbers freed by CloseKey can be given out again after the counter wraps from the
            // top of the range to 1, so a number still in use is skipped.
            const HKEY handle = nextHandle;
            nextHandle = nextHandle + 1 >= HKEY_CLASSES_ROOT ? 1 : nextHandle + 1;
            if (handles.find(handle) == handles.end()) {
                handles.emplace(handle, Handle{hive, std::move(path), serial});
                return handle;
            }
        }
    }

    bool ntFamily;
    std::array<Hive, 7> hives;
    // Between BeginChanges and EndChanges: how deep, and the changes held back for each hive.
    int batchDepth = 0;
    std::array<std::vector<HiveEdit>, 7> pending;
    std::unordered_map<HKEY, Handle> handles;
    HKEY nextHandle = 1;
};

MemoryRegistry::MemoryRegistry(bool ntFamily) : m_impl(std::make_unique<Impl>(ntFamily)) {}

MemoryRegistry::~MemoryRegistry() = default;

std::string MemoryRegistry::HiveName(HKEY root) {
    return IsHive(root) ? HiveNames[root - HKEY_CLASSES_ROOT] : std::string();
}

HKEY MemoryRegistry::HiveHandle(std::string_view name) {
    for (std::size_t i = 0; i < HiveNames.size(); ++i) {
        if (name == HiveNames[i])
            return HKEY_CLASSES_ROOT + static_cast<HKEY>(i);
    }
    return 0;
}

void MemoryRegistry::LoadHive(HKEY) {}

long MemoryRegistry::StoreChanges(HKEY, const std::vector<HiveEdit>&) {
    return ERROR_SUCCESS;
}

void MemoryRegistry::ReloadHive(HKEY) {}

bool MemoryRegistry::ReplaceHive(HKEY root, std::string_view text, std::string& error) {
    if (!IsHive(root)) {
        error = "not a hive";
        return false;
    }
    auto fresh = std::make_unique<RegistryKey>("");
    if (!RegeditText::Read(text, HiveName(root), *fresh, error))
        return false;
    std::swap(m_impl->HiveOf(root).root, fresh);
    return true;
}

void MemoryRegistry::AdoptHive(HKEY root, std::unique_ptr<RegistryKey> tree) {
    if (IsHive(root) && tree)
        m_impl->HiveOf(root).root = std::move(tree);
}

const RegistryKey* MemoryRegistry::HiveTree(HKEY root) {
    if (!IsHive(root))
        return nullptr;
    EnsureLoaded(root);
    return m_impl->HiveOf(root).root.get();
}

void MemoryRegistry::BeginChanges() {
    ++m_impl->batchDepth;
}

long MemoryRegistry::EndChanges() {
    // Only the outermost EndChanges stores: after two nested BeginChanges, the first EndChanges
    // lowers the depth to 1 and returns. A call without a matching BeginChanges does nothing.
    if (m_impl->batchDepth == 0 || --m_impl->batchDepth > 0)
        return ERROR_SUCCESS;
    long result = ERROR_SUCCESS;
    for (std::size_t i = 0; i < m_impl->pending.size(); ++i) {
        std::vector<HiveEdit> edits = std::move(m_impl->pending[i]);
        m_impl->pending[i].clear();
        if (edits.empty())
            continue;
        const HKEY root = HKEY_CLASSES_ROOT + static_cast<HKEY>(i);
        // One hive's failure does not stop the others from being stored; if several fail, the last
        // error is returned. The edits already answered success when they were queued, so the hive
        // is reloaded rather than undone edit by edit.
        if (const long rc = StoreChanges(root, edits)) {
            result = rc;
            ReloadHive(root);
        }
    }
    return result;
}

void MemoryRegistry::SetReadOnly(HKEY root, bool readOnly) {
    if (IsHive(root))
        m_impl->HiveOf(root).readOnly = readOnly;
}

void MemoryRegistry::EnsureLoaded(HKEY root) {
    Impl::Hive& hive = m_impl->HiveOf(root);
    if (hive.loaded)
        return;
    // Marked first, so a loader that reads or imports the hive does not start over.
    hive.loaded = true;
    // Done resets this flag on every way out, an exception from LoadHive included; otherwise later
    // changes would be taken for loader input and never reach the store.
    hive.loading = true;
    struct Done {
        Impl::Hive& hive;
        ~Done() { hive.loading = false; }
    } done{hive};
    LoadHive(root);
}

long MemoryRegistry::Changed(HKEY root, HiveEdit edit) {
    // What a loader puts in is what the store already holds.
    if (m_impl->HiveOf(root).loading)
        return ERROR_SUCCESS;
    if (m_impl->batchDepth > 0) {
        m_impl->pending[root - HKEY_CLASSES_ROOT].push_back(std::move(edit));
        return ERROR_SUCCESS;
    }
    return StoreChanges(root, {std::move(edit)});
}

bool MemoryRegistry::IsReadOnly(HKEY root) const {
    return IsHive(root) && m_impl->HiveOf(root).readOnly;
}

long MemoryRegistry::Resolve(HKEY key, Target& target) {
    if (IsHive(key)) {
        EnsureLoaded(key);
        target = {key, m_impl->HiveOf(key).root.get(), {}, {}};
        return ERROR_SUCCESS;
    }
    const auto it = m_impl->handles.find(key);
    if (it == m_impl->handles.end())
        return ERROR_INVALID_HANDLE;
    const Impl::Handle& handle = it->second;
    // Starts at the current root each time, because the tree behind a handle may have been
    // replaced; keeping a path instead of a pointer means the handle cannot dangle.
    RegistryKey* node = m_impl->HiveOf(handle.hive).root.get();
    std::vector<std::string> names;
    for (const std::string& folded : handle.path) {
        node = node->FoldedChild(folded);
        if (!node)
            return ERROR_KEY_DELETED;
        names.emplace_back(node->Name());
    }
    // A key created again at the same path has another serial and so counts as deleted. A handle
    // with an empty path names the root itself, skips the test, and so survives a replaced tree.
    if (!handle.path.empty() && node->Serial() != handle.serial)
        return ERROR_KEY_DELETED;
    target = {handle.hive, node, handle.path, std::move(names)};
    return ERROR_SUCCESS;
}

long MemoryRegistry::OpenKey(HKEY root, std::string_view subKey, std::uint32_t, HKEY& out) {
    out = 0;
    Target target;
    if (const long rc = Resolve(root, target))
        return rc;
    RegistryKey* key = target.key;
    for (const std::string_view name : SplitPath(subKey)) {
        key = key->Child(name);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        target.path.push_back(RegistryKey::Fold(name));
    }
    out = m_impl->NewHandle(target.hive, std::move(target.path), key->Serial());
    return ERROR_SUCCESS;
}

long MemoryRegistry::CreateKey(HKEY root, std::string_view subKey, HKEY& out,
                               std::uint32_t* disposition) {
    out = 0;
    Target target;
    if (const long rc = Resolve(root, target))
        return rc;
    const std::vector<std::string_view> names = SplitPath(subKey);
    // Depth and all names are checked before anything is added, so a refusal leaves no partly
    // built path. With a limit of 512, a key at depth 510 may gain two levels but not three.
    if (target.path.size() + names.size() > RegistryKey::MaxDepth)
        return ERROR_INVALID_PARAMETER;
    for (const std::string_view name : names) {
        if (!RegistryKey::IsStorableName(name))
            return ERROR_INVALID_PARAMETER;
    }

    RegistryKey* key = target.key;
    // First follows the part of the path that exists; i then stands at the first missing name, or
    // at the end when the whole path was there. Taking names from the child puts the stored
    // spelling into the edit, not the caller's.
    std::size_t i = 0;
    for (; i < names.size(); ++i) {
        RegistryKey* child = key->Child(names[i]);
        if (!child)
            break;
        key = child;
        target.path.push_back(RegistryKey::Fold(names[i]));
        target.names.emplace_back(child->Name());
    }
    const bool created = i < names.size();
    if (created) {
        // Tested only here, so existing keys can still be opened through CreateKey in a read-only
        // hive.
        if (IsReadOnly(target.hive))
            return ERROR_ACCESS_DENIED;
        // Remembered for the undo: when A exists and A\B\C is created, taking B out of A removes
        // the whole new chain.
        RegistryKey* const parent = key;
        const std::string_view firstNew = names[i];
        for (; i < names.size(); ++i) {
            key = &key->AddChild(std::make_unique<RegistryKey>(std::string(names[i])));
            target.path.push_back(RegistryKey::Fold(names[i]));
            target.names.emplace_back(names[i]);
        }
        HiveEdit edit;
        edit.kind = HiveEdit::Kind::CreateKey;
        edit.path = target.names;
        if (const long rc = Changed(target.hive, std::move(edit))) {
            parent->TakeChild(firstNew);
            return rc;
        }
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    out = m_impl->NewHandle(target.hive, std::move(target.path), key->Serial());
    return ERROR_SUCCESS;
}

long MemoryRegistry::CloseKey(HKEY key) {
    if (IsHive(key))
        return ERROR_SUCCESS;
    return m_impl->handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

long MemoryRegistry::QueryValue(HKEY key, std::string_view name, RegValue& value,
                                std::size_t capacity) {
    Target target;
    if (const long rc = Resolve(key, target))
        return rc;
    const RegistryKey::Value* stored = target.key->FindValue(name);
    if (!stored)
        return ERROR_FILE_NOT_FOUND;
    value.type = stored->type;
    if (stored->data.size() > capacity) {
        // The data is sized but zero-filled, so the caller learns the needed length without the
        // contents: 10 stored bytes with a capacity of 4 give ten zeros and ERROR_MORE_DATA.
        value.data.assign(stored->data.size(), 0);
        return ERROR_MORE_DATA;
    }
    value.data.assign(stored->data.begin(), stored->data.end());
    return ERROR_SUCCESS;
}

long MemoryRegistry::SetValue(HKEY key, std::string_view name, std::uint32_t type,
                              const std::vector<std::uint8_t>& data) {
    Target target;
    if (const long rc = Resolve(key, target))
        return rc;
    if (IsReadOnly(target.hive))
        return ERROR_ACCESS_DENIED;
    if (!RegistryKey::IsStorableName(name))
        return ERROR_INVALID_PARAMETER;
    // Copied, not pointed at, because the value is overwritten next; when empty, the value did not
    // exist and undoing removes it.
    std::optional<RegistryKey::Value> before;
    if (const RegistryKey::Value* stored = target.key->FindValue(name))
        before = *stored;
    target.key->SetValue(name, type, data);
    HiveEdit edit;
    edit.kind = HiveEdit::Kind::SetValue;
    edit.path = target.names;
    edit.name = std::string(name);
    edit.type = type;
    edit.data = data;
    if (const long rc = Changed(target.hive, std::move(edit))) {
        if (before)
            target.key->SetValue(name, before->type, std::move(before->data));
        else
            target.key->TakeValue(name);
        return rc;
    }
    return ERROR_SUCCESS;
}

long MemoryRegistry::DeleteValue(HKEY key, std::string_view name) {
    Target target;
    if (const long rc = Resolve(key, target))
        return rc;
    if (IsReadOnly(target.hive))
        return ERROR_ACCESS_DENIED;
    std::optional<RegistryKey::Value> taken = target.key->TakeValue(name);
    if (!taken)
        return ERROR_FILE_NOT_FOUND;
    HiveEdit edit;
    edit.kind = HiveEdit::Kind::DeleteValue;
    edit.path = target.names;
    edit.name = taken->name.Str();
    if (const long rc = Changed(target.hive, std::move(edit))) {
        target.key->RestoreValue(std::move(*taken));
        return rc;
    }
    return ERROR_SUCCESS;
}

long MemoryRegistry::EnumKey(HKEY key, std::uint32_t index, std::string& name,
                             std::size_t nameCapacity) {
    Target target;
    if (const long rc = Resolve(key, target))
        return rc;
    const RegistryKey* child = target.key->ChildAt(index);
    if (!child)
        return ERROR_NO_MORE_ITEMS;
    // The test is >= to leave room for a terminator: with a capacity of 256, a name of 255 units
    // fits and one of 256 does not.
    if (NameLength(child->Name()) >= nameCapacity) {
        name.clear();
        return ERROR_MORE_DATA;
    }
    name = child->Name();
    return ERROR_SUCCESS;
}

long MemoryRegistry::EnumValue(HKEY key, std::uint32_t index, std::string& name,
                               std::size_t nameCapacity, RegValue* value) {
    Target target;
    if (const long rc = Resolve(key, target))
        return rc;
    const RegistryKey::Value* stored = target.key->ValueAt(index);
    if (!stored)
        return ERROR_NO_MORE_ITEMS;
    // Only the name is limited; the value's data is copied whole whatever its size. A name that is
    // too long returns before type or data are touched.
    if (NameLength(stored->name) >= nameCapacity) {
        name.clear();
        return ERROR_MORE_DATA;
    }
    name = stored->name.Str();
    if (value) {
        value->type = stored->type;
        value->data.assign(stored->data.begin(), stored->data.end());
    }
    return ERROR_SUCCESS;
}

long MemoryRegistry::FindParent(const Target& target, std::string_view subKey, RegistryKey*& parent,
                                std::string& name, std::vector<std::string>& path) {
    const std::vector<std::string_view> names = SplitPath(subKey);
    // path begins as the handle's own key, so with an empty subKey it is already complete.
    path = target.names;
    if (names.empty()) {
        // The handle's own key; a hive root cannot go.
        if (target.path.empty())
            return ERROR_ACCESS_DENIED;
        // Walks to the last but one name. No null check is needed, because Resolve has just
        // followed the same path.
        parent = m_impl->HiveOf(target.hive).root.get();
        for (std::size_t i = 0; i + 1 < target.path.size(); ++i)
            parent = parent->FoldedChild(target.path[i]);
        name = target.path.back();
        return ERROR_SUCCESS;
    }
    parent = target.key;
    // The loop leaves out the last name, which is looked up separately below, so a missing key is
    // reported before a caller takes anything from the tree.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        parent = parent->Child(names[i]);
        if (!parent)
            return ERROR_FILE_NOT_FOUND;
        path.emplace_back(parent->Name());
    }
    const RegistryKey* key = parent->Child(names.back());
    if (!key)
        return ERROR_FILE_NOT_FOUND;
    path.emplace_back(key->Name());
    name = std::string(names.back());
    return ERROR_SUCCESS;
}

long MemoryRegistry::DeleteKey(HKEY key, std::string_view subKey) {
    Target target;
    if (const long rc = Resolve(key, target))
        return rc;
    if (IsReadOnly(target.hive))
        return ERROR_ACCESS_DENIED;
    RegistryKey* parent = nullptr;
    std::string name;
    HiveEdit edit;
    edit.kind = HiveEdit::Kind::DeleteKey;
    if (const long rc = FindParent(target, subKey, parent, name, edit.path))
        return rc;
    // Child cannot be null here, since FindParent has just found the key. Without ntFamily the
    // subtree goes along with it.
    if (m_impl->ntFamily && parent->Child(name)->HasChildren())
        return ERROR_ACCESS_DENIED;
    // Holds the removed subtree so that a failed store can put it back; on success it is freed on
    // return.
    std::unique_ptr<RegistryKey> taken = parent->TakeChild(name);
    if (const long rc = Changed(target.hive, std::move(edit))) {
        parent->AddChild(std::move(taken));
        return rc;
    }
    return ERROR_SUCCESS;
}

long MemoryRegistry::DeleteTree(HKEY key, std::string_view subKey) {
    Target target;
    if (const long rc = Resolve(key, target))
        return rc;
    if (IsReadOnly(target.hive))
        return ERROR_ACCESS_DENIED;
    if (SplitPath(subKey).empty()) {
        // Like RegDeleteTree without a subkey: the key's subkeys and values go, the key stays.
        if (!target.key->HasChildren() && target.key->ValueCount() == 0)
            return ERROR_SUCCESS;
        // Contents are swapped rather than dropped, so a second swap is the whole undo. A key that
        // was already empty has returned above without an edit.
        RegistryKey removed("");
        target.key->SwapContents(removed);
        HiveEdit edit;
        edit.kind = HiveEdit::Kind::ClearKey;
        edit.path = target.names;
        if (const long rc = Changed(target.hive, std::move(edit))) {
            target.key->SwapContents(removed);
            return rc;
        }
        return ERROR_SUCCESS;
    }
    RegistryKey* parent = nullptr;
    std::string name;
    HiveEdit edit;
    edit.kind = HiveEdit::Kind::DeleteKey;
    if (const long rc = FindParent(target, subKey, parent, name, edit.path))
        return rc;
    // ntFamily plays no part here: subkeys go with the key in both families.
    std::unique_ptr<RegistryKey> taken = parent->TakeChild(name);
    if (const long rc = Changed(target.hive, std::move(edit))) {
        parent->AddChild(std::move(taken));
        return rc;
    }
    return ERROR_SUCCESS;
}

std::string MemoryRegistry::ExportHive(HKEY root) const {
    if (!IsHive(root))
        return {};
    // Loading fills the hive from its store; it changes no state of this object that a caller
    // could see as a change.
    const_cast<MemoryRegistry*>(this)->EnsureLoaded(root);
    return RegeditText::Write(*m_impl->HiveOf(root).root, HiveName(root));
}

bool MemoryRegistry::ImportHive(HKEY root, const std::string& text, std::string& error) {
    if (!IsHive(root)) {
        error = "not a hive";
        return false;
    }
    // Loading comes before the read-only test, because a loader may be what sets that flag. The
    // test holds during loading too, so a loader has to import before it marks the hive read-only.
    EnsureLoaded(root);
    Impl::Hive& hive = m_impl->HiveOf(root);
    if (hive.readOnly) {
        error = "the hive is read-only";
        return false;
    }
    auto fresh = std::make_unique<RegistryKey>("");
    if (!RegeditText::Read(text, HiveName(root), *fresh, error))
        return false;
    // fresh now holds the former tree, kept until storing has succeeded so that a second swap can
    // bring it back.
    std::swap(hive.root, fresh);
    // What a loader imports is what the store holds: no copy of the whole text to store.
    if (hive.loading)
        return true;
    HiveEdit edit;
    edit.kind = HiveEdit::Kind::ReplaceHive;
    edit.text = text;
    if (const long rc = Changed(root, std::move(edit))) {
        std::swap(hive.root, fresh);
        error = "the hive could not be stored (error " + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

} // namespace nimbrel
