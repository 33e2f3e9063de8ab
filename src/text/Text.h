#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

// The small string helpers the engine's files share. Two kinds of case folding stay apart on
// purpose: the Ascii ones touch only A-Z and a-z, so registry names, file formats and URLs
// compare the same on every machine; the Ctype ones go through std::toupper/std::tolower, whose
// answer for bytes beyond ASCII (and for "i" in a Turkish locale) follows the C locale the process
// runs in, which the window sets from the user's. Neither is the platform's locale-aware
// comparison (ILocale::EqualsNoCase).

namespace nimbrel {

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiUpper(std::string_view text);

// Inline: registry lookups compare names with it in their inner loops.
inline bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    }
    return true;
}

inline bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

// std::toupper on every byte.
std::string CtypeUpper(std::string text);

// std::tolower of one byte. Inline: wildcard matching folds every byte it compares.
inline char CtypeLower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Whether text begins with prefix, bytes compared by std::tolower.
bool StartsWithNoCaseCtype(std::string_view text, std::string_view prefix);

// The text without its leading and trailing spaces; tabs and line ends stay, as Basic's Trim
// leaves them.
std::string Trim(std::string_view text);

// A host folder and a name below it, with no separator doubled; an empty folder gives the name as
// it stands (a relative path), where some joins of the platform layer give "/name"; an empty name
// gives the folder with its trailing separator.
std::string JoinName(const std::string& folder, const std::string& name);

// The value of one hexadecimal digit, either case; -1 for any other byte.
constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// n in lower-case hexadecimal, with leading zeros up to minDigits.
std::string HexNumber(std::uint32_t n, int minDigits);

} // namespace nimbrel
