// Times the program's folder erasure at the Standard level (one pass) against
// `rm -rf` on identical trees, in one run:
//
//   files  100,000 empty files, 100 in each of 1,000 folders under one top folder;
//   chain  5,000 nested folders, one short name per level, one empty file in the deepest (its
//          path is far longer than PATH_MAX).
//
// For each tree it prints each round's two times, then the medians and the ratio
// nimbrel / rm (below 1.0: the program is faster), and a last line with both ratios. After each
// of the program's runs it checks that the tree is gone and that the task log has one row per
// file and per folder; a round failing that is reported, the tree gets no ratio, and the exit
// status is 1.
//
//   nimbrel-bench-tree [--rounds N] [--dir DIR] [--tree files|chain] [--only nimbrel|rm]
//
// --only builds one tree (--tree, default files) and erases it with one side alone, for timing
// whole processes from outside (the build is then part of the time).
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
#include "platform/linux/MachineFolder.h"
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
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace nimbrel;
using namespace nimbrel::bench;

namespace {

// The services the program's folder erasure runs on, wired as the program wires them; the one
// place that picks their implementations.
struct Program {
    explicit Program(MachineFolder& machine)
        : files(locale),
          log(files, machine, locale, machine.ProgramFolder() + "/error.log",
              [](const FileError& failure) {
                  std::fprintf(stderr, "cannot write error.log: %s\n", failure.description.c_str());
                  std::exit(1);
              }),
          eraser(files, run, taskLog, log, machine, locale), lstFiles(locale, false),
          lstDirs(locale, false),
          set(SetErasers::Services{files, machine, eraser, options, run, taskLog, log, machine,
                                   locale, lstFiles, lstDirs}) {
        options.NoOverWrites = 0; // Standard: one pass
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
    int filesPerFolder; // in each of those folders, or in the deepest one only when nested
    bool nested;
};

constexpr Shape kFiles{"files", "100,000 empty files in 1,000 folders", 1000, 100, false};
constexpr Shape kChain{"chain", "5,000 nested folders, one file at the bottom", 4999, 1, true};

struct Counts {
    long files = 0;
    long folders = 0;
};

void MakeFilesAt(int folderFd, int count) {
    char name[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%02d", i);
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
std::string TimeProgram(Program& program, const std::string& top, const Counts& made,
                        double& seconds) {
    program.taskLog.Clear();
    const auto start = std::chrono::steady_clock::now();
    program.set.ClearDirectory(top, true, true);
    seconds = Seconds(start);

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

// Rounds of both sides on one shape; the ratio of the medians, or nothing when the program's
// erasure failed its check in any round (the rounds still run, so every failure is seen).
std::optional<double> Measure(Program& program, const std::string& root, const Shape& shape,
                              int rounds) {
    const std::string top = root + "/tree-" + shape.name;
    RemoveLeftover(top);
    std::vector<double> ours, theirs;
    int failures = 0;
    std::printf("%s: %s, %d rounds\n", shape.name, shape.description, rounds);
    for (int round = 1; round <= rounds; ++round) {
        // Alternate who goes first, so a drifting machine favours neither.
        double programSeconds = 0, rmSeconds = 0;
        std::string problems;
        for (int turn = 0; turn < 2; ++turn) {
            const Counts made = MakeTree(top, shape);
            if ((turn == 0) == (round % 2 == 1)) {
                problems = TimeProgram(program, top, made, programSeconds);
                RemoveLeftover(top);
            } else {
                rmSeconds = TimeRm(top);
            }
        }
        ours.push_back(programSeconds);
        theirs.push_back(rmSeconds);
        if (problems.empty()) {
            std::printf("%s, round %d: nimbrel %.3f s, rm -rf %.3f s, ratio %.2f\n", shape.name,
                        round, programSeconds, rmSeconds, programSeconds / rmSeconds);
        } else {
            ++failures;
            std::printf("%s, round %d: nimbrel FAILED after %.3f s, rm -rf %.3f s\n", shape.name,
                        round, programSeconds, rmSeconds);
            std::fprintf(stderr, "%s, round %d: the erasure failed its check: %s\n", shape.name,
                         round, problems.c_str());
        }
    }
    if (failures > 0) {
        std::printf("%s: FAILED in %d of %d rounds (medians: nimbrel %.3f s, rm -rf %.3f s; no "
                    "ratio)\n",
                    shape.name, failures, rounds, Median(ours), Median(theirs));
        return std::nullopt;
    }
    const double ratio = Median(ours) / Median(theirs);
    std::printf("%s: nimbrel %.3f s, rm -rf %.3f s (medians); ratio nimbrel/rm %.2f\n", shape.name,
                Median(ours), Median(theirs), ratio);
    return ratio;
}

} // namespace

int main(int argc, char** argv) {
    BenchStart start = StartBench(argc, argv, {{"rounds", "3"}, {"only", ""}, {"tree", ""}});
    const int rounds = start.rounds;
    const std::string only = start.options["only"];
    const std::string tree = start.options["tree"];
    const std::string& root = start.root;
    auto& machine = start.machine;
    Program program(*machine);

    if (only == "nimbrel" || only == "rm") {
        const Shape& shape = tree == "chain" ? kChain : kFiles;
        const std::string top = root + "/tree-" + shape.name;
        RemoveLeftover(top);
        const Counts made = MakeTree(top, shape);
        double seconds = 0;
        std::string problems;
        if (only == "rm")
            seconds = TimeRm(top);
        else
            problems = TimeProgram(program, top, made, seconds);
        std::printf("%s %s %.3f s\n", only.c_str(), shape.name, seconds);
        if (!problems.empty()) {
            std::fprintf(stderr, "FAILED: %s\n", problems.c_str());
            return 1;
        }
        return 0;
    }

    std::printf("in %s\n", root.c_str());
    std::string ratios;
    bool failed = false;
    for (const Shape* shape : {&kFiles, &kChain}) {
        if (!tree.empty() && tree != shape->name)
            continue;
        const std::optional<double> ratio = Measure(program, root, *shape, rounds);
        char text[32] = "FAILED";
        if (ratio)
            std::snprintf(text, sizeof text, "%.2f", *ratio);
        ratios += std::string(ratios.empty() ? "" : ", ") + shape->name + " " + text;
        failed = failed || !ratio;
    }
    std::printf("ratios nimbrel/rm: %s\n", ratios.c_str());
    // error.log stays for reading when a tree failed.
    if (failed) {
        std::fprintf(stderr, "error.log: %s/error.log\n", machine->ProgramFolder().c_str());
        return 1;
    }
    fs::remove_all(root + "/machine");
    return 0;
}
