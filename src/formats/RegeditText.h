#pragma once

// The REGEDIT4 text form of one hive, as the hive files of the machine folder keep it.
//
// Written: "REGEDIT4", a blank line, then every key depth-first in enumeration order as
// "[HIVE\path]" followed by its values and a blank line (the hive's own root only when it has
// values), CR LF line ends. A REG_SZ whose data end in their only zero byte and hold no CR or LF
// is written as "text" and reads back with that zero; every other REG_SZ goes as hex(1), so both
// terminator forms survive byte for byte. A REG_DWORD of exactly four bytes is dword:, REG_BINARY
// is hex:, anything else hex(N):; long hex lines are wrapped with a trailing "\".
//
// Read: LF or CR LF, an optional UTF-8 byte order mark, blank lines and ";" comments skipped.
// "[-HIVE\path]" removes a key with its subtree and "name"=- removes a value.

#include "formats/RegistryKey.h"

#include <string>
#include <string_view>

namespace nimbrel {

class RegeditText {
public:
    // sizeHint: about how long the text will be (the file it replaces), so it is made in one piece.
    static std::string Write(const RegistryKey& root, const std::string& hiveName,
                             std::size_t sizeHint = 0);
    // Fills root (a fresh key) from text. On failure error reads "line N: what is wrong" and
    // root is in some partial state, to be thrown away.
    static bool Read(std::string_view text, const std::string& hiveName, RegistryKey& root,
                     std::string& error);
};

} // namespace nimbrel
