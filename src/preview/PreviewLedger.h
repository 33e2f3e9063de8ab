#pragma once

// What a preview run would remove, item by item, in the order the run meets it. The preview
// services write here instead of changing anything.

#include <cstdint>
#include <functional>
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

// Where the run was when an item was added: its step (1 to 20, 0 outside the steps) and the call
// of that step going on (a name of the run's table, which lives as long as the program; null
// outside the steps).
struct PreviewPlace {
    int step = 0;
    const char* cleaner = nullptr;
};

struct PreviewItem {
    PreviewKind kind;
    std::string what;                  // the path, key or URL
    std::optional<std::uint64_t> size; // for files: their size in bytes
    PreviewPlace place = {};
};

class PreviewLedger {
public:
    void Add(PreviewKind kind, std::string what, std::optional<std::uint64_t> size = {}) {
        m_items.push_back(
            PreviewItem{kind, std::move(what), size, m_where ? m_where() : PreviewPlace{}});
    }
    const std::vector<PreviewItem>& Items() const { return m_items; }
    // Says where the run is at each item added from now on (the run's state is made after the
    // services that write here, so it is handed in later).
    void Follow(std::function<PreviewPlace()> where) { m_where = std::move(where); }

    // The kind as a preview prints it: "file", "folder", "registry key", "registry value",
    // "cache entry", "history entry", "Trash item", "clipboard", "list entry".
    static const char* KindName(PreviewKind kind);

private:
    std::vector<PreviewItem> m_items;
    std::function<PreviewPlace()> m_where;
};

} // namespace nimbrel
