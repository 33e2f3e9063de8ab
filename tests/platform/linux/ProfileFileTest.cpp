/*
 * Tests reading and writing INI text through ProfileFile on real files in a temporary folder. Two
 * tests check three ways of reading against one another: Get on the file, a Snapshot built from
 * the same bytes, and GetSection searched by hand or the file read again. The tests of Set compare
 * the file byte for byte with what is expected, since untouched lines must keep their spacing,
 * order and line ends. The last test covers refusals, where Set must return false and leave file,
 * link and folders as they were.
 */
#include "platform/linux/ProfileFile.h"

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/PosixLocale.h"
#include "formats/ProfileText.h"
#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Drops the CR of a CR LF pair until no pair is left, so "a\r\nb" becomes "a\nb". The parameter is
// a copy, so the caller's text stays whole.
std::string WithLf(std::string text) {
    for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;)
        text.erase(pos, 1);
    return text;
}

// The counterpart of WithLf: erasing at pos + 1 removes the LF and leaves the CR, so "a\r\nb"
// becomes "a\rb".
std::string WithCr(std::string text) {
    for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;)
        text.erase(pos + 1, 1);
    return text;
}

class ProfileFileTest : public ::testing::Test {
protected:
    ProfileFileTest()
        : m_files(m_locale), m_profile(m_files, m_locale), m_path(m_tmp / "app.ini") {}

    // Members are initialised in the order declared here, whatever the constructor's list says.
    // m_files needs m_locale, m_profile needs both, and m_path needs m_tmp, so moving one above
    // what it uses would pass on an object not yet constructed.
    TempDir m_tmp;
    PosixLocale m_locale;
    LinuxFileSystem m_files;
    ProfileFile m_profile;
    std::string m_path;
};

TEST_F(ProfileFileTest, GetFollowsTheReadingRulesWithEitherLineEnd) {
    // The last line has no line end on purpose, so reading "Bob" also proves that the end of the
    // text closes a line. A \x escape takes in as many hex digits as follow it, so a name
    // beginning with a to f or a digit right after one would need the literal split.
    const std::string text = "; leading comment\r\n"
                             "Orphan=before any section\r\n"
                             "[General]\r\n"
                             "Name = Alice \r\n"
                             "\tIndented\t=\tTabbed value\t\r\n"
                             "Quoted=\"  padded  \"\r\n"
                             "Half=\"open\r\n"
                             "Inner=\"a\" and \"b\"\r\n"
                             "OnlyQuote=\"\r\n"
                             "EmptyQuotes=\"\"\r\n"
                             ";Commented=yes\r\n"
                             "  ; Indented comment=yes\r\n"
                             "NoEquals\r\n"
                             "Dup=first\r\n"
                             "DUP=second\r\n"
                             "Empty=\r\n"
                             "Equals=a=b\r\n"
                             "Unicode=\xc3\xa4\r\n"
                             "\xc3\x84rger=umlaut key\r\n"
                             "\r\n"
                             "[  Spaced Section  ]\r\n"
                             "Key=spaced\r\n"
                             "[general]\r\n"
                             "Later=in a second section of the same name\r\n"
                             "[Other]\r\n"
                             "Name=Bob";
    // "<default>" means that no key was found, which differs from "": "Empty=" and "EmptyQuotes"
    // are found and hold nothing. Quotes go only as an outer pair, so "a" and "b" in quotes loses
    // its first and last quote alone, while a single quote or an unclosed one stays in the value.
    // Orphan stands before any header and Later in a second [general], so neither can be reached.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"General", "Name", "Alice"},
        {"GENERAL", "name", "Alice"},
        {"general", "  Name\t", "Alice"},
        {"General", "Indented", "Tabbed value"},
        {"General", "Quoted", "  padded  "},
        {"General", "Half", "\"open"},
        {"General", "Inner", "a\" and \"b"},
        {"General", "OnlyQuote", "\""},
        {"General", "EmptyQuotes", ""},
        {"General", ";Commented", "<default>"},
        {"General", "Commented", "<default>"},
        {"General", "; Indented comment", "<default>"},
        {"General", "NoEquals", "<default>"},
        {"General", "Dup", "first"},
        {"General", "Empty", ""},
        {"General", "Equals", "a=b"},
        {"General", "Unicode", "\xc3\xa4"},
        {"General", "\xc3\xa4RGER", "umlaut key"},
        {"General", "Later", "<default>"},
        {"General", "Orphan", "<default>"},
        {"Spaced Section", "key", "spaced"},
        {" spaced section ", "KEY", "spaced"},
        {"Other", "Name", "Bob"},
        {"Missing", "Name", "<default>"},
        {"General", "Missing", "<default>"},
    };
    for (const std::string& bytes : {text, WithLf(text), WithCr(text)}) {
        WriteFile(m_path, bytes);
        // Names the variant in failure messages. WithLf leaves no CR and WithCr no LF, so a text
        // holding both is the CR LF one.
        const char* const ends = bytes.find('\r') == std::string::npos   ? " (LF)"
                                 : bytes.find('\n') == std::string::npos ? " (CR)"
                                                                         : " (CR LF)";
        // A snapshot of the text answers as the file does, and so does a section read at once:
        // the first of its lines with the name asked for.
        const ProfileFile::Snapshot snapshot(bytes, m_locale);
        for (const auto& c : cases) {
            EXPECT_EQ(m_profile.Get(c.section, c.key, "<default>", m_path), c.expected)
                << "[" << c.section << "] " << c.key << ends;
            EXPECT_EQ(snapshot.Get(c.section, c.key, "<default>"), c.expected)
                << "snapshot [" << c.section << "] " << c.key << ends;
            // Starts at the default so that a missing section, which yields no matching key,
            // compares equal to the expected "<default>".
            std::string first = "<default>";
            for (const ProfileKey& key : m_profile.GetSection(c.section, m_path)) {
                // The asked name is trimmed here because the listed names are compared as they
                // come: "  Name\t" would otherwise never match "Name".
                if (m_locale.EqualsNoCase(key.name, ProfileTrimmed(c.key))) {
                    first = key.value;
                    // Stopping at the first match is what gives "first" for Dup; going on would
                    // end with "second" from the DUP line.
                    break;
                }
            }
            EXPECT_EQ(first, c.expected) << "section [" << c.section << "] " << c.key << ends;
        }
        // Every key line of the first section of the name, in the file's order, spelt as written.
        const std::vector<ProfileKey> other = m_profile.GetSection("OTHER", m_path);
        EXPECT_EQ(other, (std::vector<ProfileKey>{{"Name", "Bob"}}));
        const std::vector<ProfileKey> general = m_profile.GetSection("general", m_path);
        // Thirteen lines count: Name to EmptyQuotes make seven, then Dup, DUP, Empty, Equals,
        // Unicode and the umlaut key. Comments, NoEquals and Later are left out. This asserts, not
        // expects, because the indexes below would run past a shorter list.
        ASSERT_EQ(general.size(), 13u) << ends;
        EXPECT_EQ(general[0], (ProfileKey{"Name", "Alice"}));
        EXPECT_EQ(general[7], (ProfileKey{"Dup", "first"}));
        EXPECT_EQ(general[8], (ProfileKey{"DUP", "second"})) << "the later line comes later";
    }
}

TEST_F(ProfileFileTest, ASnapshotSetAsTheFileIsSetAnswersAsTheFileReadAgain) {
    const std::string text = "[General]\r\nName=Alice\r\nname=shadowed\r\n[Other]\r\nX=1\r\n"
                             "[GENERAL]\r\nLate=ignored\r\n";
    WriteFile(m_path, text);
    ProfileFile::Snapshot snapshot(text, m_locale);
    // The order matters, since later sets build on earlier ones: the last finds the section and
    // key that the fourth has just added and replaces "v" with "w".
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } sets[] = {
        {"general", "NAME", "Bob"},     // an existing key, in another case
        {"General", "Late", "now set"}, // a key only a second section of the name had
        {" Other ", "Y", "2"},          // a new key in a section
        {"New", "Key", "v"},            // a new section
        {"new", "key", "w"},            // and again, in another case
    };
    for (const auto& set : sets) {
        // Must stop the test on failure, or the snapshot would be changed while the file was not,
        // and the comparisons below would say nothing useful.
        ASSERT_TRUE(m_profile.Set(set.section, set.key, set.value, m_path)) << set.key;
        snapshot.Set(set.section, set.key, set.value);
        const ProfileFile::Snapshot reread(ReadFile(m_path), m_locale);
        // Asks for all five names after each set, including those not set yet. After the first,
        // Late must still give the default everywhere, although the second [GENERAL] holds a line
        // for it.
        for (const auto& asked : sets) {
            EXPECT_EQ(snapshot.Get(asked.section, asked.key, "<default>"),
                      reread.Get(asked.section, asked.key, "<default>"))
                << "after " << set.key << ": " << asked.section << " " << asked.key;
            EXPECT_EQ(snapshot.Get(asked.section, asked.key, "<default>"),
                      m_profile.Get(asked.section, asked.key, "<default>", m_path))
                << "after " << set.key << ": " << asked.section << " " << asked.key;
        }
    }
    // The line "name=shadowed" is still in the section; the answer is "Bob" because the first line
    // of that name was the one changed.
    EXPECT_EQ(snapshot.Get("general", "name", ""), "Bob");
    EXPECT_EQ(snapshot.Get("NEW", "KEY", ""), "w");
}

// Three ways to fail: no such file, no such folder, and a path that is itself a folder. All must
// end in the default, not in an error.
TEST_F(ProfileFileTest, GetGivesTheDefaultWhenTheFileCannotBeRead) {
    EXPECT_EQ(m_profile.Get("S", "k", "fallback", m_tmp / "missing.ini"), "fallback");
    EXPECT_EQ(m_profile.Get("S", "k", "fallback", m_tmp / "no/folder.ini"), "fallback");
    EXPECT_EQ(m_profile.Get("S", "k", "fallback", m_tmp.str()), "fallback");
}

// A line changed in place is written anew as key=value: the file's spelling of the key stays
// ("Name", not "NAME"), blanks around the equals sign go, and the old line end is kept, even when
// it is a lone CR or none at all.
TEST_F(ProfileFileTest, SetChangesOnlyWhatItMust) {
    // A new key goes below the last line of its section that is not blank, so the blank lines
    // before the next header stay there. Added lines end in CR LF even in a file of LF lines, as
    // "[A]\nk=v\r\n\n[B]\n" shows.
    const struct {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        // A new section is set off by exactly one blank line: an existing one is not doubled, a
        // missing final line end is supplied first, and an empty file gets none.
        std::string after;
    } cases[] = {
        {"in place, other bytes kept",
         "; keep me \r\n[General]\nName = Alice \r\n\tOther=x\n[Next]\r\nName=Bob\r\n", "general",
         "NAME", "Carol",
         "; keep me \r\n[General]\nName=Carol\r\n\tOther=x\n[Next]\r\nName=Bob\r\n"},
        {"in place, first of two", "[S]\r\nk=1\r\nk=2\r\n", "S", "K", "3", "[S]\r\nk=3\r\nk=2\r\n"},
        {"in place, last line without a line end", "[S]\r\nk=1", "S", "k", "2", "[S]\r\nk=2"},
        {"in place, value with blanks and quotes", "[S]\r\nk=1\r\n", "S", "k", " \"q\" ",
         "[S]\r\nk= \"q\" \r\n"},
        {"new key after the section's last filled line", "[A]\r\na=1\r\n\r\n\r\n[B]\r\nb=2\r\n",
         "a", "new", "v", "[A]\r\na=1\r\nnew=v\r\n\r\n\r\n[B]\r\nb=2\r\n"},
        {"new key, comment counts as filled", "[A]\r\na=1\r\n; end of A\r\n\r\n[B]\r\n", "A", "new",
         "v", "[A]\r\na=1\r\n; end of A\r\nnew=v\r\n\r\n[B]\r\n"},
        {"new key in an empty section", "[A]\n\n[B]\n", "A", "k", "v", "[A]\nk=v\r\n\n[B]\n"},
        {"new key at the end without a line end", "[A]\r\na=1", "A", "b", "2",
         "[A]\r\na=1\r\nb=2\r\n"},
        {"new key goes to the first section of the name", "[A]\r\na=1\r\n[a]\r\nz=9\r\n", "A", "b",
         "2", "[A]\r\na=1\r\nb=2\r\n[a]\r\nz=9\r\n"},
        {"new section after a blank line", "[A]\r\na=1\r\n", "B", "b", "2",
         "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
        {"new section, file already ends blank", "[A]\r\na=1\r\n\r\n", "B", "b", "2",
         "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
        {"new section, no final line end", "[A]\r\na=1", "B", "b", "2",
         "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
        {"new section in an empty file", "", "New", "k", "v", "[New]\r\nk=v\r\n"},
        {"names written trimmed", "", " New\t", "\tk ", "v", "[New]\r\nk=v\r\n"},
        {"names asked trimmed", "[New]\r\nk=v\r\n", " new ", " K ", "w", "[New]\r\nk=w\r\n"},
        // A CR alone ends a line: nothing is glued onto it, and it stays as it was.
        {"new key after a header ending in a CR alone", "[A]\r", "A", "k", "v", "[A]\rk=v\r\n"},
        {"new key after a key ending in a CR alone", "[A]\r\nk=v\r", "A", "k2", "w",
         "[A]\r\nk=v\rk2=w\r\n"},
        {"in place among CRs alone", "[S]\rk=1\rj=2\r", "S", "k", "3", "[S]\rk=3\rj=2\r"},
    };
    for (const auto& c : cases) {
        WriteFile(m_path, c.before);
        EXPECT_TRUE(m_profile.Set(c.section, c.key, c.value, m_path)) << c.name;
        EXPECT_EQ(ReadFile(m_path), c.after) << c.name;
        // What was set reads back.
        EXPECT_EQ(m_profile.Get(c.section, c.key, "<none>", m_path), ProfileValueAsRead(c.value))
            << c.name;
    }
}

TEST_F(ProfileFileTest, SetCreatesAMissingFileAndReadsBack) {
    const std::string path = m_tmp / "Settings.INI";
    ASSERT_TRUE(m_profile.Set("Window", "Left", "10", path));
    ASSERT_TRUE(m_profile.Set("Window", "Top", "20", path));
    ASSERT_TRUE(m_profile.Set("Options", "Mode", "\"quiet\"", path));
    ASSERT_TRUE(m_profile.Set("window", "LEFT", "15", path));
    // The fourth Set changes Left where it stands, keeping its first spelling and its place before
    // Top. Mode keeps its quotes in the file, though Get returns it without them.
    EXPECT_EQ(ReadFile(path),
              "[Window]\r\nLeft=15\r\nTop=20\r\n\r\n[Options]\r\nMode=\"quiet\"\r\n");
    EXPECT_EQ(m_profile.Get("WINDOW", "left", "", path), "15");
    EXPECT_EQ(m_profile.Get("Options", "Mode", "", path), "quiet");
}

TEST_F(ProfileFileTest, SetFailsWithoutTouchingAnything) {
    WriteFile(m_path, "[S]\r\nk=1\r\n");
    // The link points at the very file checked below, so a write that followed it would show up
    // there as k=v.
    fs::create_symlink(m_path, m_tmp / "link.ini");
    fs::create_directory(m_tmp / "folder.ini");
    // The first three paths cannot be written to. The other cases would not read back as given:
    // "a=b" would be read as key a, ";k" as a comment, and a value with a line end would spill
    // onto a second line.
    const struct {
        const char* name;
        std::string path;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"missing folder", m_tmp / "no/such.ini", "S", "k", "v"},
        {"path is a folder", m_tmp / "folder.ini", "S", "k", "v"},
        {"path is a link", m_tmp / "link.ini", "S", "k", "v"},
        {"key with =", m_path, "S", "a=b", "v"},
        {"blank key", m_path, "S", " ", "v"},
        {"value with a line end", m_path, "S", "k", "two\r\nlines"},
        {"key with a line end", m_path, "S", "k\n", "v"},
        {"section with ]", m_path, "S]", "k", "v"},
        {"key read as a comment", m_path, "S", " ;k", "v"},
        {"key read as a section", m_path, "S", "[k", "v"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(m_profile.Set(c.section, c.key, c.value, c.path)) << c.name;
    EXPECT_EQ(ReadFile(m_path), "[S]\r\nk=1\r\n");
    // A Set that replaced the link with a plain file would leave the target intact, so the link
    // itself has to be checked as well.
    EXPECT_TRUE(fs::is_symlink(m_tmp / "link.ini"));
    // Nothing may be left behind inside the folder, and the missing folder "no" must not have been
    // created on the way to failing.
    EXPECT_TRUE(fs::is_empty(m_tmp / "folder.ini"));
    EXPECT_FALSE(fs::exists(m_tmp / "no"));
}

} // namespace
} // namespace nimbrel
