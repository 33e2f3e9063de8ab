/*
 * Checks the rules for a machine's ini settings: which bytes count as text, which strings count as
 * numbers, how a user name becomes a folder name, what a setting means when it is absent, empty or
 * odd, and what a new file's text holds. The value tests read no file: Over turns a map into the
 * lookup that MachineIniValues calls, so an absent key comes back as the default the class itself
 * passed in. The table cases use EXPECT with a label, so one wrong case does not hide the rest.
 */
#include "formats/MachineIni.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace nimbrel {
namespace {

using namespace std::string_literals;
using Settings = std::map<std::pair<std::string, std::string>, std::string>;

// The lookup holds a reference to the map, not a copy, so the map must outlive the returned
// object. The tests therefore pass named Settings; a temporary would be gone before the first
// value is read.
MachineIniValues Over(const Settings& settings) {
    return MachineIniValues([&settings](const char* section, const std::string& key,
                                        const std::string& defaultValue) {
        // A key that is there with an empty value gives "", not the default. ServicePack="" below
        // relies on this to read as empty rather than as the usual service pack.
        const auto it = settings.find({section, key});
        return it == settings.end() ? defaultValue : it->second;
    });
}

TEST(MachineIni, TextIsUtf8WithoutNulBytes) {
    const struct {
        const char* name;
        // A std::string, so that a case can hold a NUL: "A\0B"s has three bytes, where a plain
        // literal would end after "A" and pass as text.
        std::string bytes;
        bool text;
    } cases[] = {
        {"empty", "", true},
        {"ASCII with line ends", "[User]\r\nName=tester\r\n", true},
        {"two, three and four bytes", "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBB", true},
        {"the last code point", "\xF4\x8F\xBF\xBF", true},
        {"Latin-1", "Jos\xE9", false},
        {"a NUL byte", "A\0B"s, false},
        {"an overlong form", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a cut sequence", "\xE2\x82", false},
        {"a lone continuation byte", "\x80", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMachineIniText(c.bytes), c.text) << c.name;
}

// The whole string must be digits: a sign, a fraction or a blank on either side gives nullopt, not
// the part that could be read. 4294967295 is the largest 32-bit value; 4294967296 is one more and
// must be refused, not wrapped to 0.
TEST(MachineIni, NumbersAreWholeUnsignedDecimals) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {"0", 0u},          {"2600", 2600u},        {"4294967295", 4294967295u},
        {"", std::nullopt}, {"x", std::nullopt},    {"-1", std::nullopt},
        {"1.5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"4294967296", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseMachineNumber(c.text), c.number) << '"' << c.text << '"';
}

// Each separator becomes one "_", so no name can reach into another folder. "", "." and ".." would
// mean the parent's own folders and give "User", while "..." is an ordinary name and stays.
TEST(MachineIni, AProfileFolderNameStaysOnePathComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"tester", "tester"}, {"a/b", "a_b"},     {"a\\b", "a_b"}, {"", "User"},
        {".", "User"},        {"..", "User"},     {"...", "..."},  {"/", "_"},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(ProfileFolderName(name), folder) << '"' << name << '"';
}

TEST(MachineIni, ValuesMeanWhatTheMachineSays) {
    const Settings empty;
    const MachineIniValues none = Over(empty);
    EXPECT_EQ(none.ClockOffset(), 0);
    EXPECT_TRUE(none.IsNtFamily());
    ASSERT_TRUE(none.Version());
    EXPECT_EQ(none.Version()->build, VersionRecord{}.build);
    EXPECT_EQ(none.Version()->servicePack, VersionRecord{}.servicePack);
    EXPECT_EQ(none.Environment("OS"), std::nullopt);
    EXPECT_EQ(none.UserName(), std::nullopt);
    EXPECT_EQ(none.ComputerName(), "");
    EXPECT_TRUE(none.VolumeTrashEnabled());
    EXPECT_EQ(none.ProfileFolder(), "User");

    const Settings set = {{{"Clock", "OffsetSeconds"}, "-3600x"},
                          {{"Version", "PlatformId"}, "1"},
                          {{"Version", "Build"}, "1.5"},
                          {{"Version", "ServicePack"}, ""},
                          {{"Environment", "OS"}, ""},
                          {{"Environment", "WinDir"}, "C:\\WINDOWS"},
                          {{"User", "Name"}, "a/b"},
                          {{"User", "Computer"}, "PC"},
                          {{"User", "SID"}, "S-1-5-21-1-2-3-1000"},
                          {{"Host", "VolumeTrash"}, "0"}};
    const MachineIniValues values = Over(set);
    EXPECT_EQ(values.ClockOffset(), -3600); // the number it begins with, as it was always read
    EXPECT_FALSE(values.IsNtFamily());
    ASSERT_TRUE(values.Version());
    EXPECT_EQ(values.Version()->platformId, 1u);
    EXPECT_EQ(values.Version()->build, VersionRecord{}.build); // not a number: the default
    EXPECT_EQ(values.Version()->servicePack, "");              // there, though empty
    EXPECT_EQ(values.Environment("OS"), std::nullopt);         // empty: no variable
    EXPECT_EQ(values.Environment("WinDir"), "C:\\WINDOWS");
    EXPECT_EQ(values.Environment(""), std::nullopt);
    EXPECT_EQ(values.UserName(), "a/b");
    EXPECT_EQ(values.ComputerName(), "PC");
    EXPECT_EQ(values.UserSid(), "S-1-5-21-1-2-3-1000");
    EXPECT_FALSE(values.VolumeTrashEnabled());
    EXPECT_EQ(values.ProfileFolder(), "a_b"); // no [User] Profile: made from the name

    const Settings failing = {{{"Version", "Fail"}, "1"}, {{"Version", "PlatformId"}, "1"},
                              {{"User", "Name"}, "x"}, {{"User", "Profile"}, "kept"}};
    EXPECT_EQ(Over(failing).Version(), std::nullopt);
    EXPECT_FALSE(Over(failing).IsNtFamily()); // known even while the version service fails
    EXPECT_EQ(Over(failing).ProfileFolder(), "kept");
}

TEST(MachineIni, ANewMachineIniReadsBackAsTheDefaults) {
    const std::string text = DefaultMachineIni("tester", "tester", "PC", "S-1-5-21-1-2-3-1000");
    EXPECT_TRUE(IsMachineIniText(text));
    EXPECT_NE(text.find("[User]\r\nName=tester\r\nProfile=tester\r\nComputer=PC\r\n"
                        "SID=S-1-5-21-1-2-3-1000\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("[Clock]\r\nOffsetSeconds=0\r\n"), std::string::npos);
    // 23 is the length of these two lines, 8 for "[Host]" and 15 for the setting, both with their
    // line ends: nothing may follow them.
    EXPECT_EQ(text.substr(text.size() - 23), "[Host]\r\nVolumeTrash=1\r\n");
}

} // namespace
} // namespace nimbrel
