#pragma once

// What a preview run would remove, item by item, in the order the run meets it. The preview
// services write here instead of changing anything.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

enum class PreviewKind {
    File,
    Folder,
    RegistryKey,
    RegistryValue,
    CacheEntry,
    HistoryEntry,
    TrashItem,
    Clipboard,
    ListEntry,
};

struct PreviewItem {
    PreviewKind kind;
    std::string what;                  // the path, key or URL
    std::optional<std::uint64_t> size; // for files: their size in bytes
};

class PreviewLedger {
public:
    void Add(PreviewKind kind, std::string what, std::optional<std::uint64_t> size = {}) {
        m_items.push_back(PreviewItem{kind, std::move(what), size});
    }
    const std::vector<PreviewItem>& Items() const { return m_items; }

    // The kind as a preview prints it: "file", "folder", "registry key", "registry value",
    // "cache entry", "history entry", "Trash item", "clipboard", "list entry".
    static const char* KindName(PreviewKind kind);

private:
    std::vector<PreviewItem> m_items;
};

} // namespace nimbrel
