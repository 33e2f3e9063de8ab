// Times the program's folder erasure with no pass (each file deleted unwritten: the walk alone)
// against `rm -rf` on identical trees, in one run:
//
//   wide20k   20,000 empty files in one folder;
//   wide100k  100,000 empty files, 100 in each of 1,000 folders under one top folder;
//   chain     5,000 nested folders, one short name per level, one empty file in the deepest (its
//             path is far longer than PATH_MAX).
//
// Each side runs in a child process of its own, so both are measured alike: the wall time from
// the start of the child to its end, and its processor time (user + system, from wait4). The
// tree is built by the parent before the child starts, so neither side pays for it. For each tree
// it prints each round's figures, then the medians and both ratios nimbrel / rm (below 1.0: the
// program is faster), and a last line with every ratio. After each of the program's runs the
// child checks that the tree is gone and that the task log has one row per file and per folder; a
// round failing that is reported, the tree gets no ratio, and the exit status is 1.
//
//   nimbrel-bench-tree [--rounds N] [--dir DIR] [--tree wide20k|wide100k|chain] [--levels N]
//
// --levels makes the chain N folders deep (5,000 unless given) and prints the processor time per
// level of each side too: the per-level cost should not grow with the depth.
//
// The machine is shared with other developers' builds: the processor time is the figure to
// read; the wall time moves with everyone else's work.
//
// Everything happens inside DIR: the trees and the bench's own machine folder (DIR/machine), whose
// program folder receives error.log.

#include "BenchTools.h"
#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "erase/SetErasers.h"
#include "keeplists/ListModel.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/PosixLocale.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace nimbrel;
using namespace nimbrel::bench;

namespace {

// The services the program's folder erasure runs on, wired as the program wires them; the one
// place that picks their implementations.
struct Program {
    explicit Program(LinuxMachine& machine)
        : files(locale),
          log(files, machine.Clock(), locale, machine.ProgramFolder() + "/error.log",
              [](const FileError& failure) {
                  std::fprintf(stderr, "cannot write error.log: %s\n", failure.description.c_str());
                  std::_Exit(1);
              }),
          eraser(files, run, taskLog, log, machine.Clock(), locale), lstFiles(locale, false),
          lstDirs(locale, false),
          set(SetErasers::Services{files, machine, eraser, options, run, taskLog, log,
                                   machine.Clock(), locale, lstFiles, lstDirs}) {
        set.SetPassCount(0); // the walk alone, as rm does it
    }

    PosixLocale locale;
    LinuxFileSystem files;
    RunState run;
    TaskLog taskLog;
    CleaningOptions options;
    DiagnosticLog log;
    SecureEraser eraser;
    ListModel lstFiles;
    ListModel lstDirs;
    SetErasers set;
};

struct Shape {
    const char* name;
    const char* description;
    int folders;        // below the top folder: side by side, or each inside the one before
    int filesPerFolder; // in each of those folders (in the top folder when there are none), or
                        // in the deepest one only when nested
    bool nested;
};

constexpr Shape kWide20k{"wide20k", "20,000 empty files in one folder", 0, 20000, false};
constexpr Shape kWide100k{"wide100k", "100,000 empty files in 1,000 folders", 1000, 100, false};
constexpr Shape kChain{"chain", "5,000 nested folders, one file at the bottom", 4999, 1, true};
constexpr const Shape* kShapes[] = {&kWide20k, &kWide100k, &kChain};
// --levels N: the chain that deep instead, to see whether a level costs the same at any depth.
Shape ChainOf(int levels, std::string& description) {
    description = std::to_string(levels) + " nested folders, one file at the bottom";
    return Shape{"chain", description.c_str(), levels - 1, 1, true};
}

struct Counts {
    long files = 0;
    long folders = 0;
};

void MakeFilesAt(int folderFd, int count) {
    char name[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%05d", i);
        if (!Descriptor(::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))
                 .valid())
            Fail(std::string("openat ") + name);
    }
}

// Makes the tree at top, the same for both sides: folders named "d...", files "f...". Below top,
// every step goes relative to the descriptor of the folder above, so no path length limits it.
Counts MakeTree(const std::string& top, const Shape& shape) {
    Descriptor topFd = MakeFolderAt(AT_FDCWD, top.c_str());
    Counts made{0, 1 + shape.folders};
    char name[16];
    if (shape.nested) {
        Descriptor fd = std::move(topFd);
        for (int level = 0; level < shape.folders; ++level)
            fd = MakeFolderAt(fd.get(), "d");
        MakeFilesAt(fd.get(), shape.filesPerFolder);
        made.files = shape.filesPerFolder;
    } else if (shape.folders == 0) {
        MakeFilesAt(topFd.get(), shape.filesPerFolder);
        made.files = shape.filesPerFolder;
    } else {
        for (int i = 0; i < shape.folders; ++i) {
            std::snprintf(name, sizeof name, "d%03d", i);
            MakeFilesAt(MakeFolderAt(topFd.get(), name).get(), shape.filesPerFolder);
        }
        made.files = static_cast<long>(shape.folders) * shape.filesPerFolder;
    }
    ::sync(); // the build's writes are not the erasure's to pay for
    return made;
}

// The program's erasure of the whole tree, checked as a user would check it: the tree is gone and
// the task log shows every file and folder. Empty when it passes, otherwise what went wrong.
std::string EraseAndCheck(Program& program, const std::string& top, const Counts& made) {
    program.taskLog.Clear();
    program.set.ClearDirectory(top, true, true);

    std::string problems;
    if (Exists(top))
        problems = "the top folder is still there";
    const long expected = made.files + made.folders;
    const long rows = static_cast<long>(program.taskLog.RowCount());
    // Rows read "<path> Erased"; only the files' names start with "f".
    Counts erased;
    for (const TaskRow& row : program.taskLog.Rows()) {
        const std::string_view task = row.task;
        if (!task.ends_with(" Erased"))
            continue;
        const std::string_view path = task.substr(0, task.size() - 7);
        const std::string_view name = path.substr(path.find_last_of('/') + 1);
        ++(name.starts_with('f') ? erased.files : erased.folders);
    }
    if (rows != expected || erased.files != made.files || erased.folders != made.folders)
        problems += std::string(problems.empty() ? "" : "; ") + "the task log has " +
                    std::to_string(rows) + " rows (" + std::to_string(erased.files) +
                    " files and " + std::to_string(erased.folders) +
                    " folders erased), expected one for each of " + std::to_string(made.files) +
                    " files and " + std::to_string(made.folders) + " folders";
    return problems;
}

struct Cost {
    double wall = 0; // seconds
    double cpu = 0;  // user + system seconds of the child
    bool ok = false;
};

double CpuSeconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Cost Wait(pid_t pid, std::chrono::steady_clock::time_point start) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            Fail("wait4");
    }
    Cost cost;
    cost.wall = Seconds(start);
    cost.cpu = CpuSeconds(usage);
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

// The program's side in a child of its own; its check's findings come back on standard error.
Cost TimeProgram(Program& program, const std::string& top, const Counts& made) {
    // Each run starts a fresh error.log: the chain's traces alone are tens of megabytes.
    ::unlink(program.log.Path().c_str());
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        Fail("fork");
    if (pid == 0) {
        const std::string problems = EraseAndCheck(program, top, made);
        if (!problems.empty())
            std::fprintf(stderr, "the erasure failed its check: %s\n", problems.c_str());
        std::fflush(nullptr);
        std::_Exit(problems.empty() ? 0 : 1);
    }
    return Wait(pid, start);
}

// rm -rf, as a user would type it.
Cost TimeRmChild(const std::string& top) {
    const char* argv[] = {"rm", "-rf", "--", top.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        Fail("cannot start rm");
    Cost cost = Wait(pid, start);
    cost.ok = cost.ok && !Exists(top);
    if (!cost.ok) {
        std::fprintf(stderr, "rm -rf failed on %s\n", top.c_str());
        std::exit(1);
    }
    return cost;
}

struct Ratios {
    double wall = 0;
    double cpu = 0;
};

// Rounds of both sides on one shape; the ratios of the medians, or nothing when the program's
// erasure failed its check in any round (the rounds still run, so every failure is seen).
std::optional<Ratios> Measure(Program& program, const std::string& root, const Shape& shape,
                              int rounds) {
    const std::string top = root + "/tree-" + shape.name;
    RemoveLeftover(top);
    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu;
    int failures = 0;
    std::printf("%s: %s, %d rounds\n", shape.name, shape.description, rounds);
    for (int round = 1; round <= rounds; ++round) {
        // Alternate who goes first, so a drifting machine favours neither.
        Cost ours, theirs;
        for (int turn = 0; turn < 2; ++turn) {
            const Counts made = MakeTree(top, shape);
            if ((turn == 0) == (round % 2 == 1)) {
                ours = TimeProgram(program, top, made);
                RemoveLeftover(top);
            } else {
                theirs = TimeRmChild(top);
            }
        }
        oursWall.push_back(ours.wall);
        oursCpu.push_back(ours.cpu);
        theirsWall.push_back(theirs.wall);
        theirsCpu.push_back(theirs.cpu);
        if (!ours.ok)
            ++failures;
        std::printf("%s, round %d: nimbrel%s wall %.3f s, cpu %.3f s; rm -rf wall %.3f s, cpu "
                    "%.3f s; ratios wall %.2f, cpu %.2f\n",
                    shape.name, round, ours.ok ? "" : " FAILED", ours.wall, ours.cpu, theirs.wall,
                    theirs.cpu, ours.wall / theirs.wall, ours.cpu / theirs.cpu);
        std::fflush(stdout);
    }
    if (failures > 0) {
        std::printf("%s: FAILED in %d of %d rounds (no ratio)\n", shape.name, failures, rounds);
        return std::nullopt;
    }
    const Ratios ratios{Median(oursWall) / Median(theirsWall), Median(oursCpu) / Median(theirsCpu)};
    std::printf("%s: medians nimbrel wall %.3f s, cpu %.3f s; rm -rf wall %.3f s, cpu %.3f s; "
                "ratios nimbrel/rm wall %.2f, cpu %.2f\n",
                shape.name, Median(oursWall), Median(oursCpu), Median(theirsWall),
                Median(theirsCpu), ratios.wall, ratios.cpu);
    if (shape.nested)
        std::printf("%s: cpu per level nimbrel %.1f us, rm -rf %.1f us (%d levels)\n", shape.name,
                    Median(oursCpu) / (shape.folders + 1) * 1e6,
                    Median(theirsCpu) / (shape.folders + 1) * 1e6, shape.folders + 1);
    return ratios;
}

} // namespace

int main(int argc, char** argv) {
    BenchStart start = StartBench(argc, argv, {{"rounds", "5"}, {"tree", ""}, {"levels", "5000"}});
    const int rounds = start.rounds;
    const std::string tree = start.options["tree"];
    const std::string& root = start.root;
    auto& machine = start.machine;
    Program program(*machine);

    std::printf("in %s\n", root.c_str());
    std::string summary;
    bool failed = false;
    std::string chainDescription;
    const Shape chain = ChainOf(std::max(2, std::stoi(start.options["levels"])), chainDescription);
    for (const Shape* shape : kShapes) {
        if (!tree.empty() && tree != shape->name)
            continue;
        if (shape == &kChain)
            shape = &chain;
        const std::optional<Ratios> ratios = Measure(program, root, *shape, rounds);
        char text[64] = "FAILED";
        if (ratios)
            std::snprintf(text, sizeof text, "wall %.2f cpu %.2f", ratios->wall, ratios->cpu);
        summary += std::string(summary.empty() ? "" : "; ") + shape->name + " " + text;
        failed = failed || !ratios;
    }
    std::printf("ratios nimbrel/rm: %s\n", summary.c_str());
    // error.log stays for reading when a tree failed.
    if (failed) {
        std::fprintf(stderr, "error.log: %s/error.log\n", machine->ProgramFolder().c_str());
        return 1;
    }
    fs::remove_all(root + "/machine");
    return 0;
}
