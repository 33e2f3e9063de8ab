#pragma once

// The in-memory registry with a store that can be made to fail, as a full disk or an immutable
// hive file would: changes made from then on answer ERROR_REGISTRY_IO_FAILED, and a hive whose
// held changes could not be stored goes back to what the store held.

#include "registry/MemoryRegistry.h"

#include <map>
#include <string>

namespace nimbrel::test {

class FakeRegistry : public MemoryRegistry {
public:
    explicit FakeRegistry(bool ntFamily) : MemoryRegistry(ntFamily) {}

    // From now on nothing of this hive is stored; what it holds now is what the store keeps.
    void FailStores(HKEY root) { m_stored[root] = ExportHive(root); }
    int stores = 0;

protected:
    long StoreChanges(HKEY root, const std::vector<HiveEdit>&) override {
        ++stores;
        return m_stored.count(root) != 0 ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
    }
    void ReloadHive(HKEY root) override {
        std::string error;
        ReplaceHive(root, m_stored.at(root), error);
    }

private:
    std::map<HKEY, std::string> m_stored;
};

} // namespace nimbrel::test
