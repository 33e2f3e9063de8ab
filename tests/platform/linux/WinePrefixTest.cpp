// A Wine prefix as a machine: what it says about itself, its registry in Wine's own files, and
// never a change while Wine runs in it. The prefix here is written by hand in Wine's format, small
// enough to read; the end-to-end test makes a real one with Wine.

#include "Immutable.h"
#include "WinePrefixFixture.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/WineRegistry.h"
#include "registry/MemoryRegistry.h"
#include "registry/RegKeyGuard.h"
#include "platform/WinTypes.h"
#include "TestHome.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace nimbrel {
namespace {

using namespace std::literals;
using namespace test::wine;
namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(WinePrefix, IsAMachineDescribedByItsOwnRegistry) {
    Prefix p;
    ASSERT_TRUE(LinuxMachine::IsWinePrefixFolder(p.root.string()));
    std::string error;
    auto machine = LinuxMachine::Open(p.root.string(), error);
    // ASSERT rather than EXPECT, because the lines below dereference the machine: a null one has
    // to end the test here, with the reason that Open left in error.
    ASSERT_TRUE(machine) << error;
    EXPECT_TRUE(machine->IsWinePrefix());
    EXPECT_EQ(machine->Problem(), "");

    const auto version = machine->Version();
    ASSERT_TRUE(version);
    // Platform 2 is the NT family in the Win32 version structures, and 6.1 build 7601 is Windows 7
    // with its first service pack.
    EXPECT_EQ(version->platformId, 2u);
    EXPECT_EQ(version->major, 6u);
    EXPECT_EQ(version->minor, 1u);
    EXPECT_EQ(version->build, 7601u);
    EXPECT_EQ(version->servicePack, "Service Pack 1");
    EXPECT_TRUE(machine->IsNtFamily());
    EXPECT_EQ(machine->UserSid(), kSid);
    EXPECT_EQ(machine->UserName(), "alice");
    EXPECT_EQ(machine->ComputerName(), "WINEBOX");
    // The account is asked for in capitals although UserName() gives it as "alice", so the lookup
    // has to ignore case.
    ASSERT_TRUE(machine->LookupAccountName("", "ALICE"));

    const std::string drive = (p.root / "drive_c").string();
    const std::string user = drive + "/users/alice";
    EXPECT_EQ(machine->Environment("OS"), "Windows_NT");
    EXPECT_EQ(machine->WindowsFolder(), drive + "/windows");
    // The temporary folder ends in a slash, unlike WindowsFolder() just above, so a caller can
    // append a file name directly.
    EXPECT_EQ(machine->TempFolder(), user + "/Temp/"); // %USERPROFILE% expanded
    // The second member is optional so that one table can hold both a path and "no such folder of
    // this machine", which is nullopt and not an empty path.
    const std::pair<int, std::optional<std::string>> folders[] = {
        {CSIDL_PROFILE, user},
        {CSIDL_APPDATA, user + "/AppData/Roaming"},
        {CSIDL_LOCAL_APPDATA, user + "/AppData/Local"},
        {CSIDL_INTERNET_CACHE, user + "/AppData/Local/Microsoft/Windows/INetCache"},
        {CSIDL_COOKIES, user + "/AppData/Local/Microsoft/Windows/INetCookies"}, // not made yet
        {CSIDL_SYSTEM, drive + "/windows/system32"},
        {CSIDL_COMMON_APPDATA, drive + "/ProgramData"},
        // Through the Documents link to the real home: not one of the machine's folders.
        {CSIDL_RECENT, std::nullopt},
    };
    for (const auto& [csidl, expected] : folders)
        EXPECT_EQ(machine->SpecialFolder(csidl), expected) << "CSIDL " << csidl;
    EXPECT_EQ(machine->RegistryFolder(), p.root.string());
    EXPECT_EQ(machine->ProgramFolder(), drive + "/Program Files/Nimbrel");
}

TEST(WinePrefix, TheVersionIsWhatWinecfgSet) {
    // Two levels of escaping meet here: four backslashes in the C++ literal are two in the file,
    // and Wine's format reads those two as one separator in the key's path.
    const std::string nt = "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n";
    const std::string nine = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1700000000\n";
    // Each case leaves out what the others rely on. Windows 10 has dword 0000000a, which is 10,
    // and this wins over the "6.3" in CurrentVersion. XP has no such numbers, so "5.1" is split
    // into 5 and 1, and the build comes from CurrentBuild. Windows 98 has no NT key, so
    // "4.10.2222" gives major, minor and build at once.
    const struct {
        const char* name;
        std::string keys;
        // Filled in the order platform, major, minor, build, service pack. For Windows 98 the last
        // one is SubVersionNumber with its spaces kept, " A ".
        VersionRecord expected;
    } cases[] = {
        {"Windows 10 (its major and minor as numbers)",
         nt + "\"CurrentBuildNumber\"=\"19045\"\n\"CurrentMajorVersionNumber\"=dword:0000000a\n"
              "\"CurrentMinorVersionNumber\"=dword:00000000\n\"CurrentVersion\"=\"6.3\"\n",
         {2, 10, 0, 19045, ""}},
        {"Windows XP",
         nt + "\"CSDVersion\"=\"Service Pack 3\"\n\"CurrentBuild\"=\"2600\"\n"
              "\"CurrentVersion\"=\"5.1\"\n",
         {2, 5, 1, 2600, "Service Pack 3"}},
        {"Windows 98 (no NT key)",
         nine + "\"SubVersionNumber\"=\" A \"\n\"VersionNumber\"=\"4.10.2222\"\n",
         {1, 4, 10, 2222, " A "}},
    };
    for (const auto& c : cases) {
        Prefix p;
        // The whole system.reg is replaced, so the version can come from nowhere but this case's
        // keys; the version in the fixture's own file would otherwise answer for it.
        WriteFile(p.root / "system.reg",
                  "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n" +
                      c.keys);
        std::string error;
        auto machine = LinuxMachine::Open(p.root.string(), error);
        ASSERT_TRUE(machine) << error;
        const auto v = machine->Version();
        ASSERT_TRUE(v) << c.name;
        // Tying the five fields compares the records in one step without needing an operator== on
        // VersionRecord; a new field has to be added to both sides.
        EXPECT_EQ(std::tie(v->platformId, v->major, v->minor, v->build, v->servicePack),
                  std::tie(c.expected.platformId, c.expected.major, c.expected.minor,
                           c.expected.build, c.expected.servicePack))
            << c.name;
        // The family follows from the platform number alone: true for the two cases with 2, false
        // for Windows 98 with 1.
        EXPECT_EQ(machine->IsNtFamily(), c.expected.platformId == 2) << c.name;
    }
}

TEST(WinePrefix, OpeningMakesOnlyTheProgramsFolderAndTheRunSettingsStayInMemory) {
    Prefix p;
    // Taken before the first look at the prefix, so whatever Look or Open writes shows up as a
    // difference.
    const auto before = Listing(p.root);
    std::string error;
    {
        auto look = LinuxMachine::Look(p.root.string(), error);
        ASSERT_TRUE(look) << error; // a preview needs no machine.ini in a prefix
        EXPECT_EQ(Listing(p.root), before);
    }
    auto machine = LinuxMachine::Open(p.root.string(), error);
    ASSERT_TRUE(machine) << error;
    // These two settings are changed before the second listing is taken; set after it, they could
    // write to the prefix unnoticed.
    ASSERT_TRUE(machine->Clock().SetOffsetSeconds(3600));
    ASSERT_TRUE(machine->DisableVolumeTrash());
    EXPECT_FALSE(machine->VolumeTrashEnabled());

    auto after = Listing(p.root);
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns and steps
    // forward itself only when it keeps an entry. rfind with position 0 is a "starts with" test.
    for (auto it = after.begin(); it != after.end();) {
        if (it->first.rfind("drive_c/Program Files", 0) == 0)
            it = after.erase(it);
        else
            ++it;
    }
    // The folders above the program's gained an entry; nothing else changed at all.
    after["drive_c"] = before.at("drive_c");
    // Comparing the whole maps catches an entry that was added, lost or altered, not just a new
    // file.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_directory(p.root / "drive_c/Program Files/Nimbrel/plugins"));
    EXPECT_FALSE(fs::exists(p.root / "machine.ini"));
    EXPECT_FALSE(fs::exists(p.root / "registry"));
    EXPECT_EQ(machine->RunLockFolder(), machine->ProgramFolder());
}

TEST(WinePrefix, ShellFoldersOffTheDriveOrThroughALinkAreNotTheMachines) {
    Prefix p;
    TempDir outside;
    fs::create_directory_symlink(outside.path(), p.root / "drive_c/users/alice/AppData/Local/Out");
    std::string text = UserReg();
    // Replaces the first match. The ASSERT leaves just this lambda, not the test: when the
    // fixture's text no longer contains the pattern, the text stays as it was, the failure is
    // recorded and the test runs on.
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // Just the head of the value is swapped, and the rest of the path stays. The quote before
    // AppData keeps the pattern from matching "Local AppData".
    replace("\"AppData\"=\"C:\\\\users", "\"AppData\"=\"Z:\\\\home");
    // This value stays on C: and looks harmless as text; it leaves the prefix because Out is the
    // link made above, and x lies beyond it.
    replace("\"Local AppData\"=\"C:\\\\users\\\\alice\\\\AppData\\\\Local\"",
            "\"Local AppData\"=\"C:\\\\users\\\\alice\\\\AppData\\\\Local\\\\Out\\\\x\"");
    WriteFile(p.root / "user.reg", text);
    std::string error;
    auto machine = LinuxMachine::Open(p.root.string(), error);
    ASSERT_TRUE(machine) << error;
    EXPECT_EQ(machine->SpecialFolder(CSIDL_APPDATA), std::nullopt);
    EXPECT_EQ(machine->SpecialFolder(CSIDL_LOCAL_APPDATA), std::nullopt);
    // A value left as it was still resolves, so a refused folder does not take the others with it.
    EXPECT_TRUE(machine->SpecialFolder(CSIDL_INTERNET_CACHE));
}

// Any Windows program in the prefix may write its Shell Folders, Environment and ProfileList.
// A value that climbs is taken as Windows takes it, no higher than the drive's root; one that
// names another drive, the host's root or a link out is none of the machine's. (The shell's
// Recent folder over the same prefix is checked with the shell.)
TEST(WinePrefix, HostileFolderValuesNeverLeadOutOfThePrefix) {
    Prefix p;
    MakeHostile(p);

    std::string error;
    auto machine = LinuxMachine::Open(p.root.string(), error);
    ASSERT_TRUE(machine) << error;
    const std::string drive = (p.root / "drive_c").string();
    EXPECT_EQ(machine->SpecialFolder(CSIDL_RECENT), drive) << "C:\\..\\.. is C:\\";
    EXPECT_EQ(machine->SpecialFolder(CSIDL_INTERNET_CACHE), drive + "/victim");
    EXPECT_EQ(machine->SpecialFolder(CSIDL_PROFILE), drive);
    EXPECT_EQ(machine->TempFolder(), drive + "/ProgramData/");
}

// A registry over the prefix, with the reports it makes and a switch for Wine running.
struct WineRig {
    // Both callbacks hold this, so a rig must stay where it was built: a copy or a move would
    // leave them pointing at the old object. busy is read anew at each call, which lets a test
    // change it while the registry is open.
    explicit WineRig(const Prefix& prefix)
        : reg(
              prefix.root.string(), kSid, true, [this] { return busy; },
              [this](int, const std::string& line) { reports.push_back(line); }) {}
    std::string busy;
    // Keeps the text of each report in order; the number that comes with it is dropped.
    std::vector<std::string> reports;
    // Declared last so that busy and reports are built before it and destroyed after it; the
    // callbacks can then be called at any point in the registry's life.
    WineRegistry reg;
};

// Gives the value's bytes as they are stored, the closing NUL included, so "x" reads back as two
// bytes. A missing key and a missing value both give nullopt, which differs from a value that is
// present but empty.
std::optional<std::string> Text(IRegistry& reg, HKEY root, std::string_view path,
                                std::string_view name) {
    RegKeyGuard key(reg);
    if (reg.OpenKey(root, path, 0, key.Out()) != ERROR_SUCCESS)
        return std::nullopt;
    RegValue value;
    if (reg.QueryValue(key.Get(), name, value) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(value.data.begin(), value.data.end());
}

// Creates the key when needed and returns the first error code. ERROR_SUCCESS is 0, so a nonzero
// rc means that the key could not be made and no value is set.
long SetText(IRegistry& reg, HKEY root, std::string_view path, std::string_view name,
             std::string text) {
    RegKeyGuard key(reg);
    if (const long rc = reg.CreateKey(root, path, key.Out(), nullptr))
        return rc;
    // A REG_SZ carries its terminator in the data: "txtfile" is stored as 8 bytes. Pushing it onto
    // the string puts it inside the begin-to-end range below.
    text.push_back('\0');
    return reg.SetValue(key.Get(), name, REG_SZ, {text.begin(), text.end()});
}

TEST(WineRegistry, ReadsTheHivesWhereWineKeepsThemAndTheKeysItLinks) {
    Prefix p;
    WineRig rig(p);
    IRegistry& reg = rig.reg;
    // The expected bytes are UTF-8: c3 a9 is é and e4 b8 ad is 中. The s suffix matters, since a
    // plain literal would end at the NUL and never match.
    EXPECT_EQ(Text(reg, HKEY_CURRENT_USER, "Software\\Unrelated", "Text"),
              "caf\xc3\xa9 \xe4\xb8\xad\0"s);
    // The current user's root and the SID's key under HKEY_USERS are one key by two paths. Two
    // missing values would compare equal too, so this check leans on the one before it.
    EXPECT_EQ(Text(reg, HKEY_USERS, kSid + "\\Software\\Unrelated", "Text"),
              Text(reg, HKEY_CURRENT_USER, "Software\\Unrelated", "Text"));
    EXPECT_EQ(Text(reg, HKEY_CLASSES_ROOT, ".txt", ""), "txtfile\0"s);
    EXPECT_EQ(Text(reg, HKEY_USERS, ".Default\\Control Panel\\Desktop", "Wallpaper"), "\0"s);
    RegValue value;
    RegKeyGuard env(reg);
    ASSERT_EQ(reg.OpenKey(HKEY_LOCAL_MACHINE,
                          "System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                          env.Out()),
              ERROR_SUCCESS);
    ASSERT_EQ(reg.QueryValue(env.Get(), "windir", value), ERROR_SUCCESS);
    // The type has to survive reading: REG_EXPAND_SZ tells a caller that names between percent
    // signs are still to be expanded.
    EXPECT_EQ(value.type, static_cast<std::uint32_t>(REG_EXPAND_SZ));

    std::string name;
    std::vector<std::string> users;
    for (std::uint32_t i = 0; reg.EnumKey(HKEY_USERS, i, name) == ERROR_SUCCESS; ++i)
        users.push_back(name);
    EXPECT_EQ(users, (std::vector<std::string>{".Default", kSid}));

    // A linked root is a root: it is neither deleted nor emptied through its link.
    EXPECT_EQ(reg.DeleteKey(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg.DeleteTree(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg.DeleteTree(HKEY_USERS, kSid), ERROR_ACCESS_DENIED);
    // Spelled in lowercase on purpose: key names ignore case, so the refusal must too.
    EXPECT_EQ(reg.DeleteTree(HKEY_USERS, ".default"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Text(reg, HKEY_CLASSES_ROOT, ".txt", ""), "txtfile\0"s);
    // Neither the reads nor the refused deletions may have written a file.
    EXPECT_EQ(rig.reg.Saves(), 0);
}

TEST(WineRegistry, AChangeRewritesOnlyItsKeyAndGoesToTheRightFile) {
    Prefix p;
    const std::string system = p.reg("system.reg");
    const std::string userdef = p.reg("userdef.reg");
    const std::string user = p.reg("user.reg");
    ::chmod((p.root / "user.reg").c_str(), 0640);
    WineRig rig(p);
    IRegistry& reg = rig.reg;

    ASSERT_EQ(reg.DeleteTree(HKEY_USERS, kSid + "\\Software\\Vendor\\RunList"), ERROR_SUCCESS);
    const std::string after = p.reg("user.reg");
    EXPECT_EQ(p.reg("system.reg"), system);
    EXPECT_EQ(p.reg("userdef.reg"), userdef);
    // The key's block is gone; everything before it stays byte for byte, the Unrelated key with
    // its class, escapes and continued hex line included.
    const std::size_t cut = user.find("[Software\\\\Vendor");
    ASSERT_NE(cut, std::string::npos);
    // Compares up to the first block whose path begins with Software\Vendor, the only part of the
    // file this deletion may touch.
    EXPECT_EQ(after.substr(0, cut), user.substr(0, cut));
    EXPECT_EQ(after.find("RunList"), std::string::npos);
    // Its parent had no values and now no subkeys: it stays, as an empty key of its own.
    EXPECT_NE(after.find("[Software\\\\Vendor] "), std::string::npos) << after;
    struct stat st {};
    ASSERT_EQ(::stat((p.root / "user.reg").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. A save that puts a new file in
    // place of the old one has to carry 0640 over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_EQ(SetText(reg, HKEY_CLASSES_ROOT, ".log", "", "txtfile"), ERROR_SUCCESS);
    // A write through HKEY_CLASSES_ROOT lands under Software\Classes in the machine's file, not in
    // a file of its own.
    EXPECT_NE(p.reg("system.reg").find("[Software\\\\Classes\\\\.log] "), std::string::npos);
    ASSERT_EQ(SetText(reg, HKEY_USERS, ".Default\\Control Panel\\Desktop", "Wallpaper", "x.bmp"),
              ERROR_SUCCESS);
    EXPECT_NE(p.reg("userdef.reg").find("\"Wallpaper\"=\"x.bmp\""), std::string::npos);
    // The rest of HKEY_USERS has no file: a key there is refused and not kept.
    EXPECT_NE(SetText(reg, HKEY_USERS, "S-1-5-18\\Software", "x", "y"), ERROR_SUCCESS);
    EXPECT_EQ(Text(reg, HKEY_USERS, "S-1-5-18\\Software", "x"), std::nullopt);

    // What Wine reads back (through the same reader) is what was set.
    WineRig again(p);
    EXPECT_EQ(Text(again.reg, HKEY_CURRENT_USER, "Software\\Vendor\\RunList", "a"), std::nullopt);
    EXPECT_EQ(Text(again.reg, HKEY_LOCAL_MACHINE, "Software\\Classes\\.log", ""), "txtfile\0"s);
    // The key refused under HKEY_USERS is answered by its error code and makes no report.
    EXPECT_TRUE(rig.reports.empty());
}

TEST(WineRegistry, AnotherWritersChangeSurvivesAndWineRunningStopsEverySave) {
    Prefix p;
    WineRig rig(p);
    IRegistry& reg = rig.reg;
    // This read has to come first: it makes sure the hive is in memory before the file changes
    // behind it. Otherwise the added key would simply be loaded, and no merge would be tested.
    ASSERT_EQ(Text(reg, HKEY_CURRENT_USER, "Software\\Vendor\\RunList", "a"), "notepad\\1\0"s);

    // Wine wrote the file after it was read: its key survives this process's change.
    WriteFile(p.root / "user.reg", p.reg("user.reg") + "\n[Software\\\\Wine\\\\Added] 1700000001\n"
                                                       "#time=1da0b6e4a2c6e00\n\"v\"=\"w\"\n");
    {
        RegKeyGuard key(reg);
        ASSERT_EQ(reg.OpenKey(HKEY_CURRENT_USER, "Software\\Vendor\\RunList", 0, key.Out()),
                  ERROR_SUCCESS);
        ASSERT_EQ(reg.DeleteValue(key.Get(), "MRUList"), ERROR_SUCCESS);
    }
    // Memory never read Wine's key, so the next save is merged again and keeps it too.
    ASSERT_EQ(SetText(reg, HKEY_CURRENT_USER, "Software\\Vendor\\RunList", "later", "y"),
              ERROR_SUCCESS);
    std::string text = p.reg("user.reg");
    EXPECT_NE(text.find("[Software\\\\Wine\\\\Added] 1700000001\n"), std::string::npos);
    // The file on disk still held MRUList when the first save merged with it, so the merge must
    // not bring back what this process deleted.
    EXPECT_EQ(text.find("MRUList"), std::string::npos);
    EXPECT_NE(text.find("\"later\"=\"y\""), std::string::npos);

    // While Wine runs, a change fails, is undone, and the file is left as it was.
    rig.busy = "Wine is running in the prefix";
    EXPECT_EQ(SetText(reg, HKEY_CURRENT_USER, "Software\\Vendor\\RunList", "b", "x"),
              ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(reg.DeleteTree(HKEY_CURRENT_USER, "Software\\Unrelated"), ERROR_REGISTRY_IO_FAILED);
    // text was read after the last save that succeeded, so it is the state both refused changes
    // must leave.
    EXPECT_EQ(p.reg("user.reg"), text);
    EXPECT_EQ(Text(reg, HKEY_CURRENT_USER, "Software\\Vendor\\RunList", "b"), std::nullopt);
    // The refused DeleteTree had a whole key to put back in memory, not just a single value to
    // forget.
    EXPECT_TRUE(Text(reg, HKEY_CURRENT_USER, "Software\\Unrelated", "Text"));
    // ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(rig.reports.empty());
    EXPECT_NE(rig.reports.back().find("Wine is running"), std::string::npos);
}

TEST(WineRegistry, AHiveThatCannotBeReadIsReadOnlyAndNeverWritten) {
    const struct {
        const char* what;
        HKEY root;
        const char* file;
        // Puts something unusable at the hive's path; why below is the piece of the report that
        // must name the cause.
        std::function<void(const fs::path&)> make;
        const char* why;
    } cases[] = {
        {"not Wine's format", HKEY_CURRENT_USER, "user.reg",
         [](const fs::path& p) { WriteFile(p, "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n"); },
         "line 1"},
        {"a FIFO", HKEY_USERS, "userdef.reg",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
        {"a folder", HKEY_USERS, "userdef.reg", [](const fs::path& p) { fs::create_directory(p); },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        Prefix p;
        // The fixture's own file has to go first: mkfifo and create_directory both fail on a path
        // that is already taken.
        fs::remove(p.root / c.file);
        c.make(p.root / c.file);
        const auto before = Listing(p.root);
        WineRig rig(p);
        // HKEY_USERS has no file of its own, so a key meant for userdef.reg must lie under
        // .Default.
        const std::string path = c.root == HKEY_USERS ? ".Default\\Software\\New" : "Software\\New";
        // A plain open of a FIFO for reading waits for a writer, so a reader that does not check
        // the file's type would hang here instead of failing.
        EXPECT_NE(SetText(rig.reg, c.root, path, "v", "x"), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(Listing(p.root), before) << c.what;
        // Exactly one report for the unreadable hive; ASSERT also guards the reports[0] below.
        ASSERT_EQ(rig.reports.size(), 1u) << c.what;
        EXPECT_NE(rig.reports[0].find(std::string(c.file) + " cannot be read"), std::string::npos)
            << rig.reports[0];
        EXPECT_NE(rig.reports[0].find(c.why), std::string::npos) << rig.reports[0];
        // The other hives go on working.
        EXPECT_EQ(SetText(rig.reg, HKEY_LOCAL_MACHINE, "Software\\New", "v", "x"), ERROR_SUCCESS)
            << c.what;
    }
}

TEST(WineRegistry, ASaveThatFailsIsUndoneAndLeavesTheFileWhole) {
    Prefix p;
    // On Linux no entry can be made, renamed or removed in an immutable folder, even by root, so
    // this stops a save where permission bits would not stop a test run as root. Setting the flag
    // needs special rights, hence the skip.
    if (!test::SetImmutable(p.root, true))
        GTEST_SKIP() << "the immutable flag cannot be set here (file system or rights)";
    const std::string user = p.reg("user.reg");
    WineRig rig(p);
    // The results are only stored while the flag is on and are checked after it is cleared. An
    // ASSERT failing in between would leave the folder immutable, and it could not be removed
    // afterwards.
    const long rc = SetText(rig.reg, HKEY_CURRENT_USER, "Software\\Vendor\\RunList", "b", "x");
    const long deleted = rig.reg.DeleteTree(HKEY_CURRENT_USER, "Software\\Unrelated");
    test::SetImmutable(p.root, false);
    EXPECT_EQ(rc, ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(deleted, ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(p.reg("user.reg"), user);
    EXPECT_EQ(Text(rig.reg, HKEY_CURRENT_USER, "Software\\Vendor\\RunList", "b"), std::nullopt);
    EXPECT_TRUE(Text(rig.reg, HKEY_CURRENT_USER, "Software\\Unrelated", "Text"));
    // Two failed changes, two reports: the second failure is told as well and not swallowed as a
    // repeat.
    ASSERT_EQ(rig.reports.size(), 2u);
    EXPECT_NE(rig.reports[0].find("user.reg cannot be saved"), std::string::npos) << rig.reports[0];
}

} // namespace
} // namespace nimbrel
