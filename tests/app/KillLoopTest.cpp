// The headless program killed at random moments of its run, again and again: whatever moment the
// kill comes at, every hive and list it leaves can still be read, and the next start removes the
// temporary save files a killed save left behind.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLocale.h"
#include "keeplists/KeepListFile.h"
#include "keeplists/ListModel.h"
#include "platform/linux/LinuxFileSystem.h"
#include "registry/MemoryRegistry.h"
#include "TestHome.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

// Starts a program with the demo machine's sandboxed home as its home, its output thrown away.
pid_t Start(const std::vector<std::string>& arguments, const fs::path& demo) {
    std::vector<std::string> environment = {
        "HOME=" + (demo / "home").string(),
        "XDG_DATA_HOME=" + (demo / "home/.local/share").string(),
        "XDG_CONFIG_HOME=" + (demo / "home/.config").string(),
        "XDG_CACHE_HOME=" + (demo / "home/.cache").string(),
        "XDG_STATE_HOME=" + (demo / "home/.local/state").string(),
        "XDG_RUNTIME_DIR=" + (demo / "runtime").string(),
        "PATH=/usr/bin:/bin",
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool MakeDemo(const fs::path& demo) {
    const pid_t pid = Start({NIMBREL_DEMO, demo.string()}, demo.parent_path());
    if (pid < 0)
        return false;
    const int status = Wait(pid);
    fs::create_directories(demo / "runtime");
    fs::permissions(demo / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The temporary files atomic saves write beside what they replace: ".<name>.save-<number>".
std::vector<std::string> LeftoverSaves(const fs::path& machine) {
    std::vector<std::string> found;
    for (const fs::path& folder :
         {machine, machine / "registry", machine / "drive_c/Program Files/Nimbrel"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".") && name.find(".save-") != std::string::npos)
                found.push_back(entry.path().string());
        }
    }
    return found;
}

// Every hive and list of the machine reads back whole; what does not is said.
std::vector<std::string> Unreadable(const fs::path& machine) {
    std::vector<std::string> problems;
    for (const auto& entry : fs::directory_iterator(machine / "registry")) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".reg") || name.starts_with("."))
            continue;
        MemoryRegistry registry(true);
        std::string error;
        if (!registry.ImportHive(MemoryRegistry::HiveHandle(name.substr(0, name.size() - 4)),
                                 ReadFile(entry.path()), error))
            problems.push_back(name + ": " + error);
    }
    FakeClock clock;
    FakeLocale locale;
    LinuxFileSystem files(locale);
    TempDir scratch;
    DiagnosticLog log(files, clock, locale, scratch / "error.log", nullptr);
    RunState run;
    const fs::path program = machine / "drive_c/Program Files/Nimbrel";
    for (const auto& [name, entries] : std::vector<std::pair<std::string, ListEntries>>{
             {"lst.dat", ListEntries::AbsolutePaths},
             {"lstFiles.dat", ListEntries::AbsolutePaths},
             {"SafeURLs.dat", ListEntries::Text},
             {"SafeCookie.dat", ListEntries::Text},
             {"SafeHistory.dat", ListEntries::Text}}) {
        ListModel list(locale, false);
        if (!LoadL(list, (program / name).string(), files, log, run, entries))
            problems.push_back(name + ": " + list.RefusedReason());
    }
    return problems;
}

// A scratch folder in memory where there is one: every save of a run is flushed to the device, and
// on a disk two hundred rounds of them take minutes.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = "/dev/shm/nimbrel-kill-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
        else
            path = fallback.path();
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (path != fallback.path())
            fs::remove_all(path, ec);
    }
    TempDir fallback;
    fs::path path;
};

TEST(KillLoop, AKilledRunLeavesEveryHiveAndListReadableAndTheNextStartTidies) {
    constexpr int kRounds = 200;
    const ScratchFolder dir;
    const fs::path demo = dir.path / "demo";
    const fs::path machine = demo / "machine";

    // How long a whole run takes here (the quickest of three, as other tests may be running),
    // so the kills fall anywhere inside one.
    auto runTime = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(MakeDemo(demo));
        const auto started = std::chrono::steady_clock::now();
        const pid_t whole = Start({NIMBREL, "--clean", "--machine", machine.string()}, demo);
        ASSERT_GT(whole, 0);
        ASSERT_EQ(Wait(whole), 0);
        runTime = std::min(runTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - started));
    }

    std::mt19937 random(20261213);
    std::uniform_int_distribution<long> moment(0, runTime.count());
    int killedMidRun = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(MakeDemo(demo)) << round;
        const pid_t pid = Start({NIMBREL, "--clean", "--machine", machine.string()}, demo);
        ASSERT_GT(pid, 0) << round;
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        const int status = Wait(pid);
        if (WIFSIGNALED(status))
            ++killedMidRun;
        const std::vector<std::string> problems = Unreadable(machine);
        ASSERT_TRUE(problems.empty()) << "round " << round << ": " << problems.front();
    }
    std::printf("%d of %d runs killed before their end (a whole run: %ld us)\n", killedMidRun,
                kRounds, static_cast<long>(runTime.count()));
    EXPECT_GT(killedMidRun, kRounds / 4) << "the kills must land inside runs";

    // The next start removes what killed saves left, whatever it was.
    WriteFile(machine / "registry" / ".HKEY_CURRENT_USER.reg.save-12345", "traces a save left");
    WriteFile(machine / "drive_c/Program Files/Nimbrel" / ".lst.dat.save-12345", "traces");
    const pid_t next = Start({NIMBREL, "--clean", "--machine", machine.string()}, demo);
    ASSERT_GT(next, 0);
    ASSERT_EQ(Wait(next), 0);
    EXPECT_EQ(LeftoverSaves(machine), std::vector<std::string>{});
    EXPECT_EQ(Unreadable(machine), std::vector<std::string>{});
}

} // namespace
} // namespace nimbrel::test
