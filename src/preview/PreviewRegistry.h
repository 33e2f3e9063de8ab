#pragma once

// The registry service of a preview run: the cleaners see the registry as the run would leave it,
// and nothing underneath changes. On first use, each hive is copied from the real registry through
// its read calls alone (keys and values in their case, order, types and bytes), and every call is
// then answered from the copy, with the in-memory registry's own rules. The real registry never
// sees a change, a batch or a handle of the preview, and the caller never sees one of its handles.
//
// What the run would remove goes to the ledger, only when the call succeeds, once for each thing
// that goes, named as the system writes it ("HKEY_CURRENT_USER\Software\App\Sub", names in their
// stored case):
//  - every key that goes is a registry key, the deepest first, so a subtree taken by DeleteTree or
//    by a 9x DeleteKey lists each of its keys; the values inside a key that goes go with it and
//    are not listed one by one;
//  - a value that goes while its key stays is a registry value ("...\App\name", the unnamed one
//    as "(Default)"): one taken by DeleteValue, and those of a key DeleteTree empties and keeps,
//    listed after that key's subkeys.
// Writes (SetValue, CreateKey) change only the copy and are not listed: they are the program's
// own settings, or cleaners writing values back.
//
// A hive the real registry holds read-only (a hive file it could not read) stays read-only in the
// copy, so the preview refuses the same changes. Only an in-memory registry can say so; over
// another registry, every hive is taken as writable.
//
// What a preview cannot foresee: a store that would fail (a full disk), and changes another
// process makes to the real registry after a hive was copied.

#include "registry/MemoryRegistry.h"
#include "preview/PreviewLedger.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

class PreviewRegistry : public MemoryRegistry {
public:
    // base and ledger are borrowed. ntFamily: the machine's deletion rule, as for the real one.
    PreviewRegistry(IRegistry& base, PreviewLedger& ledger, bool ntFamily);
    PreviewRegistry(const PreviewRegistry&) = delete;
    PreviewRegistry& operator=(const PreviewRegistry&) = delete;

    long DeleteValue(HKEY key, std::string_view name) override;
    long DeleteKey(HKEY key, std::string_view subKey) override;
    long DeleteTree(HKEY key, std::string_view subKey) override;
    // Nothing is saved, so there is nothing to hold back: each change is in the copy at once.
    void BeginChanges() override;
    long EndChanges() override;

protected:
    void LoadHive(HKEY root) override;
    long StoreChanges(HKEY root, const std::vector<HiveEdit>& edits) override;

private:
    // A removal the copy made, as it reported it, with the names as stored.
    struct Removal {
        HKEY root = 0;
        HiveEdit::Kind kind = HiveEdit::Kind::DeleteKey;
        std::vector<std::string> path;
        std::string name;
    };
    // What lies below a key, read from the copy before it goes.
    struct Contents {
        std::vector<std::string> keys;   // paths below the key, the deepest first
        std::vector<std::string> values; // the key's own values, in stored order
    };

    // Copies the base's key from into the copy's key to, and all below it.
    void CopyKey(HKEY from, HKEY to);
    Contents ContentsOf(HKEY key, std::string_view subKey, bool withValues);
    void ListKeys(HKEY key, const std::string& prefix, std::vector<std::string>& keys);
    // Lists what the copy's last removal took, when result says it succeeded; answers result.
    long Listed(long result, const Contents& contents);

    IRegistry& m_base;
    PreviewLedger& m_ledger;
    bool m_ntFamily;
    std::optional<Removal> m_removal; // the last one the copy reported
};

} // namespace nimbrel
