// Times the eraser against GNU shred on the same file: 7 passes each, each pass flushed to the
// device (shred syncs after every pass by itself), the file deleted at the end. Prints both times
// per round, their medians, and the ratio eraser / shred (below 1.0: the eraser is faster).
//
//   nimbrel-bench-erase [--size MIB] [--rounds N] [--dir DIR] [--only eraser|shred]
//
// --only makes and erases one file with one side alone, for timing whole processes from outside.
//
// DIR should be on a real disk (not tmpfs), where flushing costs what it costs for a user.

#include "BenchTools.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/PosixLocale.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace nimbrel;
using namespace nimbrel::bench;

namespace {

constexpr int kPasses = 7;

void MakeFile(const std::string& path, std::size_t mib) {
    const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!fd.valid()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    const std::string chunk(1 << 20, 'u');
    for (std::size_t i = 0; i < mib; ++i) {
        if (!WriteWhole(fd.get(), chunk)) {
            std::perror("write");
            std::exit(1);
        }
    }
    ::fsync(fd.get());
}

double TimeShred(const std::string& path) {
    double seconds = 0;
    if (!RunTool({"shred", "-n", std::to_string(kPasses), "-u", path}, seconds) ||
        fs::exists(path)) {
        std::fprintf(stderr, "shred failed\n");
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    BenchStart start = StartBench(argc, argv, {{"size", "256"}, {"rounds", "3"}, {"only", ""}});
    const std::size_t mib = std::stoul(start.options["size"]);
    const int rounds = start.rounds;
    const std::string only = start.options["only"];
    const std::string& root = start.root;
    auto& machine = start.machine;
    PosixLocale locale;
    LinuxFileSystem files(locale);
    RunState run;
    TaskLog taskLog;
    DiagnosticLog log(files, machine->Clock(), locale, root + "/bench-error.log", nullptr);
    SecureEraser eraser(files, run, taskLog, log, machine->Clock(), locale);
    const std::string path = root + "/victim.bin";

    if (only == "eraser" || only == "shred") {
        MakeFile(path, mib);
        const auto start = std::chrono::steady_clock::now();
        const double seconds =
            only == "shred" ? TimeShred(path) : (eraser.DeleteFile(path, kPasses), Seconds(start));
        std::printf("%s %.3f s\n", only.c_str(), seconds);
        return fs::exists(path) ? 1 : 0;
    }

    std::vector<double> ours, theirs, ratios;
    std::printf("%zu MiB, %d passes each, %d rounds, in %s\n", mib, kPasses, rounds, root.c_str());
    for (int round = 1; round <= rounds; ++round) {
        // Alternate who goes first, so a drifting machine favours neither.
        double eraserSeconds = 0, shredSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            MakeFile(path, mib);
            if ((turn == 0) == (round % 2 == 1)) {
                const auto start = std::chrono::steady_clock::now();
                eraser.DeleteFile(path, kPasses);
                eraserSeconds = Seconds(start);
                if (fs::exists(path)) {
                    std::fprintf(stderr, "the eraser left the file\n");
                    return 1;
                }
            } else {
                shredSeconds = TimeShred(path);
            }
        }
        ours.push_back(eraserSeconds);
        theirs.push_back(shredSeconds);
        ratios.push_back(eraserSeconds / shredSeconds);
        std::printf("round %d: eraser %.3f s, shred %.3f s, ratio %.3f\n", round, eraserSeconds,
                    shredSeconds, eraserSeconds / shredSeconds);
    }
    std::printf("median: eraser %.3f s, shred %.3f s; ratio eraser/shred %.3f (median of pairs)\n",
                Median(ours), Median(theirs), Median(ratios));
    fs::remove_all(root + "/machine");
    return 0;
}
