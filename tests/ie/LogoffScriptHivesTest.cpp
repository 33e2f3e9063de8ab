// The logoff script and its registration as they land in the hive files Windows and Wine read: a
// Wine prefix's user.reg and system.reg, and a machine folder's REGEDIT4 hives, through the
// machine's own door. Strings end in their zero, so Wine writes them as strings (not hex(1)), and
// every path is a Windows path.

#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeServices.h"
#include "ie/IndexDatCleaner.h"
#include "platform/linux/HiveRegistry.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/WineRegistry.h"
#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

// The same SID goes into the ProfileList key and the user.reg header, and the first test looks for
// it again in the Group Policy State key, so all three have to agree.
const std::string kSid = "S-1-5-21-11-22-33-1000";

// A prefix as wineboot leaves one, in small: the hives saying who the user is and where the
// folders are, drive C: behind dosdevices.
void MakePrefix(const fs::path& root) {
    // Two layers of escaping: four backslashes in these literals are two in the file, which the
    // hive format reads as one. So "C:\\\\windows" is stored as C:\\windows and means C:\windows.
    WriteFile(root / "system.reg",
              "WINE REGISTRY Version 2\n"
              ";; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
              "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
              "#time=1da0b6e4a2c6e00\n"
              "\"CurrentBuildNumber\"=\"7601\"\n\"CurrentVersion\"=\"6.1\"\n"
              "\"SystemRoot\"=\"C:\\\\windows\"\n\n"
              "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\" +
                  kSid +
                  "] 1700000000\n"
                  "#time=1da0b6e4a2c6e00\n"
                  "\"ProfileImagePath\"=\"C:\\\\users\\\\alice\"\n\n"
                  "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment] "
                  "1700000000\n"
                  "#time=1da0b6e4a2c6e00\n"
                  "\"OS\"=\"Windows_NT\"\n\"windir\"=str(2):\"%SystemRoot%\"\n");
    // Only a header and no keys, so the policy keys the test later finds here were put there by
    // the cleaning.
    WriteFile(root / "user.reg", "WINE REGISTRY Version 2\n"
                                 ";; All keys relative to REGISTRY\\\\User\\\\" +
                                     kSid + "\n\n#arch=win64\n");
    WriteFile(root / "userdef.reg", "WINE REGISTRY Version 2\n"
                                    ";; All keys relative to REGISTRY\\\\User\\\\.Default\n\n"
                                    "#arch=win64\n");
    fs::create_directories(root / "drive_c/users/alice");
    fs::create_directories(root / "drive_c/windows/system32");
    fs::create_directories(root / "dosdevices");
    // A relative link target resolves from the folder holding the link, so ../drive_c reaches the
    // prefix's own drive_c wherever the temporary folder lies. The dosdevices folder must exist
    // first.
    fs::create_directory_symlink("../drive_c", root / "dosdevices/c:");
}

// The cleaner wired as the program wires it, over a machine opened from disk.
struct HiveWorld {
    // Members are built in the order they are declared, not as listed here: machine, then log,
    // whose path comes from machine, then registry, which reports to log.
    explicit HiveWorld(const std::string& folder)
        : machine(OpenMachine(folder)), registry(RegistryOf(*machine, log)) {}

    static std::unique_ptr<LinuxMachine> OpenMachine(const std::string& folder) {
        std::string error;
        auto machine = LinuxMachine::Open(folder, error);
        if (!machine)
            throw std::runtime_error(error);
        return machine;
    }
    static std::unique_ptr<MemoryRegistry> RegistryOf(const LinuxMachine& machine,
                                                      DiagnosticLog& log) {
        const auto report = [&log](int number, const std::string& line) {
            log.Write(number, line, 0);
        };
        if (machine.IsWinePrefix())
            return std::make_unique<WineRegistry>(
                machine.Root(), machine.UserSid(), true, [] { return std::string(); }, report);
        return std::make_unique<HiveRegistry>(machine.RegistryFolder(), true, report);
    }

    // Reads the path that log is built with below, to explain a cleaning that failed.
    std::string LogText() { return ReadFile(machine->ProgramFolder() + "/error.log"); }

    FakeLocale locale;
    LinuxFileSystem files{locale};
    FakeClock clock;
    FakeProfile profile;
    ScriptedMessageBox messages;
    RunState run;
    TaskLog taskLog;
    std::unique_ptr<LinuxMachine> machine;
    DiagnosticLog log{files, clock, locale, machine->ProgramFolder() + "/error.log", nullptr};
    std::unique_ptr<MemoryRegistry> registry;
    RegistryLayer reg{*registry, run, log};
    Probes probes{*machine, files, profile, log};
    IndexDatCleaner cleaner{IndexDatCleaner::Services{*machine, files, *registry, reg, probes,
                                                      messages, run, taskLog, log, clock, locale}};
};

// A key's block in a Wine hive file: from its key line to the blank line after it.
std::string WineBlock(const std::string& text, const std::string& key) {
    // The key is given as the file spells it, with doubled backslashes. The closing "] " makes the
    // match whole: a search for Logoff\\0 does not stop at Logoff\\0\\0.
    const auto at = text.find("\n[" + key + "] ");
    // The placeholder holds none of the values looked for, so a missing key fails the expectation
    // and names itself in the message.
    if (at == std::string::npos)
        return "<no key " + key + ">";
    const auto end = text.find("\n\n", at + 1);
    // Starts at the bracket and stops before the newline that ends the last value, so that value
    // has no "\n" after it. A block at the end of the file with no blank line runs to the end.
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST(LogoffScriptHives, AWinePrefixGetsWindowsPathsAsStrings) {
    TempDir dir;
    const fs::path root = dir.path() / "prefix";
    MakePrefix(root);
    HiveWorld w(root.string());
    ASSERT_TRUE(w.cleaner.CleanIndexDatFiles()) << w.LogText();

    // An exact match: one command, no line end after it, and single backslashes on disk.
    EXPECT_EQ(ReadFile(root / "drive_c/Program Files/Nimbrel/xp.cmd"),
              "del /f /s /q \"C:\\users\\alice\\index.dat\"");
    // Read while the world is still alive, so the cleaning itself must have saved the hive, not a
    // destructor.
    const std::string user = ReadFile(root / "user.reg");
    const std::string script = WineBlock(
        user,
        "Software\\\\Policies\\\\Microsoft\\\\Windows\\\\System\\\\Scripts\\\\Logoff\\\\0\\\\0");
    EXPECT_NE(script.find("\n\"Parameters\"=\"\"\n"), std::string::npos) << script;
    // No newline is asked for after the closing quote, since WineBlock cuts it off when this is
    // the block's last value.
    EXPECT_NE(script.find("\n\"Script\"=\"C:\\\\Program Files\\\\Nimbrel\\\\xp.cmd\""),
              std::string::npos)
        << script;
    // The parent key describes the policy object; its subkey 0, checked above, holds the script.
    const std::string entry = WineBlock(
        user, "Software\\\\Policies\\\\Microsoft\\\\Windows\\\\System\\\\Scripts\\\\Logoff\\\\0");
    EXPECT_NE(
        entry.find("\n\"FileSysPath\"=\"C:\\\\windows\\\\system32\\\\GroupPolicy\\\\User\"\n"),
        std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\n\"GPO-ID\"=\"LocalGPO\"\n"), std::string::npos) << entry;
    EXPECT_EQ(user.find("hex(1)"), std::string::npos) << user;

    // The machine-wide hive carries the script as well, filed under the user's SID.
    const std::string system = ReadFile(root / "system.reg");
    const std::string state = WineBlock(
        system, "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Group Policy\\\\State\\\\" +
                    kSid + "\\\\Scripts\\\\Logoff\\\\0\\\\0");
    EXPECT_NE(state.find("\n\"Script\"=\"C:\\\\Program Files\\\\Nimbrel\\\\xp.cmd\""),
              std::string::npos)
        << state;
    EXPECT_EQ(system.find("hex(1)"), std::string::npos) << system;
    EXPECT_EQ(user.find(root.string()), std::string::npos) << "no host path in user.reg";
    EXPECT_EQ(system.find(root.string()), std::string::npos) << "no host path in system.reg";

    // Withdrawn: "Script" reads back as an empty string, not as bytes without an end.
    w.cleaner.WithdrawLogoffScript();
    // Read afresh, since the text in user dates from before the withdrawal. The key itself must
    // still be there for the next check to pass.
    const std::string after = WineBlock(
        ReadFile(root / "user.reg"),
        "Software\\\\Policies\\\\Microsoft\\\\Windows\\\\System\\\\Scripts\\\\Logoff\\\\0\\\\0");
    EXPECT_NE(after.find("\n\"Script\"=\"\""), std::string::npos) << after;
    EXPECT_FALSE(fs::exists(root / "drive_c/Program Files/Nimbrel/xp.cmd"));
}

TEST(LogoffScriptHives, AMachineFolderGetsWindowsPathsAsStrings) {
    TempDir dir;
    const std::string folder = dir / "machine";
    // The test does not create this folder beforehand, unlike the prefix above; opening it has to
    // yield a usable machine or the constructor throws.
    HiveWorld w(folder);
    ASSERT_TRUE(w.cleaner.CleanIndexDatFiles()) << w.LogText();
    // No profile is laid out here, so the user name is asked of the probes instead of being fixed.
    const std::string profile = "C:\\Documents and Settings\\" + w.probes.GetUserName();
    EXPECT_EQ(ReadFile(folder + "/drive_c/Program Files/Nimbrel/xp.cmd"),
              "del /f /s /q \"" + profile + "\\index.dat\"");
    const std::string user = ReadFile(folder + "/registry/HKEY_CURRENT_USER.reg");
    // These hives end lines in CR LF, and the search covers the whole file, so both ends of a
    // value's line can be matched even when it is the last of its key.
    EXPECT_NE(user.find("\r\n\"Parameters\"=\"\"\r\n"), std::string::npos) << user;
    EXPECT_NE(user.find("\r\n\"Script\"=\"C:\\\\Program Files\\\\Nimbrel\\\\xp.cmd\"\r\n"),
              std::string::npos)
        << user;
    EXPECT_NE(
        user.find("\r\n\"FileSysPath\"=\"C:\\\\WINDOWS\\\\system32\\\\GroupPolicy\\\\User\"\r\n"),
        std::string::npos)
        << user;
    EXPECT_EQ(user.find("hex(1)"), std::string::npos) << user;
    EXPECT_EQ(user.find(folder), std::string::npos) << "no host path in the hive";
}

} // namespace
} // namespace nimbrel::test
