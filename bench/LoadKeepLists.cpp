// Times the loading of keep lists of 1,000, 10,000 and 100,000 items into a sorted list, as the
// window keeps them (the desktop's own collation, without regard to case), against sort -f of
// the same file. The growth from 10,000 to 100,000 items shows the order of the load: close to
// tenfold (n log n), not a hundredfold (n squared).
//
//   nimbrel-bench-keeplists [--rounds N] [--dir DIR]
#include "BenchTools.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "keeplists/KeepListFile.h"
#include "keeplists/ListModel.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/qt/QtLocale.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace nimbrel;
using namespace nimbrel::bench;

int main(int argc, char** argv) {
    BenchStart start = StartBench(argc, argv, {{"rounds", "3"}});
    const int rounds = start.rounds;
    const std::string& root = start.root;
    auto& machine = start.machine;
    QtLocale locale;
    LinuxFileSystem files(locale);
    RunState run;
    DiagnosticLog log(files, machine->Clock(), locale, root + "/bench-error.log", nullptr);

    std::printf("keep lists loaded into a sorted list, median of %d rounds, in %s\n", rounds,
                root.c_str());
    std::mt19937 random(42);
    double previous = 0;
    for (const int count : {1000, 10000, 100000}) {
        // Addresses as a history keep list holds them, in no order, with mixed case.
        ListModel source(locale, false);
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i) {
            std::string host;
            for (int c = 0; c < 12; ++c)
                host += static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
            items.push_back("http://www." + host + ".example/page" + std::to_string(i));
        }
        source.AddItems(items);
        const std::string path = root + "/keep-" + std::to_string(count) + ".dat";
        if (!SaveL(source, path, files, log, run)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::vector<double> loads, sorts;
        for (int r = 0; r < rounds; ++r) {
            ListModel list(locale, true);
            const auto start = std::chrono::steady_clock::now();
            if (!LoadL(list, path, files, log, run) || list.Count() != count) {
                std::fprintf(stderr, "the list did not load whole\n");
                return 1;
            }
            loads.push_back(Seconds(start));
            double seconds = 0;
            if (!RunTool({"sort", "-f", path, "-o", root + "/sorted.txt"}, seconds)) {
                std::fprintf(stderr, "sort failed\n");
                return 1;
            }
            sorts.push_back(seconds);
        }
        const double load = Median(loads);
        const double sort = Median(sorts);
        std::printf("%6d items: load %.4f s, sort -f %.4f s, ratio %.2f", count, load, sort,
                    load / sort);
        if (previous > 0)
            std::printf(", %.1f times the list ten times smaller", load / previous);
        std::printf("\n");
        previous = load;
    }
    return 0;
}
