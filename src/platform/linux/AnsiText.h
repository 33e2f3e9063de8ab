#pragma once

// Narrow text a Windows program stored in the machine's ANSI code page, read as the UTF-8 the rest
// of the program holds. Wine's wininet, for one, keeps a cache file's name in index.dat in the code
// page (1252 in a Western prefix) and names the file on disk by that reading: the bytes
// "men\xC3\xBC" stand for the name "menÃ¼".

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// The text the bytes stand for in code page codePage (65001: UTF-8, taken as it is), as Windows
// reads them; nothing when they are not text of that code page, or the code page is unknown here.
// The byte values a single-byte Windows code page leaves undefined (0x81 in 1252) stand for the C1
// control of the same number, as Windows' and Wine's tables have them.
std::optional<std::string> AnsiToUtf8(std::string_view bytes, unsigned codePage);

} // namespace nimbrel
