/*
 * Exercises a registry that keeps each root key as one .reg text file in a folder, and checks what
 * it answers, what it reports and which bytes it leaves on disk. A test builds a rig on a
 * temporary folder, changes keys through it, then compares the file with the registry's own export
 * or opens a second rig on the same folder, which has only the files to go by. Other tests put a
 * damaged, unreadable or unwritable hive in the way and run one shared list of changes against it.
 * The rest let two writers share a hive, or hold many changes back for a single save.
 */
#include "platform/linux/HiveRegistry.h"

#include "Immutable.h"
#include "TestHome.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nimbrel {
namespace {

using namespace std::literals;
namespace fs = std::filesystem;

// The length comes from the view, so a terminator counts only when the literal has the sv suffix:
// "a\0"sv gives two bytes, while a plain "a" gives one. The tests rely on this to tell terminated
// from unterminated strings.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A registry over a folder, with the reports it makes.
struct HiveRegistryTestRig {
    // The callback captures this, so a rig must stay where it was built; a copied or moved rig
    // would still report into the first one.
    explicit HiveRegistryTestRig(const std::string& folder)
        : reg(folder, true, [this](int, const std::string& line) { reports.push_back(line); }) {}
    // Declared before reg so that it is built first and destroyed last; the callback held by reg
    // then has a live vector for as long as reg exists.
    std::vector<std::string> reports;
    HiveRegistry reg;
};

// EXPECT is used because ASSERT needs a function returning void. After a failure the test
// therefore goes on with whatever key holds, which is 0 if CreateKey left it alone.
HKEY Create(IRegistry& reg, HKEY root, std::string_view path) {
    HKEY key = 0;
    EXPECT_EQ(reg.CreateKey(root, path, key, nullptr), ERROR_SUCCESS) << path;
    return key;
}

TEST(HiveRegistry, ValuesPersistForTheNextProcessInANewFolder) {
    test::TempDir dir;
    // Two levels below the temporary folder, and the test makes neither of them, so the first save
    // depends on the registry creating the whole path.
    const std::string folder = dir / "machine/Registry";
    std::string user;
    std::string machine;
    {
        HiveRegistryTestRig rig(folder);
        const HKEY app = Create(rig.reg, HKEY_CURRENT_USER, "Software\\App\\Recent");
        // This value and the next differ only in the final NUL. Both must come back at their own
        // length, two bytes and one, so the file has to keep the difference.
        ASSERT_EQ(rig.reg.SetValue(app, "terminated", REG_SZ, Bytes("a\0"sv)), ERROR_SUCCESS);
        ASSERT_EQ(rig.reg.SetValue(app, "bare", REG_SZ, Bytes("a")), ERROR_SUCCESS);
        ASSERT_EQ(rig.reg.SetValue(app, "", REG_DWORD, {1, 2, 3, 4}), ERROR_SUCCESS);
        // Written and then deleted, so that a deletion is shown to reach the file and not only
        // memory.
        ASSERT_EQ(rig.reg.SetValue(app, "gone", REG_BINARY, {1}), ERROR_SUCCESS);
        ASSERT_EQ(rig.reg.DeleteValue(app, "gone"), ERROR_SUCCESS);
        Create(rig.reg, HKEY_CURRENT_USER, "Software\\Old");
        ASSERT_EQ(rig.reg.DeleteKey(HKEY_CURRENT_USER, "Software\\Old"), ERROR_SUCCESS);
        const HKEY lm = Create(rig.reg, HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor");
        ASSERT_EQ(rig.reg.SetValue(lm, "Path", REG_EXPAND_SZ, Bytes("%ProgramFiles%\0"sv)),
                  ERROR_SUCCESS);
        // Both exports are taken while the first registry is alive, to be compared with what a
        // second one rebuilds from disk.
        user = rig.reg.ExportHive(HKEY_CURRENT_USER);
        machine = rig.reg.ExportHive(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(rig.reports.empty());
    }
    // The first rig is gone by now, so everything this one answers was read from the files.
    HiveRegistryTestRig next(folder);
    HKEY app = 0;
    // The path was created as Software\App\Recent; opening it in lower case shows that key lookup
    // ignores case.
    ASSERT_EQ(next.reg.OpenKey(HKEY_CURRENT_USER, "software\\app\\recent", KEY_READ, app),
              ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(next.reg.QueryValue(app, "bare", value), ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_SZ);
    EXPECT_EQ(value.data, Bytes("a"));
    ASSERT_EQ(next.reg.QueryValue(app, "terminated", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, Bytes("a\0"sv));
    EXPECT_EQ(next.reg.QueryValue(app, "gone", value), ERROR_FILE_NOT_FOUND);
    // Comparing whole exports also covers what is not queried singly: the unnamed DWORD value, the
    // deleted key Old and, in the machine hive, the expandable string.
    EXPECT_EQ(next.reg.ExportHive(HKEY_CURRENT_USER), user);
    EXPECT_EQ(next.reg.ExportHive(HKEY_LOCAL_MACHINE), machine);
    EXPECT_TRUE(next.reports.empty());
}

TEST(HiveRegistry, EachChangedHiveIsSavedAsRegedit4WithCrlf) {
    test::TempDir dir;
    HiveRegistryTestRig rig(dir.str());
    const HKEY key = Create(rig.reg, HKEY_CURRENT_USER, "Software\\App");
    ASSERT_EQ(rig.reg.SetValue(key, "Text", REG_SZ, Bytes("line\0"sv)), ERROR_SUCCESS);
    std::string name;
    rig.reg.EnumKey(HKEY_LOCAL_MACHINE, 0, name); // read only: no file

    // Nothing is closed or flushed before this read: each change must be on disk by the time its
    // call returns.
    const std::string saved = test::ReadFile(dir.path() / "HKEY_CURRENT_USER.reg");
    EXPECT_EQ(saved, rig.reg.ExportHive(HKEY_CURRENT_USER));
    // rfind with position 0 can match only at the start, so this is a prefix test. The first
    // section is the parent Software, though only Software\App was asked for.
    EXPECT_EQ(saved.rfind("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n", 0), 0u) << saved;
    // The value was set as five bytes including the NUL; the text form shows only the four
    // letters.
    EXPECT_NE(saved.find("\"Text\"=\"line\"\r\n"), std::string::npos) << saved;
    // Visits each line feed in turn. The at > 0 test comes first so that a line feed at index 0
    // fails the check instead of reading before the string.
    for (std::size_t at = saved.find('\n'); at != std::string::npos; at = saved.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && saved[at - 1] == '\r') << at;
    // An exact listing shows two things: enumerating the machine hive created no file, and saving
    // left no helper file in the folder.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

TEST(HiveRegistry, ReadingAHiveLeavesItsFileAsItWas) {
    test::TempDir dir;
    const fs::path file = dir.path() / "HKEY_USERS.reg";
    // Bare line feeds and a comment line make this text differ from what the registry writes
    // itself, so a needless rewrite would show up.
    const std::string text = "REGEDIT4\n\n; kept as written\n[HKEY_USERS\\.DEFAULT]\n\"v\"=\"x\"\n";
    test::WriteFile(file, text);
    HiveRegistryTestRig rig(dir.str());
    HKEY key = 0;
    // The file spells the key .DEFAULT and the value v; both are looked up here in the other case.
    ASSERT_EQ(rig.reg.OpenKey(HKEY_USERS, ".default", KEY_READ, key), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(rig.reg.QueryValue(key, "V", value), ERROR_SUCCESS);
    // A quoted string in the file gets its terminator back on reading, so "x" becomes two bytes.
    EXPECT_EQ(value.data, Bytes("x\0"sv));
    EXPECT_EQ(test::ReadFile(file), text);
    EXPECT_TRUE(rig.reports.empty());
    // The first change writes the whole hive in its own form.
    ASSERT_EQ(rig.reg.SetValue(key, "w", REG_NONE, {}), ERROR_SUCCESS);
    EXPECT_EQ(test::ReadFile(file), rig.reg.ExportHive(HKEY_USERS));
}

// Every change the cleaners make, each of which a hive that cannot be saved must refuse.
std::vector<std::pair<const char*, std::function<long(IRegistry&)>>> Changes() {
    // The names only label failure messages. The targets are k and v directly under the root: in a
    // damaged hive they do not exist, yet the answer must still be a refusal and not "not found".
    // Where saving fails, the test creates both first, so each deletion has something to remove.
    return {
        {"create",
         [](IRegistry& r) {
             HKEY k = 0;
             return r.CreateKey(HKEY_CURRENT_USER, "New", k, nullptr);
         }},
        {"set", [](IRegistry& r) { return r.SetValue(HKEY_CURRENT_USER, "v", REG_NONE, {}); }},
        {"delete value", [](IRegistry& r) { return r.DeleteValue(HKEY_CURRENT_USER, "v"); }},
        {"delete key", [](IRegistry& r) { return r.DeleteKey(HKEY_CURRENT_USER, "k"); }},
        {"delete tree", [](IRegistry& r) { return r.DeleteTree(HKEY_CURRENT_USER, "k"); }},
        {"empty root", [](IRegistry& r) { return r.DeleteTree(HKEY_CURRENT_USER, ""); }},
    };
}

TEST(HiveRegistry, ADamagedHiveIsReportedOnceReadsEmptyAndIsNeverWritten) {
    const struct {
        std::string content;
        std::string reportPart;
    } cases[] = {
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\k]\r\n\"v\"=\"bad \\q escape\"\r\n", "line 4"},
        {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\k]\r\n", "line 1"},
        {"", "line 1"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\k]\n\"v\"=hex:01,\\", "line 3"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path file = dir.path() / "HKEY_CURRENT_USER.reg";
        test::WriteFile(file, c.content);
        HiveRegistryTestRig rig(dir.str());

        std::string name;
        EXPECT_EQ(rig.reg.EnumKey(HKEY_CURRENT_USER, 0, name), ERROR_NO_MORE_ITEMS);
        EXPECT_EQ(rig.reg.EnumValue(HKEY_CURRENT_USER, 0, name), ERROR_NO_MORE_ITEMS);
        HKEY key = 0;
        // Three of the four files name the key k, the first of them before its bad line, but no
        // part of a damaged hive is served.
        EXPECT_EQ(rig.reg.OpenKey(HKEY_CURRENT_USER, "k", KEY_READ, key), ERROR_FILE_NOT_FOUND);
        for (const auto& [what, change] : Changes())
            EXPECT_EQ(change(rig.reg), ERROR_ACCESS_DENIED) << what << " " << c.reportPart;
        EXPECT_EQ(test::ReadFile(file), c.content);

        // Three reads and six refused changes have touched the hive by now, and together they may
        // produce only one report.
        ASSERT_EQ(rig.reports.size(), 1u) << c.content;
        EXPECT_NE(rig.reports[0].find("HKEY_CURRENT_USER.reg"), std::string::npos)
            << rig.reports[0];
        EXPECT_NE(rig.reports[0].find(c.reportPart), std::string::npos) << rig.reports[0];

        // The other hives work as usual.
        const HKEY lm = Create(rig.reg, HKEY_LOCAL_MACHINE, "Software");
        EXPECT_EQ(rig.reg.SetValue(lm, "v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
        EXPECT_TRUE(fs::exists(dir.path() / "HKEY_LOCAL_MACHINE.reg"));
        EXPECT_EQ(rig.reports.size(), 1u);
        EXPECT_EQ(test::ReadFile(file), c.content);
    }
}

TEST(HiveRegistry, AnUnreadableHiveIsTreatedAsDamaged) {
    test::TempDir dir;
    const fs::path file = dir.path() / "HKEY_CURRENT_USER.reg";
    // The text itself is well formed, so the refusals below come from the failed read alone.
    const std::string content = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\k]\r\n\r\n";
    test::WriteFile(file, content);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    // Root can read a file of mode 0, and then the condition under test cannot be set up.
    if (::access(file.c_str(), R_OK) == 0)
        GTEST_SKIP() << "this user reads files regardless of their permissions";
    HiveRegistryTestRig rig(dir.str());
    std::string name;
    EXPECT_EQ(rig.reg.EnumKey(HKEY_CURRENT_USER, 0, name), ERROR_NO_MORE_ITEMS);
    for (const auto& [what, change] : Changes())
        EXPECT_EQ(change(rig.reg), ERROR_ACCESS_DENIED) << what;
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_NE(rig.reports[0].find("HKEY_CURRENT_USER.reg"), std::string::npos);
    // The mode is restored first because the test itself has to read the file to see that its
    // bytes are unchanged.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(test::ReadFile(file), content);
}

TEST(HiveRegistry, AHiveThatIsNotAFileIsDamagedAndNeverWaitedFor) {
    const struct {
        const char* what;
        // Returns void because ASSERT_EQ in the FIFO case leaves its function with a bare return.
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A registry that opened it that way would hang the test instead of failing it.
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path file = dir.path() / "HKEY_CURRENT_USER.reg";
        c.make(file);
        HiveRegistryTestRig rig(dir.str());
        std::string name;
        EXPECT_EQ(rig.reg.EnumKey(HKEY_CURRENT_USER, 0, name), ERROR_NO_MORE_ITEMS) << c.what;
        for (const auto& [what, change] : Changes())
            EXPECT_EQ(change(rig.reg), ERROR_ACCESS_DENIED) << c.what << ": " << what;
        ASSERT_EQ(rig.reports.size(), 1u) << c.what;
        EXPECT_NE(rig.reports[0].find("not a regular file"), std::string::npos) << c.what;
        // A save that renames a finished file over the path would succeed on a FIFO and replace
        // it, so the kind of the entry is checked as well as the answers.
        EXPECT_FALSE(fs::is_regular_file(file)) << c.what << " was replaced";
    }
}

// Ways to make saving impossible, each with its undoing; block answers false when this user
// cannot be stopped that way.
struct SaveBlocker {
    const char* what;
    std::function<bool(const fs::path& folder)> block;
    // Also called after block has answered false, so it must cope with a block that took hold only
    // in part or not at all.
    std::function<void(const fs::path& folder)> unblock;
};

using test::SetImmutable;

TEST(HiveRegistry, AFailedSaveAnswersFailureAndKeepsTheOldFileWhole) {
    const SaveBlocker blockers[] = {
        {"immutable folder", [](const fs::path& folder) { return SetImmutable(folder, true); },
         [](const fs::path& folder) { SetImmutable(folder, false); }},
        {"read-only folder",
         [](const fs::path& folder) {
             // For root the chmod succeeds but writing stays possible. The access check turns that
             // into false, and unblock then puts the mode back.
             return ::chmod(folder.c_str(), 0555) == 0 && ::access(folder.c_str(), W_OK) != 0;
         },
         [](const fs::path& folder) { ::chmod(folder.c_str(), 0755); }},
        {"folder moved away and a file in its place",
         [](const fs::path& folder) {
             // With a regular file at the folder's path, nothing can be opened or created beneath
             // it, whoever the user is. This case therefore does not depend on privileges.
             fs::rename(folder, folder.string() + ".away");
             test::WriteFile(folder, "not a folder");
             return true;
         },
         [](const fs::path& folder) {
             fs::remove(folder);
             fs::rename(folder.string() + ".away", folder);
         }},
    };
    int ran = 0;
    for (const SaveBlocker& blocker : blockers) {
        test::TempDir dir;
        const fs::path folder = dir.path() / "Registry";
        const fs::path file = folder / "HKEY_CURRENT_USER.reg";
        {
            // Creates k with a value, and a value v on the root, so that all entries of Changes
            // have a real effect to undo.
            HiveRegistryTestRig rig(folder.string());
            const HKEY key = Create(rig.reg, HKEY_CURRENT_USER, "k");
            ASSERT_EQ(rig.reg.SetValue(key, "v", REG_SZ, Bytes("old\0"sv)), ERROR_SUCCESS);
            ASSERT_EQ(rig.reg.SetValue(HKEY_CURRENT_USER, "v", REG_SZ, Bytes("root\0"sv)),
                      ERROR_SUCCESS);
        }
        const std::string before = test::ReadFile(file);
        HiveRegistryTestRig rig(folder.string());
        HKEY key = 0;
        // Opening the key before the block loads the hive while its folder is still reachable, so
        // the failures below are failures to save.
        ASSERT_EQ(rig.reg.OpenKey(HKEY_CURRENT_USER, "k", KEY_READ, key), ERROR_SUCCESS);
        if (!blocker.block(folder)) {
            blocker.unblock(folder);
            continue; // this user writes regardless
        }
        ++ran;
        // The list deletes k and then empties the root. Each step finds its target only if the
        // refused one before it was fully undone.
        for (const auto& [what, change] : Changes())
            EXPECT_EQ(change(rig.reg), ERROR_REGISTRY_IO_FAILED) << what << ", " << blocker.what;
        // The handle was opened before k was deleted and restored in memory, and it must still
        // lead to the same key.
        EXPECT_EQ(rig.reg.SetValue(key, "v", REG_SZ, Bytes("new\0"sv)), ERROR_REGISTRY_IO_FAILED)
            << blocker.what;
        // Memory still matches the file, so a later save cannot carry a refused change.
        EXPECT_EQ(rig.reg.ExportHive(HKEY_CURRENT_USER), before) << blocker.what;
        // Comes before the file is read, because in the last case the file is not at its usual
        // path until the folder is moved back.
        blocker.unblock(folder);
        EXPECT_EQ(test::ReadFile(file), before) << blocker.what;

        // The first save to succeed after the refusals. It must carry w alone, so v still reads as
        // old, not new.
        ASSERT_EQ(rig.reg.SetValue(key, "w", REG_NONE, {}), ERROR_SUCCESS) << blocker.what;
        RegValue value;
        ASSERT_EQ(rig.reg.QueryValue(key, "v", value), ERROR_SUCCESS);
        EXPECT_EQ(value.data, Bytes("old\0"sv)) << blocker.what;
        EXPECT_EQ(test::ReadFile(file), rig.reg.ExportHive(HKEY_CURRENT_USER)) << blocker.what;
        // Each failure said which hive and why.
        ASSERT_EQ(rig.reports.size(), Changes().size() + 1) << blocker.what;
        for (const std::string& report : rig.reports)
            EXPECT_NE(report.find("Hive file HKEY_CURRENT_USER.reg cannot be saved ("),
                      std::string::npos)
                << report;
    }
    // Keeps the test from passing with all blockers skipped; the moved folder case answers true
    // for any user.
    EXPECT_GE(ran, 1);
}

// Gives the names in enumeration order, which callers compare as well. A key that cannot be opened
// gives an empty list, just like a key without values. An empty path stands for the root itself.
std::vector<std::string> ValueNames(IRegistry& reg, std::string_view path) {
    HKEY key = 0;
    std::vector<std::string> names;
    if (reg.OpenKey(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
        return names;
    std::string name;
    for (std::uint32_t i = 0; reg.EnumValue(key, i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    reg.CloseKey(key);
    return names;
}

// A change is applied to the hive as it is on disk now: what another writer did since this
// process read the hive stays.
TEST(HiveRegistry, AnotherWritersChangesSurviveThisProcesssSave) {
    test::TempDir dir;
    const std::string folder = dir / "Registry";
    {
        HiveRegistryTestRig seed(folder);
        const HKEY run = Create(seed.reg, HKEY_CURRENT_USER, "Software\\RunMRU");
        for (const char* name : {"a", "b", "MRUList"})
            ASSERT_EQ(seed.reg.SetValue(run, name, REG_SZ, Bytes("x\0"sv)), ERROR_SUCCESS);
    }
    // Opened before the other rig writes, so its memory is out of date when it makes its own
    // change.
    HiveRegistryTestRig ours(folder);
    HKEY run = 0;
    ASSERT_EQ(ours.reg.OpenKey(HKEY_CURRENT_USER, "Software\\RunMRU", KEY_READ, run),
              ERROR_SUCCESS);
    {
        // Another process, after ours read the hive: a key added, a value changed.
        HiveRegistryTestRig other(folder);
        const HKEY added = Create(other.reg, HKEY_CURRENT_USER, "Software\\Other\\Added");
        ASSERT_EQ(other.reg.SetValue(added, "kept", REG_SZ, Bytes("yes\0"sv)), ERROR_SUCCESS);
        HKEY theirs = 0;
        ASSERT_EQ(other.reg.OpenKey(HKEY_CURRENT_USER, "Software\\RunMRU", KEY_READ, theirs),
                  ERROR_SUCCESS);
        ASSERT_EQ(other.reg.SetValue(theirs, "b", REG_SZ, Bytes("changed\0"sv)), ERROR_SUCCESS);
    }
    // Saving plain memory here would drop the key Added and turn b back into x. Only a may
    // disappear.
    ASSERT_EQ(ours.reg.DeleteValue(run, "a"), ERROR_SUCCESS);

    HiveRegistryTestRig after(folder);
    EXPECT_EQ(ValueNames(after.reg, "Software\\Other\\Added"), std::vector<std::string>{"kept"});
    // The order counts too: b keeps its place before MRUList although its data was replaced.
    EXPECT_EQ(ValueNames(after.reg, "Software\\RunMRU"),
              (std::vector<std::string>{"b", "MRUList"}));
    HKEY key = 0;
    ASSERT_EQ(after.reg.OpenKey(HKEY_CURRENT_USER, "Software\\RunMRU", KEY_READ, key),
              ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(after.reg.QueryValue(key, "b", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, Bytes("changed\0"sv));
}

// A file as this process left it is saved from memory; one another writer touched since (even
// to the same size) is merged, and so is every later save, since memory never learnt the other
// writer's keys.
TEST(HiveRegistry, EverySaveAfterAnotherWritersChangeKeepsIt) {
    test::TempDir dir;
    const std::string folder = dir / "Registry";
    HiveRegistryTestRig ours(folder);
    const HKEY mine = Create(ours.reg, HKEY_CURRENT_USER, "Software\\Mine");
    ASSERT_EQ(ours.reg.SetValue(mine, "v", REG_SZ, Bytes("x\0"sv)), ERROR_SUCCESS);
    ASSERT_EQ(ours.reg.SetValue(mine, "first", REG_NONE, {}), ERROR_SUCCESS);

    // The other writer changes one byte: the file keeps its size.
    const std::string file = folder + "/HKEY_CURRENT_USER.reg";
    std::string text = test::ReadFile(file);
    const std::size_t at = text.find("\"v\"=\"x\"");
    ASSERT_NE(at, std::string::npos) << text;
    // The match starts at the opening quote of the name, so offset 5 is the x: quote, v, quote,
    // equals sign, quote, x.
    text[at + 5] = 'y';
    test::WriteFile(file, text);
    // The size is the same as before, so a size comparison alone would miss the edit and write x
    // back over y.
    ASSERT_EQ(ours.reg.SetValue(mine, "second", REG_NONE, {}), ERROR_SUCCESS);
    {
        HiveRegistryTestRig other(folder);
        const HKEY theirs = Create(other.reg, HKEY_CURRENT_USER, "Software\\Theirs");
        ASSERT_EQ(other.reg.SetValue(theirs, "kept", REG_NONE, {}), ERROR_SUCCESS);
    }
    // Two saves, because they differ: before third the file was last written by the other rig,
    // before fourth by this one. A registry that trusted its own last save would write memory at
    // fourth and lose Theirs.
    for (const char* name : {"third", "fourth"})
        ASSERT_EQ(ours.reg.SetValue(mine, name, REG_NONE, {}), ERROR_SUCCESS);
    // A deletion has to go through the same merge, taking out first and leaving the other writer's
    // key in place.
    ASSERT_EQ(ours.reg.DeleteValue(mine, "first"), ERROR_SUCCESS);

    HiveRegistryTestRig after(folder);
    EXPECT_EQ(ValueNames(after.reg, "Software\\Theirs"), std::vector<std::string>{"kept"});
    EXPECT_EQ(ValueNames(after.reg, "Software\\Mine"),
              (std::vector<std::string>{"v", "second", "third", "fourth"}));
    HKEY key = 0;
    ASSERT_EQ(after.reg.OpenKey(HKEY_CURRENT_USER, "Software\\Mine", KEY_READ, key),
              ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(after.reg.QueryValue(key, "v", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, Bytes("y\0"sv)) << "the other writer's byte survives";
    EXPECT_TRUE(ours.reports.empty());
}

// Two processes writing one hive at once: every change of both is in the file afterwards.
TEST(HiveRegistry, WritersInTwoProcessesTakeTurns) {
    test::TempDir dir;
    const std::string folder = dir / "Registry";
    constexpr int kEach = 60;
    // The rig is built inside the lambda, so each process makes its own after the fork and the two
    // share nothing but the folder.
    auto write = [&](const std::string& prefix) {
        HiveRegistryTestRig rig(folder);
        for (int i = 0; i < kEach; ++i) {
            // The prefixes keep the two sets of names apart, so a missing name can only mean a
            // lost update.
            if (rig.reg.SetValue(HKEY_CURRENT_USER, prefix + std::to_string(i), REG_NONE, {}) !=
                ERROR_SUCCESS)
                return false;
        }
        return true;
    };
    const pid_t child = ::fork();
    // _exit skips destructors and exit handlers, so the child's copy of dir cannot clean up the
    // folder while the parent still uses it.
    if (child == 0)
        ::_exit(write("child") ? 0 : 1);
    // The result is kept and checked only after waitpid: an ASSERT here could leave the test, and
    // destroy dir, while the child was still writing.
    const bool parentWrote = write("parent");
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(parentWrote);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    HiveRegistryTestRig after(folder);
    // Sixty names from each writer make 120; a save based on an old read would leave fewer.
    EXPECT_EQ(ValueNames(after.reg, "").size(), std::size_t{2 * kEach});
}

// A cleaner's changes between BeginChanges and EndChanges cost one save; when that save fails,
// EndChanges says so, and memory takes back what the file holds.
TEST(HiveRegistry, HeldChangesAreSavedOnceOrUndoneTogether) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "Registry";
    {
        HiveRegistryTestRig seed(folder.string());
        // Created before BeginChanges, so it costs a save of its own and brings the expected total
        // to two.
        const HKEY run = Create(seed.reg, HKEY_CURRENT_USER, "RunMRU");
        seed.reg.BeginChanges();
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(seed.reg.SetValue(run, "v" + std::to_string(i), REG_NONE, {}), ERROR_SUCCESS);
        ASSERT_EQ(seed.reg.EndChanges(), ERROR_SUCCESS);
        EXPECT_EQ(seed.reg.Saves(), 2) << "the key, then the 300 values at once";
    }
    const std::string before = test::ReadFile(folder / "HKEY_CURRENT_USER.reg");

    // The blocked round has to come first: it must leave all 300 values in the file for the second
    // round to delete.
    for (const bool blocked : {true, false}) {
        HiveRegistryTestRig rig(folder.string());
        HKEY run = 0;
        ASSERT_EQ(rig.reg.OpenKey(HKEY_CURRENT_USER, "RunMRU", KEY_FULL_ACCESS, run),
                  ERROR_SUCCESS);
        rig.reg.BeginChanges();
        std::string name;
        // Index 0 is asked for each time because a deletion moves the rest down. The loop ends
        // only because enumeration already sees the held deletions.
        while (rig.reg.EnumValue(run, 0, name) == ERROR_SUCCESS)
            ASSERT_EQ(rig.reg.DeleteValue(run, name), ERROR_SUCCESS);
        // Closed while the deletions are still held, so storing or undoing them cannot depend on
        // an open handle.
        rig.reg.CloseKey(run);
        // Blocked only after the deletions have succeeded in memory, so EndChanges is the first
        // call that can report the failure.
        if (blocked && !SetImmutable(folder, true))
            GTEST_SKIP() << "the immutable flag cannot be set here";
        // The answer is stored so that the flag is cleared before any check can end the test; an
        // immutable folder could not be cleaned up.
        const long stored = rig.reg.EndChanges();
        if (blocked)
            SetImmutable(folder, false);

        if (blocked) {
            EXPECT_EQ(stored, ERROR_REGISTRY_IO_FAILED);
            EXPECT_EQ(test::ReadFile(folder / "HKEY_CURRENT_USER.reg"), before);
            EXPECT_EQ(ValueNames(rig.reg, "RunMRU").size(), 300u) << "memory matches the file";
            // The 300 deletions share one save, so its failure makes one report, not 300.
            ASSERT_EQ(rig.reports.size(), 1u);
            EXPECT_NE(rig.reports[0].find("HKEY_CURRENT_USER.reg cannot be saved"),
                      std::string::npos);
        } else {
            EXPECT_EQ(stored, ERROR_SUCCESS);
            EXPECT_EQ(rig.reg.Saves(), 1);
            // A fresh registry shows that the emptied key came from the file and not from rig's
            // memory.
            HiveRegistryTestRig after(folder.string());
            EXPECT_TRUE(ValueNames(after.reg, "RunMRU").empty());
        }
    }
}

} // namespace
} // namespace nimbrel
