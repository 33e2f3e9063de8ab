// Every input kept in the harnesses' corpora, replayed through their checks: the seeds, and
// every input that ever found a fault.
#include "Harnesses.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace nimbrel::fuzz {
namespace {

namespace fs = std::filesystem;

class Replay : public ::testing::TestWithParam<Harness> {};

TEST_P(Replay, EveryCorpusInputPassesItsCheck) {
    const fs::path corpus = fs::path(NIMBREL_FUZZ_CORPUS) / GetParam().name;
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::set<fs::path> inputs; // in a fixed order, so a report is repeatable
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus))
        inputs.insert(entry.path());
    ASSERT_FALSE(inputs.empty()) << "no seed in " << corpus;
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            GetParam().check(data);
        } catch (const Finding& finding) {
            ADD_FAILURE() << input.filename() << ": " << finding.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, Replay, ::testing::ValuesIn(kHarnesses),
                         [](const ::testing::TestParamInfo<Harness>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += c == '-' ? '_' : c;
                             return name;
                         });

} // namespace
} // namespace nimbrel::fuzz
