#include "formats/ProfileText.h"

namespace nimbrel {
namespace {

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

std::string ProfileTrimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string ProfileValueAsRead(const std::string& written) {
    std::string value = ProfileTrimmed(written);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

bool ProfileCanStore(const std::string& askedSection, const std::string& askedKey,
                     const std::string& value) {
    const std::string section = ProfileTrimmed(askedSection);
    const std::string key = ProfileTrimmed(askedKey);
    // Text that would break the line structure cannot be stored and read back, nor can a key
    // that would read as a comment or a section.
    return !key.empty() && key.front() != ';' && key.front() != '[' &&
           key.find('=') == std::string::npos && !HasLineBreak(key) &&
           !HasLineBreak(value) && !HasLineBreak(section) && section.find(']') == std::string::npos;
}

} // namespace nimbrel
