#pragma once

// A registry key opened or created through IRegistry, closed when it goes out of scope, so no
// early return or exception leaks one.

#include "platform/IRegistry.h"

namespace nimbrel {

class RegKeyGuard {
public:
    explicit RegKeyGuard(IRegistry& registry) : m_registry(registry) {}
    ~RegKeyGuard() {
        if (m_key == 0)
            return;
        // The result of a close at scope exit has no one to tell; a throw here, while another
        // exception unwinds, would end the program.
        try {
            m_registry.CloseKey(m_key);
        } catch (...) {
        }
    }
    RegKeyGuard(const RegKeyGuard&) = delete;
    RegKeyGuard& operator=(const RegKeyGuard&) = delete;

    // For the open or create call to fill in. A failed call leaves 0, which is never closed.
    HKEY& Out() { return m_key; }
    HKEY Get() const { return m_key; }
    // Closes now, for callers that report the close's result. A guard that holds no key passes 0
    // on all the same, so the registry answers for it (ERROR_INVALID_HANDLE).
    long Close() {
        const long status = m_registry.CloseKey(m_key);
        m_key = 0;
        return status;
    }

private:
    IRegistry& m_registry;
    HKEY m_key = 0;
};

} // namespace nimbrel
