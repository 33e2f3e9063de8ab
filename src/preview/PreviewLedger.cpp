#include "preview/PreviewLedger.h"

namespace nimbrel {

const char* PreviewLedger::KindName(PreviewKind kind) {
    switch (kind) {
    case PreviewKind::File:
        return "file";
    case PreviewKind::Folder:
        return "folder";
    case PreviewKind::RegistryKey:
        return "registry key";
    case PreviewKind::RegistryValue:
        return "registry value";
    case PreviewKind::CacheEntry:
        return "cache entry";
    case PreviewKind::HistoryEntry:
        return "history entry";
    case PreviewKind::TrashItem:
        return "Trash item";
    case PreviewKind::Clipboard:
        return "clipboard";
    case PreviewKind::ListEntry:
        return "list entry";
    }
    return "item";
}

} // namespace nimbrel
