#pragma once

#include <string_view>

namespace nimbrel {

// A file name against a pattern with the wildcards * and ?, without regard to case, as Windows
// matches them: "*" any run of characters, "?" one character, and a pattern ending in ".*" also
// takes a name without an extension ("*.*" takes every name).
bool WildcardMatch(std::string_view pattern, std::string_view name);

} // namespace nimbrel
