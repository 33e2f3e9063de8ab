#pragma once

// One change to a hive, by the path of the key it touches, so that it can be applied again to the
// hive as another writer left it: a hive file is changed by reading it as it is now, applying this
// process's changes, and saving, never by writing back what the process read at its start.

#include "formats/RegistryKey.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

struct HiveEdit {
    enum class Kind {
        CreateKey, // the key and its missing parents
        SetValue,  // the key is created when another writer removed it
        DeleteValue,
        DeleteKey,   // with its subtree
        ClearKey,    // its values and subkeys go, the key stays
        ReplaceHive, // the whole hive becomes text
    };

    Kind kind = Kind::CreateKey;
    std::vector<std::string> path; // key names below the hive's root, as written
    std::string name;              // the value's name
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    std::string text; // ReplaceHive: REGEDIT4 text of the hive

    // Applies the edit to a hive as it is now. What it removes and is already gone stays gone;
    // false only when a ReplaceHive text does not parse.
    bool ApplyTo(RegistryKey& root, const std::string& hiveName) const;
};

} // namespace nimbrel
