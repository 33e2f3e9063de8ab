#include "ie/TypedUrlsAutoComplete.h"

#include "registry/RegistryChanges.h"

namespace nimbrel {

bool TypedUrlsAutoComplete::ClearTypedURLs(const ListModel& lstSafeTypedURLs, bool keepReadable) {
    m_s.log.SetProcedure("ClearTypedURLs");
    m_s.log.Trace("Started ClearTypedURLs");
    if (!keepReadable) {
        // The kept addresses are unknown: erasing now would lose the ones the user keeps.
        m_s.log.Write(errnum::InvalidFileFormat,
                      "The typed-URL keep list SafeURLs.dat cannot be read; typed URLs are not "
                      "cleared",
                      0);
        m_s.taskLog.AddLogRow("Internet Typed URLs ", "Terminated");
        return false;
    }
    try {
        // Everything below goes in one save; a save that fails is a failure, not a cleared list.
        RegistryChanges changes(m_s.registry);
        // With its subtree: on an NT machine a plain key deletion is refused when the key has a
        // subkey, which would leave every typed address behind a "Cleared" row.
        m_s.registry.DeleteTree(HKEY_CURRENT_USER, kTypedUrls);
        m_s.reg.CreateRegKey(HKEY_CURRENT_USER, kTypedUrls);
        for (int i = 0; i < lstSafeTypedURLs.Count(); ++i) {
            std::uint32_t disposition = 0;
            m_s.reg.SetRegValue(HKEY_CURRENT_USER, kTypedUrls, "url" + std::to_string(i + 1),
                                lstSafeTypedURLs.Item(i), REG_SZ, disposition);
        }
        ThrowIfNotStored(changes.End());
        if (m_s.run.abort)
            m_s.taskLog.AddLogRow("Internet Typed URLs ", "**Aborted**");
        else
            m_s.taskLog.AddLogRow("Internet Typed URLs Cleared", Stamp());
        return true;
    } catch (const RunError& error) {
        m_s.log.Error(error);
    } catch (const std::exception& error) {
        m_s.log.Write(errnum::InternalError, error.what(), 0);
    }
    return false;
}

bool TypedUrlsAutoComplete::ClearAutoComplete() {
    m_s.log.SetProcedure("ClearAutoComplete");
    if (m_s.run.abort)
        return false;
    // The companion program does the work; it is not waited for, and its absence is no error.
    // It runs in the program's folder: a working folder that does not exist fails every start.
    m_s.shell.StartDetached(m_s.programFolder + "/iea.exe", {"1"}, m_s.programFolder);
    if (m_s.run.abort)
        m_s.taskLog.AddLogRow("IE Autocomplete Forms", "**Aborted**");
    else
        m_s.taskLog.AddLogRow("IE Autocomplete Forms Cleared", Stamp());
    return true;
}

bool TypedUrlsAutoComplete::ClearAutoCompletePass() {
    m_s.log.SetProcedure("ClearAutoCompletePass");
    if (m_s.run.abort)
        return false;
    m_s.run.registryKeysRemoved += 1;
    if (m_s.registry.DeleteTree(HKEY_CURRENT_USER, kIntelliForms) == ERROR_REGISTRY_IO_FAILED) {
        // The passwords are still on disk: logged, and no row says otherwise.
        m_s.log.Write(errnum::RegistryNotSaved, "The registry could not be saved", 0);
        return false;
    }
    if (m_s.run.abort)
        m_s.taskLog.AddLogRow("IE Autocomplete Password ", "**Aborted**");
    else
        m_s.taskLog.AddLogRow("IE Autocomplete Password Cleared", Stamp());
    return true;
}

} // namespace nimbrel
