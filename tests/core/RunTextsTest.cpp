#include "core/RunTexts.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(RunTexts, TimeTextCountsMinutesWithoutHours) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "0:0:0"}, {7, "0:0:7"}, {75, "0:1:15"}, {3605, "0:60:5"}, {3725, "0:62:5"}};
    for (const auto& c : cases)
        EXPECT_EQ(TimeText(c.seconds), c.text) << c.seconds;
}

TEST(RunTexts, SpaceTextUnitsBoundariesAndRounding) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {-5, "0 Bytes"},
        {0, "0 Bytes"},
        {1, "1 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1075, "1.0 KB"},       // 1.0498 KB
        {1126, "1.1 KB"},       // 1.0996 KB
        {1100, "1.1 KB"},       // 1.07421875 KB
        {1048575, "1024.0 KB"}, // the MB branch starts at exactly 1048576 bytes
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {5 * 1024 * 1024 / 100 * 1 + 1048576, "1.0 MB"},
        {(1048576LL * 21) / 20, "1.0 MB"},       // exactly 1.05 MB: the half goes to the even 0
        {(1048576LL * 23) / 20 + 1, "1.2 MB"},   // just over 1.15
        {(1048576LL * 23) / 20, "1.1 MB"},       // 1.1499990463 MB
        {1024LL * 1024 * 1024 * 5, "5120.0 MB"}, // past 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpaceText(c.bytes, "."), c.text) << c.bytes;
}

TEST(RunTexts, SpaceTextUsesTheUsersDecimalSeparator) {
    EXPECT_EQ(SpaceText(1536, ","), "1,5 KB");
    EXPECT_EQ(SpaceText(1023, ","), "1023 Bytes");
}

TEST(RunTexts, SpaceTextHalvesGoToTheEvenDigit) {
    // 1.25 KB and 1.75 KB are exact halves in tenths.
    EXPECT_EQ(SpaceText(1280, "."), "1.2 KB");
    EXPECT_EQ(SpaceText(1792, "."), "1.8 KB");
}

TEST(RunTexts, OneLineEscapesWhatWouldBreakARowApart) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        const char* line;
    } cases[] = {
        {"", ""},
        {"/tmp/plain name.txt Erased", "/tmp/plain name.txt Erased"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"col1\tcol2", "col1\\tcol2"},
        {"C:\\WINDOWS\\n", "C:\\\\WINDOWS\\\\n"}, // a backslash is told from an escape
        {"\x01\x1B[31m\x1F", "\\x01\\x1B[31m\\x1F"},
        {"nul\0byte"s, "nul\\x00byte"},
        {"del\x7F", "del\\x7F"},
        {" !~", " !~"},                                           // the printable edges stay
        {"caf\xC3\xA9 \xE2\x80\xA8", "caf\xC3\xA9 \xE2\x80\xA8"}, // UTF-8 bytes stay
        {"\xFF", "\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OneLine(c.text), c.line) << c.line;
}

} // namespace
} // namespace nimbrel
