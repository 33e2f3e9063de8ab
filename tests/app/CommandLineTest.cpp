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

TEST(CommandLine, WipeFreeSpaceGoesAloneAndYesOnlyWithIt) {
    const struct {
        std::vector<std::string> arguments;
        bool wipe;
        bool yes;
        bool progress;
        std::string error;
    } cases[] = {
        {{"--wipe-free-space"}, true, false, false, ""},
        {{"--wipe-free-space", "--yes"}, true, true, false, ""},
        {{"--yes", "--machine", "/m", "--wipe-free-space"}, true, true, false, ""},
        {{"--wipe-free-space", "--progress"}, true, false, true, ""},
        {{"--wipe-free-space", "--quiet", "--yes"}, true, true, false, ""},
        {{"--wipe-free-space", "--clean"}, true, false, false,
         "--wipe-free-space goes alone, without --clean or --preview"},
        {{"--preview", "--wipe-free-space"}, true, false, false,
         "--wipe-free-space goes alone, without --clean or --preview"},
        {{"--yes"}, false, true, false, "--yes goes with --wipe-free-space"},
        {{"--clean", "--yes"}, false, true, false, "--yes goes with --wipe-free-space"},
        {{"--yes", "m"}, false, true, false, "--yes goes with --wipe-free-space"},
        {{"--yes", "--help"}, false, true, false, ""},
        {{"--wipe-free-space", "--progress", "--quiet"}, true, false, true,
         "--progress and --quiet cannot go together"},
        {{"--wipe-free-spac"}, false, false, false, "unknown option --wipe-free-spac"},
        {{"--wipe-free-space", "-y"}, false, false, false, "unknown option -y"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += argument + " ";
        const CommandLine line = CommandLine::Parse(c.arguments);
        EXPECT_EQ(line.error, c.error) << shown;
        if (!c.error.empty())
            continue;
        EXPECT_EQ(line.wipeFreeSpace, c.wipe) << shown;
        EXPECT_EQ(line.yes, c.yes) << shown;
        EXPECT_EQ(line.progress, c.progress) << shown;
        EXPECT_FALSE(line.clean) << shown;
        EXPECT_FALSE(line.preview) << shown;
    }
    const std::string usage = kUsage;
    EXPECT_NE(usage.find("nimbrel --wipe-free-space [--yes] [--progress | --quiet] [--machine DIR]"),
              std::string::npos);
    EXPECT_NE(usage.find("\n  --yes           with --wipe-free-space: "), std::string::npos);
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
