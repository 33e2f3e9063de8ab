/*
 * Checks the reading of Wine's registry text into a RegistryKey tree and the writing of a tree
 * back to that text. The usual path is Load, which parses a text and fills a tree, then a change
 * to the tree, then Write on the same WineRegFile, whose result is compared byte for byte and
 * often parsed again to compare trees. It must be the same WineRegFile, because it knows the lines
 * it read and can give the unchanged ones back; a fresh one writes the whole tree in Wine's form.
 * The later tests do the same with a source that hands out the text in pieces and with a Save that
 * passes its output on in pieces.
 */
#include "formats/WineRegText.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

using namespace std::literals;

// In Unix seconds and fixed, so that written blocks can be compared as text. It differs from the
// times in the sample texts, which shows whether a block was touched or kept.
constexpr std::int64_t Now = 1800000000;
// The same instant as Wine writes it: (Now + 11644473600) * 10^7 in hex.
const std::string NowLine = " 1800000000\n#time=1dda4c66b338000\n";

const std::string Header = "WINE REGISTRY Version 2\n"
                           ";; All keys relative to REGISTRY\\\\Machine\n"
                           "\n"
                           "#arch=win64\n";

// Blocks taken from a fresh Wine 8 prefix: long hex data, a link key, string forms, and a block
// with a class and an option Wine does not know.
const std::string Excerpt = Header + R"(
[Software\\Classes\\.avi] 1797260484
#time=1dd8bdbfcbd40d2
"Content Type"="video/avi"

[Software\\Classes\\.dll] 1797260484
#time=1dd8bdbfcbee338
@="dllfile"
"Content Type"="application/x-msdownload"

[Software\\Classes\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{1B544C20-FD0B-11CE-8C63-00AA0044B51E}] 1797260485
#time=1dd8bdbfd3b72f4
"CLSID"="{1B544C20-FD0B-11CE-8C63-00AA0044B51E}"
"FilterData"=hex:02,00,00,00,00,00,60,00,02,00,00,00,00,00,00,00,30,70,69,33,\
  00,00,00,00,00,00,00,00,01,00,00,00,00,00,00,00,00,00,00,00,30,74,79,33,00,\
  00,00,00,60,00,00,00,70,00,00,00,31,70,69,33,08,00,00,00,00,00,00,00,01,00,\
  00,00,00,00,00,00,00,00,00,00,30,74,79,33,00,00,00,00,80,00,00,00,90,00,00,\
  00,83,eb,36,e4,4f,52,ce,11,9f,53,00,20,af,0b,a7,70,88,eb,36,e4,4f,52,ce,11,\
  9f,53,00,20,af,0b,a7,70,76,69,64,73,00,00,10,00,80,00,00,aa,00,38,9b,71,00,\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00
"FriendlyName"="AVI Splitter"

[Software\\Classes\\Wow6432Node\\AppId] 1797260478
#time=1dd8bdbf9056d02
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\
  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,\
  74,00,77,00,61,00,72,00,65,00,5c,00,43,00,6c,00,61,00,73,00,73,00,65,00,73,\
  00,5c,00,41,00,70,00,70,00,49,00,64,00

[Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts] 1797260487
#time=1dd8bdbfe9fb4ac
#class="Fonts folder"
#unknown=kept
"Lucida Sans Unicode"=str(7):"MSGOTHIC.TTC,MS UI Gothic\0SIMSUN.TTC,SimSun\0"
@=str(2):"%SystemRoot%\\Fonts"

[System\\CurrentControlSet\\Enum\\DISPLAY\\Default_Monitor\\0000&0000\\Properties\\{233a9ef3-afc4-4abd-b564-c32f21f1535b}\\0005] 1797260478
#time=1dd8bdbf8d99b00
@=hex(ffff0012):5c,00,5c,00,2e,00,5c,00,44,00,49,00,53,00,50,00,4c,00,41,00,59,\
  00,31,00,00,00
)";

// What hand edits leave: comments, blank runs, leading blanks, blocks out of order, one key in
// two blocks (names differing in case), the base key's own block, a non-BMP key name.
const std::string Untidy = "WINE REGISTRY Version 2\n"
                           ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
                           "\n"
                           "#arch=win64\n"
                           "; a comment in the header\n"
                           R"(
[] 1797260477
#time=1dd8bdbf886443c
"AtTheBase"=dword:00000001

[Zeta] 1797260477
"late"="z"
; a comment inside a block
  "indented"="yes"


[Alpha\\Beta] 1797260477
#time=1dd8bdbf886443c
"B"=hex:01,\
  02
[zeta] 1797260478
"late"="again"
"more"=dword:0000002a

[Control Panel\\International\\\xd83c\xdf0e\xd83c\xdf0f\xd83c\xdf0d] 1797260477
#time=1dd8bdbf886443c
"Currencies"="USD")";

// Data with NULs need the sv suffix at the call: "x\0"sv is two bytes, while the plain literal
// would be measured up to its first NUL and give one.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Expects text with bare "\n" line ends; a "\r\n" already in it would come out as "\r\r\n".
std::string ToCrlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Replaces the one place where from occurs.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    // When from is missing, at is npos and at + 1 wraps to 0, so the second search runs over the
    // whole text again, finds nothing and passes: only the first check reports. The text then
    // comes back unchanged.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "more than once: " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Write needs both parts: the file for the lines as they were read, the tree for what should be
// there now. Kept together, a tree cannot be written by mistake with the file of another text.
struct Hive {
    WineRegFile file;
    RegistryKey root{""};
};

std::unique_ptr<Hive> Load(std::string_view text) {
    auto hive = std::make_unique<Hive>();
    std::string error;
    // EXPECT, because gtest's ASSERT macros work only in functions that return void. After a
    // refused parse the tree stays empty. Callers pass temporaries, as in Load(ToCrlf(Excerpt)),
    // and write later, so Parse must not rely on the caller's string staying alive.
    EXPECT_TRUE(hive->file.Parse(text, error)) << error;
    hive->file.Fill(hive->root);
    return hive;
}

// An empty path gives no names, which is why Find and Make return the root itself for "". A
// doubled "\" gives an empty name between its neighbours, while one at the very end adds nothing.
std::vector<std::string> Split(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        const std::size_t cut = path.find('\\');
        names.emplace_back(path.substr(0, cut));
        // For "A\B" the cut is at 1: "A" is stored and "B" remains. With the "\" as last
        // character, cut + 1 equals the length, which substr allows, and the empty rest ends the
        // loop.
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return names;
}

// The key at a path of names joined by one "\", or null.
RegistryKey* Find(RegistryKey& root, std::string_view path) {
    RegistryKey* key = &root;
    for (const std::string& name : Split(path)) {
        key = key->Child(name);
        if (!key)
            return nullptr;
    }
    return key;
}

// Adds only what is missing on the way: for "Software\Classes\.avi\Sub" in the excerpt's tree just
// "Sub" is new. Existing keys are found under any case and keep their names. The tree owns the key
// behind the returned reference, so it is good until that key or one above it is removed.
RegistryKey& Make(RegistryKey& root, std::string_view path) {
    RegistryKey* key = &root;
    for (const std::string& name : Split(path)) {
        RegistryKey* child = key->Child(name);
        key = child ? child : &key->AddChild(std::make_unique<RegistryKey>(name));
    }
    return *key;
}

// Returns void so that ASSERT can be used; a failed ASSERT leaves this function but not the test
// that called it.
void Remove(RegistryKey& root, std::string_view path) {
    const std::size_t cut = path.rfind('\\');
    // "Software\App\One" splits at the last "\" into the parent "Software\App" and the name "One".
    // A path without "\" names a subkey of the root.
    RegistryKey* parent = cut == std::string_view::npos ? &root : Find(root, path.substr(0, cut));
    ASSERT_NE(parent, nullptr) << path;
    // TakeChild hands the key over to its caller. Nothing keeps it here, so the key and everything
    // below it are destroyed at the end of this statement.
    ASSERT_NE(parent->TakeChild(cut == std::string_view::npos ? path : path.substr(cut + 1)),
              nullptr)
        << path;
}

// Same names (exactly), values in the same order with the same types and data, same subkeys.
void ExpectSameTree(const RegistryKey& a, const RegistryKey& b, const std::string& path = "") {
    // ASSERT, not EXPECT: the loop reads both keys at the same index, and ValueAt gives null past
    // the end, which would be dereferenced if b had fewer values. The subkey count below guards
    // its loop in the same way.
    ASSERT_EQ(a.ValueCount(), b.ValueCount()) << "values of [" << path << "]";
    for (std::size_t i = 0; i < a.ValueCount(); ++i) {
        const RegistryKey::Value& x = *a.ValueAt(i);
        const RegistryKey::Value& y = *b.ValueAt(i);
        EXPECT_EQ(x.name, y.name) << path;
        EXPECT_EQ(x.type, y.type) << path << " " << x.name;
        EXPECT_EQ(x.data, y.data) << path << " " << x.name;
    }
    ASSERT_EQ(a.ChildCount(), b.ChildCount()) << "subkeys of [" << path << "]";
    for (std::size_t i = 0; i < a.ChildCount(); ++i) {
        EXPECT_EQ(a.ChildAt(i)->Name(), b.ChildAt(i)->Name()) << path;
        // The path serves only the messages. An ASSERT that fails in a deeper call returns from
        // that call alone, so the remaining subkeys are still compared.
        ExpectSameTree(*a.ChildAt(i), *b.ChildAt(i), path + "\\" + std::string(a.ChildAt(i)->Name()));
    }
}

// What the written text reads back as is the tree it was written from.
void ExpectReadsBackAs(const std::string& written, const RegistryKey& tree) {
    // Read by a fresh object into an empty tree, so that nothing the writing object remembers can
    // hide a difference.
    WineRegFile again;
    std::string error;
    ASSERT_TRUE(again.Parse(written, error)) << error << "\n" << written;
    RegistryKey back("");
    again.Fill(back);
    ExpectSameTree(tree, back);
}

// A new file holding one key "K" with one value "v": what Wine writes for it.
std::string WrittenAnew(std::uint32_t type, const std::vector<std::uint8_t>& data,
                        RegistryKey& tree) {
    // The key is made in the caller's tree, so the caller can compare that tree with what the text
    // reads back as.
    Make(tree, "K").SetValue("v", type, data);
    // This WineRegFile has parsed nothing, so it has no lines to keep: the signature, the key line
    // and the data are all written from the tree. There is no "#arch" line either, as no file gave
    // one.
    return WineRegFile().Write(tree, Now);
}

// Covers both what an escape means and that reading does not normalise it. The expected bytes end
// in NUL because a quoted string in the file stands for its characters plus the closing NUL.
TEST(WineRegText, EscapesReadAsWineWritesThem) {
    const struct {
        std::string escaped;
        std::string_view tree; // UTF-8 with the NUL units
    } cases[] = {
        {R"(plain)", "plain\0"sv},
        {R"(a\\b\"c)", "a\\b\"c\0"sv},
        {R"(\a\b\t\n\v\f\r\e)", "\a\b\t\n\v\f\r\x1b\0"sv},
        {R"(a\0b)", "a\0b\0"sv},
        {R"(\0012)", "\x01\x32\0"sv}, // at most three octal digits
        {R"(\12)", "\n\0"sv},
        {R"(\x4e2d)", "\xe4\xb8\xad\0"sv},
        {R"(\x4e2dA)", "\xe4\xb8\xad\x41\0"sv}, // at most four hex digits
        {R"(\xe9)", "\xc3\xa9\0"sv},
        {R"(\xe9g)", "\xc3\xa9g\0"sv},
        {R"(\xd83c\xdf0e)", "\xf0\x9f\x8c\x8e\0"sv}, // a surrogate pair is one character
        {R"(\xd83cx)", "\xef\xbf\xbdx\0"sv},         // lone surrogates become U+FFFD
        {R"(\xdf0e)", "\xef\xbf\xbd\0"sv},
        {R"(\xz)", "xz\0"sv},           // \x without a digit is x
        {R"(\q\[)", "q[\0"sv},          // an unknown escape is the character itself
        {"caf\xe9", "caf\xc3\xa9\0"sv}, // a raw byte is read as Latin-1, as Wine reads it
    };
    for (const auto& c : cases) {
        const std::string text = Header + "\n[K] 1\n\"v\"=\"" + c.escaped + "\"\n";
        const auto hive = Load(text);
        const RegistryKey::Value* value = hive->root.Child("K")->FindValue("v");
        ASSERT_NE(value, nullptr) << c.escaped;
        EXPECT_EQ(value->type, REG_SZ);
        EXPECT_EQ(value->data, Bytes(c.tree)) << c.escaped;
        // The tree has not changed, so the spelling must come back as it was: the raw byte E9
        // after "caf" stays one byte in the file, although the tree holds it as C3 A9 and a value
        // written anew would use an escape.
        EXPECT_EQ(hive->file.Write(hive->root, Now), text) << c.escaped;
    }
}

TEST(WineRegText, KeyPathsAreUnescapedThenSplit) {
    const struct {
        std::string line;
        std::vector<std::string> names; // the key the value lands in, from the base key
    } cases[] = {
        {R"([A\\B] 1)", {"A", "B"}},
        {R"([A\\\x4e2d\\B\[1\]] 1)", {"A", "\xe4\xb8\xad", "B[1]"}},
        {R"([\\A\\\\B\\] 1)", {"A", "B"}}, // empty names are skipped
        {R"([A\x005cB] 1)", {"A", "B"}},   // an escaped "\" separates too
        {R"([A]B] 1)", {"A"}},             // the path ends at the first unescaped "]"
        {R"([A])", {"A"}},                 // the time may be missing
        {R"(  [\xd83c\xdf0e] 1)", {"\xf0\x9f\x8c\x8e"}},
        {R"([] 1)", {}},
    };
    for (const auto& c : cases) {
        const std::string text = Header + "\n" + c.line + "\n\"v\"=\"x\"\n";
        const auto hive = Load(text);
        // Starts at the base key, so the "[]" case, with no names at all, looks for its value in
        // the root itself.
        const RegistryKey* key = &hive->root;
        for (const std::string& name : c.names) {
            key = key->Child(name);
            ASSERT_NE(key, nullptr) << c.line << ": no " << name;
            // Child finds a key under any case, so the exact spelling needs a check of its own.
            EXPECT_EQ(key->Name(), name) << c.line;
        }
        EXPECT_NE(key->FindValue("v"), nullptr) << c.line;
        // Nothing may hang below the last name: for "[A]B]" this shows that the text after the
        // first unescaped "]" did not become a key.
        EXPECT_EQ(key->ChildCount(), 0u) << c.line;
        EXPECT_EQ(hive->file.Write(hive->root, Now), text) << c.line;
    }
}

// The number of digits depends on the character that follows. U+0001 before "7" must be \0017,
// since \17 would read back as the single character U+000F; before "8", which is no octal digit,
// \1 is enough. In the same way "é" before "a" is \x00e9a, because \xe9a would read as U+0E9A.
TEST(WineRegText, EscapesWrittenAsWineWritesThem) {
    const struct {
        std::string_view tree;
        std::string escaped;
        std::string_view back; // what reads back, when it is not the same
    } cases[] = {
        {"a\\b\"c\0"sv, R"(a\\b\"c)", {}},
        {"[x]\0"sv, "[x]", {}},
        {"\a\b\t\n\v\f\r\x1b\0"sv, R"(\a\b\t\n\v\f\r\e)", {}},
        {"\x01\x37\0"sv, R"(\0017)", {}}, // three digits before an octal digit
        {"\x01\x38\0"sv, R"(\18)", {}},
        {"\x1f\0"sv, R"(\37)", {}},
        {"a\0b\0"sv, R"(a\0b)", {}},
        {"\x7f\0"sv, "\x7f", {}},
        {"\xe4\xb8\xad\x41\0"sv, R"(\x4e2dA)", {}}, // four digits before a hex digit
        {"\xe4\xb8\xad\x67\0"sv, R"(\x4e2dg)", {}},
        {"\xc3\xa9\x61\0"sv, R"(\x00e9a)", {}},
        {"\xc3\xa9\0"sv, R"(\xe9)", {}},
        {"\xf0\x9f\x8c\x8e\x62\0"sv, R"(\xd83c\xdf0eb)", {}},
        {"\xff\0"sv, R"(\xfffd)", "\xef\xbf\xbd\0"sv}, // not UTF-8: U+FFFD
    };
    for (const auto& c : cases) {
        RegistryKey tree("");
        const std::string written = WrittenAnew(REG_SZ, Bytes(c.tree), tree);
        EXPECT_EQ(written,
                  "WINE REGISTRY Version 2\n\n[K]" + NowLine + "\"v\"=\"" + c.escaped + "\"\n");
        // Parsed again because the right spelling is only half of the rule: the escape must also
        // lead back to the same bytes. The one exception in the table is the byte FF, which is not
        // UTF-8 and comes back as the three bytes of U+FFFD.
        const auto back = Load(written);
        EXPECT_EQ(back->root.Child("K")->FindValue("v")->data,
                  Bytes(c.back.empty() ? c.tree : c.back))
            << c.escaped;
    }
}

// The two kinds of name escape different characters. In a key line "[" and "]" get a backslash and
// a quote does not; in a value name it is the other way round. A backslash is doubled in both.
TEST(WineRegText, NamesEscapeTheCharactersThatCloseThem) {
    RegistryKey tree("");
    // Make splits at the "\", so the tree holds "d" as a subkey of a[b]"c. The outer key has no
    // values and one subkey, so a single block is written, with both names in its path.
    Make(tree, "a[b]\"c\\d").SetValue("n\"[]\\", REG_DWORD, {1, 0, 0, 0});
    const std::string written = WineRegFile().Write(tree, Now);
    EXPECT_EQ(written, "WINE REGISTRY Version 2\n\n[a\\[b\\]\"c\\\\d]" + NowLine +
                           "\"n\\\"[]\\\\\"=dword:00000001\n");
    // A "\" in a key name is a separator once written: the one name the format cannot keep.
    const auto back = Load(written);
    ASSERT_NE(Find(back->root, "a[b]\"c\\d"), nullptr);
    EXPECT_NE(Find(back->root, "a[b]\"c\\d")->FindValue("n\"[]\\"), nullptr);
}

// Each case is checked in two ways. Read from a file and left alone, the data keep the file's
// spelling, so "dword:2a" stays as it is; the same data in a new file take Wine's form,
// "dword:0000002a".
TEST(WineRegText, EveryDataFormReadsAndIsWrittenAsWineWritesIt) {
    const struct {
        std::string file; // the data as a file may hold them
        std::uint32_t type;
        std::string_view tree;
        std::string wine; // the data as Wine writes the tree's value
    } cases[] = {
        {R"("x")", REG_SZ, "x\0"sv, R"("x")"},
        {R"(str:"x")", REG_SZ, "x\0"sv, R"("x")"},
        {R"("")", REG_SZ, "\0"sv, R"("")"},
        {R"(str(2):"%SystemRoot%")", REG_EXPAND_SZ, "%SystemRoot%\0"sv, R"(str(2):"%SystemRoot%")"},
        {R"(str(7):"a\0b\0")", REG_MULTI_SZ, "a\0b\0\0"sv, R"(str(7):"a\0b\0")"},
        {"dword:0000002a", REG_DWORD, "\x2a\0\0\0"sv, "dword:0000002a"},
        {"dword:FFFFFFFE", REG_DWORD, "\xfe\xff\xff\xff"sv, "dword:fffffffe"},
        {"dword:2a", REG_DWORD, "\x2a\0\0\0"sv, "dword:0000002a"},
        {"hex:01,02,ff", REG_BINARY, "\x01\x02\xff"sv, "hex:01,02,ff"},
        {"hex:1, 2 ,0FF", REG_BINARY, "\x01\x02\xff"sv, "hex:01,02,ff"},
        {"hex:", REG_BINARY, ""sv, "hex:"},
        {"hex(b):01,00,00,00,00,00,00,80", 11, "\x01\0\0\0\0\0\0\x80"sv,
         "hex(b):01,00,00,00,00,00,00,80"},
        {"hex(0):", REG_NONE, ""sv, "hex(0):"},
        {"hex(4):01,02", REG_DWORD, "\x01\x02"sv, "hex(4):01,02"}, // not four bytes
        {"hex(ffff0007):03,00,00,00", 0xffff0007u, "\x03\0\0\0"sv, "hex(ffff0007):03,00,00,00"},
        // Strings in hex form: their UTF-16 read as text; the string form when Wine would use it.
        {"hex(1):61,00,62,00", REG_SZ, "ab"sv, "hex(1):61,00,62,00"},
        {"hex(1):61,00,00,00", REG_SZ, "a\0"sv, R"("a")"},
        {"hex(2):", REG_EXPAND_SZ, ""sv, "hex(2):"},
        {"hex(7):61,00,00,00,00,00", REG_MULTI_SZ, "a\0\0"sv, R"(str(7):"a\0")"},
        {"hex(1):3c,d8,0e,df,00,00", REG_SZ, "\xf0\x9f\x8c\x8e\0"sv, R"("\xd83c\xdf0e")"},
    };
    for (const auto& c : cases) {
        // The block is complete in Wine's form except for the data, so a difference in the written
        // text can only come from the value line.
        const std::string text = Header + "\n[K] 1\n#time=1\n\"v\"=" + c.file + "\n";
        const auto hive = Load(text);
        const RegistryKey::Value* value = hive->root.Child("K")->FindValue("v");
        ASSERT_NE(value, nullptr) << c.file;
        EXPECT_EQ(value->type, c.type) << c.file;
        // A quoted form leaves out the last NUL: str(7):"a\0b\0" is five bytes in the tree, with
        // the list's closing NUL added. That decides when hex must stay: 61,00,62,00 has no NUL at
        // its end and quotes would add one, while 61,00,00,00 can become "a". Numbers are stored
        // low byte first, so 2a gives 2A 00 00 00.
        EXPECT_EQ(value->data, Bytes(c.tree)) << c.file;
        EXPECT_EQ(hive->file.Write(hive->root, Now), text) << c.file;

        RegistryKey tree("");
        // The tree starts empty and receives the bytes directly, so the result depends on type and
        // data alone, not on how the file spelled them.
        const std::string written = WrittenAnew(c.type, Bytes(c.tree), tree);
        EXPECT_EQ(written, "WINE REGISTRY Version 2\n\n[K]" + NowLine + "\"v\"=" + c.wine + "\n");
        ExpectReadsBackAs(written, tree);
    }
}

// 61,00 is one UTF-16 unit and becomes "a". The ff after it is half a unit and cannot be
// converted, so it is kept as a raw byte behind the text, neither dropped nor replaced: three
// bytes in the file are two in the tree.
TEST(WineRegText, AnOddByteOfHexStringDataStaysAtTheEnd) {
    const std::string text = Header + "\n[K] 1\n\"v\"=hex(1):61,00,ff\n";
    const auto hive = Load(text);
    EXPECT_EQ(hive->root.Child("K")->FindValue("v")->data, Bytes("a\xff"));
    EXPECT_EQ(hive->file.Write(hive->root, Now), text);
}

TEST(WineRegText, LongHexDataWrapsWhereWineWrapsIt) {
    // Each value of these blocks, written anew under its own name, gives Wine's own lines.
    const auto hive = Load(Excerpt);
    // The paths go through Split, so they have single backslashes here, where the key lines of the
    // file have two.
    const char* keys[] = {
        "Software\\Classes\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
        "{1B544C20-FD0B-11CE-8C63-00AA0044B51E}",
        "Software\\Classes\\Wow6432Node\\AppId",
        "System\\CurrentControlSet\\Enum\\DISPLAY\\Default_Monitor\\0000&0000\\Properties\\"
        "{233a9ef3-afc4-4abd-b564-c32f21f1535b}\\0005",
    };
    for (const char* path : keys) {
        const RegistryKey* key = Find(hive->root, path);
        ASSERT_NE(key, nullptr) << path;
        ASSERT_GT(key->ValueCount(), 0u) << path;
        // Every value of the key is tried, not just the hex ones, so the short string values must
        // match the excerpt's lines as well.
        for (std::size_t i = 0; const RegistryKey::Value* value = key->ValueAt(i); ++i) {
            RegistryKey tree("");
            Make(tree, "K").SetValue(value->name, value->type, value->data);
            const std::string written = WineRegFile().Write(tree, Now);
            // Leaves only the value's own lines: everything up to the end of the time line is cut
            // off, as the key here is "K" and not the one in the excerpt.
            const std::string lines = written.substr(written.find(NowLine) + NowLine.size());
            // The "\n" in front ties the match to the start of a line, and the lines end in "\n"
            // themselves, so a wrap at another byte cannot pass as part of a longer line.
            EXPECT_NE(Excerpt.find("\n" + lines), std::string::npos) << path << "\n" << lines;
        }
    }
}

TEST(WineRegText, UnchangedFilesAreWrittenBackByteForByte) {
    // The pairs matter: Untidy ends without a line end and Untidy + "\n" with one, and neither may
    // turn into the other. The short cases have no keys at all, and the last has an empty parent
    // block that a fresh file would leave out, since its key has a subkey.
    const std::string cases[] = {
        Excerpt,
        ToCrlf(Excerpt),
        Untidy,
        Untidy + "\n",
        ToCrlf(Untidy),
        Header,
        "WINE REGISTRY Version 2",
        "WINE REGISTRY Version 2\n\n\n",
        Header + "\n[Empty] 1\n[Empty\\Child] 2\n",
    };
    for (const std::string& text : cases) {
        const auto hive = Load(text);
        // Now is passed but must not appear: a block takes a new time only when its key has
        // changed.
        EXPECT_EQ(hive->file.Write(hive->root, Now), text);
    }
}

// Keys are matched without regard to case, so [Zeta] and [zeta] are one key. The first block gives
// "late"="z" and "indented", the second sets "late" to "again" and adds "more": three values, not
// four.
TEST(WineRegText, BlocksOfOneKeyMergeAsWineLoadsThem) {
    const auto hive = Load(Untidy);
    const RegistryKey* zeta = hive->root.Child("ZETA");
    ASSERT_NE(zeta, nullptr);
    EXPECT_EQ(zeta->Name(), "Zeta"); // as first written
    ASSERT_EQ(zeta->ValueCount(), 3u);
    EXPECT_EQ(zeta->ValueAt(0)->name, "late");
    EXPECT_EQ(zeta->ValueAt(0)->data, Bytes("again\0"sv)); // the later line wins, in its place
    EXPECT_EQ(zeta->ValueAt(1)->name, "indented");
    EXPECT_EQ(zeta->ValueAt(2)->name, "more");
    EXPECT_NE(hive->root.FindValue("AtTheBase"), nullptr);
    // Each escaped pair such as \xd83c\xdf0e is joined into one character of four UTF-8 bytes, so
    // the name has three characters and twelve bytes.
    EXPECT_EQ(Find(hive->root, "Control Panel\\International")->ChildAt(0)->Name(),
              "\xf0\x9f\x8c\x8e\xf0\x9f\x8c\x8f\xf0\x9f\x8c\x8d");
}

// The text is returned raw, with its backslashes still doubled, unlike the names in the tree. The
// CRLF case makes sure that the "\r" before the line end is not taken as part of it, and a file
// without such a line gives an empty string.
TEST(WineRegText, RelativeToGivesTheBaseKeyAsWritten) {
    EXPECT_EQ(Load(Untidy)->file.RelativeTo(), "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000");
    EXPECT_EQ(Load(ToCrlf(Excerpt))->file.RelativeTo(), "REGISTRY\\\\Machine");
    EXPECT_EQ(Load("WINE REGISTRY Version 2\n\n[A] 1\n")->file.RelativeTo(), "");
    // Only the header says it.
    EXPECT_EQ(
        Load("WINE REGISTRY Version 2\n[A] 1\n;; All keys relative to X\n")->file.RelativeTo(), "");
}

// A change to the excerpt's tree, and the lines it must change: every other byte stays.
struct Change {
    const char* what;
    // Works on the tree alone and knows nothing of the text, so what must be rewritten has to be
    // found by comparing the tree with the file.
    std::function<void(RegistryKey&)> apply;
    // Applied one after another, each to the result of the one before. Replaced wants a single
    // match, so from must occur exactly once at its turn, and an edit must not bring in text that
    // a later from would match.
    std::vector<std::pair<std::string, std::string>> lines; // from, to
};

// These constants are the first two lines of a block, key line and time line, copied from the
// excerpt. Both carry a time, so both change together when the key is touched. If the excerpt is
// edited they must follow, or Replaced reports them as missing.
const std::string AviBlock = "[Software\\\\Classes\\\\.avi] 1797260484\n#time=1dd8bdbfcbd40d2\n";
const std::string DllBlock = "[Software\\\\Classes\\\\.dll] 1797260484\n#time=1dd8bdbfcbee338\n";
const std::string FontsBlock =
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Fonts] 1797260487\n"
    "#time=1dd8bdbfe9fb4ac\n";
// This key's path is the long one with the wrapped "FilterData", which the removal of a value of
// several lines needs.
const std::string InstanceBlock =
    "[Software\\\\Classes\\\\CLSID\\\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\\\Instance\\\\"
    "{1B544C20-FD0B-11CE-8C63-00AA0044B51E}] 1797260485\n#time=1dd8bdbfd3b72f4\n";

// Gives the head of a block as it looks after a change: the key line is cut right after its "]",
// and NowLine supplies the blank, the new time and the whole "#time" line.
std::string Touched(const std::string& block) {
    return block.substr(0, block.find("] ") + 1) + NowLine;
}

// Besides the lines of the changed values, a touched block gets a new time in its first two lines.
// Options such as "#class" and "#unknown=kept" must stay where they are, even between a new time
// and a rewritten value.
TEST(WineRegText, AChangeRewritesOnlyTheLinesOfItsKey) {
    const char* instance = "Software\\Classes\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\"
                           "Instance\\{1B544C20-FD0B-11CE-8C63-00AA0044B51E}";
    // Runs from the name "FilterData" up to the next value's name, so it takes in the continued
    // lines and the last line end. Removing the value has to remove exactly this stretch.
    const std::string filterData =
        Excerpt.substr(Excerpt.find("\"FilterData\""),
                       Excerpt.find("\"FriendlyName\"") - Excerpt.find("\"FilterData\""));
    const Change changes[] = {
        {"a value set",
         [](RegistryKey& root) {
             // Set under another case, the value keeps its stored name and its place, so the
             // written line still says "Content Type" and stays second.
             Find(root, "Software\\Classes\\.dll")
                 ->SetValue("content type", REG_SZ, Bytes("text/plain\0"sv));
         },
         {{DllBlock + "@=\"dllfile\"\n\"Content Type\"=\"application/x-msdownload\"\n",
           Touched(DllBlock) + "@=\"dllfile\"\n\"Content Type\"=\"text/plain\"\n"}}},
        {"a value added",
         [](RegistryKey& root) {
             Find(root, "Software\\Classes\\.avi")->SetValue("New", REG_DWORD, {7, 0, 0, 0});
         },
         {{AviBlock + "\"Content Type\"=\"video/avi\"\n",
           Touched(AviBlock) + "\"Content Type\"=\"video/avi\"\n\"New\"=dword:00000007\n"}}},
        {"a value removed",
         [](RegistryKey& root) { Find(root, "Software\\Classes\\.dll")->TakeValue(""); },
         {{DllBlock + "@=\"dllfile\"\n", Touched(DllBlock)}}},
        {"a value of several lines removed",
         [instance](RegistryKey& root) { Find(root, instance)->TakeValue("FilterData"); },
         {{InstanceBlock, Touched(InstanceBlock)}, {filterData, ""}}},
        {"a value set in a key with a class and unknown options",
         [](RegistryKey& root) {
             // The empty name is the key's default value, which the file writes as "@" without
             // quotes.
             Find(root, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts")
                 ->SetValue("", REG_EXPAND_SZ, Bytes("%windir%\\Fonts\0"sv));
         },
         {{FontsBlock, Touched(FontsBlock)},
          {R"(@=str(2):"%SystemRoot%\\Fonts")", R"(@=str(2):"%windir%\\Fonts")"}}},
        {"a value renamed in case keeps its place",
         [](RegistryKey& root) {
             // Taking a value and restoring it keeps its place, so only the spelling of the name
             // differs afterwards. Comparing names without regard to case would miss this change
             // and leave the old line in the file.
             RegistryKey* dll = Find(root, "Software\\Classes\\.dll");
             std::optional<RegistryKey::Value> value = dll->TakeValue("Content Type");
             value->name = "CONTENT TYPE";
             dll->RestoreValue(*value);
         },
         {{DllBlock, Touched(DllBlock)},
          {"\"Content Type\"=\"application", "\"CONTENT TYPE\"=\"application"}}},
        {"a value removed and set again goes last",
         [](RegistryKey& root) {
             // Once taken, the value has no place any more, and SetValue adds it as a new one at
             // the end. Its name and data are as before, yet the order has changed, so the lines
             // must move and the block counts as touched.
             RegistryKey* dll = Find(root, "Software\\Classes\\.dll");
             dll->TakeValue("");
             dll->SetValue("", REG_SZ, Bytes("dllfile\0"sv));
         },
         {{DllBlock + "@=\"dllfile\"\n\"Content Type\"=\"application/x-msdownload\"\n",
           Touched(DllBlock) + "\"Content Type\"=\"application/x-msdownload\"\n@=\"dllfile\"\n"}}},
        {"a subkey added to a key with a block",
         [](RegistryKey& root) { Make(root, "Software\\Classes\\.avi\\Sub"); },
         {{AviBlock, Touched(AviBlock)},
          {"\"Content Type\"=\"video/avi\"\n",
           "\"Content Type\"=\"video/avi\"\n\n[Software\\\\Classes\\\\.avi\\\\Sub]" + NowLine}}},
        {"a value set and a subkey added in one key",
         [](RegistryKey& root) {
             // Two changes meet at the same spot: the rewritten value is the last line of the
             // block, and the new subkey's block goes directly behind it.
             Find(root, "Software\\Classes\\.avi")
                 ->SetValue("Content Type", REG_SZ, Bytes("x\0"sv));
             Make(root, "Software\\Classes\\.avi\\Sub");
         },
         {{AviBlock + "\"Content Type\"=\"video/avi\"\n",
           Touched(AviBlock) + "\"Content Type\"=\"x\"\n\n[Software\\\\Classes\\\\.avi\\\\Sub]" +
               NowLine}}},
        {"a key renamed in case: its lines and its subkeys' lines, times kept",
         [](RegistryKey& root) {
             // This is "Software", the parent, not the key to be renamed. A key cannot be renamed
             // in place here, so it is taken out and replaced by a new one that gets its contents.
             RegistryKey* classes = Find(root, "Software");
             std::unique_ptr<RegistryKey> old = classes->TakeChild("Classes");
             auto renamed = std::make_unique<RegistryKey>("CLASSES");
             // SwapContents moves the values and subkeys over and leaves old empty, to be
             // destroyed at the end of the function. The keys below are the same objects as
             // before, and their blocks keep their times; only the paths in their key lines are
             // new.
             renamed->SwapContents(*old);
             classes->AddChild(std::move(renamed));
         },
         {{"[Software\\\\Classes\\\\.avi]", "[Software\\\\CLASSES\\\\.avi]"},
          {"[Software\\\\Classes\\\\.dll]", "[Software\\\\CLASSES\\\\.dll]"},
          {"[Software\\\\Classes\\\\CLSID", "[Software\\\\CLASSES\\\\CLSID"},
          {"[Software\\\\Classes\\\\Wow6432Node", "[Software\\\\CLASSES\\\\Wow6432Node"}}},
    };
    for (const Change& change : changes) {
        // Loaded afresh for each change, so that the changes do not add up and each difference
        // belongs to one case.
        const auto hive = Load(Excerpt);
        change.apply(hive->root);
        std::string expected = Excerpt;
        for (const auto& [from, to] : change.lines)
            expected = Replaced(expected, from, to);
        const std::string written = hive->file.Write(hive->root, Now);
        EXPECT_EQ(written, expected) << change.what;
        // The comparison above shows which bytes moved; this one shows that the result still means
        // the changed tree.
        ExpectReadsBackAs(written, hive->root);
    }
}

// Lines written anew must take the file's own line ends, also inside a wrapped value. The 40 bytes
// need two lines: "New"=hex: is 10 characters and 23 bytes with their commas are 69 more, then the
// remaining 17 follow after two blanks.
TEST(WineRegText, AChangedCrlfFileKeepsItsLineEnds) {
    const auto hive = Load(ToCrlf(Excerpt));
    Find(hive->root, "Software\\Classes\\.avi")
        ->SetValue("New", REG_BINARY, std::vector<std::uint8_t>(40, 0xab));
    // "Software" has no block of its own in the excerpt, so this adds a block but gives no other
    // key a new time.
    Make(hive->root, "Software\\New");
    const std::string written = hive->file.Write(hive->root, Now);
    // Put together with "\n" only, because the block constants and Excerpt have those; the
    // conversion comes last and covers old and new lines alike.
    std::string expected =
        Replaced(Excerpt, AviBlock + "\"Content Type\"=\"video/avi\"\n",
                 Touched(AviBlock) + "\"Content Type\"=\"video/avi\"\n"
                                     "\"New\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,"
                                     "ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
                                     "  ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab\n");
    expected = Replaced(expected, "\n[System", "\n[Software\\\\New]" + NowLine + "\n[System");
    EXPECT_EQ(written, ToCrlf(expected));
    ExpectReadsBackAs(written, hive->root);
}

// "App" has no block in this file: it exists only through the paths of "One" and "Two". When the
// second of them goes, no line would name it any more and it would be missing after the next read,
// so it gets an empty block.
TEST(WineRegText, AKeyWithoutValuesThatLosesItsLastSubkeyGetsAnEmptyBlock) {
    const std::string text = Header + "\n[Software\\\\App\\\\One] 1\n#time=1\n\"v\"=\"x\"\n"
                                      "\n[Software\\\\App\\\\Two] 1\n#time=1\n"
                                      "\n[Software\\\\Other] 1\n#time=1\n";
    const auto hive = Load(text);
    Remove(hive->root, "Software\\App\\One");
    // App still has a subkey: Wine writes no block for it, nor do we.
    std::string expected =
        Replaced(text, "\n[Software\\\\App\\\\One] 1\n#time=1\n\"v\"=\"x\"\n", "");
    std::string written = hive->file.Write(hive->root, Now);
    EXPECT_EQ(written, expected);
    ExpectReadsBackAs(written, hive->root);

    // Goes on with the same tree and the same file object, so a first Write must leave both in a
    // state from which the next one works.
    Remove(hive->root, "Software\\App\\Two");
    expected = Header + "\n[Software\\\\App]" + NowLine + "\n[Software\\\\Other] 1\n#time=1\n";
    written = hive->file.Write(hive->root, Now);
    EXPECT_EQ(written, expected);
    ExpectReadsBackAs(written, hive->root);
}

// Removing a key changes its parent, which shows only where the parent has a block. "Classes" has
// none, so beyond the lines of ".dll" nothing changes; the parent of "Zeta" is the base key, whose
// "[]" block takes the new time.
TEST(WineRegText, RemovedKeysLoseTheirBlocks) {
    const struct {
        // Points at the sample texts above, which live as long as the program, so the table does
        // not copy them.
        const std::string* text;
        const char* path;
        std::vector<std::pair<std::string, std::string>> lines;
    } cases[] = {
        {&Excerpt,
         "Software\\Classes\\.dll",
         {{"\n" + DllBlock + "@=\"dllfile\"\n\"Content Type\"=\"application/x-msdownload\"\n",
           ""}}},
        {&Excerpt,
         "System", // the last block, with the blank line before it
         {{Excerpt.substr(Excerpt.find("\n[System")), ""}}},
        {&Untidy,
         "ZETA", // both blocks, the comment inside one; the base key is touched
         {{"[] 1797260477\n#time=1dd8bdbf886443c\n", "[]" + NowLine},
          {"\n[Zeta] 1797260477\n\"late\"=\"z\"\n; a comment inside a block\n"
           "  \"indented\"=\"yes\"\n",
           ""},
          {"[zeta] 1797260478\n\"late\"=\"again\"\n\"more\"=dword:0000002a\n", ""}}},
    };
    for (const auto& c : cases) {
        const auto hive = Load(*c.text);
        Remove(hive->root, c.path);
        std::string expected = *c.text;
        for (const auto& [from, to] : c.lines)
            expected = Replaced(expected, from, to);
        const std::string written = hive->file.Write(hive->root, Now);
        EXPECT_EQ(written, expected) << c.path;
        ExpectReadsBackAs(written, hive->root);
    }
}

// The tree still calls the key "A" after "B" is gone. Left alone, [a\\C] would be the first line
// to mention it and rename it on the next read, so it becomes [A\\C] with its time kept. [a\\D]
// can stay: by then the key has its name, and the lookup ignores case.
TEST(WineRegText, AKeyLineThatWouldNowNameAKeyOtherwiseIsRewritten) {
    // "A" is named by its first block; once that goes, the next line would name it "a".
    const std::string text = Header + "\n[A\\\\B] 1\n\n[a\\\\C] 2\n#time=2\n\n[a\\\\D] 3\n";
    const auto hive = Load(text);
    Remove(hive->root, "A\\B");
    const std::string written = hive->file.Write(hive->root, Now);
    EXPECT_EQ(written, Header + "\n[A\\\\C] 2\n#time=2\n\n[a\\\\D] 3\n");
    ExpectReadsBackAs(written, hive->root);
}

// Wine's order goes name by name in lower case, with a key ahead of its subkeys: ".AJ" falls
// between ".ai" and ".avi", and ".ai\Sub" directly after ".ai". Existing blocks are not sorted
// again; only the place of the new one is chosen.
TEST(WineRegText, NewKeysGoWhereWineWouldWriteThem) {
    const std::string ordered = Header + R"(
[Software\\Classes\\.ai] 1
#time=1
"x"="1"

[Software\\Classes\\.avi] 1
#time=1
"x"="2"

[Software\\Wine] 1
#time=1

[System\\Select] 1
#time=1
"Current"=dword:00000001
)";
    // Not in order on purpose. "C" passes [B] and [A] and stops at [D]; "AA" stops at once at [B],
    // although [A] still follows; "E" finds no later block and goes to the end.
    const std::string unordered = Header + "\n[B] 1\n\n[A] 1\n\n[D] 1\n";
    // By character code both "C" (43) and "A" (41) come before "b" (62). In lower case "c" follows
    // "b", so "éC" must go behind this block while "éA" goes in front of it.
    const std::string accented = Header + "\n[\\x00e9b] 1\n";
    const struct {
        const std::string* text;
        const char* path;
        const char* written; // its key line's path
        const char* before;  // the block it must come before; null: at the end
    } cases[] = {
        {&ordered, "Software\\Classes\\.b", R"(Software\\Classes\\.b)", "[Software\\\\Wine]"},
        {&ordered, "Software\\Classes\\.AJ", R"(Software\\Classes\\.AJ)",
         "[Software\\\\Classes\\\\.avi]"},
        // "_" comes before letters: Wine compares them in lower case.
        {&ordered, "Software\\_x", R"(Software\\_x)", "[Software\\\\Classes\\\\.ai]"},
        {&ordered, "Software\\Classes", R"(Software\\Classes)", "[Software\\\\Classes\\\\.ai]"},
        {&ordered, "Software\\Classes\\.ai\\Sub", R"(Software\\Classes\\.ai\\Sub)",
         "[Software\\\\Classes\\\\.avi]"},
        {&ordered, "A\\B\\C", R"(A\\B\\C)", "[Software\\\\Classes\\\\.ai]"},
        {&ordered, "System\\Aaa", R"(System\\Aaa)", "[System\\\\Select]"},
        {&ordered, "Zz", "Zz", nullptr},
        // The first block after it in Wine's order, looking in file order.
        {&unordered, "C", "C", "[D]"},
        {&unordered, "AA", "AA", "[B]"},
        {&unordered, "E", "E", nullptr},
        // Letters after other characters are compared in lower case too.
        {&accented, "\xc3\xa9\x43", R"(\x00e9C)", nullptr},      // "éC"
        {&accented, "\xc3\xa9\x41", R"(\x00e9A)", "[\\x00e9b]"}, // "éA"
    };
    for (const auto& c : cases) {
        const auto hive = Load(*c.text);
        // Keys made on the way, such as "A" and "A\B" for "A\B\C", have a subkey and no values, so
        // they get no blocks and a single new block is expected.
        Make(hive->root, c.path).SetValue("v", REG_SZ, Bytes("new\0"sv));
        const std::string path = c.written;
        const std::string block = "[" + path + "]" + NowLine + "\"v\"=\"new\"\n";
        std::string expected;
        // In front of another block the new one is followed by a blank line; at the end of the
        // file the blank line comes before it. Either way one blank line parts two blocks.
        if (c.before) {
            const std::size_t at = c.text->find(c.before);
            ASSERT_NE(at, std::string::npos) << c.before;
            expected = c.text->substr(0, at) + block + "\n" + c.text->substr(at);
        } else {
            expected = *c.text + "\n" + block;
        }
        // A parent with a block has a new subkey: its time changes too.
        const std::string parent = "[" + path.substr(0, path.rfind("\\\\")) + "]";
        // Searches for the parent's key line with its old time line. Among these cases only
        // ".ai\Sub" has a parent with a block, so the replacement happens there alone.
        const std::size_t parentAt = expected.find(parent + " 1\n#time=1\n");
        // The first condition is needed for a path without a separator: rfind then gives npos and
        // parent would be the new key itself. The 11 is the length of " 1\n#time=1\n", which
        // NowLine replaces.
        if (path.find("\\\\") != std::string::npos && parentAt != std::string::npos)
            expected.replace(parentAt, parent.size() + 11, parent + NowLine);
        const std::string written = hive->file.Write(hive->root, Now);
        EXPECT_EQ(written, expected) << c.path;
        ExpectReadsBackAs(written, hive->root);
    }
}

// Shows which keys get a block: the base key because it has a value, "A" because it is empty and
// would be lost otherwise, "b\Sub" for its value. "b" itself has a subkey and no values and gets
// none. "A" comes before "b" although it was made later.
TEST(WineRegText, ANewFileIsWrittenInWinesForm) {
    RegistryKey tree("");
    Make(tree, "b\\Sub").SetValue("", REG_SZ, Bytes("x\0"sv));
    Make(tree, "A");
    tree.SetValue("Base", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(WineRegFile().Write(tree, Now), "WINE REGISTRY Version 2\n"
                                              "\n[]" +
                                                  NowLine +
                                                  "\"Base\"=dword:00000001\n"
                                                  "\n[A]" +
                                                  NowLine + "\n[b\\\\Sub]" + NowLine + "@=\"x\"\n");
}

TEST(WineRegText, MalformedFilesAreRefusedWithTheirLine) {
    // The loop runs up to and including MaxDepth, which gives MaxDepth + 1 names, one more than a
    // path may have. The last separator adds no name.
    const std::string deep = [] {
        std::string path = "[";
        for (std::size_t i = 0; i <= RegistryKey::MaxDepth; ++i)
            path += "k\\\\";
        return path + "] 1";
    }();
    const struct {
        std::string text;
        const char* line;
    } cases[] = {
        {"", "line 1:"},
        {"REGEDIT4\n[A]\n", "line 1:"},
        {"WINE REGISTRY Version 1\n", "line 1:"},
        {"\xef\xbb\xbfWINE REGISTRY Version 2\n", "line 1:"},
        {Header + "\"a\"=\"b\"\n", "line 5:"}, // a value before any key
        {Header + "@=\"b\"\n", "line 5:"},
        {Header + "[A 1\n", "line 5:"},
        {Header + "[A\\]\n", "line 5:"}, // the "]" is escaped
        {Header + "[A]\nstray text\n", "line 6:"},
        {Header + "stray text\n", "line 5:"},
        {Header + "[A]\n\"a\" \"b\"\n", "line 6:"},
        {Header + "[A]\n\"a=\"b\"\n", "line 6:"},
        {Header + "[A]\n\"a\"=\"b\n", "line 6:"},
        {Header + "[A]\n\"a\"=\"b\" c\n", "line 6:"},
        {Header + "[A]\n\"a\"=b\n", "line 6:"},
        {Header + "[A]\n\"a\"=str(3):\"b\"\n", "line 6:"},
        {Header + "[A]\n\"a\"=dword:\n", "line 6:"},
        {Header + "[A]\n\"a\"=dword:123456789\n", "line 6:"},
        {Header + "[A]\n\"a\"=dword:12g\n", "line 6:"},
        {Header + "[A]\n\"a\"=hex:0g\n", "line 6:"},
        {Header + "[A]\n\"a\"=hex:123\n", "line 6:"},
        {Header + "[A]\n\"a\"=hex:01,,02\n", "line 6:"},
        {Header + "[A]\n\"a\"=hex(xy):01\n", "line 6:"},
        {Header + "[A]\n\"a\"=hex(123456789):01\n", "line 6:"},
        {Header + "[A]\n\"a\"=hex(1)01\n", "line 6:"},
        {Header + "[A]\n\"a\"=hex:01,\\ x\n", "line 6:"},
        {Header + "[A]\n\"a\"=hex:01,\\\n  02,\\\n  zz\n", "line 8:"},
        {Header + "[A]\n\"a\"=hex:01,\\\n", "line 6:"}, // continued past the end
        {Header + deep + "\n", "line 5:"},
    };
    for (const auto& c : cases) {
        WineRegFile file;
        std::string error;
        EXPECT_FALSE(file.Parse(c.text, error)) << c.text;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with the line.
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << "\n" << error;
        EXPECT_GT(error.size(), std::string_view(c.line).size() + 1) << "no reason given";
        // A refused file leaves nothing behind.
        RegistryKey root("");
        // The errors often come after the header or a key has been read well, so Parse must throw
        // away what it has gathered before it fails.
        file.Fill(root);
        EXPECT_EQ(root.ChildCount() + root.ValueCount(), 0u) << c.text;
        EXPECT_EQ(file.RelativeTo(), "");
    }
}

// Hand-written files may have blanks around "=", after the data and on both sides of the "\" that
// continues a line. "i" also has no comma between 02 and the continued 03 and still gives two
// bytes. Other text after the "\" is refused, as the malformed cases show.
TEST(WineRegText, WhatWineAcceptsAroundTheFormsIsRead) {
    const auto hive = Load(Header + "[A]\n  \"a\" = \"b\"\t\n\t@ =dword:1\n\"h\"=hex:01,\\\n\n"
                                    "\"i\"=hex:02  \\  \n\t03\n#anything\n");
    const RegistryKey* a = hive->root.Child("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FindValue("a")->data, Bytes("b\0"sv));
    EXPECT_EQ(a->FindValue("")->data, Bytes("\x01\0\0\0"sv));
    EXPECT_EQ(a->FindValue("h")->data, Bytes("\x01")); // a blank line ends the continuation
    EXPECT_EQ(a->FindValue("i")->data, Bytes("\x02\x03"));
}

// A file read a piece at a time, as a hive file is: what it served, and a read that fails.
class PieceSource : public WineRegSource {
public:
    explicit PieceSource(std::string text) : m_text(std::move(text)) {}
    std::size_t Size() const override { return m_text.size(); }
    bool ReadAt(std::size_t offset, char* out, std::size_t size) override {
        // A request past the end fails as a whole rather than giving fewer bytes, so a reader that
        // asks beyond Size() shows up as a failed test.
        if (failing || offset + size > m_text.size())
            return false;
        largest = std::max(largest, size);
        read += size;
        m_text.copy(out, size, offset);
        return true;
    }
    // Open to the tests, which switch it on after a good Parse to make later reads fail.
    bool failing = false;
    std::size_t largest = 0; // the longest piece read at once
    std::size_t read = 0;    // bytes read in all

private:
    std::string m_text;
};

// A few megabytes in Wine's form, with what makes a window over the text move: lines longer
// than the first look for a line end, a key whose second block comes at the far end, and the
// excerpt's options, links and wrapped hex data.
std::string BigHive() {
    // Begins with the excerpt, so its line forms are also read through the moving window.
    std::string text = Excerpt;
    // The second half of this key, [far], comes at the very end and replaces "first", so megabytes
    // lie between the two blocks that have to merge.
    text += "\n[Far] 1797260486\n#time=1dd8bdbfdc73bea\n\"first\"=\"at the start\"\n";
    // Counting from 100000 keeps all numbers at six digits, so the order of the names is the order
    // of the numbers and Key120000 lies in the middle. The dword has seven zeros and one digit,
    // the eight digits that Wine writes.
    for (int i = 0; i < 40000; ++i)
        text += "\n[Software\\\\Big\\\\Key" + std::to_string(100000 + i) +
                "] 1797260486\n#time=1dd8bdbfdc73bea\n\"Path\"=str(2):\"%SystemRoot%\\\\x" +
                std::to_string(i) + "\"\n\"n\"=dword:" + std::string(8 - 1, '0') +
                std::to_string(i % 10) + "\n";
    // One line without wraps: 11 characters for the name and form, then 700 bytes with 699 commas,
    // 2110 characters in all. Wine would break it up, so it can only come back like this if it is
    // copied from the file.
    std::string hex = "\"long\"=hex:";
    for (int i = 0; i < 700; ++i)
        hex += (i ? "," : "") + std::string("ab");
    text += "\n[Software\\\\Long] 1797260486\n" + hex + "\n";
    text += "\n[far] 1797260487\n\"second\"=\"at the end\"\n\"first\"=\"replaced at the end\"\n";
    return text;
}

// The text parsed in one piece is the measure here: the other tests check that path, so this one
// only has to show that reading in pieces leads to the same tree and the same output, with and
// without changes.
TEST(WineRegText, AFileReadAPieceAtATimeReadsAndIsWrittenAsTheWholeText) {
    const std::string text = BigHive();
    const struct {
        const char* change;
        std::function<void(RegistryKey&)> apply;
    } cases[] = {
        {"none", [](RegistryKey&) {}},
        {"a value of the key written twice", [](RegistryKey& t) {
             // The key's blocks lie at both ends of the text, and this value stands in the last
             // one.
             Find(t, "Far")->SetValue("second", REG_SZ, Bytes("changed\0"sv));
         }},
        {"a key removed in the middle", [](RegistryKey& t) { Remove(t, "Software\\Big\\Key120000"); }},
        {"a key added", [](RegistryKey& t) {
             // "Key120000x" sorts after Key120000 and before Key120001, so the new block lands in
             // the middle of the text, far from where reading began or ended.
             Make(t, "Software\\Big\\Key120000x").SetValue("v", REG_DWORD, Bytes("\1\0\0\0"sv));
         }},
        {"the long value rewritten", [](RegistryKey& t) {
             // Replaces the one line of 2110 characters by two bytes of data, so the output gets
             // shorter than the source from there on.
             Find(t, "Software\\Long")->SetValue("long", REG_BINARY, Bytes("\1\2"sv));
         }},
    };
    for (const auto& c : cases) {
        const auto whole = Load(text);
        // Must live until the last use of file and save: Fill, Write and WriteTo read from it
        // again after Parse has returned.
        PieceSource source(text);
        WineRegFile file;
        std::string error;
        ASSERT_TRUE(file.Parse(source, error)) << error;
        RegistryKey root("");
        ASSERT_TRUE(file.Fill(root));
        // Compared before the change as well, so that a fault in reading is not taken for one in
        // writing.
        ExpectSameTree(whole->root, root);
        c.apply(whole->root);
        // Both trees get the same change, which keeps the two outputs comparable.
        c.apply(root);

        const std::string expected = whole->file.Write(whole->root, Now);
        EXPECT_EQ(file.Write(root, Now), expected) << c.change;
        WineRegFile::Save save = file.Prepare(root, Now);
        // Known after Prepare, before anything is written. It must be true for the case without a
        // change and false for the others, as expected differs from text exactly there.
        EXPECT_EQ(save.Unchanged(), expected == text) << c.change;
        std::string streamed;
        std::size_t pieces = 0;
        // The pieces are joined in the order they arrive and must add up to what Write returns as
        // one string.
        ASSERT_TRUE(save.WriteTo([&](std::string_view piece) {
            streamed += piece;
            ++pieces;
            return true;
        }));
        EXPECT_TRUE(streamed == expected) << c.change;
        EXPECT_GT(pieces, 1u) << c.change; // passed on in pieces, not built whole first
        // Never held whole: the window is a fraction of the text.
        EXPECT_LE(source.largest, text.size() / 2) << c.change;
    }
}

// A read can fail at any stage, and each stage must say so: Parse with a message, Fill and WriteTo
// with false. A caller that went on with partial content could replace a good file with a cut one.
TEST(WineRegText, APieceThatCannotBeReadFailsTheParseTheFillAndTheSave) {
    const std::string text = BigHive();
    {
        PieceSource source(text);
        // Set before the first read, so not even the signature can be checked; the message must
        // name the reading and not a malformed line.
        source.failing = true;
        WineRegFile file;
        std::string error;
        EXPECT_FALSE(file.Parse(source, error));
        EXPECT_EQ(error, "line 1: the file cannot be read");
    }
    PieceSource source(text);
    WineRegFile file;
    std::string error;
    ASSERT_TRUE(file.Parse(source, error)) << error;
    RegistryKey root("");
    ASSERT_TRUE(file.Fill(root));
    // The change gives WriteTo something to rewrite while the rest of the output still has to come
    // from the source.
    root.Child("Far")->SetValue("second", REG_SZ, Bytes("changed\0"sv));
    WineRegFile::Save save = file.Prepare(root, Now);
    // The order counts: Prepare runs while the source still works, so the failure below belongs to
    // the reads that WriteTo does itself.
    source.failing = true;
    // This sink accepts everything, so false can only mean that the source could not be read.
    EXPECT_FALSE(save.WriteTo([](std::string_view) { return true; }));
    RegistryKey again("");
    // The same object filled a tree a moment ago. That it fails now shows that each Fill goes back
    // to the source.
    EXPECT_FALSE(file.Fill(again));
}

// One key is asked for twice under different case, and one does not exist. The first must not lead
// to doubled keys or values; the second is no error and leaves nothing behind, not even "Missing"
// on its path.
TEST(WineRegText, FillKeysReadsOnlyTheKeysAskedForWithTheirValues) {
    const auto whole = Load(Excerpt);
    // Runs once over the whole text and once over pieces, as both ways of parsing must choose the
    // same keys.
    for (const bool pieces : {false, true}) {
        PieceSource source(Excerpt);
        WineRegFile file;
        std::string error;
        ASSERT_TRUE(pieces ? file.Parse(source, error) : file.Parse(Excerpt, error)) << error;
        RegistryKey root("");
        ASSERT_TRUE(file.FillKeys(root, {"software\\classes\\.DLL",
                                         "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                                         "Software\\Missing\\Key", "Software\\Classes\\.dll"}));
        // The keys asked for, as the file names them, with every value; the keys on the way
        // without theirs; nothing else.
        const RegistryKey* dll = Find(root, "Software\\Classes\\.dll");
        ASSERT_NE(dll, nullptr);
        EXPECT_EQ(dll->Name(), ".dll");
        // Compares the whole key, so it would also notice a value left out or taken twice.
        ExpectSameTree(*Find(whole->root, "Software\\Classes\\.dll"), *dll);
        ExpectSameTree(*Find(whole->root, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"),
                       *Find(root, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"));
        // The excerpt has .avi, .dll, CLSID and Wow6432Node here; only ".dll" was asked for. Under
        // "Software" it is "Classes" and "Microsoft", the two keys on the way to what was asked
        // for.
        EXPECT_EQ(Find(root, "Software\\Classes")->ChildCount(), 1u) << pieces;
        EXPECT_EQ(Find(root, "Software")->ChildCount(), 2u) << pieces;
        EXPECT_EQ(Find(root, "Software\\Missing"), nullptr) << pieces;
    }
}

TEST(WineRegText, TheRealSystemHiveOfAWinePrefixIsWrittenBackAsItWas) {
    const std::filesystem::path prefix = "/tmp/wx/pfx";
    if (!std::filesystem::exists(prefix / "system.reg"))
        GTEST_SKIP() << "no Wine prefix at " << prefix << " (made with wineboot) to read";
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        // Binary, so that no line ends are converted on the way in and the comparison really
        // covers the file's bytes.
        std::ifstream in(prefix / name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto hive = Load(text);
        EXPECT_GT(hive->root.ChildCount(), 0u) << name;
        // Compared inside EXPECT_TRUE, so a difference prints the file's name and not two whole
        // hives.
        EXPECT_TRUE(hive->file.Write(hive->root, Now) == text) << name;
    }
}

} // namespace
} // namespace nimbrel
