#pragma once

// A registry that passes every call on to another one, keeps count of the keys its callers have
// opened and not closed, and can make one kind of call throw, as a failed allocation inside the
// registry would. It shows whether code closes its keys on every path.

#include "platform/IRegistry.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbrel::test {

class CountingRegistry : public IRegistry {
public:
    enum class Call {
        None,
        QueryValue,
        SetValue,
        DeleteValue,
        EnumKey,
        EnumValue,
        DeleteKey,
        DeleteTree
    };

    explicit CountingRegistry(IRegistry& inner) : m_inner(inner) {}

    // Keys opened or created through this registry and not closed yet.
    std::size_t OpenKeys() const { return m_open.size(); }
    int closeCalls = 0;
    // Every call of this kind throws std::runtime_error("<call> failed") before it is passed on.
    Call throwFrom = Call::None;

    long OpenKey(HKEY root, std::string_view subKey, std::uint32_t access, HKEY& out) override {
        const long status = m_inner.OpenKey(root, subKey, access, out);
        return Opened(status, out);
    }
    long CreateKey(HKEY root, std::string_view subKey, HKEY& out,
                   std::uint32_t* disposition) override {
        const long status = m_inner.CreateKey(root, subKey, out, disposition);
        return Opened(status, out);
    }
    long CloseKey(HKEY key) override {
        ++closeCalls;
        const long status = m_inner.CloseKey(key);
        const auto it = std::find(m_open.begin(), m_open.end(), key);
        if (status == ERROR_SUCCESS && it != m_open.end())
            m_open.erase(it);
        return status;
    }
    long QueryValue(HKEY key, std::string_view name, RegValue& value,
                    std::size_t capacity = SIZE_MAX) override {
        Fail(Call::QueryValue, "QueryValue");
        return m_inner.QueryValue(key, name, value, capacity);
    }
    long SetValue(HKEY key, std::string_view name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) override {
        Fail(Call::SetValue, "SetValue");
        return m_inner.SetValue(key, name, type, data);
    }
    long DeleteValue(HKEY key, std::string_view name) override {
        Fail(Call::DeleteValue, "DeleteValue");
        return m_inner.DeleteValue(key, name);
    }
    long EnumKey(HKEY key, std::uint32_t index, std::string& name,
                 std::size_t nameCapacity = 256) override {
        Fail(Call::EnumKey, "EnumKey");
        return m_inner.EnumKey(key, index, name, nameCapacity);
    }
    long EnumValue(HKEY key, std::uint32_t index, std::string& name,
                   std::size_t nameCapacity = 16384, RegValue* value = nullptr) override {
        Fail(Call::EnumValue, "EnumValue");
        return m_inner.EnumValue(key, index, name, nameCapacity, value);
    }
    long DeleteKey(HKEY key, std::string_view subKey) override {
        Fail(Call::DeleteKey, "DeleteKey");
        return m_inner.DeleteKey(key, subKey);
    }
    long DeleteTree(HKEY key, std::string_view subKey) override {
        Fail(Call::DeleteTree, "DeleteTree");
        return m_inner.DeleteTree(key, subKey);
    }
    void BeginChanges() override { m_inner.BeginChanges(); }
    long EndChanges() override { return m_inner.EndChanges(); }

private:
    long Opened(long status, HKEY key) {
        if (status == ERROR_SUCCESS)
            m_open.push_back(key);
        return status;
    }
    void Fail(Call call, const char* name) const {
        if (throwFrom == call)
            throw std::runtime_error(std::string(name) + " failed");
    }

    IRegistry& m_inner;
    std::vector<HKEY> m_open;
};

} // namespace nimbrel::test
