/*
 * Runs against whatever locale the system has, so the expectations are not fixed texts. Dates and
 * times are searched for digits converted to the locale's own, and the sorting is checked against
 * CompareNoCase itself. The comparison tests mix valid UTF-8 with broken bytes, since both kinds
 * must fit into one consistent order.
 */
#include "platform/qt/QtLocale.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <QLocale>
#include <QString>

namespace nimbrel {
namespace {

// A number as the user's locale writes its digits (some locales have digits of their own).
std::string Digits(const std::string& ascii) {
    // Takes the ten digits as consecutive code points: with a zero of U+0660, '2' becomes U+0662.
    // A zero that needs two UTF-16 units has size 2, and the text is returned unchanged. The input
    // must hold digits only.
    const QString zero = QLocale::system().zeroDigit();
    if (zero.size() != 1)
        return ascii;
    QString text;
    for (const char c : ascii)
        text += QChar(zero.at(0).unicode() + (c - '0'));
    return text.toStdString();
}

TEST(QtLocale, EqualsNoCaseComparesWholeStrings) {
    const QtLocale locale;
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "ABC", true},
        {"C:\\WINDOWS\\Temp", "c:\\windows\\TEMP", true},
        {"\xc3\x84rger", "\xc3\xa4RGER", true},         // Ärger, äRGER
        {"\xce\xa3\xce\xb1", "\xcf\x83\xce\x91", true}, // Σα, σΑ
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"abc", "", false},
        {"a b", "ab", false},
        {"abc ", "abc", false},
        // Bytes that are not UTF-8 are compared as bytes: decoded, both would be U+FFFD.
        {"\xfe", "\xff", false},
        {"k\xfe", "k\xfe", true},
        {"K\xfe", "k\xfe", false},
        {"\xc3", "\xc4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locale.EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Both methods have to agree: the comparison gives 0 exactly for the pairs called equal.
        EXPECT_EQ(locale.CompareNoCase(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
    }
}

TEST(QtLocale, CompareNoCaseIsAnOrderAlsoForNamesThatAreNotText) {
    // A sorted list and a map of names rely on it: every triple must be consistent.
    const QtLocale locale;
    // "B" and "b" are equal as text, while "B\xff" is not UTF-8 and compares as bytes. Orders tend
    // to break where the two kinds meet, so both are in the list.
    const std::vector<std::string> names{"a", "B", "b", "B\xff", "A\xff", "\xfe", "\xff",
                                         "", "\xc3\x84rger", "\xc3", "z"};
    for (const std::string& x : names) {
        EXPECT_EQ(locale.CompareNoCase(x, x), 0) << x;
        for (const std::string& y : names) {
            const int xy = locale.CompareNoCase(x, y);
            // Asks for the exact negative, not just the opposite sign.
            EXPECT_EQ(xy, -locale.CompareNoCase(y, x)) << x << " / " << y;
            for (const std::string& z : names) {
                // With 11 names the loops visit 1331 triples; only those with x < y and y < z say
                // anything about x and z.
                if (xy < 0 && locale.CompareNoCase(y, z) < 0) {
                    EXPECT_LT(locale.CompareNoCase(x, z), 0) << x << " < " << y << " < " << z;
                }
            }
        }
    }
}

TEST(QtLocale, OrderNoCaseSortsAsCompareNoCaseAndKeepsEqualTextsInTheirOrder) {
    const QtLocale locale;
    const std::vector<std::string> texts{"beta", "\xff", "Alpha", "BETA", "", "\xfe", "alpha",
                                         "\xc3\x84rger", "b\xff", "Beta", "zeta", "a"};
    // Holds positions, not texts. "beta", "BETA" and "Beta" stand at 0, 3 and 9 and compare equal,
    // so a stable sort lists them as 0, 3, 9.
    std::vector<std::size_t> expected(texts.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
        return locale.CompareNoCase(texts[a], texts[b]) < 0;
    });
    EXPECT_EQ(locale.OrderNoCase(texts), expected);
}

TEST(QtLocale, FormatsTheFieldsNotTheInstant) {
    const QtLocale locale;
    // The instant says 1970; every text must come from the fields.
    const LocalDateTime t{2006, 3, 6, 13, 47, 52, 0};
    const std::string longDate = locale.LongDate(t);
    const std::string longTime = locale.LongTime(t);
    const std::string general = locale.GeneralDate(t);
    EXPECT_NE(longDate.find(Digits("2006")), std::string::npos) << longDate;
    EXPECT_EQ(longDate.find(Digits("1970")), std::string::npos) << longDate;
    // Minutes and seconds read the same on a 12-hour and a 24-hour clock; the hour 13 might appear
    // as 1, so it is not looked for.
    EXPECT_NE(longTime.find(Digits("47")), std::string::npos) << longTime;
    EXPECT_NE(longTime.find(Digits("52")), std::string::npos) << longTime;

    // Short date, a blank, long time.
    ASSERT_GT(general.size(), longTime.size() + 1) << general;
    // The size check above keeps these unsigned subtractions from wrapping. With "06.03.2006
    // 13:47:52", 19 - 8 - 1 = 10 is where the blank stands, and the first 10 characters are the
    // short date.
    EXPECT_EQ(general.substr(general.size() - longTime.size() - 1), " " + longTime) << general;
    const std::string shortDate = general.substr(0, general.size() - longTime.size() - 1);
    // "06" is found whether the year is written with two digits or four.
    EXPECT_NE(shortDate.find(Digits("06")), std::string::npos) << general;
    EXPECT_NE(shortDate, longDate);

    // Other fields, other texts.
    const LocalDateTime later{2011, 11, 26, 8, 15, 0, 0};
    EXPECT_NE(locale.LongDate(later), longDate);
    EXPECT_NE(locale.LongTime(later), longTime);
    EXPECT_NE(locale.LongDate(later).find(Digits("2011")), std::string::npos);
}

TEST(QtLocale, DecimalSeparatorIsOneNonDigitCharacter) {
    const std::string separator = QtLocale().DecimalSeparator();
    ASSERT_FALSE(separator.empty());
    // A separator outside ASCII takes several bytes, so the size need not be 1.
    EXPECT_LE(separator.size(), 4u); // one character, in UTF-8
    EXPECT_EQ(separator.find_first_of("0123456789 "), std::string::npos) << separator;
}

} // namespace
} // namespace nimbrel
