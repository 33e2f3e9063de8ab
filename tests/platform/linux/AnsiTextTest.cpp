#include "platform/linux/AnsiText.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace nimbrel {
namespace {

TEST(AnsiText, ReadsNarrowTextAsWindowsReadsItInTheMachinesCodePage) {
    struct Case {
        const char* what;
        unsigned codePage;
        std::string bytes;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"ASCII in any code page", 932, "index[1].htm", "index[1].htm"},
        {"UTF-8 as it is", 65001, "men\xC3\xBC[0].html", "men\xC3\xBC[0].html"},
        // Wine keeps "menü" in index.dat in UTF-8 and names the file by their 1252 reading.
        {"UTF-8 bytes read in 1252", 1252, "men\xC3\xBC[0].html", "men\xC3\x83\xC2\xBC[0].html"},
        {"an unassigned 1252 byte is its C1 control", 1252, "\xC3\x90oc", "\xC3\x83\xC2\x90oc"},
        {"each of 1252's unassigned bytes", 1252, "\x81\x8D\x8F\x90\x9D",
         "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"1251", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        // A trail byte that is a backslash on its own is part of the character.
        {"932 with a backslash as a trail byte", 932, "\x95\x5C.htm", "\xE8\xA1\xA8.htm"},
        {"932 cut off inside a character", 932, "page\x95", std::nullopt},
        {"a byte 1253 leaves unassigned outside the C1 range", 1253, "\xAA", std::nullopt},
        {"an unknown code page", 4242, "caf\xE9", std::nullopt},
        {"ISO 8859-2", 28592, "\xB1", "\xC4\x85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AnsiToUtf8(c.bytes, c.codePage), c.text);
    }
}

TEST(AnsiText, LongTextIsReadWhole) {
    const std::string bytes(10000, '\xFC'); // ü in 1252, longer than any one conversion buffer
    const std::optional<std::string> text = AnsiToUtf8(bytes, 1252);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 20000u);
    EXPECT_EQ(text->substr(0, 4), "\xC3\xBC\xC3\xBC");
}

} // namespace
} // namespace nimbrel
