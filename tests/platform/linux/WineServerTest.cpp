#include "platform/linux/WineServer.h"

#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TestHome.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::EnvChanges;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr unsigned kUid = 4321;

// A prefix and the places a server of it may use, all in a scratch folder.
struct Machine {
    TempDir root;
    std::string prefix = root / "prefix";
    std::string run = root / "run";
    std::string temp = root / "tmp";

    Machine() {
        for (const std::string& folder : {prefix, run, temp})
            fs::create_directory(folder);
    }
    WineServer Server() const { return WineServer({run, {temp}, kUid}); }
    WineServerState State() const { return Server().For(prefix); }
};

// The server folder's name for a prefix: its device and inode in lowercase hexadecimal.
std::string ServerName(const std::string& prefix) {
    struct stat info {};
    EXPECT_EQ(::stat(prefix.c_str(), &info), 0) << prefix;
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    return name;
}

// An empty lock file, its folders made.
std::string MakeLockFile(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, "");
    return path;
}

// A process holding POSIX locks on files until it goes, as a wineserver holds its lock. Held()
// tells whether every lock was taken.
class LockHolder {
public:
    struct Lock {
        std::string path;
        off_t start = 0;
        off_t length = 1; // the server's: the first byte; 0 is the whole file
    };

    explicit LockHolder(const std::vector<Lock>& locks) {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls that are safe in the child of a program with threads.
            ::close(ready[0]);
            ::close(release[1]);
            for (const Lock& lock : locks) {
                const int fd = ::open(lock.path.c_str(), O_RDWR);
                struct flock take {};
                take.l_type = F_WRLCK;
                take.l_whence = SEEK_SET;
                take.l_start = lock.start;
                take.l_len = lock.length;
                if (fd < 0 || ::fcntl(fd, F_SETLK, &take) != 0)
                    ::_exit(1);
            }
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(2);
            while (::read(release[0], &byte, 1) < 0) { // until the parent lets go
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char byte = 0;
        m_held = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Held() const { return m_held; }
    // Ends the holder and waits for it: its locks are gone.
    void Release() {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};

struct Place {
    const char* name;
    // Makes what the place needs in the prefix, and returns where its lock file lies.
    std::function<std::string(const Machine&)> lockFile;
};

const std::vector<Place>& Places() {
    static const std::vector<Place> places = {
        {"the run-user folder",
         [](const Machine& m) { return m.run + "/wine/" + ServerName(m.prefix) + "/lock"; }},
        {"the temporary folder's .wine-<uid>",
         [](const Machine& m) {
             return m.temp + "/.wine-" + std::to_string(kUid) + "/" + ServerName(m.prefix) +
                    "/lock";
         }},
        {"the temporary folder the prefix names",
         [](const Machine& m) {
             WriteFile(m.prefix + "/wineserver", "wine-RVQ6CY");
             return m.temp + "/wine-RVQ6CY/" + ServerName(m.prefix) + "/lock";
         }},
    };
    return places;
}

TEST(WineServer, AServerIsSeenInEachOfItsPlacesWhileItHoldsItsLockAndOnlyThen) {
    const std::vector<std::pair<const char*, LockHolder::Lock>> kinds = {
        {"the first byte, as Wine locks it", {"", 0, 1}},
        {"the whole file", {"", 0, 0}},
        {"a byte past the end", {"", 4096, 1}},
    };
    for (const Place& place : Places()) {
        SCOPED_TRACE(place.name);
        Machine m;
        const std::string lock = MakeLockFile(place.lockFile(m));
        EXPECT_FALSE(m.State().running) << "a lock file no one holds";
        EXPECT_EQ(m.State().lockFile, "");
        for (const auto& [kind, range] : kinds) {
            SCOPED_TRACE(kind);
            LockHolder holder({{lock, range.start, range.length}});
            ASSERT_TRUE(holder.Held());
            const WineServerState state = m.State();
            EXPECT_TRUE(state.running);
            EXPECT_EQ(state.lockFile, lock);
            holder.Release();
            EXPECT_FALSE(m.State().running) << "the server has ended";
            EXPECT_TRUE(fs::exists(lock)); // its file stays, and tells nothing
        }
    }
}

// The server folder is the prefix's own: a server of another prefix beside it does not count.
TEST(WineServer, AnotherPrefixsServerDoesNotCount) {
    for (const Place& place : Places()) {
        SCOPED_TRACE(place.name);
        Machine m;
        Machine other;
        const std::string theirs = MakeLockFile(place.lockFile(other));
        // The other prefix's server folder, moved beside where this prefix's would be.
        const std::string ours = place.lockFile(m);
        const std::string beside = fs::path(ours).parent_path().parent_path() /
                                   fs::path(theirs).parent_path().filename() / "lock";
        MakeLockFile(beside);
        LockHolder holder({{theirs}, {beside}});
        ASSERT_TRUE(holder.Held());
        EXPECT_TRUE(other.State().running);
        EXPECT_FALSE(m.State().running);
    }
}

// What stands where the lock file should be, or on the way to it, and is no held lock of the
// prefix's server however it is locked.
TEST(WineServer, LinksFifosAndFoldersOnTheWayAreNoLock) {
    struct Case {
        const char* name;
        bool running;
        // Makes what stands at lock (in a machine with the decoy folder), returns a file to lock.
        std::function<std::string(const std::string& lock, const std::string& decoy)> make;
    };
    const std::vector<Case> cases = {
        {"the lock file itself", true,
         [](const std::string& lock, const std::string&) { return MakeLockFile(lock); }},
        {"a link to a locked file", false,
         [](const std::string& lock, const std::string& decoy) {
             const std::string target = MakeLockFile(decoy + "/lock");
             fs::create_directories(fs::path(lock).parent_path());
             fs::create_symlink(target, lock);
             return target;
         }},
        {"a FIFO", false,
         [](const std::string& lock, const std::string& decoy) {
             fs::create_directories(fs::path(lock).parent_path());
             EXPECT_EQ(::mkfifo(lock.c_str(), 0600), 0);
             return MakeLockFile(decoy + "/lock");
         }},
        {"a folder", false,
         [](const std::string& lock, const std::string& decoy) {
             fs::create_directories(lock);
             return MakeLockFile(decoy + "/lock");
         }},
        {"a server folder that is a link", false,
         [](const std::string& lock, const std::string& decoy) {
             const std::string target = MakeLockFile(decoy + "/lock");
             fs::create_directories(fs::path(lock).parent_path().parent_path());
             fs::create_directory_symlink(decoy, fs::path(lock).parent_path());
             return target;
         }},
        {"a .wine-<uid> folder that is a link", false,
         [](const std::string& lock, const std::string& decoy) {
             const fs::path server = fs::path(lock).parent_path();
             const std::string target =
                 MakeLockFile(decoy + "/" + server.filename().string() + "/lock");
             fs::create_directory_symlink(decoy, server.parent_path());
             return target;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        const std::string lock = Places()[1].lockFile(m);
        const std::string locked = c.make(lock, m.root / "decoy");
        LockHolder holder({{locked}});
        ASSERT_TRUE(holder.Held());
        const WineServerState state = m.State();
        EXPECT_EQ(state.running, c.running);
        EXPECT_EQ(state.lockFile, c.running ? lock : "");
    }
}

// The prefix's "wineserver" file names a folder in the temporary folder, and only that: what
// would lead elsewhere, or is not a plain file, is ignored. Locks are held where a careless
// reading of each would look.
TEST(WineServer, TheFolderThePrefixNamesIsOnePlainNameOrNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> content; // nothing: make() puts something else there
        bool running;
        // Where a careless reading would look, below the machine's scratch folder, or nothing.
        std::function<std::optional<std::string>(const Machine&)> lockedFolder;
        std::function<void(const Machine&)> make = nullptr;
    };
    auto inTemp = [](std::string name) {
        return [name](const Machine& m) -> std::optional<std::string> { return m.temp + name; };
    };
    const std::string longest(255, 'w');
    const std::vector<Case> cases = {
        {"a plain name", "wine-OK", true, inTemp("/wine-OK")},
        {"a plain name and a newline", "wine-NL\n", true, inTemp("/wine-NL")},
        {"the longest name there can be", longest, true, inTemp("/" + longest)},
        {"a name of two lines", "wine-A\nwine-B", false, inTemp("/wine-A")},
        {"the parent folder's", "../elsewhere", false,
         [](const Machine& m) -> std::optional<std::string> { return m.root / "elsewhere"; }},
        {"an absolute path", "/abs", false, inTemp("/abs")},
        {"empty", "", false, inTemp("")},
        {"the folder itself", ".", false, inTemp("")},
        {"the parent folder", "..", false,
         [](const Machine& m) -> std::optional<std::string> { return m.root.str(); }},
        {"a NUL inside", std::string("wine-A\0B", 8), false, inTemp("/wine-A")},
        // Cut short to a name's length, these would name the longest one.
        {"longer than a name", std::string(256, 'w'), false, inTemp("/" + longest)},
        {"a megabyte", std::string(1 << 20, 'w'), false, inTemp("/" + longest)},
        {"a link to a file with a plain name", std::nullopt, false, inTemp("/wine-LINK"),
         [](const Machine& m) {
             WriteFile(m.root / "name", "wine-LINK");
             fs::create_symlink(m.root / "name", m.prefix + "/wineserver");
         }},
        {"a FIFO", std::nullopt, false, nullptr,
         [](const Machine& m) {
             EXPECT_EQ(::mkfifo((m.prefix + "/wineserver").c_str(), 0600), 0);
         }},
        {"a folder", std::nullopt, false, nullptr,
         [](const Machine& m) { fs::create_directory(m.prefix + "/wineserver"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        if (c.content)
            WriteFile(m.prefix + "/wineserver", *c.content);
        else
            c.make(m);
        std::optional<std::string> lock;
        if (c.lockedFolder) {
            const auto folder = c.lockedFolder(m);
            lock = MakeLockFile(*folder + "/" + ServerName(m.prefix) + "/lock");
        }
        LockHolder holder(lock ? std::vector<LockHolder::Lock>{{*lock}}
                               : std::vector<LockHolder::Lock>{});
        ASSERT_TRUE(holder.Held());
        const WineServerState state = m.State();
        EXPECT_EQ(state.running, c.running);
        if (c.running) {
            EXPECT_EQ(state.lockFile, *lock);
        }
    }
}

TEST(WineServer, APrefixThatCannotBeOpenedHasNoServer) {
    Machine m;
    WriteFile(m.root / "file", "");
    for (const std::string& prefix : {m.root / "missing", m.root / "file", std::string()}) {
        SCOPED_TRACE(prefix);
        const WineServerState state = m.Server().For(prefix);
        EXPECT_FALSE(state.running);
        EXPECT_EQ(state.lockFile, "");
    }
    // A prefix reached through a link is the folder it leads to, as Wine names it.
    fs::create_directory_symlink(m.prefix, m.root / "link");
    const std::string lock = MakeLockFile(Places()[1].lockFile(m));
    LockHolder holder({{lock}});
    ASSERT_TRUE(holder.Held());
    EXPECT_TRUE(m.Server().For(m.root / "link").running);
}

TEST(WineServer, TheHostsPlacesComeFromTheUserAndTheTemporaryFolder) {
    const std::string run = "/run/user/" + std::to_string(::getuid());
    const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
        {std::nullopt, {"/tmp"}},
        {"", {"/tmp"}},
        {"/tmp", {"/tmp"}},
        {"/var/tmp/mine", {"/var/tmp/mine", "/tmp"}},
    };
    for (const auto& [temp, folders] : cases) {
        SCOPED_TRACE(temp.value_or("(unset)"));
        test::ScopedEnv env("TMPDIR", temp);
        const WineServer::Places places = WineServer::HostPlaces();
        EXPECT_EQ(places.uid, ::getuid());
        EXPECT_EQ(places.runUserFolder, run);
        EXPECT_EQ(places.tempFolders, folders);
    }
}

// --- the real wineserver --------------------------------------------------------------------

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Asks until the answer is the one wanted; the bound only guards against a hang.
bool Becomes(const WineServer& server, const std::string& prefix, bool running) {
    for (int i = 0; i < 1200; ++i) {
        if (server.For(prefix).running == running)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(WineServer, TheRealWineserverIsSeenWhileItRunsAndOnlyThen) {
    if (!OnPath("wineserver") || !OnPath("wineboot"))
        GTEST_SKIP() << "Wine is not installed (no wineserver or wineboot on PATH)";
    TempDir root;
    const std::string home = root / "home";
    const std::string temp = root / "tmp";
    const std::string run = root / "run";
    const std::string prefix = root / "prefix";
    for (const std::string& folder : {home, temp, run})
        fs::create_directory(folder);
    fs::permissions(run, fs::perms::owner_all);
    const EnvChanges env = {{"HOME", home},
                            {"TMPDIR", temp},
                            {"XDG_RUNTIME_DIR", run},
                            {"WINEPREFIX", prefix},
                            {"WINEDEBUG", "-all"},
                            {"DISPLAY", ""},
                            {"WAYLAND_DISPLAY", std::nullopt}};
    // Whatever happens below, no server of this prefix outlives the test.
    struct Stop {
        const EnvChanges& env;
        ~Stop() {
            test::RunTool({"wineserver", "-k"}, env);
            test::RunTool({"wineserver", "-w"}, env);
        }
    } stop{env};

    // Returns once the server wineboot started has gone: the server holds its output open.
    const test::ToolRun boot = test::RunTool({"wineboot", "-i"}, env);
    ASSERT_EQ(boot.exitCode, 0) << boot.output;
    test::RunTool({"wineserver", "-w"}, env);
    ASSERT_TRUE(fs::exists(prefix + "/system.reg"));
    const WineServer server({run, {temp}, ::getuid()});
    EXPECT_FALSE(server.For(prefix).running);

    // A server that stays; it goes to the background, so it is started without an output pipe.
    test::ChildProcess persistent({"wineserver", "-p"},
                                  test::ChildOptions{env, root / "wineserver.log", -1});
    ASSERT_TRUE(persistent.Started());
    ASSERT_TRUE(Becomes(server, prefix, true)) << ReadFile(root / "wineserver.log");
    const WineServerState state = server.For(prefix);
    EXPECT_TRUE(state.lockFile.starts_with(temp + "/")) << state.lockFile;
    EXPECT_TRUE(state.lockFile.ends_with("/" + ServerName(prefix) + "/lock")) << state.lockFile;

    EXPECT_EQ(test::RunTool({"wineserver", "-k"}, env).exitCode, 0);
    test::RunTool({"wineserver", "-w"}, env);
    EXPECT_TRUE(Becomes(server, prefix, false));
    EXPECT_TRUE(fs::exists(state.lockFile)); // left behind, and no longer held
}

} // namespace
} // namespace nimbrel
