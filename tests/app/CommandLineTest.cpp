// The command line as main() reads it: the program's own options, Qt's standard options passed
// on to Qt, and the start argument from what remains.

#include "CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

struct Case {
    std::vector<std::string> arguments;
    std::string error; // empty: accepted
    std::string start;
    std::string machine;
    std::vector<std::string> qt;
};

TEST(CommandLine, QtOptionsPassThroughAndTheStartArgumentIsReadFromWhatRemains) {
    const std::vector<Case> cases{
        {{"-style", "Fusion"}, "", "", "", {"-style", "Fusion"}},
        {{"--style", "Fusion", "m"}, "", "m", "", {"--style", "Fusion"}},
        {{"-style=Fusion"}, "", "", "", {"-style=Fusion"}},
        {{"--style=Windows", "m"}, "", "m", "", {"--style=Windows"}},
        // The style's value is no start argument, even when it is "m".
        {{"-style", "m"}, "", "", "", {"-style", "m"}},
        {{"-platform", "offscreen", "--machine", "/tmp/x", "m"},
         "",
         "m",
         "/tmp/x",
         {"-platform", "offscreen"}},
        {{"--platform", "xcb"}, "", "", "", {"--platform", "xcb"}},
        {{"-reverse", "m"}, "", "m", "", {"-reverse"}},
        {{"--reverse"}, "", "", "", {"--reverse"}},
        {{"-stylesheet", "/tmp/a.qss"}, "", "", "", {"-stylesheet", "/tmp/a.qss"}},
        {{"-stylesheet=/tmp/a.qss", "--machine=/m"}, "", "", "/m", {"-stylesheet=/tmp/a.qss"}},
        {{"-display", ":3", "-platformtheme", "gtk3"},
         "",
         "",
         "",
         {"-display", ":3", "-platformtheme", "gtk3"}},
        // Our own options are ours first: --machine's folder is never taken for Qt's.
        {{"--machine", "-style", "m"}, "", "m", "-style", {}},
        // Qt takes no "=" form of -platform, and a value option needs its value.
        {{"-platform=xcb"}, "unknown option -platform=xcb", "", "", {}},
        {{"m", "-style"}, "-style needs a value", "", "", {}},
        {{"-stile", "Fusion"}, "unknown option -stile", "", "", {}},
        {{"--bogus"}, "unknown option --bogus", "", "", {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const CommandLine line = CommandLine::Parse(c.arguments);
        EXPECT_EQ(line.error, c.error);
        if (!c.error.empty())
            continue;
        EXPECT_EQ(line.startArgument, c.start);
        EXPECT_EQ(line.machine, c.machine);
        EXPECT_EQ(line.qtOptions, c.qt);
        EXPECT_FALSE(line.clean);
    }
}

TEST(CommandLine, QtOptionsGoAlongWithTheHeadlessModes) {
    const CommandLine line = CommandLine::Parse({"--clean", "-style", "Fusion", "--no-wait"});
    EXPECT_EQ(line.error, "");
    EXPECT_TRUE(line.clean);
    EXPECT_TRUE(line.noWait);
    EXPECT_EQ(line.startArgument, "");
}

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
