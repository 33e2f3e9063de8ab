/*
 * Turns a run's figures and row texts into display text. SpaceText picks the unit and leaves the
 * rounding to OneDecimal, with the decimal separator supplied by the caller; OneLine works byte by
 * byte.
 */
#include "core/RunTexts.h"

namespace nimbrel {

std::string TimeText(std::int64_t seconds) {
    return "0:" + std::to_string(seconds / 60) + ":" + std::to_string(seconds % 60);
}

namespace {

// bytes / divisor to one decimal digit, ties to the even digit, in exact integer arithmetic.
std::string OneDecimal(std::int64_t bytes, std::int64_t divisor, const std::string& separator) {
    // Split first so that nothing overflows: the remainder is below the divisor (at most 2^20).
    const std::int64_t whole = bytes / divisor;
    const std::int64_t scaledRest = bytes % divisor * 10;
    std::int64_t tenths = whole * 10 + scaledRest / divisor;
    const std::int64_t rest = scaledRest % divisor;
    // 1280 bytes over 1024 give 12 tenths and a rest of exactly half, so the even 12 stays and the
    // text is 1.2; 1792 bytes give 17 and go up to 1.8.
    if (rest * 2 > divisor || (rest * 2 == divisor && tenths % 2 == 1))
        ++tenths;
    return std::to_string(tenths / 10) + separator + std::to_string(tenths % 10);
}

} // namespace

std::string SpaceText(std::int64_t bytes, const std::string& decimalSeparator) {
    constexpr std::int64_t kKilo = 1024;
    constexpr std::int64_t kMega = 1024 * 1024;
    if (bytes <= 0)
        return "0 Bytes";
    if (bytes < kKilo)
        return std::to_string(bytes) + " Bytes";
    // The unit is chosen before rounding, so 1048575 bytes read "1024.0 KB".
    if (bytes < kMega)
        return OneDecimal(bytes, kKilo, decimalSeparator) + " KB";
    return OneDecimal(bytes, kMega, decimalSeparator) + " MB";
}

std::string OneLine(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        // Doubled so that a name holding a backslash and an n cannot be confused with an escaped
        // line break.
        case '\\':
            line += "\\\\";
            break;
        default:
            // Tested on the unsigned byte, since a negative char from UTF-8 text would pass for a
            // control byte.
            if (byte < 0x20 || byte == 0x7F) {
                line += "\\x";
                line += kHex[byte >> 4];
                line += kHex[byte & 0xF];
            } else {
                line += c;
            }
        }
    }
    return line;
}

} // namespace nimbrel
