/*
 * Checks the REGEDIT4 text form of MemoryRegistry through ExportHive and ImportHive. The helpers
 * at the top build byte data, CR LF text and keys, and one list of awkward values feeds both the
 * round trip test and the mutation test. Exported text serves as the canonical form: the tests
 * compare it with literal text, import it into a second registry, or take it before and after an
 * import to see whether a hive changed. The tests share no registry and can run in any order.
 * Handles taken before an import matter too, since a successful import and a refused one treat
 * them differently.
 */
#include "registry/MemoryRegistry.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

using namespace std::literals;

// The length comes from the view, so a literal with the sv suffix keeps its zeros: "x\0\0"sv gives
// three bytes. A plain literal stops at its first zero and leaves it out, which is how data
// without a terminator is made.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The lines, each ended by CR LF.
std::string Crlf(std::initializer_list<std::string_view> lines) {
    // An empty entry becomes a bare CR LF, so a list that ends in "" describes text that ends with
    // a blank line.
    std::string text;
    for (const std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Failure is reported with EXPECT, so the test goes on with whatever the handle then holds, 0 if
// CreateKey left it alone. Missing parent keys are created along the path.
HKEY Create(MemoryRegistry& reg, HKEY root, std::string_view path) {
    HKEY key = 0;
    EXPECT_EQ(reg.CreateKey(root, path, key, nullptr), ERROR_SUCCESS) << path;
    return key;
}

// Reads the text into a fresh registry and returns what that registry exports, which turns any
// accepted spelling into the canonical one. Feeding canonical text must therefore return the same
// text.
std::string Import(const std::string& text) {
    MemoryRegistry reg(true);
    std::string error;
    EXPECT_TRUE(reg.ImportHive(HKEY_CURRENT_USER, text, error)) << error << "\n" << text;
    return reg.ExportHive(HKEY_CURRENT_USER);
}

// One expected value. The key is a path below HKEY_CURRENT_USER, and an empty path means the root
// itself. It is a bare pointer, so it has to point at a string literal or something else that
// outlives the list.
struct Stored {
    const char* key;
    std::string name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
};

// Values that exercise every form of the text: escapes, both REG_SZ terminator forms, line
// breaks and control bytes inside data, every type, the unnamed value, names needing escapes.
std::vector<Stored> Awkward() {
    // Three hundred bytes need about 900 characters as comma separated hex, so this value cannot
    // fit on one line and forces wrapping. Multiplying by 37 and keeping the low byte varies the
    // data: index 7 gives 259, stored as 3.
    std::vector<std::uint8_t> longBinary;
    for (int i = 0; i < 300; ++i)
        longBinary.push_back(static_cast<std::uint8_t>(i * 37));
    // Names within a key must differ by more than letter case, because import merges such names
    // and the earlier entry would then fail its comparison. The value named "@" has to stay apart
    // from the unnamed value, which is written as a bare @. The literal before "ber" is split
    // because b and e are hex digits and would otherwise be read as part of the \x9C escape.
    return {
        {"Software\\App", "", REG_SZ, Bytes("default\0"sv)},
        {"Software\\App", "Path", REG_SZ, Bytes("C:\\dir\\\"q\"\\\0"sv)},
        {"Software\\App", "bare", REG_SZ, Bytes("no terminator")},
        {"Software\\App", "empty", REG_SZ, {}},
        {"Software\\App", "just zero", REG_SZ, {0}},
        {"Software\\App", "two zeros", REG_SZ, Bytes("x\0\0"sv)},
        {"Software\\App", "crlf", REG_SZ, Bytes("a\r\nb\0"sv)},
        {"Software\\App", "control", REG_SZ, Bytes("\t\x01\x1f;[x]=\0"sv)},
        {"Software\\App", "utf8 \xC3\xA9t\xC3\xA9", REG_SZ, Bytes("\xE2\x82\xAC\0"sv)},
        {"Software\\App", "raw high bytes", REG_SZ, Bytes("\xFF\xFE\x80\0"sv)},
        {"Software\\App", "quote\"and\\slash", REG_DWORD, {0x2A, 0, 0, 0}},
        {"Software\\App", "@", REG_DWORD, {0xEF, 0xBE, 0xAD, 0xDE}},
        {"Software\\App", "dword short", REG_DWORD, {1, 2, 3}},
        {"Software\\App", "expand", REG_EXPAND_SZ, Bytes("%WINDIR%\0"sv)},
        {"Software\\App", "multi", REG_MULTI_SZ, Bytes("a\0b\0\0"sv)},
        {"Software\\App", "binary", REG_BINARY, {0, 0xFF}},
        {"Software\\App", "binary empty", REG_BINARY, {}},
        {"Software\\App", "long", REG_BINARY, longBinary},
        {"Software\\App", "none", REG_NONE, {}},
        {"Software\\App", "top type", 0xFFFFFFFFu, {1}},
        {"Software\\App", "tab\tname ", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Software\\Odd ]names[\\ spaced \\;semi", "v", REG_SZ, Bytes("\0"sv)},
        {"Software\\Odd ]names[\\-dash\\\xC3\x9C"
         "ber\"q\"",
         "",
         REG_BINARY,
         {7}},
        {"", "root value", REG_SZ, Bytes("r\0"sv)},
    };
}

// ASSERT needs a void function and leaves only this one, so the calling test continues after a
// failure here. Create runs again for a key that already exists and must then return that same
// key, or the values would not gather under it.
void Fill(MemoryRegistry& reg, const std::vector<Stored>& values) {
    for (const Stored& s : values) {
        const HKEY key = Create(reg, HKEY_CURRENT_USER, s.key);
        ASSERT_EQ(reg.SetValue(key, s.name, s.type, s.data), ERROR_SUCCESS) << s.name;
    }
    // A key without values must survive the text as well; no entry in the list covers that.
    Create(reg, HKEY_CURRENT_USER, "Software\\Empty key");
}

// Pins the exact output. Keys come out sorted by name, so "empty" follows "Beta" although it was
// created first, while values keep the order in which they were set. "Software" gets a block
// despite having no values, but the root gets none until it holds one.
TEST(MemoryRegistryText, ExportWritesRegedit4WithCrlf) {
    MemoryRegistry reg(true);
    const HKEY app = Create(reg, HKEY_CURRENT_USER, "Software\\App");
    Create(reg, HKEY_CURRENT_USER, "Software\\empty");
    Create(reg, HKEY_CURRENT_USER, "Software\\Beta");
    reg.SetValue(app, "", REG_SZ, Bytes("default\0"sv));
    reg.SetValue(app, "Path", REG_SZ, Bytes("C:\\dir \"q\"\0"sv));
    // The bytes are little endian, so 2A 01 00 80 must be printed as dword:8000012a.
    reg.SetValue(app, "Count", REG_DWORD, {0x2A, 0x01, 0, 0x80});
    reg.SetValue(app, "Blob", REG_BINARY, {0x01, 0xFF});
    reg.SetValue(app, "Expand", REG_EXPAND_SZ, {0x25, 0x00});
    // The quoted form implies one terminating zero. This data has none, so it has to be written as
    // hex(1):61,62 or the import would add a byte.
    reg.SetValue(app, "Bare", REG_SZ, Bytes("ab"));
    // The type is printed in hex, so 11 becomes hex(b), and empty data leaves nothing after the
    // colon.
    reg.SetValue(app, "Qword", 11, {});
    EXPECT_EQ(reg.ExportHive(HKEY_CURRENT_USER), Crlf({
                                                     "REGEDIT4",
                                                     "",
                                                     "[HKEY_CURRENT_USER\\Software]",
                                                     "",
                                                     "[HKEY_CURRENT_USER\\Software\\App]",
                                                     "@=\"default\"",
                                                     "\"Path\"=\"C:\\\\dir \\\"q\\\"\"",
                                                     "\"Count\"=dword:8000012a",
                                                     "\"Blob\"=hex:01,ff",
                                                     "\"Expand\"=hex(2):25,00",
                                                     "\"Bare\"=hex(1):61,62",
                                                     "\"Qword\"=hex(b):",
                                                     "",
                                                     "[HKEY_CURRENT_USER\\Software\\Beta]",
                                                     "",
                                                     "[HKEY_CURRENT_USER\\Software\\empty]",
                                                     "",
                                                 }));
    // The root appears when it holds values; an empty hive is the header alone.
    reg.SetValue(HKEY_CURRENT_USER, "", REG_DWORD, {0, 0, 0, 0});
    const std::string rootFirst = Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER]", "@=dword:00000000",
                                        "", "[HKEY_CURRENT_USER\\Software]"});
    // Only the start is compared, because the blocks that follow were already checked in full
    // above.
    EXPECT_EQ(reg.ExportHive(HKEY_CURRENT_USER).substr(0, rootFirst.size()), rootFirst);
    EXPECT_EQ(reg.ExportHive(HKEY_USERS), Crlf({"REGEDIT4", ""}));
    // For this root the result lacks even the header, which tells it apart from a hive that is
    // merely empty, such as HKEY_USERS above.
    EXPECT_EQ(reg.ExportHive(0x80000007u), "");
}

TEST(MemoryRegistryText, RoundTripKeepsEveryValueByteForByte) {
    MemoryRegistry original(true);
    Fill(original, Awkward());
    const std::string text = original.ExportHive(HKEY_CURRENT_USER);

    // Built with the opposite constructor flag from the original, so the round trip has to hold
    // across that difference too.
    MemoryRegistry copy(false);
    std::string error;
    ASSERT_TRUE(copy.ImportHive(HKEY_CURRENT_USER, text, error)) << error << "\n" << text;
    for (const Stored& s : Awkward()) {
        HKEY key = 0;
        ASSERT_EQ(copy.OpenKey(HKEY_CURRENT_USER, s.key, KEY_READ, key), ERROR_SUCCESS) << s.key;
        RegValue value;
        ASSERT_EQ(copy.QueryValue(key, s.name, value), ERROR_SUCCESS) << s.name;
        EXPECT_EQ(value.type, s.type) << s.name;
        EXPECT_EQ(value.data, s.data) << s.name;
        std::string name;
        ASSERT_EQ(copy.EnumKey(HKEY_CURRENT_USER, 0, name), ERROR_SUCCESS);
        EXPECT_EQ(name, "Software");
    }
    // Comparing the whole text catches what the loop does not look at: the order of keys and
    // values, the empty key, and anything extra that the import might have added.
    EXPECT_EQ(copy.ExportHive(HKEY_CURRENT_USER), text);

    // Every line ends in CR LF and long hex is wrapped the way the registry editor does it.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        // Guards the next lines: with an empty line before the line feed, end - 1 would point
        // outside this line and end - start - 1 would wrap around to a huge length.
        ASSERT_GT(end, start);
        EXPECT_EQ(text[end - 1], '\r');
        const std::string line = text.substr(start, end - start - 1);
        // Calling rfind with position 0 tests for a prefix. Continuation lines are recognised by
        // their two leading spaces, and the limit of 80 includes the trailing backslash but not CR
        // LF.
        if (line.rfind("\"long\"=hex:", 0) == 0 || line.rfind("  ", 0) == 0) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
    // Pins the form of the break itself: it falls after a comma, as a backslash, CR LF and two
    // spaces.
    EXPECT_NE(text.find(",\\\r\n  "), std::string::npos);
}

TEST(MemoryRegistryText, ImportReadsEveryAcceptedForm) {
    // Each case pairs an input with the export it must lead to. A repeated value takes the new
    // type and data but keeps its first spelling and position, so "X" as a dword replaces "x" in
    // place. Removing a key takes its subkeys along, and removing something absent is no error.
    // The input with a zero inside needs the s suffix, or the string would end there; its data
    // becomes 61,00,62 plus the implied terminator.
    const struct {
        const char* what;
        std::string input;
        std::string canonical;
    } cases[] = {
        {"LF line ends", "REGEDIT4\n\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"x\"\n",
         Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER\\a]", "\"v\"=\"x\"", ""})},
        {"byte order mark, blank and comment lines, blanks after the header",
         "\xEF\xBB\xBF\r\n  \r\nREGEDIT4  \r\n; note\r\n\r\n[HKEY_CURRENT_USER\\a]  \r\n\t\r\n"
         ";\"v\"=\"no\"\r\n@=\"d\"\r\n",
         Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER\\a]", "@=\"d\"", ""})},
        {"escapes", "REGEDIT4\r\n[HKEY_CURRENT_USER\\a]\r\n\"q\\\"\\\\\"=\"\\\\\\\"x\\\"\\\\\"\r\n",
         Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER\\a]", "\"q\\\"\\\\\"=\"\\\\\\\"x\\\"\\\\\"",
               ""})},
        {"continuation lines",
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\a]\r\n\"b\"=hex:01,02,\\\r\n  03,\\\n\t04 , 05\r\n"
         "\"c\"=hex(7):61,\\\r\n00,00\r\n",
         Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER\\a]", "\"b\"=hex:01,02,03,04,05",
               "\"c\"=hex(7):61,00,00", ""})},
        {"repeated key blocks merge, later values win and keep their place",
         "REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"x\"=\"1\"\n\"y\"=\"2\"\n[HKEY_CURRENT_USER\\b]\n"
         "[HKEY_CURRENT_USER\\A]\n\"X\"=dword:00000003\n\"z\"=\"4\"\n",
         Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER\\a]", "\"x\"=dword:00000003", "\"y\"=\"2\"",
               "\"z\"=\"4\"", "", "[HKEY_CURRENT_USER\\b]", ""})},
        {"removal of keys and values",
         "REGEDIT4\n[HKEY_CURRENT_USER\\a\\b\\c]\n[HKEY_CURRENT_USER\\a\\d]\n\"v\"=\"1\"\n"
         "\"w\"=\"2\"\n\"v\"=-\n\"gone\"=-\n[-HKEY_CURRENT_USER\\A\\B]\n[-HKEY_CURRENT_"
         "USER\\none\\x]\n",
         Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER\\a]", "", "[HKEY_CURRENT_USER\\a\\d]",
               "\"w\"=\"2\"", ""})},
        {"letter case of hive names, dword digits and hex forms",
         "REGEDIT4\n[hkey_current_user\\K]\n\"d\"=DWORD:DEADbeef\n\"h\"=HEX(B):AA,b\n"
         "\"n\"=hex(0):\n\"e\"=hex:\n",
         Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER\\K]", "\"d\"=dword:deadbeef",
               "\"h\"=hex(b):aa,0b", "\"n\"=hex(0):", "\"e\"=hex:", ""})},
        {"the root's values and a string with a zero inside",
         "REGEDIT4\n[HKEY_CURRENT_USER]\n@=\"a\0b\"\n"s,
         Crlf({"REGEDIT4", "", "[HKEY_CURRENT_USER]", "@=hex(1):61,00,62,00", ""})},
        {"a header alone", "REGEDIT4", Crlf({"REGEDIT4", ""})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Import(c.input), c.canonical) << c.what;
        // Canonical text must be a fixed point, so importing it again changes nothing.
        EXPECT_EQ(Import(c.canonical), c.canonical) << c.what;
    }
}

TEST(MemoryRegistryText, ImportReplacesOnlyTheImportedHive) {
    MemoryRegistry reg(true);
    const HKEY old = Create(reg, HKEY_CURRENT_USER, "old\\key");
    const HKEY kept = Create(reg, HKEY_CURRENT_USER, "kept");
    const HKEY other = Create(reg, HKEY_LOCAL_MACHINE, "other");
    HKEY root = 0;
    // Opened before the import on purpose, to show below that a handle to the root outlives the
    // replacement of everything under it.
    ASSERT_EQ(reg.OpenKey(HKEY_CURRENT_USER, "", KEY_READ, root), ERROR_SUCCESS);
    std::string error;
    ASSERT_TRUE(reg.ImportHive(HKEY_CURRENT_USER, "REGEDIT4\n[HKEY_CURRENT_USER\\kept]\n", error))
        << error;
    RegValue value;
    std::string name;
    EXPECT_EQ(reg.EnumKey(old, 0, name), ERROR_KEY_DELETED);
    // The new text also has a key called "kept", but it is a new key. Handles from before the
    // import do not carry over to it, even where the path matches.
    EXPECT_EQ(reg.EnumKey(kept, 0, name), ERROR_KEY_DELETED);
    ASSERT_EQ(reg.EnumKey(root, 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(reg.EnumKey(root, 1, name), ERROR_NO_MORE_ITEMS);
    // A handle into another hive must still accept writes after the import.
    EXPECT_EQ(reg.SetValue(other, "v", REG_NONE, {}), ERROR_SUCCESS);
    EXPECT_FALSE(reg.ImportHive(0x80000007u, "REGEDIT4\n", error));
}

TEST(MemoryRegistryText, MalformedTextIsRefusedWithItsLineAndChangesNothing) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"", 1},
        {"\n\n", 2},
        {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\a]\r\n", 1},
        {"REGEDIT5\n", 1},
        {"; comment first\nREGEDIT4\n", 1},
        {"REGEDIT4\n\n\"v\"=\"before any key\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"bad \\n escape\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"ends in escape\\\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"unterminated\n\"w\"=\"x\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"unterminated=\"x\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"x\" trailing\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\" =\"x\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n@x=\"v\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:0g\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:123\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:01,,02\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:01,\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:,\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex 01\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=dword:0000002\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=dword:000000002\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=dword:0000002x\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=dword:\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex(z):00\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex():00\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex(123456789):00\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex(2)00\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex(2:00\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=word:1\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:01,\\\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:01,\\\n02,\\\n", 4},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:01,\\\n[HKEY_CURRENT_USER\\b]\n", 4},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n \"v\"=\"x\"\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\ngarbage\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\0b\"=\"x\"\n"s, 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\0\n"s, 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USERS\\a]\n", 2},
        {"REGEDIT4\n[HKCU\\a]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a] x\n", 2},
        {"REGEDIT4\n[]\n", 2},
        {"REGEDIT4\n[\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a\\\\b]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a\\]\n", 2},
        {"REGEDIT4\n[\\HKEY_CURRENT_USER\\a]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a\rb]\n", 2},
        {"REGEDIT4\n[-HKEY_CURRENT_USER]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n[-HKEY_CURRENT_USER\\a]\n\"v\"=\"x\"\n", 4},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\a]\r\n\"v\"=\"x\"\r\n\r\n\"w\"=dword:1\r\n", 5},
    };
    for (const auto& c : cases) {
        MemoryRegistry reg(true);
        const HKEY key = Create(reg, HKEY_CURRENT_USER, "existing");
        ASSERT_EQ(reg.SetValue(key, "v", REG_SZ, Bytes("kept\0"sv)), ERROR_SUCCESS);
        // Snapshot for the check that a refused import leaves no partial result, even when earlier
        // lines of the text were valid.
        const std::string before = reg.ExportHive(HKEY_CURRENT_USER);
        std::string error;
        EXPECT_FALSE(reg.ImportHive(HKEY_CURRENT_USER, c.text, error)) << c.text;
        EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error << "\n"
                                                                               << c.text;
        // The prefix "line N: " takes 8 characters for the one-digit numbers used here, so this
        // demands that some explanation follows it.
        EXPECT_GT(error.size(), 9u) << c.text;
        EXPECT_EQ(reg.ExportHive(HKEY_CURRENT_USER), before) << c.text;
        RegValue value;
        // The old handle must still work. After a successful import it would report
        // ERROR_KEY_DELETED, so this shows that the key was not swapped for an equal copy.
        EXPECT_EQ(reg.QueryValue(key, "v", value), ERROR_SUCCESS) << c.text;
    }
}

TEST(MemoryRegistryText, NestingIsBoundedAndHugeInputFailsCleanly) {
    // Builds one key line with the given number of levels below the root, followed by the given
    // line. Depth 2 yields [HKEY_CURRENT_USER\k\k].
    const auto nested = [](std::size_t depth, const char* line) {
        std::string text = "REGEDIT4\n[HKEY_CURRENT_USER";
        for (std::size_t i = 0; i < depth; ++i)
            text += "\\k";
        return text + "]\n" + line;
    };
    // 512 levels is the deepest path accepted and 513 the first refused. The far larger depths
    // must also come back as an ordinary failure instead of bringing the process down.
    const struct {
        std::size_t depth;
        bool accepted;
    } cases[] = {{512, true}, {513, false}, {5000, false}, {200000, false}};
    for (const auto& c : cases) {
        MemoryRegistry reg(true);
        std::string error;
        EXPECT_EQ(reg.ImportHive(HKEY_CURRENT_USER, nested(c.depth, "@=\"deep\"\n"), error),
                  c.accepted)
            << c.depth << " " << error;
        // The deepest accepted tree must also be exportable, and its export must stay within the
        // limit when read back.
        if (c.accepted) {
            const std::string text = reg.ExportHive(HKEY_CURRENT_USER);
            EXPECT_EQ(Import(text), text);
        }
    }
    // A very long line and a long run of continuation lines are read, not feared.
    std::string longLine = "REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:00";
    // Each step adds one ff byte. Every thousandth step, starting with the first, also breaks the
    // line, which makes 100 continuations with long stretches between them. The text ends without
    // a line feed, which the reader must accept.
    for (int i = 0; i < 100000; ++i)
        longLine += i % 1000 ? ",ff" : ",\\\n  ff";
    MemoryRegistry reg(true);
    std::string error;
    ASSERT_TRUE(reg.ImportHive(HKEY_CURRENT_USER, longLine, error)) << error;
    HKEY key = 0;
    ASSERT_EQ(reg.OpenKey(HKEY_CURRENT_USER, "a", KEY_READ, key), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(reg.QueryValue(key, "v", value), ERROR_SUCCESS);
    // The leading 00 plus 100000 added bytes.
    EXPECT_EQ(value.data.size(), 100001u);
}

// Mutates a valid file many ways; every result must either import cleanly and then round-trip,
// or be refused with a line number and leave the hive as it was.
TEST(MemoryRegistryText, MutatedFilesNeverBreakTheReader) {
    MemoryRegistry source(true);
    Fill(source, Awkward());
    const std::string valid = source.ExportHive(HKEY_CURRENT_USER);
    // Mostly characters with a meaning in the format, so that inserted ones tend to disturb its
    // structure and not just the data.
    const std::string alphabet = "\\\"[]-=@;:,()\r\n\t 0fxhd\0"s; // the NUL is part of it

    // The fixed seed makes failures repeatable with the same build. The standard fixes the output
    // of the engine but not of the distribution, so another library may produce other files, and
    // the checks cannot depend on particular ones.
    std::mt19937 random(20240611u);
    // Returns a number from 0 to bound - 1. The bound must not be 0, since bound - 1 would wrap
    // around to the largest size; the loop below therefore stops once the text is empty.
    const auto pick = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(pick(4));
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = pick(text.size());
            switch (pick(5)) {
            case 0:
                text[at] = static_cast<char>(pick(256));
                break;
            case 1:
                text.insert(at, 1, alphabet[pick(alphabet.size())]);
                break;
            case 2:
                // Removes 1 to 40 characters; erase stops at the end of the text, so a position
                // near the end is fine.
                text.erase(at, 1 + pick(40));
                break;
            case 3:
                // Copies up to 199 characters from elsewhere in the text, which can repeat whole
                // lines or key blocks or splice one line into another.
                text.insert(at, text.substr(pick(text.size()), pick(200)));
                break;
            default:
                // Position 0 leaves an empty text, which ends the edits and must be refused like
                // any other malformed file.
                text.resize(at); // cut short
                break;
            }
        }
        MemoryRegistry reg(round % 2 == 0);
        // Gives the hive content of its own, so that a refused import which cleared or altered it
        // would show.
        const HKEY key = Create(reg, HKEY_CURRENT_USER, "before");
        ASSERT_EQ(reg.SetValue(key, "v", REG_DWORD, {1, 2, 3, 4}), ERROR_SUCCESS);
        const std::string before = reg.ExportHive(HKEY_CURRENT_USER);
        std::string error;
        if (reg.ImportHive(HKEY_CURRENT_USER, text, error)) {
            ++accepted;
            const std::string exported = reg.ExportHive(HKEY_CURRENT_USER);
            // The mutated text is rarely canonical, so it cannot be compared directly. Its export
            // can: a second registry must read that and export the same text again.
            MemoryRegistry again(true);
            ASSERT_TRUE(again.ImportHive(HKEY_CURRENT_USER, exported, error)) << error;
            ASSERT_EQ(again.ExportHive(HKEY_CURRENT_USER), exported) << text;
        } else {
            // The number itself cannot be predicted for a random edit, so only the start of the
            // message is checked.
            ASSERT_EQ(error.rfind("line ", 0), 0u) << error;
            ASSERT_EQ(reg.ExportHive(HKEY_CURRENT_USER), before) << text;
        }
    }
    // Both outcomes must have been exercised for the test to mean anything.
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 2900);
}

} // namespace
} // namespace nimbrel
