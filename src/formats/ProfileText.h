#pragma once

// The text rules of private-profile files that hold whatever stores them: the profile files
// themselves and the preview's overlay of them.

#include <string>

namespace nimbrel {

// Without the blanks (spaces and tabs) around it, as names and values are read.
std::string ProfileTrimmed(const std::string& text);
// A written value as it reads back: trimmed, and without one pair of double quotes around it.
std::string ProfileValueAsRead(const std::string& written);
// Whether a key can be written and read back: a key with a name, no "=" and no ";" or "[" to
// begin it, a section without "]", and no line break in any of them.
bool ProfileCanStore(const std::string& section, const std::string& key, const std::string& value);

} // namespace nimbrel
