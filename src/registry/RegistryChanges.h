#pragma once

// The changes one piece of work makes to the registry, held back and stored together when it
// ends: one save of each hive it touched instead of one per change. End tells whether they were
// stored; a guard left without End still stores them, so nothing made in memory is lost to an
// early return or an exception.

#include "platform/IRegistry.h"

namespace nimbrel {

class RegistryChanges {
public:
    explicit RegistryChanges(IRegistry& registry) : m_registry(registry) {
        m_registry.BeginChanges();
    }
    ~RegistryChanges() {
        if (m_open) {
            try {
                m_registry.EndChanges();
            } catch (...) {
            }
        }
    }
    RegistryChanges(const RegistryChanges&) = delete;
    RegistryChanges& operator=(const RegistryChanges&) = delete;

    // ERROR_SUCCESS, or ERROR_REGISTRY_IO_FAILED when a hive could not be stored (its changes are
    // then undone).
    long End() {
        if (!m_open)
            return ERROR_SUCCESS;
        m_open = false;
        return m_registry.EndChanges();
    }

private:
    IRegistry& m_registry;
    bool m_open = true;
};

} // namespace nimbrel
