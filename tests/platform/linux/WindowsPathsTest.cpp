// Windows paths a machine names, found on its drives and nowhere else: on a machine folder (drive
// C: alone) and on a Wine prefix laid out as wineboot lays it out (dosdevices links, z: the host's
// root), with a folder that is a link to outside, as a prefix's Documents is.

#include "platform/linux/WindowsPaths.h"

#include "platform/linux/PosixLocale.h"
#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// What a case comes to: a host path below the drive ("" for the drive itself), or refused.
struct Expected {
    bool refused = false;
    std::string below; // relative to the drive's root
};
Expected At(std::string below) {
    return Expected{false, std::move(below)};
}
const Expected kRefused{true, {}};

struct Case {
    const char* windows;
    Expected machineFolder;
    Expected prefix;
};

class WindowsPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both machines share the same drive content, and an outside folder beside them.
        m_outside = m_dir / "outside";
        fs::create_directories(m_outside);
        WriteFile(fs::path(m_outside) / "secret.txt", "not the machine's");

        m_machineDrive = m_dir / "machine/drive_c";
        m_prefix = m_dir / "prefix";
        m_prefixDrive = m_prefix + "/drive_c";
        for (const std::string& drive : {m_machineDrive, m_prefixDrive}) {
            fs::create_directories(drive + "/Program Files/X");
            fs::create_directories(drive + "/users/anna/AppData/Roaming");
            fs::create_directories(drive + "/outside");
            fs::create_directories(drive + "/b");
            // A folder that is a link to outside, and links that stay on the drive.
            fs::create_directory_symlink(m_outside, drive + "/users/anna/Documents");
            fs::create_directory_symlink("../../../../outside", drive + "/users/anna/Escape");
            fs::create_directory_symlink("AppData/Roaming", drive + "/users/anna/Roaming");
            fs::create_directory_symlink(drive + "/b", drive + "/users/anna/AbsoluteB");
        }
        // wineboot's drives: c: and z:, and two more a user may add.
        const std::string devices = m_prefix + "/dosdevices";
        fs::create_directories(devices);
        fs::create_directory_symlink("../drive_c", devices + "/c:");
        fs::create_directory_symlink("/", devices + "/z:");
        fs::create_directory_symlink(m_outside, devices + "/d:");
        fs::create_directories(m_prefix + "/drive_e");
        fs::create_directory_symlink("../drive_e", devices + "/e:");
    }

    PosixLocale m_locale;
    TempDir m_dir;
    std::string m_outside, m_machineDrive, m_prefix, m_prefixDrive;
};

TEST_F(WindowsPathsTest, APathIsFoundOnTheMachinesDrivesAndNowhereElse) {
    const WindowsPaths machine = WindowsPaths::ForDriveC(m_machineDrive, m_locale);
    const WindowsPaths prefix = WindowsPaths::ForPrefix(m_prefix, m_locale);
    const std::string machineAbs = m_machineDrive + "/users/anna/AppData";
    const std::string prefixAbs = m_prefixDrive + "/users/anna/AppData";
    // Host paths inside each drive, each given to its own machine and the other's.
    const Case cases[] = {
        {"C:\\Program Files\\X", At("Program Files/X"), At("Program Files/X")},
        {"c:/program files/x", At("Program Files/X"), At("Program Files/X")},
        {"C:\\PROGRAM FILES\\X\\not yet\\There", At("Program Files/X/not yet/There"),
         At("Program Files/X/not yet/There")},
        {"C:\\..\\..\\outside", At("outside"), At("outside")},
        {"C:\\a\\..\\..\\b", At("b"), At("b")},
        {"C:\\", At(""), At("")},
        {"C:", At(""), At("")},
        {"C:\\x\\.\\y\\", At("x/y"), At("x/y")},
        {"C:\\users\\anna\\roaming\\Mozilla", At("users/anna/AppData/Roaming/Mozilla"),
         At("users/anna/AppData/Roaming/Mozilla")},
        {"C:\\users\\anna\\AbsoluteB\\file", At("b/file"), At("b/file")},
        {"C:\\users\\anna\\Documents\\Recent", kRefused, kRefused},
        {"C:\\users\\anna\\Documents", kRefused, kRefused},
        {"C:\\users\\anna\\Escape\\secret.txt", kRefused, kRefused},
        {"/absolute/outside", kRefused, kRefused},
        {"relative\\x", kRefused, kRefused},
        {"\\Program Files", kRefused, kRefused},
        {"C:relative", kRefused, kRefused},
        {"D:\\x", kRefused, kRefused},
        {"\\\\server\\share\\x", kRefused, kRefused},
        {"//server/share/x", kRefused, kRefused},
        {"Z:\\etc", kRefused, kRefused},
        {"", kRefused, kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        for (const auto& [paths, drive, expected] :
             {std::tuple{&machine, m_machineDrive, c.machineFolder},
              std::tuple{&prefix, m_prefixDrive, c.prefix}}) {
            const HostPath found = paths->ToHost(c.windows);
            if (expected.refused) {
                EXPECT_FALSE(found) << found.path;
                EXPECT_TRUE(found.path.empty());
                EXPECT_FALSE(found.refusal.empty());
            } else {
                EXPECT_TRUE(found) << found.refusal;
                EXPECT_EQ(found.path,
                          expected.below.empty() ? drive : drive + "/" + expected.below);
            }
        }
    }

    // A host path inside the drive, as machines of earlier versions hold them: found there; one
    // that climbs out of it, not.
    EXPECT_EQ(machine.ToHost(machineAbs + "/Roaming").path, machineAbs + "/Roaming");
    EXPECT_EQ(prefix.ToHost(prefixAbs).path, prefixAbs);
    EXPECT_EQ(machine.ToHost(machineAbs + "\\roaming\\x\\..\\..\\..\\..\\..\\..\\b").path,
              m_machineDrive + "/b");
    EXPECT_FALSE(machine.ToHost(m_machineDrive + "/../drive_c2/x"));
    EXPECT_FALSE(machine.ToHost(prefixAbs)) << "another machine's drive";
    EXPECT_FALSE(machine.ToHost(m_machineDrive + "/users/anna/Documents/secret.txt"));
    // A value is read up to its first NUL, as Windows reads a string.
    EXPECT_EQ(machine.ToHost(std::string("C:\\x\0\\..\\..\\y", 14)).path, m_machineDrive + "/x");

    // The prefix's other drives: e: lies inside it, d: leads outside and z: is the host's root.
    EXPECT_EQ(prefix.ToHost("e:\\data").path, m_prefix + "/drive_e/data");
    EXPECT_EQ(prefix.ToHost("E:\\..\\..\\dosdevices").path, m_prefix + "/drive_e/dosdevices");
    EXPECT_FALSE(prefix.ToHost("D:\\secret.txt"));
    EXPECT_FALSE(machine.ToHost("E:\\data")) << "a machine folder has drive C: alone";
}

TEST_F(WindowsPathsTest, ALinkAsTheLastNameStaysALinkOnlyWhileItStaysOnTheDrive) {
    const WindowsPaths machine = WindowsPaths::ForDriveC(m_machineDrive, m_locale);
    // Removed as the link it is, never as what it points at.
    EXPECT_EQ(machine.ToHost("C:\\users\\anna\\Roaming").path,
              m_machineDrive + "/users/anna/Roaming");
    fs::create_symlink(fs::path(m_outside) / "secret.txt", m_machineDrive + "/cookies.txt");
    EXPECT_FALSE(machine.ToHost("C:\\cookies.txt"));
    // A loop of links is refused, not followed for ever.
    fs::create_symlink("loop2", m_machineDrive + "/loop1");
    fs::create_symlink("loop1", m_machineDrive + "/loop2");
    EXPECT_FALSE(machine.ToHost("C:\\loop1\\x"));
}

TEST_F(WindowsPathsTest, HostPathsAreWrittenBackAsWindowsWritesThem) {
    const WindowsPaths machine = WindowsPaths::ForDriveC(m_machineDrive, m_locale);
    const WindowsPaths prefix = WindowsPaths::ForPrefix(m_prefix, m_locale);
    EXPECT_EQ(machine.ToWindows(m_machineDrive + "/Program Files/Nimbrel/xp.cmd"),
              "C:\\Program Files\\Nimbrel\\xp.cmd");
    EXPECT_EQ(machine.ToWindows(m_machineDrive), "C:\\");
    EXPECT_EQ(machine.ToWindows(m_machineDrive + "/"), "C:\\");
    EXPECT_EQ(prefix.ToWindows(m_prefixDrive + "/windows/system32/GroupPolicy/User"),
              "C:\\windows\\system32\\GroupPolicy\\User");
    EXPECT_EQ(prefix.ToWindows(m_prefix + "/drive_e/x"), "E:\\x");
    EXPECT_EQ(machine.ToWindows(m_outside + "/secret.txt"), std::nullopt);
    EXPECT_EQ(prefix.ToWindows(m_prefix + "/system.reg"), std::nullopt);
    EXPECT_EQ(machine.ToWindows(m_machineDrive + "_other/x"), std::nullopt);
}

TEST_F(WindowsPathsTest, APrefixWithoutDosdevicesHasDriveCAloneAndOneWhoseCLeadsOutHasNone) {
    const std::string bare = m_dir / "bare";
    fs::create_directories(bare + "/drive_c/windows");
    EXPECT_EQ(WindowsPaths::ForPrefix(bare, m_locale).ToHost("C:\\windows").path,
              bare + "/drive_c/windows");

    const std::string hostile = m_dir / "hostile";
    fs::create_directories(hostile + "/drive_c");
    fs::create_directories(hostile + "/dosdevices");
    fs::create_directory_symlink(m_outside, hostile + "/dosdevices/c:");
    EXPECT_FALSE(WindowsPaths::ForPrefix(hostile, m_locale).ToHost("C:\\secret.txt"));

    // drive_c itself swapped for a link: no drive C: either.
    const std::string swapped = m_dir / "swapped";
    fs::create_directories(swapped + "/dosdevices");
    fs::create_directory_symlink(m_outside, swapped + "/drive_c");
    fs::create_directory_symlink("../drive_c", swapped + "/dosdevices/c:");
    EXPECT_FALSE(WindowsPaths::ForPrefix(swapped, m_locale).ToHost("C:\\secret.txt"));
}

} // namespace
} // namespace nimbrel
