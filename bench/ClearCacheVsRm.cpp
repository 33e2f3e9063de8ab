// Times the program's clearing of Internet Explorer's cache at the Standard level (no overwrite
// passes) against `rm -rf` on an identical tree, in one run:
//
//   the sandboxed machine's Content.IE5 folder: index.dat with 20,000 cache entries, each with its
//   page (a few hundred bytes to a few KB) in one of 4 cache subfolders;
//   the same 20,000 files in the same 4 subfolders, beside a file as large as that index.dat, for
//   rm.
//
// It prints each round's two times, then the medians and the ratio nimbrel / rm (below 1.0: the
// program is faster), and a last line with the ratio. After each of the program's clearings it
// checks that the index.dat holds no entry, that every page is gone and that the bytes freed are
// the pages' total; a round failing that is reported, gets no ratio, and the exit status is 1.
//
//   nimbrel-bench-cache [--rounds N] [--dir DIR]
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
#include "platform/linux/MachineFolder.h"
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

constexpr int kEntries = 20000;
constexpr int kCsidlInternetCache = 32;
const std::vector<std::string> kSubfolders{"AB12CD34", "EF56GH78", "IJ90KL12", "MN34OP56"};

// The services the program's cache clearing runs on, wired as the program wires them; the one
// place that picks their implementations.
struct Program {
    Program(MachineFolder& machine, const std::string& logPath)
        : files(locale),
          log(files, machine, locale, logPath,
              [](const FileError& failure) {
                  std::fprintf(stderr, "cannot write error.log: %s\n", failure.description.c_str());
                  std::exit(1);
              }),
          eraser(files, run, taskLog, log, machine, locale),
          stores(machine, files, machine,
                 [this](int number, const std::string& problem) { log.Write(number, problem, 0); }),
          cleaners(UrlCacheCleaners::Services{stores, files, eraser, options, run, taskLog, log,
                                              machine, locale}) {
        options.NoOverWrites = 0; // Standard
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
    return 200 + static_cast<std::size_t>(n) * 7919 % 3900; // 200 B to 4 KB, spread evenly
}

void WriteFileAt(int folderFd, const std::string& name, std::size_t size) {
    static const std::string bytes(8192, 'x');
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
    for (int n = 0; n < kEntries; ++n) {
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
        for (int n = 0; n < kEntries; ++n) {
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

} // namespace

int main(int argc, char** argv) {
    BenchStart start = StartBench(argc, argv, {{"rounds", "5"}});
    const int rounds = start.rounds;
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
    RemoveLeftover(top);
    Program program(*machine, root + "/error.log");

    std::printf("in %s\n", root.c_str());
    std::printf("cache: %d entries with their pages in 4 subfolders, %d rounds\n", kEntries,
                rounds);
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
