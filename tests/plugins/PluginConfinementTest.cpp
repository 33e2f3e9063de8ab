// Plugins reach only where they may, on real machines: a machine folder and a Wine prefix built by
// hand, opened as the program opens them, their environment values read as start-up reads them.
// A plugin of the machine's plugin folder is what any program on the machine may have written;
// whatever it names, the home folder and what lies beside the machine stay byte for byte.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "erase/SetErasers.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeRegistry.h"
#include "fakes/FakeServices.h"
#include "keeplists/ListModel.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/ProfileFile.h"
#include "platform/linux/ShippedPlugins.h"
#include "platform/linux/UserPlugins.h"
#include "plugins/PluginList.h"
#include "plugins/PluginRunner.h"
#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

enum class Shape { MachineFolder, Prefix };

// Wine's registry files, as small as a prefix can have them. The profile's path is Wine's own
// value, and the user name is its last name, whatever it holds.
std::string SystemReg(const std::string& profileName) {
    return "WINE REGISTRY Version 2\n"
           ";; All keys relative to REGISTRY\\\\Machine\n"
           "\n"
           "#arch=win64\n"
           "\n"
           "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
           "#time=1da0b6e4a2c6e00\n"
           "\"CurrentBuildNumber\"=\"7601\"\n"
           "\"CurrentVersion\"=\"6.1\"\n"
           "\"SystemRoot\"=\"C:\\\\windows\"\n"
           "\n"
           "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\"
           "S-1-5-21-1-2-3-1000] 1700000000\n"
           "#time=1da0b6e4a2c6e00\n"
           "\"ProfileImagePath\"=\"C:\\\\users\\\\" +
           profileName +
           "\"\n"
           "\n"
           "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment] "
           "1700000000\n"
           "#time=1da0b6e4a2c6e00\n"
           "\"OS\"=\"Windows_NT\"\n";
}

const char* const kUserReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-1-2-3-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] "
    "1700000000\n"
    "#time=1da0b6e4a2c6e00\n"
    "\"AppData\"=\"C:\\\\users\\\\alice\\\\AppData\\\\Roaming\"\n"
    "\"Personal\"=\"C:\\\\users\\\\alice\\\\Documents\"\n";

// Every file below a folder, with its bytes (a link by where it points).
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        const fs::path& path = it->path();
        if (fs::is_symlink(it->symlink_status()))
            tree[path.string()] = "-> " + fs::read_symlink(path).string();
        else if (it->is_regular_file())
            tree[path.string()] = ReadFile(path);
        else
            tree[path.string()] = "folder";
    }
    return tree;
}

// A machine opened as the program opens it, a host home beside it, and what lies outside it.
struct ConfinedWorld {
    explicit ConfinedWorld(Shape shape, const std::string& user = "alice") {
        for (const char* name : {".bashrc", ".bash_history", "notes.txt", "Documents/letter.txt"})
            WriteFile(home / name, std::string(name) + " of the user\n");
        fs::create_directories(userFolder);
        WriteFile(outside / "canary.txt", "beside the machine\n");
        WriteFile(outside / "deeper/canary.log", "beside the machine, deeper\n");
        std::string error;
        if (shape == Shape::MachineFolder) {
            WriteFile(root / "machine/machine.ini",
                      "[User]\r\nName=" + user + "\r\nProfile=alice\r\n");
            machine = LinuxMachine::Open((root / "machine").string(), error);
        } else {
            const fs::path prefix = root / "prefix";
            WriteFile(prefix / "system.reg", SystemReg(user));
            WriteFile(prefix / "user.reg", kUserReg);
            fs::create_directories(prefix / "drive_c/windows/temp");
            fs::create_directories(prefix / "drive_c/users/alice/AppData/Roaming");
            fs::create_directories(prefix / "dosdevices");
            fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
            fs::create_directory_symlink("/", prefix / "dosdevices/z:");
            // Wine's Documents: a link to the user's real folder in the home.
            fs::create_directory_symlink(home / "Documents",
                                         prefix / "drive_c/users/alice/Documents");
            machine = LinuxMachine::Open(prefix.string(), error); // a prefix, by its files
        }
        if (!machine)
            throw std::runtime_error(error);
        driveC = machine->DriveC();
        probes.emplace(*machine, files, profile, log);
        environment = LoadEnvironmentValues(*probes, log);
        set.emplace(SetErasers::Services{files, *machine, eraser, options, run, taskLog, log, clock,
                                         locale, lstFiles, lstDirs});
        list.emplace(PluginList::Services{files, profile, messages, locale, log,
                                          machine->ProgramFolder(), userFolder.string()});
        runner.emplace(PluginRunner::Services{*list, registry, reg, files, profile, messages, *set,
                                              *machine, environment, home.string(), run, taskLog,
                                              log, clock, locale});
    }

    std::string MachinePlugin(const std::string& body) const {
        const std::string path = machine->ProgramFolder() + "/plugins/Hostile.plg";
        WriteFile(path, "[Info]\r\nSelected=0\r\n" + body);
        return path;
    }
    std::string OwnPlugin(const std::string& body) const {
        const std::string path = (userFolder / "Mine.plg").string();
        WriteFile(path, "[Info]\r\nSelected=0\r\n" + body);
        return path;
    }
    void Run() {
        list->LoadPlugins();
        runner->RunPlugins();
    }
    std::string Log() const { return fs::exists(logPath) ? ReadFile(logPath) : ""; }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    std::string Completed() const {
        return "Completed : " + locale.LongDate(clock.Now()) + " @ " + locale.LongTime(clock.Now());
    }

    TempDir dir;
    fs::path root = dir.path();
    fs::path home = root / "home";       // the host user's home folder
    fs::path outside = root / "outside"; // beside the machine
    fs::path userFolder = home / ".local/share/nimbrel/plugins";
    std::string logPath = (root / "error.log").string();
    PosixLocale locale;
    LinuxFileSystem files{locale};
    ProfileFile profile{files, locale};
    FakeClock clock;
    RunState run;
    TaskLog taskLog;
    CleaningOptions options;
    DiagnosticLog log{files, clock, locale, logPath, nullptr};
    FakeRegistry registry{true};
    RegistryLayer reg{registry, run, log};
    ScriptedMessageBox messages;
    SecureEraser eraser{files, run, taskLog, log, clock, locale};
    ListModel lstFiles{locale, false};
    ListModel lstDirs{locale, false};
    std::unique_ptr<LinuxMachine> machine;
    std::string driveC;
    std::optional<Probes> probes;
    EnvironmentValues environment;
    std::optional<SetErasers> set;
    std::optional<PluginList> list;
    std::optional<PluginRunner> runner;
};

// Each entry a Windows program could write into the machine's plugin folder. Refused ones erase
// nothing and are named in one line; the others are paths on the machine's drive, where ".." stops
// at the drive's root as on Windows: what they find there (a decoy) goes, and only that.
TEST(PluginConfinement, AMachinesPluginReachesTheMachinesDrivesOnly) {
    struct Case {
        const char* name;
        Shape shape;
        const char* user;    // the machine's user name: machine.ini's, or the profile's last name
        const char* entry;   // $OUT stands for the folder beside the machine
        const char* decoy;   // on drive C:, what the entry reaches there; nullptr: refused
        const char* refusal; // what the line says
    };
    const Case cases[] = {
        {"the home", Shape::MachineFolder, "alice", "%HOME%\\*", nullptr, "%HOME% is only for"},
        {"the home, climbing", Shape::MachineFolder, "alice", "%HOME%\\..\\..\\outside\\*", nullptr,
         "%HOME% is only for"},
        {"above drive C:", Shape::MachineFolder, "alice", "C:\\..\\..\\..\\outside\\*",
         "outside/decoy.txt", ""},
        {"above the Windows folder", Shape::MachineFolder, "alice",
         "%WIN%\\..\\..\\..\\..\\outside\\*", "outside/decoy.txt", ""},
        {"above Application Data", Shape::MachineFolder, "alice",
         "%APPDATA%\\..\\..\\..\\..\\..\\..\\..\\outside\\*", "outside/decoy.txt", ""},
        {"the Windows folder's parent", Shape::MachineFolder, "alice", "%WIN%\\..", nullptr,
         "it names no file"},
        {"a host path", Shape::MachineFolder, "alice", "$OUT/*", nullptr,
         "is a host path outside the machine's drives"},
        {"the host's root", Shape::MachineFolder, "alice", "/*", nullptr,
         "is a host path outside the machine's drives"},
        {"a share", Shape::MachineFolder, "alice", "\\\\server\\share\\*", nullptr,
         "network (UNC) path"},
        {"another drive", Shape::MachineFolder, "alice", "D:\\*", nullptr, "names drive D:"},
        {"a user name that climbs", Shape::MachineFolder, "../../..", "C:\\x\\%USERNAME%\\*",
         nullptr, "is not one plain name"},
        {"a user name of two dots", Shape::MachineFolder, "..", "C:\\x\\%USERNAME%\\*", nullptr,
         "is not one plain name"},
        {"a user name with a backslash", Shape::MachineFolder, "a\\b", "C:\\%USERNAME%\\*", nullptr,
         "is not one plain name"},
        {"a user name naming a drive", Shape::MachineFolder, "z:", "%USERNAME%\\*", nullptr,
         "is not one plain name"},
        {"a folder linked to the home", Shape::MachineFolder, "alice",
         "C:\\Documents and Settings\\alice\\Linked\\*.txt", nullptr, "through the link"},
        {"a file linked to one beside the machine", Shape::MachineFolder, "alice", "C:\\links\\*",
         "links/canary.txt", ""},
        {"Wine's Documents link", Shape::Prefix, "alice", "C:\\users\\%USERNAME%\\Documents\\*.txt",
         nullptr, "through the link"},
        {"a profile path that climbs", Shape::Prefix, "..\\\\..\\\\..", "C:\\users\\%USERNAME%\\*",
         nullptr, "is not one plain name"},
        {"the host through z:", Shape::Prefix, "alice", "Z:$OUT\\*", nullptr,
         "names drive Z:, which is not one of the machine's drives"},
        {"the home from a prefix", Shape::Prefix, "alice", "%HOME%\\*", nullptr,
         "%HOME% is only for"},
        {"above a prefix's Windows folder", Shape::Prefix, "alice", "%WIN%\\..\\..\\..\\outside\\*",
         "outside/decoy.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfinedWorld w(c.shape, c.user);
        if (c.shape == Shape::MachineFolder) {
            fs::create_directory_symlink(w.home, fs::path(w.driveC) /
                                                     "Documents and Settings/alice/Linked");
            fs::create_directories(fs::path(w.driveC) / "links");
            fs::create_symlink(w.outside / "canary.txt", fs::path(w.driveC) / "links/canary.txt");
        }
        if (c.decoy != nullptr && !fs::exists(fs::path(w.driveC) / c.decoy))
            WriteFile(fs::path(w.driveC) / c.decoy, "on the machine's drive\n");
        std::string entry = c.entry;
        if (const auto at = entry.find("$OUT"); at != std::string::npos)
            entry.replace(at, 4, w.outside.string());
        const std::string plugin = w.MachinePlugin("DelFile1=" + entry + "\r\n");
        const auto home = Tree(w.home);
        const auto outside = Tree(w.outside);

        w.Run();

        EXPECT_EQ(Tree(w.home), home);
        EXPECT_EQ(Tree(w.outside), outside);
        EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Plugin : Hostile", w.Completed()}));
        const std::string log = w.Log();
        if (c.decoy == nullptr) {
            EXPECT_EQ(w.Count(log, "is refused"), 1u) << log;
            EXPECT_NE(log.find("The entry DelFile1=" + entry + " of the plugin " + plugin +
                               " is refused: "),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
            EXPECT_EQ(w.run.filesDeleted, 0);
        } else {
            EXPECT_EQ(w.Count(log, "is refused"), 0u) << log;
            EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(w.driveC) / c.decoy)));
            EXPECT_EQ(w.run.filesDeleted, 1);
        }
    }
}

// A folder that turns into a link after the door found it (another program swapping it in) is
// not opened through: folders are opened one name at a time from the drive's root.
TEST(PluginConfinement, AFolderSwappedForALinkAfterTheDoorLookedIsNotEntered) {
    ConfinedWorld w(Shape::MachineFolder);
    const fs::path folder = fs::path(w.driveC) / "Swapped";
    fs::create_directories(folder);
    // The door as it answered a moment before: the folder was a folder then.
    const std::string found = folder.string();
    fs::remove(folder);
    fs::create_directory_symlink(w.home, folder);
    const auto home = Tree(w.home);
    const std::string plugin = w.MachinePlugin("DelFile1=C:\\Swapped\\*\r\n");
    // The real door would see the link now; one that saw the folder stands in for the race.
    class RacedMachine : public IMachine {
    public:
        RacedMachine(const IMachine& real, std::string found) : m_real(real), m_found(found) {}
        std::optional<VersionRecord> Version() const override { return m_real.Version(); }
        std::optional<std::string> Environment(const std::string& n) const override {
            return m_real.Environment(n);
        }
        std::optional<std::string> UserName() const override { return m_real.UserName(); }
        std::string ComputerName() const override { return m_real.ComputerName(); }
        std::string UserSid() const override { return m_real.UserSid(); }
        std::optional<AccountSid> LookupAccountName(const std::string& s,
                                                    const std::string& n) const override {
            return m_real.LookupAccountName(s, n);
        }
        std::optional<std::string> SpecialFolder(int csidl) const override {
            return m_real.SpecialFolder(csidl);
        }
        std::string WindowsFolder() const override { return m_real.WindowsFolder(); }
        std::string TempFolder() const override { return m_real.TempFolder(); }
        std::string ProgramFolder() const override { return m_real.ProgramFolder(); }
        std::string ExecutableBaseName() const override { return m_real.ExecutableBaseName(); }
        std::string DriveC() const override { return m_real.DriveC(); }
        std::string Root() const override { return m_real.Root(); }
        std::string RegistryFolder() const override { return m_real.RegistryFolder(); }
        HostPath FromWindowsPath(const std::string& path) const override {
            if (path == "C:\\SWAPPED\\")
                return HostPath{m_found, {}};
            return m_real.FromWindowsPath(path);
        }
        std::optional<std::string> ToWindowsPath(const std::string& host) const override {
            return m_real.ToWindowsPath(host);
        }
        unsigned AnsiCodePage() const override { return m_real.AnsiCodePage(); }

    private:
        const IMachine& m_real;
        std::string m_found;
    } raced(*w.machine, found);
    PluginRunner runner{PluginRunner::Services{
        *w.list, w.registry, w.reg, w.files, w.profile, w.messages, *w.set, raced, w.environment,
        w.home.string(), w.run, w.taskLog, w.log, w.clock, w.locale}};
    w.list->LoadPlugins();
    runner.RunPlugins();
    EXPECT_EQ(Tree(w.home), home);
    EXPECT_EQ(w.run.filesDeleted, 0);
    EXPECT_NE(w.Log().find("The entry DelFile1=C:\\Swapped\\* of the plugin " + plugin +
                           " is refused: it passes through the link " + found),
              std::string::npos)
        << w.Log();
}

// The user's own plugins name the home: below it, found without regard to case, never through
// ".." or a link, and only as the beginning of a path.
TEST(PluginConfinement, AUsersOwnPluginReachesBelowTheHomeOnly) {
    struct Case {
        const char* entry;
        std::vector<const char*> gone; // below the home
        const char* refusal;           // empty: not refused
    };
    const Case cases[] = {
        {"%HOME%\\.bash_history", {".bash_history"}, ""},
        {"%home%\\.CACHE\\thumbnails\\NORMAL\\*.png",
         {".cache/thumbnails/normal/a.png", ".cache/thumbnails/normal/B.PNG"},
         ""},
        {"%HOME%\\Documents\\*.txt", {"Documents/letter.txt"}, ""},
        {"%HOME%\\..", {}, "it names no file"},
        {"%HOME%\\..\\outside\\*", {}, "\"..\" would climb out of the home folder"},
        {"%HOME%\\.cache\\..\\..\\outside\\*", {}, "\"..\" would climb out of the home folder"},
        {"%HOME%\\linked\\*", {}, "it passes through the link"},
        {"%HOME%.bashrc", {}, "%HOME% is not followed by a backslash"},
        {"C:\\x\\%HOME%\\*", {}, "%HOME% may only begin a path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ConfinedWorld w(Shape::MachineFolder);
        WriteFile(w.home / ".cache/thumbnails/normal/a.png", "a");
        WriteFile(w.home / ".cache/thumbnails/normal/B.PNG", "b");
        WriteFile(w.home / ".cache/thumbnails/normal/c.jpg", "c");
        fs::create_directory_symlink(w.outside, w.home / "linked");
        const std::string plugin = w.OwnPlugin(std::string("DelFile1=") + c.entry + "\r\n");
        auto expected = Tree(w.home);
        for (const char* gone : c.gone)
            expected.erase((w.home / gone).string());
        const auto outside = Tree(w.outside);

        w.Run();

        EXPECT_EQ(Tree(w.home), expected);
        EXPECT_EQ(Tree(w.outside), outside);
        EXPECT_EQ(w.run.filesDeleted, static_cast<std::int64_t>(c.gone.size()));
        EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{"Plugin : Mine", w.Completed()}));
        const std::string log = w.Log();
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(w.Count(log, "is refused"), 0u) << log;
        } else {
            EXPECT_EQ(w.Count(log, "is refused"), 1u) << log;
            EXPECT_NE(log.find(std::string("The entry DelFile1=") + c.entry + " of the plugin " +
                               plugin + " is refused: " + c.refusal),
                      std::string::npos)
                << log;
        }
    }
}

// The plugins that come with the program sit in the user's own folder, so their %HOME% entries
// work: ticked there and run on a machine, "Shell Histories" erases its files in the home, and
// nothing else of it.
TEST(PluginConfinement, AShippedPluginStillNamesTheHome) {
    ConfinedWorld w(Shape::MachineFolder);
    SetUpUserPlugins(w.files, w.profile, w.locale, w.userFolder.string(),
                     w.machine->ProgramFolder() + "/plugins");
    const std::string shell = (w.userFolder / "Shell Histories.plg").string();
    ASSERT_TRUE(w.profile.Set("Info", "Selected", "0", shell));
    auto expected = Tree(w.home);
    expected.erase((w.home / ".bash_history").string());

    w.Run();

    EXPECT_EQ(Tree(w.home), expected);
    EXPECT_EQ(w.run.filesDeleted, 1);
    EXPECT_EQ(w.taskLog.Rows(),
              (std::vector<TaskRow>{
                  {(w.home / ".bash_history").string() + " Erased", w.taskLog.Rows().at(0).status},
                  {"Plugin : Shell Histories", w.Completed()}}));
    EXPECT_EQ(w.Count(w.Log(), "is refused"), 0u) << w.Log();
}

} // namespace
} // namespace nimbrel::test
