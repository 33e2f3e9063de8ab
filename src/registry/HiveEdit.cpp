/*
 * Replays one recorded change on a tree of registry keys that may have moved on since the change
 * was recorded. Walk finds the key by its path: edits that add something have it create missing
 * keys, while edits that remove something get null for a missing key and count as done.
 */
#include "registry/HiveEdit.h"

#include "formats/RegeditText.h"

#include <memory>

namespace nimbrel {
namespace {

// The key at names below root, made when missing if create is set; null when missing otherwise.
RegistryKey* Walk(RegistryKey& root, const std::vector<std::string>& names, std::size_t count,
                  bool create) {
    RegistryKey* key = &root;
    for (std::size_t i = 0; i < count; ++i) {
        RegistryKey* child = key->Child(names[i]);
        if (!child) {
            if (!create)
                return nullptr;
            child = &key->AddChild(std::make_unique<RegistryKey>(names[i]));
        }
        key = child;
    }
    return key;
}

} // namespace

bool HiveEdit::ApplyTo(RegistryKey& root, const std::string& hiveName) const {
    switch (kind) {
    case Kind::CreateKey:
        Walk(root, path, path.size(), true);
        return true;
    case Kind::SetValue:
        // Walk cannot return null when it creates, hence no check.
        Walk(root, path, path.size(), true)->SetValue(name, type, data);
        return true;
    case Kind::DeleteValue:
        if (RegistryKey* key = Walk(root, path, path.size(), false))
            key->TakeValue(name);
        return true;
    case Kind::DeleteKey:
        if (path.empty())
            return true; // a hive's root is never deleted
        // Stops one name short to reach the parent: the path {"A", "B"} walks to A and takes B out
        // of it.
        if (RegistryKey* parent = Walk(root, path, path.size() - 1, false))
            parent->TakeChild(path.back());
        return true;
    case Kind::ClearKey:
        if (RegistryKey* key = Walk(root, path, path.size(), false)) {
            RegistryKey emptied("");
            key->SwapContents(emptied);
        }
        return true;
    case Kind::ReplaceHive: {
        // Parsing goes into a separate tree, so text that fails leaves root as it was.
        RegistryKey fresh("");
        std::string error;
        if (!RegeditText::Read(text, hiveName, fresh, error))
            return false;
        root.SwapContents(fresh);
        return true;
    }
    }
    return true;
}

} // namespace nimbrel
