#include "text/Text.h"

#include <algorithm>
#include <cctype>

namespace nimbrel {

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

std::string CtypeUpper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWithNoCaseCtype(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (CtypeLower(text[i]) != CtypeLower(prefix[i]))
            return false;
    }
    return true;
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string JoinName(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string HexNumber(std::uint32_t n, int minDigits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[8];
    int count = 0;
    do {
        digits[count++] = kDigits[n & 0xF];
        n >>= 4;
    } while (n != 0);
    std::string out(static_cast<std::size_t>(std::max(minDigits - count, 0)), '0');
    while (count > 0)
        out += digits[--count];
    return out;
}

} // namespace nimbrel
