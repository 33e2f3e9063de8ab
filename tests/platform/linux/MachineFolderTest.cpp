/*
 * Opens machine folders in temporary places and checks what a first opening writes there, what a
 * reopening keeps or adds, and what the machine then answers from its machine.ini. A fixture test
 * writes or edits the file, opens the folder, and compares the machine's answers with the disk,
 * which the helpers read apart from the machine. That matters because a machine holds what it read
 * when it was opened: an edit has to come before Open to count, and a second Open stands for a new
 * process. The defaults expected come from the login name, the host's name and the host's time
 * zone.
 */
#include "platform/linux/LinuxMachine.h"

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/ProfileFile.h"
#include "platform/WinTypes.h"
#include "ScopedEnv.h"
#include "TestHome.h"

#include <array>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <pwd.h>
#include <regex>
#include <sys/resource.h>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Taken from the password database by user id, not from a variable of the environment. Empty when
// the database has no entry, which some tests rule out first, since the name becomes part of the
// paths they look for.
std::string LoginName() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw != nullptr ? pw->pw_name : "";
}

// Escaped as a REGEDIT4 string.
std::string Reg(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // One backslash goes before each quote and each backslash, so C:\WINDOWS comes out as
        // "C:\\WINDOWS", its outer quotes included.
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Fails on a newline without a carriage return before it, on an empty text and on a last line left
// open: "a\r\nb" is refused because it ends in b.
bool AllLinesEndInCrLf(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return !text.empty() && text.back() == '\n';
}

// Gives each test a temporary folder of its own and the path of a machine inside it. Nothing is
// opened beforehand, so a test can first lay down the files it wants found.
class MachineFolderTest : public ::testing::Test {
protected:
    // Opens the folder as a new process would. A failure is reported but does not stop the test,
    // so the result may be null and callers assert it before they use it.
    std::unique_ptr<LinuxMachine> Open(const std::string& dir) {
        // Starts out filled, so that the check below shows a successful Open empties the message
        // and does not merely leave it alone.
        std::string error = "stale";
        std::unique_ptr<LinuxMachine> machine = LinuxMachine::Open(dir, error);
        EXPECT_TRUE(machine) << error;
        EXPECT_EQ(error, "");
        return machine;
    }
    // A machine folder whose machine.ini was written by hand.
    std::unique_ptr<LinuxMachine> OpenWithIni(const std::string& ini) {
        WriteFile(m_dir + "/machine.ini", ini);
        return Open(m_dir);
    }
    // Reads a value from the disk through services of its own, so it shows what was really saved
    // and not what an open machine holds. The default "<missing>" equals no value expected here,
    // so an absent key fails the comparison.
    std::string Ini(const std::string& section, const std::string& key) {
        PosixLocale locale;
        LinuxFileSystem files(locale);
        return ProfileFile(files, locale).Get(section, key, "<missing>", m_dir + "/machine.ini");
    }

    TempDir m_tmp;
    // Has to stay below m_tmp, which its initialiser reads: members are made in the order they are
    // declared.
    std::string m_dir = m_tmp / "machine";
};

TEST_F(MachineFolderTest, OpenCreatesTheDefaultLayout) {
    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->Root(), m_dir);

    const std::string user = LoginName();
    ASSERT_FALSE(user.empty());
    // A new machine names its profile folder after the login name, the same value it writes as
    // Profile in machine.ini.
    const std::string profile = "drive_c/Documents and Settings/" + user + "/";
    for (const std::string& folder : std::vector<std::string>{
             "drive_c/WINDOWS", "drive_c/WINDOWS/system32", "drive_c/Program Files/Nimbrel",
             "drive_c/Documents and Settings/All Users/Application Data", "registry",
             profile + "Application Data", profile + "Local Settings/Application Data",
             profile + "Local Settings/Temporary Internet Files", profile + "Cookies",
             profile + "Local Settings/History", profile + "Local Settings/Temp",
             profile + "Recent", profile + "My Documents"})
        EXPECT_TRUE(fs::is_directory(m_dir + "/" + folder)) << folder;
}

TEST_F(MachineFolderTest, NewMachineIniHoldsTheDefaults) {
    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    EXPECT_TRUE(AllLinesEndInCrLf(ReadFile(m_dir + "/machine.ini")));

    // Read back from the file and not asked of the machine, so these are the defaults as written
    // out; the machine's answers are compared further down.
    const struct {
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"Version", "PlatformId", "2"},
        {"Version", "Major", "5"},
        {"Version", "Minor", "1"},
        {"Version", "Build", "2600"},
        {"Version", "ServicePack", "Service Pack 2"},
        {"Environment", "OS", "Windows_NT"},
        {"Environment", "WinDir", "C:\\WINDOWS"},
        {"User", "Name", LoginName()},
        {"User", "Profile", LoginName()},
        {"Clock", "OffsetSeconds", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ini(c.section, c.key), c.value) << c.section << " " << c.key;

    // One byte of the zeroed buffer is held back, because gethostname need not end a name it had
    // to cut.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string upper = host;
    // The cast to unsigned char is needed, as toupper is undefined for the negative values a plain
    // char may have.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Ini("User", "Computer"), upper);
    EXPECT_EQ(machine->ComputerName(), upper);

    const std::string sid = Ini("User", "SID");
    EXPECT_EQ(machine->UserSid(), sid);
    std::smatch parts;
    // Only the three middle numbers differ between machines; the 21 before them and the 1000 at
    // the end are fixed.
    ASSERT_TRUE(std::regex_match(sid, parts, std::regex(R"(S-1-5-21-(\d+)-(\d+)-(\d+)-1000)")))
        << sid;
    // The pattern takes digits of any length, so the range is checked apart: each part has to fit
    // in 32 bits, or the SID could not be looked up later.
    for (int i = 1; i <= 3; ++i)
        EXPECT_LE(std::stoull(parts[i].str()), 0xFFFFFFFFull) << sid;

    // Every machine gets a SID of its own.
    TempDir other;
    const auto second = Open(other / "machine");
    ASSERT_TRUE(second);
    EXPECT_NE(second->UserSid(), sid);

    const std::optional<VersionRecord> v = machine->Version();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->platformId, 2u);
    EXPECT_EQ(v->major, 5u);
    EXPECT_EQ(v->minor, 1u);
    EXPECT_EQ(v->build, 2600u);
    EXPECT_EQ(v->servicePack, "Service Pack 2");
    EXPECT_TRUE(machine->IsNtFamily());
    EXPECT_EQ(machine->UserName(), LoginName());
    EXPECT_EQ(machine->Environment("OS"), "Windows_NT");
}

TEST_F(MachineFolderTest, NewMachineHasTheDefaultHives) {
    // Quotes and backslashes in the machine's own path must survive the hive's escaping.
    m_dir = m_tmp / "odd \"name\" \\ here";
    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    const std::string user = ReadFile(m_dir + "/registry/HKEY_CURRENT_USER.reg");
    const std::string local = ReadFile(m_dir + "/registry/HKEY_LOCAL_MACHINE.reg");
    EXPECT_TRUE(AllLinesEndInCrLf(user));
    EXPECT_TRUE(AllLinesEndInCrLf(local));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // file begins with the header, a blank line and the first key.
    EXPECT_EQ(user.rfind("REGEDIT4\r\n\r\n[", 0), 0u);
    EXPECT_EQ(local.rfind("REGEDIT4\r\n\r\n[", 0), 0u);

    const std::string explorer = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    const std::string home = *machine->SpecialFolder(CSIDL_PROFILE);
    // Windows paths, as Windows keeps them, each naming the folder the machine has.
    const auto windows = [&machine](int csidl) {
        // There and back: the special folder as a Windows path, then that path as a host path
        // again, which must be the folder it started from. Both results are used unchecked, so a
        // folder that is missing ends the test with an exception or worse.
        const std::string path = machine->ToWindowsPath(*machine->SpecialFolder(csidl)).value();
        EXPECT_EQ(path.rfind("C:\\Documents and Settings\\", 0), 0u) << path;
        EXPECT_EQ(machine->FromWindowsPath(path).path, *machine->SpecialFolder(csidl)) << path;
        return path;
    };
    std::string values;
    // The seven values are joined into one block and searched for as a whole, so their order
    // matters as well as their text.
    for (const auto& [name, csidl] :
         std::vector<std::pair<std::string, int>>{{"AppData", CSIDL_APPDATA},
                                                  {"Cache", CSIDL_INTERNET_CACHE},
                                                  {"Cookies", CSIDL_COOKIES},
                                                  {"History", CSIDL_HISTORY},
                                                  {"Local AppData", CSIDL_LOCAL_APPDATA},
                                                  {"Recent", CSIDL_RECENT},
                                                  {"Personal", CSIDL_PERSONAL}})
        values += Reg(name) + "=" + Reg(windows(csidl)) + "\r\n";
    // The block has to follow its key's line directly, and the blank line after it shows that the
    // key holds no further value.
    EXPECT_NE(
        user.find("\r\n[HKEY_CURRENT_USER" + explorer + "Shell Folders]\r\n" + values + "\r\n"),
        std::string::npos)
        << user;
    // The second key holds the very same block, with its paths written out and no variables in
    // them.
    EXPECT_NE(user.find("\r\n[HKEY_CURRENT_USER" + explorer + "User Shell Folders]\r\n" + values +
                        "\r\n"),
              std::string::npos)
        << user;
    EXPECT_TRUE(fs::is_directory(home + "/My Documents"));

    // For all users there is one value alone; the blank line comes straight after it.
    EXPECT_NE(local.find("\r\n[HKEY_LOCAL_MACHINE" + explorer + "Shell Folders]\r\n" +
                         Reg("Common AppData") + "=" + Reg(windows(CSIDL_COMMON_APPDATA)) +
                         "\r\n\r\n"),
              std::string::npos)
        << local;
    // The Run key is there from the start but empty: its line is followed by a blank one.
    EXPECT_NE(
        local.find("\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]"
                   "\r\n\r\n"),
        std::string::npos)
        << local;
}

TEST_F(MachineFolderTest, ReopeningKeepsWhatIsThereAndAddsWhatIsMissing) {
    // The first opening makes the full layout; the steps below then edit, remove and add, so that
    // the second one meets each kind of change.
    ASSERT_TRUE(Open(m_dir));
    // Name and Profile differ on purpose, so that the folder found later shows which of the two it
    // was named after. The sections Version, Environment and Clock are left out.
    const std::string ini = "; edited by hand\r\n[User]\r\nName=Zed\r\nProfile=Zed Folder\r\n"
                            "Computer=BOX\r\nSID=S-1-5-21-1-2-3-1000\r\n";
    WriteFile(m_dir + "/machine.ini", ini);
    WriteFile(m_dir + "/registry/HKEY_CURRENT_USER.reg",
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n");
    // One hive is removed and the other edited: the missing one must be made again without the
    // edited one being written over.
    fs::remove(m_dir + "/registry/HKEY_LOCAL_MACHINE.reg");
    fs::remove_all(m_dir + "/drive_c/Program Files");
    WriteFile(m_dir + "/drive_c/WINDOWS/system32/kept.dll", "dll");

    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    // Byte for byte the same, so the sections that are missing are answered from defaults but not
    // added to the file.
    EXPECT_EQ(ReadFile(m_dir + "/machine.ini"), ini);
    EXPECT_EQ(ReadFile(m_dir + "/registry/HKEY_CURRENT_USER.reg"),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n");
    EXPECT_EQ(ReadFile(m_dir + "/drive_c/WINDOWS/system32/kept.dll"), "dll");
    EXPECT_EQ(ReadFile(m_dir + "/registry/HKEY_LOCAL_MACHINE.reg").rfind("REGEDIT4\r\n", 0), 0u);
    EXPECT_TRUE(fs::is_directory(m_dir + "/drive_c/Program Files/Nimbrel"));
    // A profile folder that the first opening did not know is laid out in full by the second,
    // under Profile and not under Name.
    EXPECT_TRUE(fs::is_directory(m_dir + "/drive_c/Documents and Settings/Zed Folder/Recent"));

    EXPECT_EQ(machine->UserName(), "Zed");
    EXPECT_EQ(machine->ComputerName(), "BOX");
    EXPECT_EQ(machine->UserSid(), "S-1-5-21-1-2-3-1000");
    // Sections the hand-written file lacks take their defaults.
    EXPECT_EQ(machine->Version()->build, 2600u);
}

TEST_F(MachineFolderTest, ReopeningDoesNotDoubleAFolderRenamedToAnotherCase) {
    ASSERT_TRUE(Open(m_dir));
    // Windows paths ignore case and Linux file systems mostly do not, so an opening that looked
    // only for the exact spelling would make a second, empty WINDOWS beside this one.
    fs::rename(m_dir + "/drive_c/WINDOWS", m_dir + "/drive_c/windows");
    ASSERT_TRUE(Open(m_dir));
    EXPECT_FALSE(fs::exists(m_dir + "/drive_c/WINDOWS"));
    EXPECT_TRUE(fs::is_directory(m_dir + "/drive_c/windows/system32"));
}

TEST_F(MachineFolderTest, VersionAndEnvironmentFollowMachineIni) {
    const struct {
        const char* name;
        const char* ini;
        // Whether Version gives a record at all. Where it is false, the numbers and the service
        // pack of the case are not compared.
        bool version;
        // A number that is missing, not a number, negative, a fraction or too large takes its
        // default, each key by itself: Build=99999999999 does not fit in 32 bits and becomes 2600.
        std::uint32_t platformId, major, minor, build;
        // Blanks around the text are dropped, so " A " gives "A". A key that is there but empty
        // stays empty; only a missing one becomes Service Pack 2.
        const char* servicePack;
        // Unlike the version, a variable has no default once the file is there: a missing OS and
        // an empty one both give nothing. The key os is found in lower case too.
        std::optional<std::string> os;
    } cases[] = {
        {"Windows 98",
         "[Version]\r\nPlatformId=1\r\nMajor=4\r\nMinor=10\r\nBuild=2222\r\n"
         "ServicePack= A \r\n[Environment]\r\nWinDir=C:\\WINDOWS\r\n",
         true, 1, 4, 10, 2222, "A", std::nullopt},
        {"empty OS", "[Version]\r\nPlatformId=1\r\n[Environment]\r\nOS=\r\n", true, 1, 5, 1, 2600,
         "Service Pack 2", std::nullopt},
        {"bad numbers take defaults",
         "[Version]\r\nPlatformId=x\r\nMajor=-1\r\nMinor=1.5\r\nBuild=99999999999\r\n"
         "ServicePack=\r\n[Environment]\r\nos=Other\r\n",
         true, 2, 5, 1, 2600, "", "Other"},
        {"failing version service", "[Version]\r\nFail=1\r\n[Environment]\r\nOS=Windows_NT\r\n",
         false, 0, 0, 0, 0, "", "Windows_NT"},
        {"Fail=0 is no failure", "[Version]\r\nFail=0\r\nBuild=3790\r\n", true, 2, 5, 1, 3790,
         "Service Pack 2", std::nullopt},
    };
    for (const auto& c : cases) {
        // Every case writes over the same machine.ini and opens the same folder again, so folders
        // from the case before are still there.
        const auto machine = OpenWithIni(c.ini);
        ASSERT_TRUE(machine) << c.name;
        const std::optional<VersionRecord> v = machine->Version();
        ASSERT_EQ(v.has_value(), c.version) << c.name;
        if (v) {
            EXPECT_EQ(v->platformId, c.platformId) << c.name;
            EXPECT_EQ(v->major, c.major) << c.name;
            EXPECT_EQ(v->minor, c.minor) << c.name;
            EXPECT_EQ(v->build, c.build) << c.name;
            EXPECT_EQ(v->servicePack, c.servicePack) << c.name;
            // The family goes by the platform number alone: 2 is NT, while the 1 of the Windows 98
            // case is not.
            EXPECT_EQ(machine->IsNtFamily(), c.platformId == 2) << c.name;
        }
        EXPECT_EQ(machine->Environment("OS"), c.os) << c.name;
    }
    // The family is known even while the version service fails.
    EXPECT_FALSE(OpenWithIni("[Version]\r\nFail=1\r\nPlatformId=1\r\n")->IsNtFamily());
}

TEST_F(MachineFolderTest, EnvironmentNamesIgnoreCaseAndItsFoldersAreFoundOnDriveC) {
    const auto machine = OpenWithIni("[Environment]\r\nWinDir=c:\\WINNT\\\r\n"
                                     "TEMP=C:\\Documents and Settings\\x\\Temp\r\n"
                                     "Other=D:\\data\r\nPlain=text\r\nEmpty=\r\n");
    ASSERT_TRUE(machine);
    const std::string c = m_dir + "/drive_c";
    // The variables as the machine holds them; only the folders the program uses are found.
    const struct {
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"WinDir", "c:\\WINNT\\"},
        {"WINDIR", "c:\\WINNT\\"},
        {"temp", "C:\\Documents and Settings\\x\\Temp"},
        {"Other", "D:\\data"},
        {"PLAIN", "text"},
        {"Empty", std::nullopt},
        {"Missing", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& e : cases)
        EXPECT_EQ(machine->Environment(e.name), e.value) << e.name;
    EXPECT_EQ(machine->WindowsFolder(), c + "/WINNT");
    EXPECT_EQ(machine->TempFolder(), c + "/Documents and Settings/x/Temp/");
    // The path on drive D: in Other is no refusal, because that variable is only handed out as
    // text and never used as a folder.
    EXPECT_TRUE(machine->PathRefusals().empty());
}

TEST_F(MachineFolderTest, AFolderTheMachineNamesOffItsDriveIsNoneAndSaidOnce) {
    // What a Windows program may write, or an older demo generator did.
    const auto machine = OpenWithIni("[Environment]\r\nWinDir=/etc\r\nTMP=D:\\Temp\r\n"
                                     "TEMP=C:\\Temp\r\n");
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->WindowsFolder(), "");
    EXPECT_EQ(machine->TempFolder(), "") << "TMP comes first, even when it cannot be used";
    const std::vector<std::string> lines = machine->PathRefusals();
    // One line for each variable refused, WinDir before TMP. TEMP could be used, but is neither
    // fallen back on nor mentioned.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("WinDir \"/etc\" is refused: it is a host path outside"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("TMP \"D:\\Temp\" is refused: it names drive D:"), std::string::npos)
        << lines[1];
}

TEST_F(MachineFolderTest, FoldersOfTheMachine) {
    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    const std::string c = m_dir + "/drive_c";
    const std::string home = c + "/Documents and Settings/" + LoginName();
    EXPECT_EQ(machine->DriveC(), c);
    EXPECT_EQ(machine->WindowsFolder(), c + "/WINDOWS");
    EXPECT_EQ(machine->ProgramFolder(), c + "/Program Files/Nimbrel");
    // Callers put a file's name straight behind this one: it ends in a slash, which the other
    // folders do not.
    EXPECT_EQ(machine->TempFolder(), home + "/Local Settings/Temp/");
    EXPECT_EQ(machine->RegistryFolder(), m_dir + "/registry");
    EXPECT_EQ(machine->ExecutableBaseName(), "nimbrel");
    for (const std::string& folder : {machine->WindowsFolder(), machine->ProgramFolder(),
                                      machine->TempFolder(), machine->RegistryFolder()})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;

    // The last five numbers are ones the machine has no folder for; it answers them with nothing,
    // and not with an empty path.
    const struct {
        int csidl;
        std::optional<std::string> folder;
    } cases[] = {
        {CSIDL_RECENT, home + "/Recent"},
        {CSIDL_APPDATA, home + "/Application Data"},
        {CSIDL_LOCAL_APPDATA, home + "/Local Settings/Application Data"},
        {CSIDL_INTERNET_CACHE, home + "/Local Settings/Temporary Internet Files"},
        {CSIDL_COOKIES, home + "/Cookies"},
        {CSIDL_HISTORY, home + "/Local Settings/History"},
        {CSIDL_COMMON_APPDATA, c + "/Documents and Settings/All Users/Application Data"},
        {CSIDL_SYSTEM, c + "/WINDOWS/system32"},
        {CSIDL_PROFILE, home},
        {CSIDL_PERSONAL, home + "/My Documents"},
        {CSIDL_DESKTOPDIRECTORY, home + "/Desktop"},
        {CSIDL_PROGRAM_FILES, c + "/Program Files"},
        {CSIDL_PROFILES, c + "/Documents and Settings"},
        {0, std::nullopt},
        {CSIDL_PROGRAM_FILESX86, std::nullopt},
        {36, std::nullopt},
        {41, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& s : cases) {
        EXPECT_EQ(machine->SpecialFolder(s.csidl), s.folder) << s.csidl;
        // A folder that is named must also exist, so that a caller can write into it without
        // making it first.
        if (s.folder) {
            EXPECT_TRUE(fs::is_directory(*s.folder)) << s.csidl;
        }
    }
}

TEST_F(MachineFolderTest, ABlankUserNameKeepsTheProfileFolder) {
    ASSERT_TRUE(Open(m_dir));
    PosixLocale locale;
    LinuxFileSystem files(locale);
    // Blanks only Name. Profile is a key of its own and keeps the login name, so the user's files
    // are still found although the machine no longer tells a name.
    ASSERT_TRUE(ProfileFile(files, locale).Set("User", "Name", "", m_dir + "/machine.ini"));
    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->UserName(), std::nullopt);
    EXPECT_EQ(machine->SpecialFolder(CSIDL_PROFILE),
              m_dir + "/drive_c/Documents and Settings/" + LoginName());
}

TEST_F(MachineFolderTest, ClockRunsAtTheMachinesOffset) {
    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    // The file as it was with an offset of 0, from which each round below works out what it should
    // look like.
    const std::string before = ReadFile(m_dir + "/machine.ini");
    // No offset, then 400 days with 1 hour, 1 minute and 1 second ahead (34563661), which shifts
    // each field of the time, then 30 days back.
    for (const long long offset : {0LL, 86400LL * 400 + 3661, -86400LL * 30}) {
        ASSERT_TRUE(machine->Clock().SetOffsetSeconds(offset)) << offset;
        // The host's time is read before and after, so the clock's answer must lie between the two
        // plus the offset, and no tolerance is needed.
        const std::int64_t first = std::time(nullptr);
        const LocalDateTime now = machine->Clock().Now();
        const std::int64_t last = std::time(nullptr);
        EXPECT_GE(now.epochSeconds, first + offset) << offset;
        EXPECT_LE(now.epochSeconds, last + offset) << offset;

        // epochSeconds has the offset in it already, so the host's own conversion of it must give
        // the same date and time. tm_year counts from 1900 and tm_mon from 0.
        const std::time_t instant = static_cast<std::time_t>(now.epochSeconds);
        std::tm local{};
        ASSERT_TRUE(::localtime_r(&instant, &local));
        EXPECT_EQ(now.year, local.tm_year + 1900) << offset;
        EXPECT_EQ(now.month, local.tm_mon + 1) << offset;
        EXPECT_EQ(now.day, local.tm_mday) << offset;
        EXPECT_EQ(now.hour, local.tm_hour) << offset;
        EXPECT_EQ(now.minute, local.tm_min) << offset;
        EXPECT_EQ(now.second, local.tm_sec) << offset;

        // Saved, and only that line of machine.ini changed.
        EXPECT_EQ(Ini("Clock", "OffsetSeconds"), std::to_string(offset));
        std::string expected = before;
        // The text searched for is 15 characters long. Each round replaces it in a fresh copy of
        // the first file, as the offset from the round before is no longer 0.
        const std::size_t at = expected.find("OffsetSeconds=0");
        expected.replace(at, 15, "OffsetSeconds=" + std::to_string(offset));
        EXPECT_EQ(ReadFile(m_dir + "/machine.ini"), expected);
    }
    // A new process sees the moved clock.
    ASSERT_TRUE(machine->Clock().SetOffsetSeconds(-3600));
    const auto reopened = Open(m_dir);
    ASSERT_TRUE(reopened);
    const std::int64_t first = std::time(nullptr);
    const std::int64_t moved = reopened->Clock().Now().epochSeconds;
    const std::int64_t last = std::time(nullptr);
    EXPECT_GE(moved, first - 3600);
    EXPECT_LE(moved, last - 3600);
}

// A day ahead and back again, as the history is cleared: the machine's clock ends where it was,
// the host's is never touched.
TEST_F(MachineFolderTest, SettingTheLocalTimeMovesOnlyTheMachinesClock) {
    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    const LocalDateTime start = machine->Clock().Now();
    LocalDateTime ahead = start;
    ahead.day += 1; // mktime carries past the month's end
    ASSERT_TRUE(machine->Clock().SetLocalTime(ahead));
    const LocalDateTime moved = machine->Clock().Now();
    // A calendar day can be an hour shorter or longer than 86400 seconds when summer time begins
    // or ends; 2 more seconds cover the readings.
    EXPECT_NEAR(static_cast<double>(moved.epochSeconds - start.epochSeconds), 86400.0, 3602.0);
    EXPECT_NEAR(static_cast<double>(std::stoll(Ini("Clock", "OffsetSeconds"))), 86400.0, 3602.0);
    // Read anew and not taken from start, so that the time the test itself has used is not taken
    // off the clock. On the first of a month the day becomes 0, which mktime turns into the last
    // day of the month before.
    LocalDateTime back = machine->Clock().Now();
    back.day -= 1;
    ASSERT_TRUE(machine->Clock().SetLocalTime(back));
    EXPECT_LE(std::llabs(std::stoll(Ini("Clock", "OffsetSeconds"))), 2);
    EXPECT_LE(
        std::llabs(machine->Clock().Now().epochSeconds -
                   static_cast<std::int64_t>(std::time(nullptr))),
        2);
    // A time from a moment UTC, in the host's zone, as Now gives it.
    const LocalDateTime epoch = machine->Clock().ToLocal(0);
    // Moment 0 is converted as it is, with no offset added, so the host's conversion of 0 must
    // agree.
    std::time_t zero = 0;
    std::tm local{};
    ::localtime_r(&zero, &local);
    EXPECT_EQ(epoch.year, local.tm_year + 1900);
    EXPECT_EQ(epoch.hour, local.tm_hour);
}

TEST_F(MachineFolderTest, LookupAccountNameFindsTheMachinesOneAccount) {
    const auto machine = Open(m_dir);
    ASSERT_TRUE(machine);
    const std::string user = LoginName();
    const std::string computer = machine->ComputerName();
    ASSERT_FALSE(user.empty());
    ASSERT_FALSE(computer.empty());
    // Turns the case of every letter round, Box1 into bOX1, so the text differs from the original
    // whether that was in upper or lower case.
    const auto otherCase = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                      ? std::tolower(static_cast<unsigned char>(c))
                                      : std::toupper(static_cast<unsigned char>(c)));
        return text;
    };

    // The new machine's own SID, read back in its parts.
    std::smatch parts;
    const std::string sid = Ini("User", "SID");
    ASSERT_TRUE(std::regex_match(sid, parts, std::regex(R"(S-1-5-21-(\d+)-(\d+)-(\d+)-1000)")))
        << sid;
    // What the lookup must give for this SID: the 21, the three numbers of this machine and the
    // 1000. The S-1-5 in front is not among them, as it goes into the revision and the authority.
    const std::vector<std::uint32_t> own = {21, static_cast<std::uint32_t>(std::stoul(parts[1])),
                                            static_cast<std::uint32_t>(std::stoul(parts[2])),
                                            static_cast<std::uint32_t>(std::stoul(parts[3])), 1000};

    // An empty system means this machine, while another computer's name finds nothing even with
    // the right user. The added x before or behind the name shows that a partial match does not
    // count.
    const struct {
        std::string system;
        std::string name;
        bool found;
    } cases[] = {
        {computer, user, true},
        {"", user, true},
        {otherCase(computer), otherCase(user), true},
        {"", otherCase(user), true},
        {"OTHER-" + computer, user, false},
        {computer, user + "x", false},
        {"", "x" + user, false},
        {"", "", false},
        {computer, "", false},
    };
    for (const auto& c : cases) {
        const std::optional<AccountSid> found = machine->LookupAccountName(c.system, c.name);
        // Asserted before the result is opened up below, since a refused name gives no SID at all.
        ASSERT_EQ(found.has_value(), c.found) << c.system << "\\" << c.name;
        if (found) {
            EXPECT_EQ(found->revision, 1) << c.system << "\\" << c.name;
            EXPECT_EQ(found->authority, (std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 5}));
            EXPECT_EQ(found->subAuthorities, own) << c.system << "\\" << c.name;
        }
    }
}

TEST_F(MachineFolderTest, LookupAccountNameParsesTheSidOfMachineIni) {
    ASSERT_TRUE(Open(m_dir));
    const struct {
        // The revision has to fit in one byte, so S-256 is malformed. So are empty parts, signs,
        // letters and a dash at the end: a SID is taken whole or not at all.
        std::string sid;
        // Six bytes with the highest first: 1108152157446 is 0x010203040506 and gives 1 to 6.
        // 281474976710656 is 2 to the 48th, the first value that no longer fits.
        std::optional<std::array<std::uint8_t, 6>> authority; // nothing: malformed
        // Each one holds 32 bits, so 4294967295 is the largest taken and 4294967296 is refused.
        // None at all is allowed, as S-1-5 shows.
        std::vector<std::uint32_t> subAuthorities;
    } cases[] = {
        {"S-1-5-21-4294967295-2147483648-7-1001",
         std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 5},
         {21, 4294967295u, 2147483648u, 7, 1001}},
        {"S-1-5-18", std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 5}, {18}},
        {"S-1-1108152157446-0", std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}, {0}},
        {"S-1-5", std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 5}, {}},
        {"S-1", std::nullopt, {}},
        {"X-1-5", std::nullopt, {}},
        {"S-1-5-21-99999999999", std::nullopt, {}},
        {"S-1-5-21-4294967296", std::nullopt, {}},
        {"S-1-5--3", std::nullopt, {}},
        {"S-1-5-21-", std::nullopt, {}},
        {"S-1-5-21-x", std::nullopt, {}},
        {"S-1-5-+21", std::nullopt, {}},
        {"S-256-5-21", std::nullopt, {}},
        {"S-1-281474976710656-21", std::nullopt, {}},
        {"S--1-5", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        PosixLocale locale;
        LinuxFileSystem files(locale);
        ASSERT_TRUE(ProfileFile(files, locale).Set("User", "SID", c.sid, m_dir + "/machine.ini"));
        // Opened again for each SID, because a machine already open would go on answering with the
        // one it had read.
        const auto machine = Open(m_dir);
        ASSERT_TRUE(machine);
        // The text comes back as written, even when it is malformed; only the lookup takes it
        // apart.
        ASSERT_EQ(machine->UserSid(), c.sid);
        const std::optional<AccountSid> found = machine->LookupAccountName("", LoginName());
        ASSERT_EQ(found.has_value(), c.authority.has_value()) << c.sid;
        if (found) {
            EXPECT_EQ(found->revision, 1) << c.sid;
            EXPECT_EQ(found->authority, *c.authority) << c.sid;
            EXPECT_EQ(found->subAuthorities, c.subAuthorities) << c.sid;
        }
    }
}

// The Linux file service, counting the reads of machine.ini.
class CountingFiles : public IFileSystem {
public:
    std::string ResolveNoCase(const std::string& path) const override {
        return m_files.ResolveNoCase(path);
    }
    bool FileExists(const std::string& path) const override { return m_files.FileExists(path); }
    bool FolderExists(const std::string& path) const override { return m_files.FolderExists(path); }
    FileError CreateFolder(const std::string& path) override { return m_files.CreateFolder(path); }
    // Goes by the file's name and not by its folder, and counts before reading, so that a read
    // that fails is counted as well.
    FileError ReadAll(const std::string& path, std::string& bytes) const override {
        if (fs::path(path).filename() == "machine.ini")
            ++iniReads;
        return m_files.ReadAll(path, bytes);
    }
    FileError WriteAtomic(const std::string& path, const std::string& bytes) override {
        return m_files.WriteAtomic(path, bytes);
    }
    FileError Append(const std::string& path, const std::string& bytes) override {
        return m_files.Append(path, bytes);
    }
    FileError Remove(const std::string& path) override { return m_files.Remove(path); }
    FileInfo Inspect(const std::string& path) const override { return m_files.Inspect(path); }
    FileError OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) override {
        return m_files.OpenFolder(path, folder);
    }

    // Mutable because ReadAll is const and still has to count.
    mutable int iniReads = 0;

private:
    PosixLocale m_locale;
    // Is given m_locale when it is made, so it has to be declared after it.
    LinuxFileSystem m_files{m_locale};
};

// Everything the machine answers from machine.ini, asked once.
void AskEverything(const LinuxMachine& machine) {
    (void)machine.Version();
    (void)machine.Environment("OS");
    (void)machine.Environment("WinDir");
    (void)machine.UserName();
    (void)machine.ComputerName();
    (void)machine.UserSid();
    (void)machine.LookupAccountName("", "tester");
    (void)machine.SpecialFolder(CSIDL_RECENT);
    (void)machine.WindowsFolder();
    (void)machine.TempFolder();
    (void)machine.IsNtFamily();
    (void)machine.VolumeTrashEnabled();
    (void)machine.Clock().Now();
}

// A complete machine.ini with values that cannot be mistaken for defaults. Some tests swap out
// "OffsetSeconds=60", "Computer=TESTBOX" or "VolumeTrash=0" by exact text and length, so a change
// to one of these here needs the same change there.
const std::string kTesterIni = "[Version]\r\nPlatformId=2\r\nMajor=5\r\nMinor=1\r\n"
                               "Build=2600\r\nServicePack=Service Pack 2\r\n\r\n"
                               "[Environment]\r\nOS=Windows_NT\r\nWinDir=C:\\WINDOWS\r\n\r\n"
                               "[User]\r\nName=tester\r\nProfile=tester\r\nComputer=TESTBOX\r\n"
                               "SID=S-1-5-21-1-2-3-1000\r\n\r\n[Clock]\r\nOffsetSeconds=60\r\n\r\n"
                               "[Host]\r\nVolumeTrash=0\r\n";

TEST_F(MachineFolderTest, AClockOffsetOutOfAnyRangeIsKeptWithinTwoHundredYears) {
    // 200 years of 366 days, or 6324480000 seconds; the case of -6324480001 lies one second beyond
    // it.
    const long long most = 200LL * 366 * 86400;
    const struct {
        const char* written;
        long long offset;
    } cases[] = {
        {"9223372036854775807", most}, {"-9223372036854775808", -most},
        {"9223372036854775808", 0}, // not a number that fits: no offset
        {"-6324480001", -most},        {"86400", 86400},
    };
    for (const auto& c : cases) {
        std::string ini = kTesterIni;
        // 16 is the length of the line's text with its value, so the whole setting is replaced.
        ini.replace(ini.find("OffsetSeconds=60"), 16, std::string("OffsetSeconds=") + c.written);
        const auto machine = OpenWithIni(ini);
        ASSERT_TRUE(machine) << c.written;
        const std::int64_t first = std::time(nullptr);
        const std::int64_t now = machine->Clock().Now().epochSeconds;
        const std::int64_t last = std::time(nullptr);
        EXPECT_GE(now, first + c.offset) << c.written;
        EXPECT_LE(now, last + c.offset) << c.written;
    }
    // Nor can it be moved further.
    const auto machine = OpenWithIni(kTesterIni);
    ASSERT_TRUE(machine);
    // Asking for the largest number there is succeeds and saves the limit. Were it taken as it is,
    // adding the host's time to it would overflow.
    ASSERT_TRUE(machine->Clock().SetOffsetSeconds(std::numeric_limits<long long>::max()));
    EXPECT_EQ(Ini("Clock", "OffsetSeconds"), std::to_string(most));
    EXPECT_LE(machine->Clock().Now().epochSeconds, std::time(nullptr) + most);
}

TEST_F(MachineFolderTest, ABigMachineIniIsReadOnceHoweverOftenItIsAsked) {
    // Ten megabytes of another program's notes ahead of the machine's own sections.
    std::string ini = "[Notes]\r\n";
    const std::string note(500, 'n');
    // The size ends the loop; i only gives each key a name of its own. At about 512 bytes a line
    // this makes some twenty thousand keys.
    for (int i = 0; ini.size() < 10 * 1024 * 1024; ++i)
        ini += "Note" + std::to_string(i) + "=" + note + "\r\n";
    ini += kTesterIni;
    WriteFile(m_dir + "/machine.ini", ini);

    // Declared before the machine, which is handed a pointer to it, so that it is destroyed after
    // the machine.
    CountingFiles files;
    std::string error;
    const auto machine = LinuxMachine::Open(m_dir, error, &files);
    ASSERT_TRUE(machine) << error;
    // The whole opening takes a single read, the check of the text and the clock's starting offset
    // included.
    EXPECT_EQ(files.iniReads, 1);
    EXPECT_EQ(machine->Problem(), "");
    for (int i = 0; i < 1000; ++i)
        AskEverything(*machine);
    // A thousand rounds of questions have added no read, so the answers come from memory.
    EXPECT_EQ(files.iniReads, 1);

    EXPECT_EQ(machine->UserName(), "tester");
    EXPECT_EQ(machine->ComputerName(), "TESTBOX");
    EXPECT_EQ(machine->Environment("os"), "Windows_NT");
    EXPECT_EQ(machine->WindowsFolder(), m_dir + "/drive_c/WINDOWS");
    EXPECT_EQ(machine->Version()->servicePack, "Service Pack 2");
    EXPECT_FALSE(machine->VolumeTrashEnabled());
    const std::int64_t before = std::time(nullptr);
    EXPECT_GE(machine->Clock().Now().epochSeconds, before + 60);
}

TEST_F(MachineFolderTest, WhatMachineIniSaidAtTheStartHoldsForTheProcess) {
    const auto machine = OpenWithIni(kTesterIni);
    ASSERT_TRUE(machine);
    // Written behind the open machine's back, with a different value for nearly all it is asked
    // below.
    WriteFile(m_dir + "/machine.ini",
              "[Version]\r\nPlatformId=1\r\nBuild=950\r\n[User]\r\nName=other\r\n"
              "Computer=ELSEWHERE\r\n[Clock]\r\nOffsetSeconds=-86400\r\n");
    EXPECT_EQ(machine->UserName(), "tester");
    EXPECT_EQ(machine->ComputerName(), "TESTBOX");
    EXPECT_EQ(machine->Environment("OS"), "Windows_NT");
    EXPECT_EQ(machine->Version()->build, 2600u);
    EXPECT_TRUE(machine->IsNtFamily());
    // 59 and not 60, as the host's time may be read after the clock's and a second may have turned
    // by then.
    EXPECT_GE(machine->Clock().Now().epochSeconds, std::time(nullptr) + 59);

    // The next process reads the file as it is then.
    const auto next = Open(m_dir);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->UserName(), "other");
    EXPECT_FALSE(next->IsNtFamily());
}

TEST_F(MachineFolderTest, ItsOwnWritesReachTheFileKeepingWhatOthersWroteMeanwhile) {
    const auto machine = OpenWithIni(kTesterIni);
    ASSERT_TRUE(machine);
    ASSERT_TRUE(machine->Clock().SetOffsetSeconds(-120)); // the held copy set to a value of its own
    // Read after the clock was set, so the text written back carries the offset of -120 along with
    // the other writer's two changes.
    std::string edited = ReadFile(m_dir + "/machine.ini");
    edited.replace(edited.find("Computer=TESTBOX"), 16, "Computer=RENAMED");
    edited.replace(edited.find("VolumeTrash=0"), 13, "VolumeTrash=1");
    WriteFile(m_dir + "/machine.ini", edited);

    // The machine's own copy has said 0 all along while the file now says 1. The call must still
    // write, or the other writer's 1 would stand.
    ASSERT_TRUE(machine->DisableVolumeTrash());
    EXPECT_FALSE(machine->VolumeTrashEnabled());
    EXPECT_EQ(machine->ComputerName(), "TESTBOX") << "read once";
    const std::int64_t now = std::time(nullptr);
    EXPECT_LE(machine->Clock().Now().epochSeconds, now - 119);
    EXPECT_EQ(Ini("Host", "VolumeTrash"), "0");
    // The offset saved earlier is still there, so the second write replaced its own key and not
    // the file as a whole.
    EXPECT_EQ(Ini("Clock", "OffsetSeconds"), "-120");
    EXPECT_EQ(Ini("User", "Computer"), "RENAMED") << "another writer's change is kept";
}

TEST_F(MachineFolderTest, ADamagedMachineIniIsReportedAndLeftAsItIs) {
    using namespace std::string_literals;
    // Sound lines ahead of the damage, so that the checks below can tell whether any of them were
    // used.
    const std::string good = "[User]\r\nName=tester\r\nProfile=tester\r\n";
    // The byte sequences are each wrong in a way of their own: C0 AF spells a slash in two bytes,
    // E2 82 stops before its third byte, ED A0 80 is U+D800 and F4 90 80 80 is U+110000, one past
    // the last code point.
    const struct {
        const char* name;
        // The case with a NUL byte needs its s suffix: a plain literal would end at the NUL and
        // leave sound text.
        std::string bytes; // empty: a folder in its place
        const char* problem;
    } cases[] = {
        {"a folder", "", "cannot be read (Is a directory)"},
        {"Latin-1", good + "Computer=Jos\xE9\r\n", "is not valid text"},
        {"a NUL byte", good + "Computer=A\0B\r\n"s, "is not valid text"},
        {"an overlong form", good + "Computer=\xC0\xAF\r\n", "is not valid text"},
        {"a cut sequence", good + "Computer=\xE2\x82", "is not valid text"},
        {"a surrogate", good + "Computer=\xED\xA0\x80\r\n", "is not valid text"},
        {"past U+10FFFF", good + "Computer=\xF4\x90\x80\x80\r\n", "is not valid text"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        const std::string dir = tmp / "machine";
        if (c.bytes.empty())
            fs::create_directories(dir + "/machine.ini");
        else
            WriteFile(dir + "/machine.ini", c.bytes);
        CountingFiles files;
        std::string error;
        const auto machine = LinuxMachine::Open(dir, error, &files);
        // Damage does not keep the machine from opening. It is told through Problem, while error
        // is for an opening that fails.
        ASSERT_TRUE(machine) << c.name << ": " << error;
        EXPECT_EQ(machine->Problem(), dir + "/machine.ini " + c.problem +
                                          "; the machine's defaults are used, and the file is "
                                          "left as it is")
            << c.name;
        // Every value takes its default: nothing of the file is half believed.
        EXPECT_EQ(machine->UserName(), std::nullopt) << c.name;
        // Empty and not the host's name, which is only put into a machine.ini newly made.
        EXPECT_EQ(machine->ComputerName(), "") << c.name;
        EXPECT_EQ(machine->Environment("OS"), std::nullopt) << c.name;
        EXPECT_EQ(machine->Version()->build, 2600u) << c.name;
        EXPECT_TRUE(fs::is_directory(dir + "/drive_c/Documents and Settings/User/Recent"))
            << c.name;
        // Both changes are refused, because saving them would mean writing over a file that could
        // not be understood.
        EXPECT_FALSE(machine->Clock().SetOffsetSeconds(5)) << c.name;
        EXPECT_FALSE(machine->DisableVolumeTrash()) << c.name;
        if (c.bytes.empty())
            EXPECT_TRUE(fs::is_directory(dir + "/machine.ini")) << c.name;
        else
            EXPECT_EQ(ReadFile(dir + "/machine.ini"), c.bytes) << c.name;
        AskEverything(*machine);
        // Still one read after the refused changes and all the questions: a damaged file is not
        // tried again.
        EXPECT_EQ(files.iniReads, 1) << c.name;
    }

    // Text in UTF-8, four-byte sequences included, is no problem.
    const auto machine = OpenWithIni(good + "Computer=Jos\xC3\xA9 \xF0\x9F\x92\xBB\r\n");
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->Problem(), "");
    // The two-byte and the four-byte character come back unchanged, byte for byte.
    EXPECT_EQ(machine->ComputerName(), "Jos\xC3\xA9 \xF0\x9F\x92\xBB");
}

TEST(MachineFolderLocation, DefaultLocationIsInTheDataHome) {
    // Set before the call, as the default location is worked out from this variable.
    const ScopedEnv data("XDG_DATA_HOME", test::SandboxHome().string() + "/data");
    EXPECT_EQ(LinuxMachine::DefaultLocation(),
              test::SandboxHome().string() + "/data/nimbrel/machine");
}

TEST(MachineFolderLocation, EmptyDirOpensTheDefaultLocation) {
    TempDir data;
    const ScopedEnv env("XDG_DATA_HOME", data.str());
    std::string error;
    // An empty folder name is no error: it stands for the default location, which is made there
    // like any other machine.
    const auto machine = LinuxMachine::Open("", error);
    ASSERT_TRUE(machine) << error;
    EXPECT_EQ(machine->Root(), data.str() + "/nimbrel/machine");
    EXPECT_TRUE(fs::is_regular_file(data.str() + "/nimbrel/machine/machine.ini"));
}

TEST(MachineFolderLocation, RelativeDirBecomesAbsolute) {
    TempDir work;
    const fs::path old = fs::current_path();
    // The working folder belongs to the whole process, so it is put back right after Open and
    // before anything is asserted; a failure would otherwise leave later tests in a folder that is
    // about to be removed.
    fs::current_path(work.path());
    std::string error;
    const auto machine = LinuxMachine::Open("sub/machine/", error);
    fs::current_path(old);
    ASSERT_TRUE(machine) << error;
    // Made absolute at the opening, so the machine keeps its place after the working folder has
    // changed back. The slash at the end is dropped.
    EXPECT_EQ(machine->Root(), work.str() + "/sub/machine");
}

TEST(MachineFolderOpen, FailsWhenTheFolderCannotBeMade) {
    TempDir tmp;
    WriteFile(tmp / "file", "x");
    std::string error;
    // First a folder below a plain file, then the file itself as the folder: neither can be made.
    EXPECT_EQ(LinuxMachine::Open(tmp / "file/machine", error), nullptr);
    EXPECT_FALSE(error.empty());
    // Emptied so that the message of the first failure cannot pass for one from the second.
    error.clear();
    EXPECT_EQ(LinuxMachine::Open(tmp / "file", error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(MachineFolderOpen, FailsWhenMachineIniCannotBeWritten) {
    // A zero file-size limit makes every write fail, even for the superuser.
    TempDir tmp;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit none = saved;
    // Only the soft limit is lowered. The hard one stays, which lets the test raise the limit
    // again without special rights.
    none.rlim_cur = 0;
    // A write past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
    // the write fail with an error that Open can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    std::string error;
    // Nothing is checked until the limit is back, since the limit holds for the whole process and
    // would also stop a test report being written to a file.
    const auto machine = LinuxMachine::Open(tmp / "machine", error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(machine, nullptr);
    // The message has to name the file that failed, not just say that the machine could not be
    // opened.
    EXPECT_NE(error.find("machine.ini"), std::string::npos) << error;
    // Nothing half-written is left behind.
    EXPECT_TRUE(fs::is_empty(tmp / "machine"));
}

} // namespace
} // namespace nimbrel
