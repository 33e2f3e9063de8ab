// Times the program's clearing of Internet Explorer's cache at the Standard level (one overwrite
// pass, flushed to the device before each page goes) against the tool a user would pick instead,
// in one run:
//
//   the sandboxed machine's Content.IE5 folder: index.dat with its cache entries, each with its
//   page in one of 4 cache subfolders;
//   --against rm (the default): 20,000 pages of 200 B to 4 KB; the same files in the same 4
//   subfolders, beside a file as large as that index.dat, for `rm -rf`;
//   --against shred: 10,000 pages of 1 to 64 KB; the same files twice more, for `shred -n 1 -u`
//   run once per file as a shell loop would run it, and once with all the files at once.
//
// It prints each round's times, then the medians and the ratios nimbrel / tool (below 1.0: the
// program is faster), and a last line per ratio. After each of the program's clearings it checks
// that the index.dat holds no entry, that every page is gone and that the bytes freed are the
// pages' total; a round failing that is reported, gets no ratio, and the exit status is 1.
//
//   nimbrel-bench-cache [--against rm|shred] [--rounds N] [--dir DIR]
//
// Everything happens inside DIR: the bench's own machine folder (DIR/machine), whose profile holds
// the cache, the tree for rm, and error.log.

#include "BenchTools.h"
#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "ie/UrlCacheCleaners.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/IeUrlStores.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/MsieCacheFile.h"
#include "platform/linux/PosixLocale.h"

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
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace nimbrel;
using namespace nimbrel::bench;

namespace {

// How many pages and how large, set by --against.
int g_entries = 20000;
std::size_t g_minBytes = 200, g_maxBytes = 4096;
constexpr int kCsidlInternetCache = 32;
const std::vector<std::string> kSubfolders{"AB12CD34", "EF56GH78", "IJ90KL12", "MN34OP56"};

// The services the program's cache clearing runs on, wired as the program wires them; the one
// place that picks their implementations.
struct Program {
    Program(LinuxMachine& machine, const std::string& logPath)
        : files(locale),
          log(files, machine.Clock(), locale, logPath,
              [](const FileError& failure) {
                  std::fprintf(stderr, "cannot write error.log: %s\n", failure.description.c_str());
                  std::exit(1);
              }),
          eraser(files, run, taskLog, log, machine.Clock(), locale),
          stores(machine, files, machine.Clock(),
                 [this](int number, const std::string& problem) { log.Write(number, problem, 0); }),
          cleaners(UrlCacheCleaners::Services{stores, files, eraser, options, run, taskLog, log,
                                              machine.Clock(), locale}) {
        options.NoOverWrites = 0; // Standard: one pass
    }

    PosixLocale locale;
    LinuxFileSystem files;
    RunState run;
    TaskLog taskLog;
    CleaningOptions options;
    DiagnosticLog log;
    SecureEraser eraser;
    IeUrlStores stores;
    UrlCacheCleaners cleaners;
};

// The page of entry n: its name, subfolder and size, the same for both sides.
std::string PageName(int n) {
    return "page" + std::to_string(n) + "[1].htm";
}
int PageFolder(int n) {
    return n % 4;
}
std::size_t PageSize(int n) {
    // Spread evenly over the range.
    return g_minBytes + static_cast<std::size_t>(n) * 7919 % (g_maxBytes - g_minBytes);
}

void WriteFileAt(int folderFd, const std::string& name, std::size_t size) {
    static const std::string bytes(64 * 1024, 'x');
    Descriptor fd(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid() || ::write(fd.get(), bytes.data(), size) != static_cast<ssize_t>(size))
        Fail("write " + name);
}

// The 20,000 pages in their subfolders of top (which exists); their total size.
std::int64_t MakePages(const std::string& top) {
    Descriptor topFd = OpenFolderAt(AT_FDCWD, top.c_str());
    std::vector<Descriptor> folders;
    for (const std::string& name : kSubfolders)
        folders.push_back(MakeFolderAt(topFd.get(), name.c_str()));
    std::int64_t total = 0;
    for (int n = 0; n < g_entries; ++n) {
        WriteFileAt(folders[static_cast<std::size_t>(PageFolder(n))].get(), PageName(n),
                    PageSize(n));
        total += static_cast<std::int64_t>(PageSize(n));
    }
    return total;
}

// The machine's cache as a browser would have left it: Content.IE5 with its index.dat and pages.
// The index.dat's size goes to indexSize, for the tree rm gets.
std::int64_t MakeCache(const std::string& content, std::uintmax_t& indexSize) {
    RemoveLeftover(content);
    if (::mkdir(content.c_str(), 0700) != 0)
        Fail("mkdir " + content);
    const std::string index = content + "/index.dat";
    std::string problem;
    if (!MsieCacheFile::Create(index, kSubfolders, problem)) {
        std::fprintf(stderr, "cannot create %s: %s\n", index.c_str(), problem.c_str());
        std::exit(1);
    }
    {
        MsieCacheFile::Status status;
        auto file = MsieCacheFile::Open(index, status, problem);
        if (!file) {
            std::fprintf(stderr, "cannot open %s: %s\n", index.c_str(), problem.c_str());
            std::exit(1);
        }
        for (int n = 0; n < g_entries; ++n) {
            MsieNewEntry entry;
            entry.url = "http://site" + std::to_string(n) + ".example/page.html";
            entry.fileName = PageName(n);
            entry.directory = PageFolder(n);
            entry.fileSize = static_cast<std::uint32_t>(PageSize(n));
            if (!file->Add(entry, problem)) {
                std::fprintf(stderr, "cannot add to %s: %s\n", index.c_str(), problem.c_str());
                std::exit(1);
            }
        }
    } // the lock goes with the file, before the program opens it
    const std::int64_t total = MakePages(content);
    indexSize = fs::file_size(index);
    return total;
}

// The same pages for rm, with a file as large as the index.dat beside them.
void MakeTree(const std::string& top, std::uintmax_t indexSize) {
    if (::mkdir(top.c_str(), 0700) != 0)
        Fail("mkdir " + top);
    MakePages(top);
    WriteFileAt(OpenFolderAt(AT_FDCWD, top.c_str()).get(), "index.dat", 0);
    fs::resize_file(top + "/index.dat", indexSize);
    ::sync(); // neither side pays for the build's writes
}

// The pages of a tree made by MakePages, by path.
std::vector<std::string> PagePaths(const std::string& top) {
    std::vector<std::string> paths;
    for (int n = 0; n < g_entries; ++n)
        paths.push_back(top + "/" + kSubfolders[static_cast<std::size_t>(PageFolder(n))] + "/" +
                        PageName(n));
    return paths;
}

// `shred -n 1 -u` over the pages of top, one process per file (each) or one for all, then the
// emptied tree removed untimed; false when shred fails or leaves a page.
bool TimeShred(const std::string& top, bool each, double& seconds) {
    const std::vector<std::string> paths = PagePaths(top);
    bool ok = true;
    if (each) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& path : paths) {
            double ignored = 0;
            ok = RunTool({"shred", "-n", "1", "-u", "--", path}, ignored) && ok;
        }
        seconds = Seconds(start);
    } else {
        std::vector<std::string> arguments{"shred", "-n", "1", "-u", "--"};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        ok = RunTool(arguments, seconds);
    }
    for (const std::string& path : paths)
        ok = ok && !Exists(path);
    double ignored = 0;
    return RunRm(top, ignored) && ok;
}

// Regular files left in a folder; -1 when it cannot be listed.
long FilesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    long count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    ::closedir(dir);
    return count;
}

// The program's clearing, checked as a user would check it: the index.dat lists nothing, the
// subfolders are empty, the bytes freed are the pages' and the task log says it was cleared.
// Empty when it passes, otherwise what went wrong.
std::string TimeProgram(Program& program, const std::string& content, std::int64_t total,
                        double& seconds) {
    program.taskLog.Clear();
    program.run.bytesFreed = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool ran = program.cleaners.ClearNetCache();
    seconds = Seconds(start);

    std::vector<std::string> problems;
    if (!ran)
        problems.push_back("the cleaner did not run");
    MsieCacheFile::Status status;
    std::string problem;
    if (auto file = MsieCacheFile::Open(content + "/index.dat", status, problem)) {
        if (const std::size_t left = file->Entries().size(); left != 0)
            problems.push_back(std::to_string(left) + " entries are left in the index.dat");
    } else {
        problems.push_back("the index.dat cannot be opened: " + problem);
    }
    for (const std::string& name : kSubfolders) {
        if (const long left = FilesIn(content + "/" + name); left != 0)
            problems.push_back(left < 0 ? name + " cannot be listed"
                                        : std::to_string(left) + " files are left in " + name);
    }
    if (program.run.bytesFreed != total)
        problems.push_back("bytes freed " + std::to_string(program.run.bytesFreed) + ", expected " +
                           std::to_string(total));
    const auto& rows = program.taskLog.Rows();
    if (rows.size() != 1 || rows[0].task != "Internet Temporary Files(Cache) Cleared")
        problems.push_back("the task log does not say the cache was cleared");
    std::string text;
    for (const std::string& line : problems)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

// The rounds against shred: the cache and both trees made before any is timed, the three taken
// in turn from a different first one each round.
int CompareWithShred(Program& program, const std::string& content, const std::string& topEach,
                     const std::string& topAll, int rounds, const std::string& root) {
    std::vector<double> ours, each, all;
    int failures = 0;
    for (int round = 1; round <= rounds; ++round) {
        std::uintmax_t indexSize = 0;
        const std::int64_t total = MakeCache(content, indexSize);
        for (const std::string& tree : {topEach, topAll}) {
            if (::mkdir(tree.c_str(), 0700) != 0)
                Fail("mkdir " + tree);
            MakePages(tree);
        }
        ::sync(); // no side pays for the build's writes
        double programSeconds = 0, eachSeconds = 0, allSeconds = 0;
        std::string problems;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((turn + round) % 3) {
            case 0:
                problems = TimeProgram(program, content, total, programSeconds);
                break;
            case 1:
                if (!TimeShred(topEach, true, eachSeconds))
                    problems += "shred (one per file) failed or left a page";
                break;
            default:
                if (!TimeShred(topAll, false, allSeconds))
                    problems += "shred (all at once) failed or left a page";
                break;
            }
        }
        ours.push_back(programSeconds);
        each.push_back(eachSeconds);
        all.push_back(allSeconds);
        if (problems.empty()) {
            std::printf("round %d: nimbrel %.3f s, shred per file %.3f s, shred all at once %.3f s; "
                        "ratios %.2f, %.2f\n",
                        round, programSeconds, eachSeconds, allSeconds,
                        programSeconds / eachSeconds, programSeconds / allSeconds);
        } else {
            ++failures;
            std::printf("round %d: FAILED\n", round);
            std::fprintf(stderr, "round %d: %s\n", round, problems.c_str());
        }
        std::fflush(stdout);
    }
    if (failures > 0) {
        std::printf("FAILED in %d of %d rounds (no ratio)\n", failures, rounds);
        std::fprintf(stderr, "error.log: %s/error.log\n", root.c_str());
        return 1;
    }
    std::printf("medians: nimbrel %.3f s, shred per file %.3f s, shred all at once %.3f s\n",
                Median(ours), Median(each), Median(all));
    std::printf("ratio nimbrel/shred-per-file: %.2f\n", Median(ours) / Median(each));
    std::printf("ratio nimbrel/shred-all-at-once: %.2f\n", Median(ours) / Median(all));
    fs::remove_all(root + "/machine");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    BenchStart start = StartBench(argc, argv, {{"rounds", "5"}, {"against", "rm"}});
    const int rounds = start.rounds;
    const bool againstShred = start.options["against"] == "shred";
    if (!againstShred && start.options["against"] != "rm") {
        std::fprintf(stderr, "--against rm or --against shred\n");
        return 2;
    }
    if (againstShred) {
        g_entries = 10000;
        g_minBytes = 1024;
        g_maxBytes = 64 * 1024;
    }
    const std::string& root = start.root;
    auto& machine = start.machine;
    const std::string cache = machine->SpecialFolder(kCsidlInternetCache).value_or("");
    // Only a cache inside DIR is ever cleared.
    if (cache.empty() || !cache.starts_with(root + "/")) {
        std::fprintf(stderr, "the machine's cache folder is not inside %s: %s\n", root.c_str(),
                     cache.c_str());
        return 1;
    }
    fs::create_directories(cache);
    const std::string content = cache + "/Content.IE5";
    const std::string top = root + "/tree-cache";
    const std::string topEach = root + "/tree-shred-each";
    const std::string topAll = root + "/tree-shred-all";
    for (const std::string& tree : {top, topEach, topAll})
        RemoveLeftover(tree);
    Program program(*machine, root + "/error.log");

    std::printf("in %s\n", root.c_str());
    std::printf("cache: %d entries with their pages of %zu to %zu bytes in 4 subfolders, %d "
                "rounds, against %s\n",
                g_entries, g_minBytes, g_maxBytes, rounds, againstShred ? "shred -n 1 -u" : "rm -rf");
    if (againstShred)
        return CompareWithShred(program, content, topEach, topAll, rounds, root);
    std::vector<double> ours, theirs;
    int failures = 0;
    for (int round = 1; round <= rounds; ++round) {
        double programSeconds = 0, rmSeconds = 0;
        std::string problems;
        // Both built before either is timed, so each side starts from the same state.
        std::uintmax_t indexSize = 0;
        const std::int64_t total = MakeCache(content, indexSize);
        MakeTree(top, indexSize);
        // Alternate who goes first, so a drifting machine favours neither.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 1))
                problems = TimeProgram(program, content, total, programSeconds);
            else
                rmSeconds = TimeRm(top);
        }
        ours.push_back(programSeconds);
        theirs.push_back(rmSeconds);
        if (problems.empty()) {
            std::printf("round %d: nimbrel %.3f s, rm -rf %.3f s, ratio %.2f\n", round,
                        programSeconds, rmSeconds, programSeconds / rmSeconds);
        } else {
            ++failures;
            std::printf("round %d: nimbrel FAILED after %.3f s, rm -rf %.3f s\n", round,
                        programSeconds, rmSeconds);
            std::fprintf(stderr, "round %d: the clearing failed its check: %s\n", round,
                         problems.c_str());
        }
        std::fflush(stdout);
    }
    if (failures > 0) {
        std::printf("FAILED in %d of %d rounds (medians: nimbrel %.3f s, rm -rf %.3f s; no "
                    "ratio)\n",
                    failures, rounds, Median(ours), Median(theirs));
        std::printf("ratio nimbrel/rm: FAILED\n");
        std::fprintf(stderr, "error.log: %s/error.log\n", root.c_str());
        return 1; // the machine folder and error.log stay for reading
    }
    const double ratio = Median(ours) / Median(theirs);
    std::printf("medians: nimbrel %.3f s, rm -rf %.3f s; ratio nimbrel/rm %.2f\n", Median(ours),
                Median(theirs), ratio);
    std::printf("ratio nimbrel/rm: %.2f\n", ratio);
    fs::remove_all(root + "/machine");
    return 0;
}
