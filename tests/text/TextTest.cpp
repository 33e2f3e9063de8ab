#include "text/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace nimbrel {
namespace {

// "é" in UTF-8, and the same letter as one Latin-1 byte: neither is a letter to the ASCII folds.
const std::string kUtf8E = "\xC3\xA9";
const std::string kLatin1E = "\xE9";

struct TrimCase {
    const char* what;
    std::string text;
    std::string trimmed;
};

TEST(Text, TrimTakesSpacesOnlyFromBothEnds) {
    const TrimCase cases[] = {
        {"empty", "", ""},
        {"spaces only", "   ", ""},
        {"nothing to take", "abc", "abc"},
        {"both ends", "  a b  ", "a b"},
        {"inner spaces stay", "a  b", "a  b"},
        {"a tab stays", "\tabc\t", "\tabc\t"},
        {"a CR LF stays", "abc\r\n", "abc\r\n"},
        {"spaces outside the line end go", " abc\r\n ", "abc\r\n"},
        {"a lone LF stays", "\n", "\n"},
        {"spaces around a tab", "  \t  ", "\t"},
        {"non-ASCII bytes stay", " " + kUtf8E + kLatin1E + " ", kUtf8E + kLatin1E},
        {"a NUL is not a space", std::string(" \0 ", 3), std::string("\0", 1)},
    };
    for (const TrimCase& c : cases)
        EXPECT_EQ(Trim(c.text), c.trimmed) << c.what;
}

struct FoldCase {
    const char* what;
    std::string text;
    std::string upper;
};

TEST(Text, AsciiUpperChangesOnlyAsciiLetters) {
    const FoldCase cases[] = {
        {"empty", "", ""},
        {"letters", "Software\\Microsoft", "SOFTWARE\\MICROSOFT"},
        {"digits and marks", "a1_-.[]{}@`~", "A1_-.[]{}@`~"},
        {"UTF-8 bytes stay", "caf" + kUtf8E, "CAF" + kUtf8E},
        {"Latin-1 bytes stay", "caf" + kLatin1E, "CAF" + kLatin1E},
        {"control bytes stay", "a\r\n\tb", "A\r\n\tB"},
    };
    for (const FoldCase& c : cases) {
        EXPECT_EQ(AsciiUpper(c.text), c.upper) << c.what;
        EXPECT_EQ(CtypeUpper(c.text), c.upper) << c.what << " (the C locale upper-cases as ASCII)";
    }
    // The bytes right beside the letters are where an off-by-one would show.
    EXPECT_EQ(AsciiUpper('`'), '`');
    EXPECT_EQ(AsciiUpper('{'), '{');
    EXPECT_EQ(AsciiLower('@'), '@');
    EXPECT_EQ(AsciiLower('['), '[');
    EXPECT_EQ(AsciiLower('Z'), 'z');
    EXPECT_EQ(AsciiLower('A'), 'a');
    EXPECT_EQ(AsciiLower('\xC9'), '\xC9');
    // Every byte: the fold is A-Z <-> a-z and the identity everywhere else.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool upper = b >= 'A' && b <= 'Z';
        const bool lower = b >= 'a' && b <= 'z';
        EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(b - 32) : c) << b;
        EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(b + 32) : c) << b;
    }
}

struct CompareCase {
    const char* what;
    std::string a;
    std::string b;
    bool equal;
    bool aStartsWithB;
};

TEST(Text, NoCaseComparisonsMatchLettersOnly) {
    const CompareCase cases[] = {
        {"both empty", "", "", true, true},
        {"an empty prefix", "abc", "", false, true},
        {"empty text, a prefix", "", "a", false, false},
        {"case differs", "Visited: ", "VISITED: ", true, true},
        {"prefix", "Cookie:user@host/", "cookie:", false, true},
        {"longer prefix than text", "hex", "hex(2):", false, false},
        {"one letter off", "dword:", "dwore:", false, false},
        {"@ is not `", "@", "`", false, false},
        {"[ is not {", "[", "{", false, false},
        {"UTF-8 bytes equal as bytes", kUtf8E + "x", kUtf8E + "X", true, true},
        {"UTF-8 and Latin-1 differ", kUtf8E, kLatin1E, false, false},
        {"Latin-1 capital and small differ", "\xC9", kLatin1E, false, false},
        {"a NUL in the name counts", std::string("a\0b", 3), std::string("A\0B", 3), true, true},
        {"a NUL is no end", std::string("ab\0", 3), "AB", false, true},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(EqualsNoCaseAscii(c.a, c.b), c.equal) << c.what;
        EXPECT_EQ(EqualsNoCaseAscii(c.b, c.a), c.equal) << c.what << " (reversed)";
        EXPECT_EQ(StartsWithNoCaseAscii(c.a, c.b), c.aStartsWithB) << c.what;
        EXPECT_EQ(StartsWithNoCaseCtype(c.a, c.b), c.aStartsWithB)
            << c.what << " (the C locale folds as ASCII)";
    }
}

TEST(Text, CtypeFoldsFollowTheCLocale) {
    // The tests run in the "C" locale, as a headless run does; std::tolower answers there.
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(CtypeLower(c), AsciiLower(c)) << b;
    }
    EXPECT_EQ(CtypeUpper("*.tmp"), "*.TMP");
}

struct JoinCase {
    const char* what;
    std::string folder;
    std::string name;
    std::string joined;
};

TEST(Text, JoinNamePutsOneSeparatorBetween) {
    const JoinCase cases[] = {
        {"plain", "/m/drive_c", "WINDOWS", "/m/drive_c/WINDOWS"},
        {"a trailing separator is not doubled", "/m/drive_c/", "WINDOWS", "/m/drive_c/WINDOWS"},
        {"an empty folder leaves the name relative", "", "WINDOWS", "WINDOWS"},
        {"an empty name gives the folder's trailing separator", "/m", "", "/m/"},
        {"both empty", "", "", ""},
        {"the root", "/", "tmp", "/tmp"},
        {"a backslash is a name's byte on the host", "C:\\", "x", "C:\\/x"},
        {"names keep their bytes", "/m", " a	" + kUtf8E, "/m/ a	" + kUtf8E},
    };
    for (const JoinCase& c : cases)
        EXPECT_EQ(JoinName(c.folder, c.name), c.joined) << c.what;
}

struct HexCase {
    std::uint32_t n;
    int minDigits;
    const char* text;
};

TEST(Text, HexNumberPadsToTheDigitsAsked) {
    const HexCase cases[] = {
        {0, 0, "0"},
        {0, 1, "0"},
        {0, 8, "00000000"},
        {0x2a, 8, "0000002a"},
        {0x10, 4, "0010"},
        {0xABCDEF, 2, "abcdef"},
        {0xffffffffu, 8, "ffffffff"},
        {0xffffffffu, 0, "ffffffff"},
        {7, -3, "7"},
    };
    for (const HexCase& c : cases)
        EXPECT_EQ(HexNumber(c.n, c.minDigits), c.text) << c.n << " in " << c.minDigits;
}

TEST(Text, HexValueReadsDigitsOfEitherCase) {
    const std::string digits = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const auto at = digits.find(AsciiLower(c));
        const int expected = b != 0 && at != std::string::npos ? static_cast<int>(at) : -1;
        EXPECT_EQ(HexValue(c), expected) << b;
    }
    EXPECT_EQ(HexValue('F'), 15);
    EXPECT_EQ(HexValue('G'), -1);
    EXPECT_EQ(HexValue('/'), -1);
    EXPECT_EQ(HexValue(':'), -1);
    EXPECT_EQ(HexValue('@'), -1);
    EXPECT_EQ(HexValue('`'), -1);
}

} // namespace
} // namespace nimbrel
