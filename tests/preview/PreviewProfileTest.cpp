/*
 * Makes the same settings writes twice, through a PreviewProfile over one temporary folder and
 * through a plain ProfileFile over a twin folder, then compares what the two give back. The file
 * written for real is the yardstick, so the test holds no expected values beyond the starting
 * text. Writes come first, then reads of single keys and of whole sections, and last a look at the
 * disk, where the preview's folder has to be unchanged.
 */
#include "preview/PreviewProfile.h"

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/ProfileFile.h"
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

// Spaces around the equals sign, spaces inside quotes and CRLF line ends are here so that both
// sides have to treat them alike. The exact bytes serve again at the end as the proof that nothing
// was written.
const std::string kIni = "[General]\r\n"
                         "Name = Alice \r\n"
                         "Quoted=\"  padded  \"\r\n"
                         "[Plugins]\r\n"
                         "Count=2\r\n";

// The preview over the real files of one folder, answering as the real files of a copy of that
// folder answer when the same settings are written to them.
class PreviewProfileTest : public ::testing::Test {
protected:
    PreviewProfileTest() {
        WriteFile(m_seen.path() / "app.ini", kIni);
        WriteFile(m_real.path() / "app.ini", kIni);
    }
    std::string Seen(const std::string& name) const { return (m_seen.path() / name).string(); }
    std::string Real(const std::string& name) const { return (m_real.path() / name).string(); }

    TempDir m_seen;
    TempDir m_real;
    // Members are built in this order, and each one from m_files on takes an earlier one, so the
    // locale has to stay ahead of the file system and both ahead of the profiles.
    PosixLocale m_locale;
    LinuxFileSystem m_files{m_locale};
    ProfileFile m_base{m_files, m_locale};
    ProfileFile m_written{m_files, m_locale};
    PreviewProfile m_preview{m_base, m_locale};
};

TEST_F(PreviewProfileTest, SettingsReadBackAsTheWrittenFileWouldGiveThemAndNoFileChanges) {
    const struct {
        const char* file;
        const char* section;
        const char* key;
        const char* value;
    } writes[] = {
        {"app.ini", "General", "Name", "Bob"},
        {"app.ini", " general ", "NEW", "  \"quoted\"  "},
        {"app.ini", "general", "new", " \"again\" "},
        {"app.ini", "Plugins", "count", "3"},
        {"app.ini", "Plugins", "Count", "4"},
        {"app.ini", "Fresh", "Key", "in a new section"},
        {"app.ini", "General", "", "no key"},
        {"app.ini", "General", "a=b", "equals in the key"},
        {"app.ini", "General", "Line", "a\nbreak"},
        {"app.ini", "Sec]tion", "Key", "bracket"},
        {"missing.ini", "WinInit", "Run", "1"},
    };
    // Results are compared as well as contents, so a write which the real file refuses has to be
    // refused by the preview too.
    for (const auto& w : writes)
        EXPECT_EQ(m_preview.Set(w.section, w.key, w.value, Seen(w.file)),
                  m_written.Set(w.section, w.key, w.value, Real(w.file)))
            << w.section << "/" << w.key;

    const struct {
        const char* file;
        const char* section;
        const char* key;
    } reads[] = {
        {"app.ini", "General", "Name"},    {"app.ini", "GENERAL", "new"},
        {"app.ini", "General", "Quoted"},  {"app.ini", "Plugins", "Count"},
        {"app.ini", "fresh", " key "},     {"app.ini", "General", "Line"},
        {"app.ini", "General", "a"},       {"app.ini", "Nowhere", "Key"},
        {"missing.ini", "wininit", "run"}, {"other.ini", "WinInit", "Run"},
    };
    for (const auto& r : reads) {
        const std::string real = m_written.Get(r.section, r.key, "default", Real(r.file));
        EXPECT_EQ(m_preview.Get(r.section, r.key, "default", Seen(r.file)), real)
            << r.file << " " << r.section << "/" << r.key;
        // A section read at once answers the same with the first line of a name.
        std::string first = "default";
        // A name that is not found leaves the default in place, which is what Get is asked to
        // return then.
        for (const ProfileKey& key : m_preview.GetSection(r.section, Seen(r.file))) {
            if (m_locale.EqualsNoCase(key.name, ProfileTrimmed(r.key))) {
                first = key.value;
                break;
            }
        }
        EXPECT_EQ(first, real) << "section " << r.file << " " << r.section << "/" << r.key;
    }

    EXPECT_EQ(ReadFile(Seen("app.ini")), kIni);
    EXPECT_FALSE(fs::exists(Seen("missing.ini")));
    EXPECT_NE(ReadFile(Real("app.ini")), kIni); // the same writes do change the real files
}

} // namespace
} // namespace nimbrel
