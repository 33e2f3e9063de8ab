#pragma once

// The registry service: the Windows registry calls the cleaners make, with Windows' result codes.
// Names cross this interface as UTF-8 and match without regard to letter case; they keep the case
// they were created with.

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

struct RegValue {
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

class IRegistry {
public:
    virtual ~IRegistry() = default;

    // Opens root\subKey (an empty subKey opens root itself). Fails with ERROR_FILE_NOT_FOUND.
    virtual long OpenKey(HKEY root, std::string_view subKey, std::uint32_t access, HKEY& out) = 0;
    // Opens or creates root\subKey and its missing parents; disposition may be null.
    virtual long CreateKey(HKEY root, std::string_view subKey, HKEY& out,
                           std::uint32_t* disposition) = 0;
    virtual long CloseKey(HKEY key) = 0;

    // Reads a value (an empty name is the key's unnamed value). When capacity is given and the
    // data are longer, answers ERROR_MORE_DATA with the type in value.type and the needed size as
    // value.data.size(): value.data then holds that many zero bytes, not the data. Pass SIZE_MAX
    // to always fetch.
    virtual long QueryValue(HKEY key, std::string_view name, RegValue& value,
                            std::size_t capacity = SIZE_MAX) = 0;
    virtual long SetValue(HKEY key, std::string_view name, std::uint32_t type,
                          const std::vector<std::uint8_t>& data) = 0;
    virtual long DeleteValue(HKEY key, std::string_view name) = 0;

    // Enumeration by index, in the order Windows gives (subkeys sorted, values as stored).
    // A name longer than nameCapacity - 1 characters answers ERROR_MORE_DATA.
    virtual long EnumKey(HKEY key, std::uint32_t index, std::string& name,
                         std::size_t nameCapacity = 256) = 0;
    virtual long EnumValue(HKEY key, std::uint32_t index, std::string& name,
                           std::size_t nameCapacity = 16384, RegValue* value = nullptr) = 0;

    // Deletes key\subKey. On an NT-family machine a key with subkeys is refused with
    // ERROR_ACCESS_DENIED; on a 9x machine its subtree goes with it.
    virtual long DeleteKey(HKEY key, std::string_view subKey) = 0;
    // Deletes key\subKey with its whole subtree, on every family.
    virtual long DeleteTree(HKEY key, std::string_view subKey) = 0;

    // Changes made between BeginChanges and EndChanges are stored together at the outermost
    // EndChanges, so a cleaner's many changes cost one save. EndChanges answers ERROR_SUCCESS, or
    // ERROR_REGISTRY_IO_FAILED when a hive could not be stored: that hive's held changes are then
    // undone. Outside such a pair each change is stored as it is made, and its call answers
    // ERROR_REGISTRY_IO_FAILED when it could not be.
    virtual void BeginChanges() = 0;
    virtual long EndChanges() = 0;
};

} // namespace nimbrel
