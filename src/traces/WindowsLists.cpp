#include "traces/WindowsLists.h"

#include "core/RunError.h"
#include "registry/RegistryChanges.h"
#include "registry/RegKeyGuard.h"

namespace nimbrel {

void WindowsLists::EmptyKey(const char* path) {
    RegKeyGuard key(m_s.registry);
    long status = m_s.registry.OpenKey(HKEY_CURRENT_USER, path, KEY_FULL_ACCESS, key.Out());
    m_s.run.registryKeysRemoved += 1;
    if (status != ERROR_SUCCESS)
        return;
    // Always index 0: each deletion removes the value just found. A value that cannot be deleted
    // ends the emptying; the values after it stay.
    while (status == ERROR_SUCCESS && !m_s.run.abort) {
        std::string name;
        if (m_s.registry.EnumValue(key.Get(), 0, name, 2000) != ERROR_SUCCESS)
            break;
        status = m_s.registry.DeleteValue(key.Get(), name);
    }
}

void WindowsLists::ClearRunHistory() {
    m_s.log.SetProcedure("ClearRunHistory");
    m_s.log.Trace("Started ClearRunHistory");
    try {
        // The values go in one save; a save that fails is a failure, not a cleared list.
        RegistryChanges changes(m_s.registry);
        EmptyKey(kRunMru);
        ThrowIfNotStored(changes.End());
        if (m_s.run.abort)
            m_s.taskLog.AddLogRow("Run History", "**Aborted**");
        else
            m_s.taskLog.AddLogRow("Run History Cleared ", Stamp());
    } catch (const RunError& error) {
        m_s.log.Error(error);
    } catch (const std::exception& error) {
        m_s.log.Write(errnum::InternalError, error.what(), 0);
    }
}

void WindowsLists::ClearFind() {
    m_s.log.SetProcedure("ClearFind");
    m_s.log.Trace("Started ClearFind");
    // A failure is logged and the next step goes on.
    RegistryChanges changes(m_s.registry);
    for (const char* key : {kDocFindMru, kFilesNamedMru}) {
        try {
            EmptyKey(key);
        } catch (const std::exception& error) {
            m_s.log.Write(errnum::InternalError, error.what(), 0);
        }
    }
    bool stored = true;
    try {
        ThrowIfNotStored(changes.End());
    } catch (const RunError& error) {
        m_s.log.Error(error);
        stored = false;
    }
    if (m_s.run.abort)
        m_s.taskLog.AddLogRow("Find File List", "**Aborted**");
    else if (!stored) // the lists are still on disk: no row may call them cleared
        m_s.taskLog.AddLogRow("Find File List", "Terminated");
    else
        m_s.taskLog.AddLogRow("Find File List Cleared", Stamp());
}

void WindowsLists::ClearRecentDocs() {
    m_s.log.SetProcedure("ClearRecentDocs");
    m_s.log.Trace("Started ClearRecentDocs");
    try {
        // The shell empties the RecentDocs key through the same registry: its save is the list's,
        // and a list that stays on disk is not cleared.
        RegistryChanges changes(m_s.registry);
        m_s.shell.ClearRecentDocuments();
        if (const long stored = changes.End(); stored != ERROR_SUCCESS) {
            m_s.log.Error(RunError(errnum::RegistryNotSaved, "The registry could not be saved"));
            m_s.taskLog.AddLogRow("Recent Docs List", "Terminated");
            return;
        }
        m_s.taskLog.AddLogRow("Recent Docs List Cleared", Stamp());
    } catch (const std::exception& error) {
        m_s.log.Write(errnum::InternalError, error.what(), 0);
    }
}

} // namespace nimbrel
