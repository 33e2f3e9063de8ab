// The machine's clock apart from the machine: the offset it starts at, how far it may move, and
// that a move the machine cannot keep leaves the clock where it was. Then which kind of machine
// a folder opens as.

#include "platform/linux/MachineClock.h"

#include "platform/linux/LinuxMachine.h"
#include "platform/linux/MachineFolder.h"
#include "platform/linux/WinePrefix.h"
#include "TestHome.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// The host's own time in whole seconds, signed like the clock's epochSeconds, so that subtracting
// the one from the other gives the offset.
std::int64_t HostNow() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Both bounds are inclusive and alike: most + 1 starts at most, -most - 5 at -most, and an offset
// within them is taken as it is.
TEST(MachineClock, StartsAtTheOffsetItIsFedClampedTo200Years) {
    const long long most = MachineClock::kMostOffsetSeconds;
    const struct {
        long long fed;
        long long starts;
    } cases[] = {{0, 0}, {3600, 3600}, {-86400, -86400}, {most + 1, most}, {-most - 5, -most}};
    for (const auto& c : cases) {
        // No function to keep moves is given, as the clock is only read here.
        const MachineClock clock(c.fed, nullptr);
        EXPECT_EQ(clock.OffsetSeconds(), c.starts) << c.fed;
        // Now and HostNow read the time one after the other, so the second may turn between them;
        // hence the 2 seconds allowed.
        EXPECT_NEAR(static_cast<double>(clock.Now().epochSeconds - HostNow()),
                    static_cast<double>(c.starts), 2.0)
            << c.fed;
        EXPECT_EQ(clock.CurrentSecond() - HostNow(), c.starts) << c.fed;
    }
}

TEST(MachineClock, AMoveIsKeptFirstAndOnlyThenMade) {
    std::vector<long long> kept;
    bool keepable = true;
    // Stands for the machine: notes each offset it is asked to keep, then answers with keepable,
    // which is captured by reference so the test can start and stop refusing midway.
    MachineClock clock(60, [&](long long offset) {
        kept.push_back(offset);
        return keepable;
    });
    ASSERT_TRUE(clock.SetOffsetSeconds(-120));
    EXPECT_EQ(clock.OffsetSeconds(), -120);
    keepable = false;
    EXPECT_FALSE(clock.SetOffsetSeconds(7200));
    EXPECT_EQ(clock.OffsetSeconds(), -120); // not kept: not moved
    // Built from the host's time and not from the clock, which is 120 seconds behind, so the
    // offset asked for is about 86400 and not 86280.
    LocalDateTime tomorrow = clock.ToLocal(HostNow() + 86400);
    EXPECT_FALSE(clock.SetLocalTime(tomorrow));
    EXPECT_EQ(clock.OffsetSeconds(), -120);
    keepable = true;
    // A move past the limit is not refused but shortened: three times the limit succeeds and
    // leaves the clock at the limit.
    ASSERT_TRUE(clock.SetOffsetSeconds(MachineClock::kMostOffsetSeconds * 3));
    EXPECT_EQ(clock.OffsetSeconds(), MachineClock::kMostOffsetSeconds);
    // Each move asked for, the refused ones too, clamped before it is kept.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0], -120);
    EXPECT_EQ(kept[1], 7200);
    // 3602 allows an hour for a change of summer time within that day, and 2 seconds between the
    // readings of the time.
    EXPECT_NEAR(static_cast<double>(kept[2]), 86400.0, 3602.0); // a day ahead, whatever the zone
    EXPECT_EQ(kept[3], MachineClock::kMostOffsetSeconds);
}

TEST(LinuxMachine, AFolderOpensAsAPrefixOnlyWhenItHoldsOneAsWineMakesIt) {
    // Each case after the whole prefix spoils one thing about it, so that a wrong answer points to
    // the one condition that was not looked at.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool prefix;
    } cases[] = {
        {"empty", [](const fs::path&) {}, false},
        {"a prefix",
         [](const fs::path& root) {
             WriteFile(root / "system.reg", "WINE REGISTRY Version 2\n");
             WriteFile(root / "user.reg", "WINE REGISTRY Version 2\n");
             fs::create_directories(root / "drive_c");
         },
         true},
        {"no user.reg",
         [](const fs::path& root) {
             WriteFile(root / "system.reg", "WINE REGISTRY Version 2\n");
             fs::create_directories(root / "drive_c");
         },
         false},
        {"system.reg a link",
         [](const fs::path& root) {
             WriteFile(root / "elsewhere.reg", "WINE REGISTRY Version 2\n");
             // The link leads to a file with the right header, so only its being a link can keep
             // the folder from counting as a prefix.
             fs::create_symlink("elsewhere.reg", root / "system.reg");
             WriteFile(root / "user.reg", "WINE REGISTRY Version 2\n");
             fs::create_directories(root / "drive_c");
         },
         false},
        {"drive_c a file",
         [](const fs::path& root) {
             WriteFile(root / "system.reg", "WINE REGISTRY Version 2\n");
             WriteFile(root / "user.reg", "WINE REGISTRY Version 2\n");
             WriteFile(root / "drive_c", "");
         },
         false},
    };
    for (const auto& c : cases) {
        const TempDir tmp;
        const fs::path root = tmp.path() / "machine";
        fs::create_directories(root);
        c.make(root);
        // Asked before Open, which writes machine.ini and folders into a root that is no prefix.
        EXPECT_EQ(LinuxMachine::IsWinePrefixFolder(root.string()), c.prefix) << c.name;
        std::string error;
        const auto machine = LinuxMachine::Open(root.string(), error);
        if (!machine) {
            // A folder that is neither opens as a machine folder, which a file named drive_c
            // keeps from being made.
            EXPECT_FALSE(c.prefix) << c.name << ": " << error;
            continue;
        }
        EXPECT_EQ(machine->IsWinePrefix(), c.prefix) << c.name;
        // The class must agree with IsWinePrefix: a WinePrefix or a MachineFolder, one and not the
        // other.
        EXPECT_EQ(dynamic_cast<const WinePrefix*>(machine.get()) != nullptr, c.prefix) << c.name;
        EXPECT_EQ(dynamic_cast<const MachineFolder*>(machine.get()) != nullptr, !c.prefix)
            << c.name;
        EXPECT_EQ(fs::exists(root / "machine.ini"), !c.prefix) << c.name;
        // A prefix keeps its registry files in the root itself, a machine folder in a subfolder of
        // its own.
        EXPECT_EQ(machine->RegistryFolder(),
                  c.prefix ? root.string() : (root / "registry").string())
            << c.name;
    }
}

} // namespace
} // namespace nimbrel
