#include "core/RegistryLayer.h"

#include "registry/RegKeyGuard.h"
#include "text/Text.h"

#include <algorithm>

namespace nimbrel {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A string value as Windows stores one: its text and the terminating zero, so a reader that takes
// exactly the stored size gets a string that ends.
std::vector<std::uint8_t> StringBytes(const std::string& text) {
    std::vector<std::uint8_t> data = Bytes(text);
    data.push_back(0);
    return data;
}

} // namespace

std::string RegistryLayer::GetRegString(HKEY root, const std::string& path,
                                        const std::string& name) {
    RegKeyGuard key(m_registry);
    // The open's result is not tested: a failed open makes the query fail too.
    m_registry.OpenKey(root, path, KEY_FULL_ACCESS, key.Out());
    RegValue value;
    if (m_registry.QueryValue(key.Get(), name, value) != ERROR_SUCCESS || value.type != REG_SZ)
        return {};
    const auto zero = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
    return std::string(value.data.begin(), zero);
}

void RegistryLayer::RemoveRegValue(HKEY root, const std::string& path, const std::string& name) {
    RegKeyGuard key(m_registry);
    m_registry.OpenKey(root, path, KEY_FULL_ACCESS, key.Out());
    m_registry.DeleteValue(key.Get(), name);
}

void RegistryLayer::SetRegValue(HKEY root, const std::string& path, const std::string& name,
                                const std::string& value, std::uint32_t type,
                                std::uint32_t& disposition) {
    // Every step runs whatever the one before did; nothing is reported.
    RegKeyGuard key(m_registry);
    if (m_registry.OpenKey(root, path, KEY_FULL_ACCESS, key.Out()) != ERROR_SUCCESS)
        m_registry.CreateKey(root, path, key.Out(), &disposition);
    if (type == REG_SZ)
        m_registry.SetValue(key.Get(), name, type, StringBytes(value));
    else if (type == REG_BINARY)
        m_registry.SetValue(key.Get(), name, type, Bytes(value));
}

std::string RegistryLayer::SaveRegString(HKEY root, const std::string& path,
                                         const std::string& name, const std::string& text) {
    RegKeyGuard key(m_registry);
    m_registry.CreateKey(root, path, key.Out(), nullptr);
    m_registry.SetValue(key.Get(), name, REG_SZ, StringBytes(text));
    // Only the close is reported, as callers have always read it.
    return key.Close() == ERROR_SUCCESS ? "Success" : "No! Key to Delete Or Key Not Found";
}

bool RegistryLayer::CreateRegKey(HKEY root, const std::string& path) {
    RegKeyGuard key(m_registry);
    std::uint32_t disposition = 0;
    if (m_registry.CreateKey(root, path, key.Out(), &disposition) != ERROR_SUCCESS)
        throw RunError(errnum::CannotCreateKey, "Unable to create the registry key");
    return disposition == REG_OPENED_EXISTING_KEY;
}

void RegistryLayer::DeleteRegKey(HKEY root, const std::string& path) {
    m_registry.DeleteKey(root, path);
}

bool RegistryLayer::DelRegKeyList(HKEY root, const std::string& path) {
    m_log.SetProcedure("DelRegKeyList");
    try {
        RegKeyGuard key(m_registry);
        long status = m_registry.OpenKey(root, path, KEY_READ, key.Out());
        // Always index 0: each deletion removes the subkey just found.
        while (status == ERROR_SUCCESS && !m_run.abort) {
            std::string name;
            if (m_registry.EnumKey(key.Get(), 0, name, 255) != ERROR_SUCCESS)
                break;
            status = m_registry.DeleteKey(key.Get(), Trim(name));
        }
        return true;
    } catch (const RunError& error) {
        m_log.Error(error);
    } catch (const std::exception& error) {
        m_log.Write(errnum::InternalError, error.what(), 0);
    }
    return false;
}

} // namespace nimbrel
