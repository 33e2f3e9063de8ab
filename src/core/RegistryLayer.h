#pragma once

// The program's thin, forgiving layer over the registry: a missing key or value reads as empty
// text or makes a write or deletion do nothing.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "platform/IRegistry.h"

#include <cstdint>
#include <string>

namespace nimbrel {

class RegistryLayer {
public:
    RegistryLayer(IRegistry& registry, const RunState& run, DiagnosticLog& log)
        : m_registry(registry), m_run(run), m_log(log) {}

    // REG_SZ text up to its first zero (stored with or without a terminator); empty for anything
    // else.
    std::string GetRegString(HKEY root, const std::string& path, const std::string& name);
    void RemoveRegValue(HKEY root, const std::string& path, const std::string& name);
    // Writes REG_SZ (the text and its terminating zero) or REG_BINARY (the text's bytes),
    // creating the key when it cannot be opened; other types write nothing.
    void SetRegValue(HKEY root, const std::string& path, const std::string& name,
                     const std::string& value, std::uint32_t type, std::uint32_t& disposition);
    // Writes REG_SZ with its terminating zero. "Success", or "No! Key to Delete Or Key Not
    // Found" when the key could not be closed.
    std::string SaveRegString(HKEY root, const std::string& path, const std::string& name,
                              const std::string& text);
    // True when the key existed before; throws RunError 1001 when it cannot be created.
    bool CreateRegKey(HKEY root, const std::string& path);
    void DeleteRegKey(HKEY root, const std::string& path);
    // Removes the subkeys of a key (not its values), stopping at the first failure or when the
    // abort flag is set. False only after an unexpected failure, which is logged.
    bool DelRegKeyList(HKEY root, const std::string& path);

private:
    IRegistry& m_registry;
    const RunState& m_run;
    DiagnosticLog& m_log;
};

} // namespace nimbrel
