#include "platform/qt/LinuxShell.h"

#include "platform/linux/FreedesktopTrash.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/WinePrefixFixture.h"
#include "platform/WinTypes.h"
#include "registry/MemoryRegistry.h"
#include "TestHome.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace nimbrel {
namespace {

using namespace test::wine;
using test::ReadFile;
using test::WriteFile;

// The Recent folder of a prefix whose Shell Folders climb to the drive's root holds every
// folder the machine keeps: it is never emptied, and nothing outside or inside changes.
TEST(WinePrefixShell, AHostileRecentFolderIsNeverEmptied) {
    Prefix p;
    MakeHostile(p);
    const auto home = Listing(p.home.path());

    std::string error;
    auto machine = LinuxMachine::Open(p.root.string(), error);
    ASSERT_TRUE(machine) << error;
    ASSERT_EQ(machine->SpecialFolder(CSIDL_RECENT), (p.root / "drive_c").string());
    EXPECT_EQ(LinuxShell::RecentFolder(*machine), std::nullopt) << "it holds the whole prefix";

    MemoryRegistry registry(true);
    LinuxShell shell(*machine, registry, FreedesktopTrash({}, {}, ::getuid()));
    shell.ClearRecentDocuments();
    EXPECT_EQ(ReadFile(p.root / "drive_c/windows/win.ini"), "the prefix's");
    EXPECT_EQ(ReadFile(p.profile() / "AppData/Roaming/Microsoft/Windows/Recent/doc.lnk"), "recent");
    EXPECT_EQ(Listing(p.home.path()), home);
}

} // namespace
} // namespace nimbrel
