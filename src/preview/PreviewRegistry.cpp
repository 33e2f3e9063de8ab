#include "preview/PreviewRegistry.h"

#include "registry/RegKeyGuard.h"

#include <cstdint>
#include <utility>

namespace nimbrel {
namespace {

// The name a value is listed under, as the system shows the unnamed one.
std::string ValueLabel(const std::string& name) {
    return name.empty() ? std::string("(Default)") : name;
}

} // namespace

PreviewRegistry::PreviewRegistry(IRegistry& base, PreviewLedger& ledger, bool ntFamily)
    : MemoryRegistry(ntFamily), m_base(base), m_ledger(ledger), m_ntFamily(ntFamily) {}

void PreviewRegistry::LoadHive(HKEY root) {
    CopyKey(root, root);
    // A hive the real registry could not read refuses every change there, so it does here too.
    if (const auto* memory = dynamic_cast<const MemoryRegistry*>(&m_base))
        SetReadOnly(root, memory->IsReadOnly(root));
}

void PreviewRegistry::CopyKey(HKEY from, HKEY to) {
    // Values are set in the order the base lists them, which is the order the copy lists them in.
    std::string name;
    RegValue value;
    for (std::uint32_t i = 0; m_base.EnumValue(from, i, name, SIZE_MAX, &value) == ERROR_SUCCESS;
         ++i) {
        MemoryRegistry::SetValue(to, name, value.type, value.data);
    }
    for (std::uint32_t i = 0; m_base.EnumKey(from, i, name, SIZE_MAX) == ERROR_SUCCESS; ++i) {
        RegKeyGuard below(m_base);
        if (m_base.OpenKey(from, name, KEY_READ, below.Out()) != ERROR_SUCCESS)
            continue; // what the base will not open, the cleaners could not reach either
        RegKeyGuard copy(*this);
        if (CreateKey(to, name, copy.Out(), nullptr) == ERROR_SUCCESS)
            CopyKey(below.Get(), copy.Get());
    }
}

PreviewRegistry::Contents PreviewRegistry::ContentsOf(HKEY key, std::string_view subKey,
                                                      bool withValues) {
    Contents contents;
    RegKeyGuard top(*this);
    // A key that will not open will not go either: the removal answers why.
    if (OpenKey(key, subKey, KEY_READ, top.Out()) != ERROR_SUCCESS)
        return contents;
    ListKeys(top.Get(), "", contents.keys);
    std::string name;
    for (std::uint32_t i = 0;
         withValues && EnumValue(top.Get(), i, name, SIZE_MAX) == ERROR_SUCCESS; ++i) {
        contents.values.push_back(name);
    }
    return contents;
}

void PreviewRegistry::ListKeys(HKEY key, const std::string& prefix,
                               std::vector<std::string>& keys) {
    std::string name;
    for (std::uint32_t i = 0; EnumKey(key, i, name, SIZE_MAX) == ERROR_SUCCESS; ++i) {
        const std::string path = prefix + name;
        RegKeyGuard below(*this);
        if (OpenKey(key, name, KEY_READ, below.Out()) == ERROR_SUCCESS)
            ListKeys(below.Get(), path + "\\", keys);
        keys.push_back(path); // after what lies below it, as they go
    }
}

long PreviewRegistry::StoreChanges(HKEY root, const std::vector<HiveEdit>& edits) {
    // Nothing is stored; the copy reports here what it removed, with the names as stored.
    for (const HiveEdit& edit : edits) {
        if (edit.kind == HiveEdit::Kind::DeleteValue || edit.kind == HiveEdit::Kind::DeleteKey ||
            edit.kind == HiveEdit::Kind::ClearKey) {
            m_removal = Removal{root, edit.kind, edit.path, edit.name};
        }
    }
    return ERROR_SUCCESS;
}

long PreviewRegistry::Listed(long result, const Contents& contents) {
    std::optional<Removal> removal = std::move(m_removal);
    m_removal.reset();
    // A refused call, or one that found nothing to remove, lists nothing.
    if (result != ERROR_SUCCESS || !removal)
        return result;
    std::string at = HiveName(removal->root);
    for (const std::string& name : removal->path)
        at += "\\" + name;
    for (const std::string& key : contents.keys)
        m_ledger.Add(PreviewKind::RegistryKey, at + "\\" + key);
    switch (removal->kind) {
    case HiveEdit::Kind::DeleteValue:
        m_ledger.Add(PreviewKind::RegistryValue, at + "\\" + ValueLabel(removal->name));
        break;
    case HiveEdit::Kind::DeleteKey:
        m_ledger.Add(PreviewKind::RegistryKey, at);
        break;
    case HiveEdit::Kind::ClearKey:
        // The key stays, so nothing else in the ledger says that its values go.
        for (const std::string& name : contents.values)
            m_ledger.Add(PreviewKind::RegistryValue, at + "\\" + ValueLabel(name));
        break;
    default:
        break;
    }
    return result;
}

long PreviewRegistry::DeleteValue(HKEY key, std::string_view name) {
    m_removal.reset();
    const long result = MemoryRegistry::DeleteValue(key, name);
    return Listed(result, {});
}

long PreviewRegistry::DeleteKey(HKEY key, std::string_view subKey) {
    // On NT only a key without subkeys goes; on 9x its subtree goes with it and is listed.
    const Contents contents = m_ntFamily ? Contents{} : ContentsOf(key, subKey, false);
    m_removal.reset();
    const long result = MemoryRegistry::DeleteKey(key, subKey);
    return Listed(result, contents);
}

long PreviewRegistry::DeleteTree(HKEY key, std::string_view subKey) {
    // Without a subkey the key is emptied and kept, and then its own values are listed.
    const bool clears = subKey.find_first_not_of('\\') == std::string_view::npos;
    const Contents contents = ContentsOf(key, subKey, clears);
    m_removal.reset();
    const long result = MemoryRegistry::DeleteTree(key, subKey);
    return Listed(result, contents);
}

void PreviewRegistry::BeginChanges() {}

long PreviewRegistry::EndChanges() {
    return ERROR_SUCCESS;
}

} // namespace nimbrel
