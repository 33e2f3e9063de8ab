/*
 * Formats dates and compares names through two C library locale objects made once by the
 * constructor. The date methods turn a LocalDateTime into a tm and hand it to strftime_l with the
 * user's locale. The comparison decodes both strings one code point at a time and folds each with
 * the case locale before comparing. Both locales are passed explicitly, so the program's global
 * locale is left alone.
 */
#include "platform/linux/PosixLocale.h"

#include <cstdint>
#include <ctime>
#include <langinfo.h>
#include <string_view>
#include <wctype.h>

namespace nimbrel {
namespace {

std::tm TmOf(const LocalDateTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    // timegm normalises the tm it is given, so it works on a copy and only the weekday is taken
    // over. It reads the fields as UTC, so no daylight saving shift can move the day.
    std::tm normal = tm;
    if (::timegm(&normal) != -1) // fills in the weekday
        tm.tm_wday = normal.tm_wday;
    return tm;
}

std::string Format(const char* format, const LocalDateTime& t, locale_t locale) {
    const std::tm tm = TmOf(t);
    char buffer[256];
    // strftime_l returns 0 when the text does not fit, which gives an empty string instead of a
    // cut one.
    const std::size_t n = ::strftime_l(buffer, sizeof buffer, format, &tm, locale);
    return std::string(buffer, n);
}

// The next code point of UTF-8 text; a byte that starts no valid sequence stands for itself, above
// every code point, so invalid names still compare exactly.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 1) {
        ++at;
        return lead;
    }
    std::uint32_t code = length == 2   ? (lead & 0x1Fu)
                         : length == 3 ? (lead & 0x0Fu)
                                       : (lead & 0x07u);
    // The length is checked against the end of the text first, so a sequence cut short is never
    // read past its end.
    bool valid = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            valid = false;
        else
            code = code << 6 | (byte(at + i) & 0x3Fu);
    }
    // The smallest code each length may carry, indexed by length, to refuse overlong forms: C0 80
    // decodes to 0, below 0x80, so C0 comes back as 0x1100C0 and decoding resumes at 80.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || code < kSmallest[length] || code > 0x10FFFF ||
        (code >= 0xD800 && code < 0xE000)) {
        ++at;
        return 0x110000u + lead;
    }
    at += length;
    return code;
}

std::uint32_t Folded(std::uint32_t code, locale_t cases) {
    if (code >= 0x110000u)
        return code;
    // Without the C.UTF-8 locale only ASCII letters fold.
    if (cases == nullptr)
        return code < 0x80 && code >= 'A' && code <= 'Z' ? code + 32 : code;
    // Going through upper case first joins letters that share a capital: final sigma U+03C2
    // becomes U+03A3, then U+03C3, like the ordinary sigma.
    return static_cast<std::uint32_t>(
        ::towlower_l(::towupper_l(static_cast<wint_t>(code), cases), cases));
}

} // namespace

PosixLocale::PosixLocale()
    : m_user(::newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", nullptr)),
      m_cases(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    if (m_user == nullptr) // an environment naming a locale that is not installed
        m_user = ::newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "C", nullptr);
}

PosixLocale::~PosixLocale() {
    if (m_user != nullptr)
        ::freelocale(m_user);
    if (m_cases != nullptr)
        ::freelocale(m_cases);
}

std::string PosixLocale::LongDate(const LocalDateTime& t) const {
    // The order is fixed; only the day and month names follow the locale.
    return Format("%A, %B %d, %Y", t, m_user);
}

std::string PosixLocale::LongTime(const LocalDateTime& t) const {
    return Format(::nl_langinfo_l(T_FMT, m_user), t, m_user);
}

std::string PosixLocale::GeneralDate(const LocalDateTime& t) const {
    return Format(::nl_langinfo_l(D_FMT, m_user), t, m_user) + " " + LongTime(t);
}

std::string PosixLocale::DecimalSeparator() const {
    return ::nl_langinfo_l(RADIXCHAR, m_user);
}

bool PosixLocale::EqualsNoCase(const std::string& a, const std::string& b) const {
    return CompareNoCase(a, b) == 0;
}

int PosixLocale::CompareNoCase(const std::string& a, const std::string& b) const {
    // Each string has its own position, since letters that fold alike can differ in byte length.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t x = Folded(NextCodePoint(a, i), m_cases);
        const std::uint32_t y = Folded(NextCodePoint(b, j), m_cases);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One string has run out with no difference found, so the longer sorts last: "ab" comes before
    // "ABC".
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace nimbrel
