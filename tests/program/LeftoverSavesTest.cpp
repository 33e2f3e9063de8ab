/*
 * Checks how temporary files left by interrupted saves are recognised by name and then erased. The
 * name rule is tried on its own through a table of names. The disk tests plant files in a
 * temporary machine folder, run an erase through the fixture and read the result back from the
 * folder and from the error log the erase wrote. The last test runs on in-memory fakes, since
 * there the content of each overwriting pass can still be looked at after the file is gone.
 */
#include "program/LeftoverSaves.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeMachine.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/PosixLocale.h"
#include "TestHome.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

TEST(LeftoverSaves, OnlyNamesOfExactlyASavesFormMatch) {
    // The second field fixes the name between the leading dot and the extension. Left empty, it
    // accepts whatever name stands there as long as there is one: ".x.reg.save-7" matches `hive`,
    // "..reg.save-7" does not.
    const LeftoverSaves::Place ini{"/m", "machine", ".ini"};
    const LeftoverSaves::Place hive{"/m/registry", "", ".reg"};
    const LeftoverSaves::Place list{"/m/program", "", ".dat"};
    // The rows hold references to the three places, so those must stay alive as long as the table.
    // The first rows mark the limit of the number: 4294967295, the largest unsigned 32-bit value,
    // has ten digits and passes, while the same number with an eleventh digit is refused.
    const struct {
        const char* name;
        const LeftoverSaves::Place& place;
        bool leftover;
    } cases[] = {
        {".machine.ini.save-0", ini, true},
        {".machine.ini.save-4294967295", ini, true},
        {".machine.ini.save-42949672950", ini, false}, // more digits than a save writes
        {".machine.ini.save-", ini, false},
        {".machine.ini.save-12a", ini, false},
        {".machine.ini.save--1", ini, false},
        {".machine.ini.save-1 ", ini, false},
        {".machine.ini.save-1.tmp", ini, false},
        {"machine.ini.save-1", ini, false}, // no leading dot
        {"..machine.ini.save-1", ini, false},
        {".Machine.ini.save-1", ini, false}, // its name exactly
        {".other.ini.save-1", ini, false},
        {".machine.ini.saved-1", ini, false},
        {".machine.ini", ini, false},
        {".HKEY_CURRENT_USER.reg.save-3141592653", hive, true},
        {".x.reg.save-7", hive, true},
        {"..reg.save-7", hive, false}, // a hive has a name
        {".reg.save-7", hive, false},
        {".HKEY_CURRENT_USER.REG.save-7", hive, false},
        {".HKEY_CURRENT_USER.reg.save-7", list, false},
        {".lst.dat.save-42", list, true},
        {".SafeURLs.dat.save-900", list, true},
        {".lstFiles.dat.save-5.bak", list, false},
        {".lst.dat.save-42", hive, false},
        {".save-1", list, false},
        {"", list, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeftoverSaves::IsLeftover(c.name, c.place), c.leftover) << c.name;
}

// A machine on real files, for what only real files show: links, FIFOs, locks.
class LeftoverSavesOnDisk : public ::testing::Test {
protected:
    // The registry and program folders both lie below the root, so the three places are nested. A
    // sweep of the root that went down into subfolders would also reach files that belong to
    // another place or to none.
    LeftoverSavesOnDisk() : m_files(m_locale) {
        m_machine.root = m_tmp / "machine";
        m_machine.registryFolder = m_machine.root + "/registry";
        m_machine.programFolder = m_machine.root + "/drive_c/Program Files/Nimbrel";
        fs::create_directories(m_machine.registryFolder);
        fs::create_directories(m_machine.programFolder);
    }
    // The content names its own path, so reading it back later shows both that the file was not
    // overwritten and that it is still the same file.
    void Plant(const std::string& path) { WriteFile(path, "traces the save was erasing: " + path); }
    // Cuts the log at each CRLF and keeps what follows the first tab of a record, so
    // "stamp\ttext\r\n" gives "text". Every record must hold a tab for this to work. A log that
    // does not exist yet gives an empty list, which is how a run without traces looks.
    std::vector<std::string> Traces() const {
        std::vector<std::string> traces;
        std::string log = fs::exists(LogPath()) ? ReadFile(LogPath()) : "";
        for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos;
             at = end + 2)
            traces.push_back(log.substr(log.find('\t', at) + 1, end - log.find('\t', at) - 1));
        return traces;
    }
    std::string LogPath() const { return m_machine.programFolder + "/error.log"; }
    // Each call builds its own log and eraser, so calls share nothing but the files on disk. The
    // procedure name is set beforehand because the eraser works with the caller's log and has to
    // hand it back with that name in place.
    void EraseAll(int passes) {
        DiagnosticLog log(m_files, m_clock, m_locale, LogPath(), nullptr);
        log.SetProcedure("Form_Load");
        LeftoverSaves(LeftoverSaves::Services{m_files, m_machine, log, m_clock, m_locale})
            .EraseAll(passes);
        EXPECT_EQ(log.Procedure(), "Form_Load") << "the procedure of the caller is kept";
    }

    // The order of these members matters: the file system is built from the locale, and the
    // constructor's body puts the machine's folders under the temporary one.
    TempDir m_tmp;
    PosixLocale m_locale;
    LinuxFileSystem m_files;
    FakeMachine m_machine;
    FakeClock m_clock;
};

TEST_F(LeftoverSavesOnDisk, LeftoversGoAndEverythingElseStays) {
    const std::string root = m_machine.root;
    const std::string registry = m_machine.registryFolder;
    const std::string program = m_machine.programFolder;
    // The first three stand in the order in which they are erased, and the expected traces use
    // them by index. The last two come out the other way round, because names are sorted by byte
    // and 'S' comes before 'l'.
    const std::vector<std::string> leftovers = {
        root + "/.machine.ini.save-2718281828", registry + "/.HKEY_CURRENT_USER.reg.save-31",
        registry + "/.HKEY_LOCAL_MACHINE.reg.save-7", program + "/.lst.dat.save-42",
        program + "/.SafeURLs.dat.save-900"};
    // Several of these would be leftovers in another folder: a list's name in the root, the
    // settings file's name among the hives, a hive's name among the lists. The others are the real
    // files, names with no number or with a further suffix, and a file in a subfolder that is not
    // one of the places.
    const std::vector<std::string> kept = {root + "/machine.ini",
                                           root + "/.lst.dat.save-5",
                                           registry + "/.machine.ini.save-5",
                                           registry + "/HKEY_CURRENT_USER.reg",
                                           registry + "/.HKEY_CURRENT_USER.reg.save-",
                                           program + "/.HKEY_CURRENT_USER.reg.save-5",
                                           program + "/lst.dat",
                                           program + "/.lstFiles.dat.save-5.bak",
                                           root + "/drive_c/.lst.dat.save-5"};
    for (const std::string& path : leftovers)
        Plant(path);
    for (const std::string& path : kept)
        Plant(path);
    // A link named like a leftover goes as a link; what it points at stays.
    WriteFile(m_tmp / "outside.txt", "the link's target");
    fs::create_symlink(m_tmp / "outside.txt", program + "/.lstFiles.dat.save-77");
    // A folder and a FIFO are nothing a save leaves: they stay, and the FIFO does not hang.
    fs::create_directory(registry + "/.HKEY_USERS.reg.save-8");
    // The name fits a list's leftover, so only the kind of file can save it. Opening a FIFO for
    // reading or writing normally blocks until the other end is opened, which nobody does here.
    ASSERT_EQ(::mkfifo((program + "/.SafeCookie.dat.save-9").c_str(), 0600), 0);

    EraseAll(1);

    // symlink_status looks at the name itself and not at what it points to, so a dangling link
    // would still count as present.
    for (const std::string& path : leftovers)
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    for (const std::string& path : kept)
        EXPECT_EQ(ReadFile(path), "traces the save was erasing: " + path) << path;
    EXPECT_FALSE(fs::exists(fs::symlink_status(program + "/.lstFiles.dat.save-77")));
    EXPECT_EQ(ReadFile(m_tmp / "outside.txt"), "the link's target");
    EXPECT_TRUE(fs::is_directory(registry + "/.HKEY_USERS.reg.save-8"));
    EXPECT_TRUE(fs::is_fifo(program + "/.SafeCookie.dat.save-9"));

    // One trace per file gone, in the order of the places and of the names.
    EXPECT_EQ(Traces(), (std::vector<std::string>{
                            "Leftover save file erased: " + leftovers[0],
                            "Leftover save file erased: " + leftovers[1],
                            "Leftover save file erased: " + leftovers[2],
                            "Leftover save file erased: " + program + "/.SafeURLs.dat.save-900",
                            "Leftover save file erased: " + program + "/.lst.dat.save-42",
                            "Leftover save file erased: " + program + "/.lstFiles.dat.save-77"}));
}

TEST_F(LeftoverSavesOnDisk, AFileASaveStillHoldsIsLeftToIt) {
    const std::string path = m_machine.registryFolder + "/.HKEY_CURRENT_USER.reg.save-12";
    Plant(path);
    const int save = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(save, 0);
    // A flock lock belongs to the open file description, so it stands in the way of the eraser's
    // own open even though both are in one process. An fcntl record lock would not do here, as it
    // does not conflict within a process.
    ASSERT_EQ(::flock(save, LOCK_EX), 0);
    EraseAll(7);
    EXPECT_EQ(ReadFile(path), "traces the save was erasing: " + path);
    // A file in use is passed over silently: it leaves no record in the log.
    EXPECT_TRUE(Traces().empty());

    ::close(save); // the save's process is gone: what it left is a leftover now
    EraseAll(7);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Leftover save file erased: " + path}));
}

TEST_F(LeftoverSavesOnDisk, MissingFoldersAreNoFault) {
    fs::remove_all(m_machine.registryFolder);
    // The log's path follows the program folder, so the log has no folder either, and the check
    // below looks at the file instead of the traces. The root is still swept although the two
    // other places are missing.
    m_machine.programFolder = m_tmp / "nowhere";
    Plant(m_machine.root + "/.machine.ini.save-1");
    EraseAll(0);
    EXPECT_FALSE(fs::exists(m_machine.root + "/.machine.ini.save-1"));
}

TEST(LeftoverSaves, EachIsOverwrittenAtTheLevelGivenThenUnlinked) {
    // Zero passes means that the file is unlinked without being overwritten: no image is flushed
    // and the loop over the images has nothing to check.
    for (const int passes : {0, 1, 7, 20}) {
        FakeFileSystem files;
        FakeMachine machine;
        FakeClock clock;
        FakeLocale locale;
        const std::string path = machine.registryFolder + "/.HKEY_CURRENT_USER.reg.save-3";
        files.Put(path, std::string(3000, 'T'));
        files.Put(machine.programFolder + "/.lst.dat.save-4", "held by its save");
        // The fake's counterpart of a held lock. This file must come through every level with its
        // text unchanged.
        files.NodeAt(machine.programFolder + "/.lst.dat.save-4")->locked = true;
        // The node is fetched before the erase because its path no longer leads to it afterwards.
        // Holding it keeps the flushed images readable.
        const auto node = files.NodeAt(path);
        DiagnosticLog log(files, clock, locale, machine.programFolder + "/error.log", nullptr);
        LeftoverSaves(LeftoverSaves::Services{files, machine, log, clock, locale}).EraseAll(passes);

        EXPECT_FALSE(files.Exists(path)) << passes;
        EXPECT_EQ(node->flushed.size(), static_cast<std::size_t>(passes));
        // The file was 3000 times 'T', so a single 'T' in an image means that this pass did not
        // cover the whole length.
        for (const std::string& image : node->flushed)
            EXPECT_EQ(image.find('T'), std::string::npos) << passes << ": not all overwritten";
        EXPECT_EQ(files.Text(machine.programFolder + "/.lst.dat.save-4"), "held by its save");
    }
}

} // namespace
} // namespace nimbrel::test
