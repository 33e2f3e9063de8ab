#include "CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

TEST(CommandLine, ProgressAndQuietGoWithACleaningAndNotWithEachOther) {
    const struct {
        std::vector<std::string> arguments;
        bool progress;
        bool quiet;
        std::string error;
    } cases[] = {
        {{"--clean"}, false, false, ""},
        {{"--clean", "--progress"}, true, false, ""},
        {{"--progress", "--clean", "--machine", "/m"}, true, false, ""},
        {{"--clean", "--quiet"}, false, true, ""},
        {{"--clean", "--no-wait", "--quiet"}, false, true, ""},
        {{"--clean", "--progress", "--quiet"}, true, true,
         "--progress and --quiet cannot go together"},
        {{"--progress"}, true, false, "--progress goes with --clean"},
        {{"--quiet", "m"}, false, true, "--quiet goes with --clean"},
        {{"--preview", "--progress"}, true, false, "--progress goes with --clean"},
        {{"--progress", "--help"}, true, false, ""},
        {{"--clean", "--progres"}, false, false, "unknown option --progres"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += argument + " ";
        const CommandLine line = CommandLine::Parse(c.arguments);
        EXPECT_EQ(line.error, c.error) << shown;
        if (!c.error.empty())
            continue;
        EXPECT_EQ(line.progress, c.progress) << shown;
        EXPECT_EQ(line.quiet, c.quiet) << shown;
    }
}

TEST(CommandLine, TheUsageNamesBothOptions) {
    const std::string usage = kUsage;
    EXPECT_NE(usage.find("nimbrel --clean [--no-wait] [--progress | --quiet] [--machine DIR]"),
              std::string::npos);
    EXPECT_NE(usage.find("\n  --progress      with --clean: "), std::string::npos);
    EXPECT_NE(usage.find("\n  --quiet         with --clean: "), std::string::npos);
}

} // namespace
} // namespace nimbrel::test
