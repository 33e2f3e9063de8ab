// Times a whole headless cleaning, `nimbrel --clean`, of a demo machine whose Internet Explorer
// cache holds 50,000 planted entries, against `rm -rf` of the same pages, in one run:
//
//   the program's side: a demo machine (nimbrel-demo) set to the Standard level (one pass), its
//   Content.IE5/index.dat given the planted entries, each with its page of 200 B to 4 KB in one of
//   the cache's subfolders; the run cleans everything the demo ticks, the cache among it;
//   rm's side: the same pages in the same subfolders, beside a file as large as that index.dat.
//
// Each side is a child process; its processor time (user + system) and its peak memory come from
// wait4, so what is measured is the process's own work, not the disk waits that hide it. The main
// figure is the ratio of processor times; wall times and peak memory are printed beside it, and
// the peak memory of a cleaning of a plain demo machine (nothing planted) for scale. A child's
// peak counts the memory it was started from (the kernel carries it over the exec), so whatever
// reads or writes an index.dat here does so in a forked process, and this one stays small: its
// own peak is printed as the floor under every figure.
//
// After each cleaning it checks that the run exited 0, that the cache's index.dat holds no entry
// and that every planted page is gone; a round failing that is reported, gets no ratio, and the
// exit status is 1.
//
//   nimbrel-bench-clean-cache [--rounds N] [--entries N] [--dir DIR] [--build DIR] [--only plant]
//                             [--against rm|shred]
//
// --against shred times the like-for-like reference instead: the Standard level writes one pass
// and flushes it before each page goes, which rm does not, so the other side is
// `find TOP -type f -exec shred -n 1 -u -- {} +` (one pass over each page and the index.dat-sized
// file, each flushed, then removed) followed by `rm -rf TOP` for the folders left.
//
// --build is where nimbrel and nimbrel-demo are (default: this program's own folder). --only plant
// makes the planted demo machine and stops, printing how to clean it, for profiling the run from
// outside. Everything happens inside DIR: the demo machines with their sandboxed homes, and the
// tree for rm.

#include "BenchTools.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/MsieCacheFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace nimbrel;
using namespace nimbrel::bench;

namespace {

int g_entries = 50000;
constexpr std::size_t kMinBytes = 200, kMaxBytes = 4096;

struct Usage {
    bool ok = false;
    double wall = 0;   // seconds
    double cpu = 0;    // user + system, seconds
    double user = 0;   // of which user
    long peakKiB = 0;  // ru_maxrss
};

// Runs a child with the given environment (added to this one's), output to outPath, and takes its
// processor time and peak memory from wait4.
Usage RunChild(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv,
               const std::string& outPath) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            envText.push_back(entry);
    }
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Not close-on-exec: this is the child's standard output.
    ::posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    Usage result;
    if (::wait4(pid, &status, 0, &usage) != pid)
        Fail("wait4");
    result.wall = Seconds(start);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    result.user = seconds(usage.ru_utime);
    result.cpu = result.user + seconds(usage.ru_stime);
    result.peakKiB = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// Runs work in a forked process, so that what it takes is given back when it ends; its answer.
template <class Work> bool InChild(Work work) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        Fail("fork");
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        Fail("waitpid");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long OwnPeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string PageName(int n) {
    return "page" + std::to_string(n) + "[1].htm";
}
std::size_t PageSize(int n) {
    return kMinBytes + static_cast<std::size_t>(n) * 7919 % (kMaxBytes - kMinBytes);
}

void WriteFileAt(int folderFd, const std::string& name, std::size_t size) {
    static const std::string bytes(kMaxBytes, 'x');
    Descriptor fd(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid() || ::write(fd.get(), bytes.data(), size) != static_cast<ssize_t>(size))
        Fail("write " + name);
}

// The planted pages in the given subfolders of top (made when missing).
void MakePages(const std::string& top, const std::vector<std::string>& subfolders) {
    Descriptor topFd = OpenFolderAt(AT_FDCWD, top.c_str());
    std::vector<Descriptor> folders;
    for (const std::string& name : subfolders) {
        if (::mkdirat(topFd.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
            Fail("mkdirat " + name);
        folders.push_back(OpenFolderAt(topFd.get(), name.c_str()));
    }
    for (int n = 0; n < g_entries; ++n)
        WriteFileAt(folders[static_cast<std::size_t>(n) % folders.size()].get(), PageName(n),
                    PageSize(n));
}

struct Demo {
    std::string root, machine, home, content;
    std::vector<std::string> subfolders;
};

// A demo machine at the Standard level, in root; with entries planted, when asked.
Demo MakeDemo(const std::string& build, const std::string& root, bool plant) {
    RemoveLeftover(root);
    Demo demo{root, root + "/machine", root + "/home", {}, {}};
    if (!RunChild({build + "/nimbrel-demo", root}, {}, root + ".out").ok)
        Fail("nimbrel-demo " + root);
    // One pass before a file goes, the cheapest cleaning there is.
    const std::string hive = demo.machine + "/registry/HKEY_CURRENT_USER.reg";
    std::ifstream in(hive, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string hiveText = text.str();
    const std::string from = "\"NoOverWrites\"=\" 7\"", to = "\"NoOverWrites\"=\" 0\"";
    const auto at = hiveText.find(from);
    if (at == std::string::npos) {
        std::fprintf(stderr, "the demo's level is not where it was looked for in %s\n",
                     hive.c_str());
        std::exit(1);
    }
    hiveText.replace(at, from.size(), to);
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << hiveText;

    // The cache folder, found as the demo made it.
    for (const auto& entry : fs::recursive_directory_iterator(demo.machine + "/drive_c")) {
        if (entry.is_directory() && entry.path().filename() == "Content.IE5" &&
            entry.path().string().find("/All Users/") == std::string::npos) {
            demo.content = entry.path().string();
            break;
        }
    }
    if (demo.content.empty()) {
        std::fprintf(stderr, "the demo in %s has no Content.IE5\n", root.c_str());
        std::exit(1);
    }
    // The cache's subfolders are the ones the demo made, as its index.dat names them.
    for (const auto& entry : fs::directory_iterator(demo.content))
        if (entry.is_directory())
            demo.subfolders.push_back(entry.path().filename().string());
    std::sort(demo.subfolders.begin(), demo.subfolders.end());
    if (demo.subfolders.empty()) {
        std::fprintf(stderr, "the demo's cache in %s has no subfolders\n", root.c_str());
        std::exit(1);
    }
    if (!plant)
        return demo;
    const bool planted = InChild([&] {
        MsieCacheFile::Status status;
        std::string problem;
        auto file = MsieCacheFile::Open(demo.content + "/index.dat", status, problem);
        if (!file) {
            std::fprintf(stderr, "cannot open the demo's index.dat: %s\n", problem.c_str());
            return false;
        }
        const std::vector<std::string> named = file->Directories();
        for (int n = 0; n < g_entries; ++n) {
            const std::size_t folder = static_cast<std::size_t>(n) % demo.subfolders.size();
            MsieNewEntry entry;
            entry.url = "http://site" + std::to_string(n) + ".example/page.html";
            entry.fileName = PageName(n);
            entry.directory = static_cast<int>(
                std::find(named.begin(), named.end(), demo.subfolders[folder]) - named.begin());
            entry.fileSize = static_cast<std::uint32_t>(PageSize(n));
            if (!file->Add(entry, problem)) {
                std::fprintf(stderr, "cannot plant an entry: %s\n", problem.c_str());
                return false;
            }
        }
        return true;
    });
    if (!planted)
        std::exit(1);
    MakePages(demo.content, demo.subfolders);
    return demo;
}

Usage Clean(const std::string& build, const Demo& demo) {
    const std::string runtime = demo.root + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    return RunChild({build + "/nimbrel", "--clean", "--machine", demo.machine},
                    {"HOME=" + demo.home, "XDG_DATA_HOME=" + demo.home + "/.local/share",
                     "XDG_CONFIG_HOME=" + demo.home + "/.config",
                     "XDG_CACHE_HOME=" + demo.home + "/.cache",
                     "XDG_STATE_HOME=" + demo.home + "/.local/state",
                     "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"},
                    demo.root + ".out");
}

long FilesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    long count = 0;
    while (const dirent* entry = ::readdir(dir))
        count += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
    ::closedir(dir);
    return count;
}

// Empty when the cleaning did what a user would check for.
std::string Check(const Demo& demo, const Usage& run) {
    std::string problems;
    auto add = [&](const std::string& line) { problems += (problems.empty() ? "" : "; ") + line; };
    if (!run.ok)
        add("the run did not exit 0 (see " + demo.root + ".out)");
    const bool emptied = InChild([&] {
        MsieCacheFile::Status status;
        std::string problem;
        auto file = MsieCacheFile::Open(demo.content + "/index.dat", status, problem);
        if (!file)
            std::fprintf(stderr, "the index.dat cannot be opened: %s\n", problem.c_str());
        else if (const std::size_t left = file->Entries().size(); left != 0)
            std::fprintf(stderr, "%zu entries are left in the index.dat\n", left);
        return file && file->Entries().empty();
    });
    if (!emptied)
        add("the index.dat is not empty or cannot be read (see above)");
    for (const std::string& name : demo.subfolders)
        if (const long left = FilesIn(demo.content + "/" + name); left != 0)
            add(left < 0 ? name + " cannot be listed"
                         : std::to_string(left) + " files are left in " + name);
    return problems;
}

Usage Rm(const std::string& top, bool shred) {
    if (shred)
        return RunChild({"sh", "-c",
                         "find \"$1\" -type f -exec shred -n 1 -u -- {} + && rm -rf -- \"$1\"",
                         "sh", top},
                        {}, top + ".out");
    return RunChild({"rm", "-rf", "--", top}, {}, top + ".out");
}

} // namespace

int main(int argc, char** argv) {
    BenchStart start = StartBench(
        argc, argv, {{"rounds", "5"}, {"entries", "50000"}, {"build", ""}, {"only", ""}, {"against", "rm"}});
    const bool againstShred = start.options["against"] == "shred";
    if (!againstShred && start.options["against"] != "rm") {
        std::fprintf(stderr, "--against rm or --against shred\n");
        return 2;
    }
    const char* const other = againstShred ? "shred -n 1 -u" : "rm -rf";
    g_entries = std::max(1, std::stoi(start.options["entries"]));
    std::string build = start.options["build"];
    if (build.empty())
        build = fs::canonical("/proc/self/exe").parent_path().string();
    const std::string& root = start.root;
    fs::remove_all(root + "/machine"); // StartBench's own machine is not used here
    const std::string top = root + "/tree-cache";
    if (start.options["only"] == "plant") {
        const Demo demo = MakeDemo(build, root + "/demo", true);
        std::printf("planted %d entries; clean it with\n  HOME=%s XDG_DATA_HOME=%s/.local/share "
                    "XDG_CONFIG_HOME=%s/.config %s/nimbrel --clean --machine %s\n",
                    g_entries, demo.home.c_str(), demo.home.c_str(), demo.home.c_str(),
                    build.c_str(), demo.machine.c_str());
        return 0;
    }
    if (!start.options["only"].empty()) {
        std::fprintf(stderr, "--only plant, or no --only\n");
        return 2;
    }

    std::printf("in %s\n", root.c_str());
    std::printf("nimbrel --clean of a demo machine with %d cache entries (pages of %zu to %zu "
                "bytes) against %s of the same pages, %d rounds\n",
                g_entries, kMinBytes, kMaxBytes, other, start.rounds);
    std::vector<double> ourCpu, theirCpu, ourWall, theirWall, ourPeak, theirPeak, plainPeak;
    int failures = 0;
    for (int round = 1; round <= start.rounds; ++round) {
        const Demo plain = MakeDemo(build, root + "/plain", false);
        const Usage plainRun = Clean(build, plain);
        if (!Check(plain, plainRun).empty())
            std::fprintf(stderr, "round %d: the plain demo: %s\n", round,
                         Check(plain, plainRun).c_str());
        plainPeak.push_back(static_cast<double>(plainRun.peakKiB));
        RemoveLeftover(plain.root);

        const Demo demo = MakeDemo(build, root + "/demo", true);
        RemoveLeftover(top);
        if (::mkdir(top.c_str(), 0700) != 0)
            Fail("mkdir " + top);
        MakePages(top, demo.subfolders);
        WriteFileAt(OpenFolderAt(AT_FDCWD, top.c_str()).get(), "index.dat", 0);
        fs::resize_file(top + "/index.dat", fs::file_size(demo.content + "/index.dat"));
        ::sync(); // neither side pays for the build's writes

        Usage ours, theirs;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 1))
                ours = Clean(build, demo);
            else
                theirs = Rm(top, againstShred);
        }
        const std::string problems = Check(demo, ours);
        if (!theirs.ok || Exists(top)) {
            std::fprintf(stderr, "%s failed on %s\n", other, top.c_str());
            return 1;
        }
        if (!problems.empty()) {
            ++failures;
            std::printf("round %d: nimbrel FAILED\n", round);
            std::fprintf(stderr, "round %d: %s\n", round, problems.c_str());
        } else {
            std::printf("round %d: processor nimbrel %.3f s (user %.3f), %s %.3f s (user %.3f), "
                        "ratio %.2f; wall %.3f s, %.3f s; peak %ld KiB, %ld KiB (plain demo %ld "
                        "KiB, %.3f s)\n",
                        round, ours.cpu, ours.user, other, theirs.cpu, theirs.user, ours.cpu / theirs.cpu,
                        ours.wall, theirs.wall, ours.peakKiB, theirs.peakKiB, plainRun.peakKiB,
                        plainRun.cpu);
            RemoveLeftover(demo.root);
        }
        std::fflush(stdout);
        ourCpu.push_back(ours.cpu);
        theirCpu.push_back(theirs.cpu);
        ourWall.push_back(ours.wall);
        theirWall.push_back(theirs.wall);
        ourPeak.push_back(static_cast<double>(ours.peakKiB));
        theirPeak.push_back(static_cast<double>(theirs.peakKiB));
    }
    if (failures > 0) {
        std::printf("FAILED in %d of %d rounds (no ratio)\n", failures, start.rounds);
        return 1; // the machine stays for reading
    }
    std::printf("medians: processor nimbrel %.3f s, %s %.3f s; wall %.3f s, %.3f s\n",
                Median(ourCpu), other, Median(theirCpu), Median(ourWall), Median(theirWall));
    std::printf("peak memory (median): nimbrel %.1f MB, %s %.1f MB, plain demo clean %.1f MB "
                "(floor: this process's own %.1f MB)\n",
                Median(ourPeak) / 1024, other, Median(theirPeak) / 1024, Median(plainPeak) / 1024,
                static_cast<double>(OwnPeakKiB()) / 1024);
    std::printf("ratio wall nimbrel/%s: %.2f\n", againstShred ? "shred" : "rm",
                Median(ourWall) / Median(theirWall));
    std::printf("ratio processor nimbrel/%s: %.2f (aim: at most 1.10)\n", againstShred ? "shred" : "rm",
                Median(ourCpu) / Median(theirCpu));
    for (const char* out : {"/plain.out", "/demo.out", "/tree-cache.out"})
        fs::remove(root + out);
    return 0;
}
