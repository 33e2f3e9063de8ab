#include "EraseWorld.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

TEST(SetErasers, AListedFolderIsErasedDeepestFirstWithItsRows) {
    EraseWorld w;
    w.Plant("Docs/own.txt", "1");
    w.Plant("Docs/Sub/inner.txt", "22");
    w.lstDirs.AddItem(w.Path("Docs") + "/");
    w.options.DelDirs = 1;
    w.set.EraseFolderList();
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{
                             w.Path("Docs") + "/Sub/inner.txt Erased",
                             w.Path("Docs") + "/Sub Erased",
                             w.Path("Docs") + "/own.txt Erased",
                             w.Path("Docs") + "/ Erased",
                         }));
    EXPECT_FALSE(w.Exists("Docs"));
    EXPECT_EQ(w.lstDirs.Count(), 0);
    EXPECT_EQ(w.run.filesDeleted, 2);
    EXPECT_EQ(w.run.bytesFreed, 3);
    EXPECT_NE(ReadFile(w.dir.path() / "error.log").find("\tStarted ClearDirs\r\n"),
              std::string::npos);
}

TEST(SetErasers, AMissingListedFolderStillGetsItsRow) {
    EraseWorld w;
    w.lstDirs.AddItem(w.Path("NotThere"));
    w.options.DelDirs = 0;
    w.set.EraseFolderList();
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("NotThere") + " Erased"}));
    EXPECT_EQ(w.lstDirs.Count(), 1) << "kept when the option is off";
}

TEST(SetErasers, TemporaryFolderIsEmptiedButKeptAndLinksAreNotFollowed) {
    EraseWorld w;
    TempDir outside;
    WriteFile(outside.path() / "precious.txt", "keep me");
    fs::create_directories(outside.path() / "shared");
    WriteFile(outside.path() / "shared" / "doc.txt", "keep me too");

    const fs::path temp = w.machine.tempFolder;
    WriteFile(temp / "a.tmp", "aaaa");
    WriteFile(temp / ".hidden", "h");
    WriteFile(temp / "nest" / "deeper" / "b.tmp", "bb");
    fs::create_symlink(outside.path() / "precious.txt", temp / "link.txt");
    fs::create_directory_symlink(outside.path() / "shared", temp / "nest" / "shared-link");

    EXPECT_TRUE(w.set.CleanTemporaryFolder());

    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_EQ(ReadFile(outside.path() / "precious.txt"), "keep me");
    EXPECT_EQ(ReadFile(outside.path() / "shared" / "doc.txt"), "keep me too");
    const std::string t = w.machine.tempFolder;
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{
                             t + "nest/deeper/b.tmp Erased",
                             t + "nest/deeper Erased",
                             t + "nest/shared-link Erased",
                             t + "nest Erased",
                             t + ".hidden Erased",
                             t + "a.tmp Erased",
                             t + "link.txt Erased",
                             "Windows Temporary Files Cleared",
                         }));
    EXPECT_EQ(w.taskLog.Rows().back().status, w.Stamp());
    EXPECT_EQ(w.run.filesDeleted, 5);
    EXPECT_EQ(w.run.bytesFreed, 4 + 1 + 2);
}

TEST(SetErasers, StopDuringATemporaryFolderErasure) {
    EraseWorld w;
    const fs::path temp = w.machine.tempFolder;
    WriteFile(temp / "1.tmp", "1");
    WriteFile(temp / "2.tmp", "2");
    WriteFile(temp / "sub" / "3.tmp", "3");
    w.run.processEvents = [&] { w.run.abort = true; }; // Stop at the first chance
    w.set.CleanTemporaryFolder();
    EXPECT_EQ(w.taskLog.Rows().back().task, "Windows Temporary Files **** aborted by user");
    EXPECT_TRUE(fs::exists(temp / "1.tmp")) << "files after Stop are left in place";
}

// Stop confirmed in the middle of a folder tree: every file not reached is still there, byte for
// byte, no row claims one, and no folder holding one is removed or said to be.
TEST(SetErasers, StopInTheMiddleOfAFolderTreeLeavesEveryFileNotReached) {
    EraseWorld w;
    w.options.NoOverWrites = 7;
    std::map<std::string, std::string> planted;
    auto plant = [&](const std::string& relative) {
        const std::string bytes = "contents of " + relative + std::string(3000, '.');
        w.Plant(relative, bytes);
        planted[w.Path(relative)] = bytes;
    };
    for (const char* top : {"a", "b", "c"}) {
        for (const char* sub : {"x", "y"}) {
            for (const char* file : {"1.doc", "2.doc", "3.doc"})
                plant(std::string("Docs/") + top + "/" + sub + "/" + file);
        }
        plant(std::string("Docs/") + top + "/own.doc");
    }
    plant("Docs/top.doc");
    // Stop is confirmed at a yield once eight files have gone.
    w.run.processEvents = [&] {
        int erased = 0;
        for (const TaskRow& row : w.taskLog.Rows())
            erased += row.task.ends_with(".doc Erased");
        if (erased >= 8)
            w.run.abort = true;
    };
    w.set.ClearDirectory(w.Path("Docs"), true, true);

    std::set<std::string> claimed;
    for (const std::string& task : w.Tasks()) {
        ASSERT_TRUE(task.ends_with(" Erased")) << task;
        claimed.insert(task.substr(0, task.size() - 7));
    }
    std::size_t stayed = 0;
    for (const auto& [path, bytes] : planted) {
        if (claimed.count(path) != 0) {
            EXPECT_FALSE(fs::exists(path)) << path;
            continue;
        }
        ++stayed;
        ASSERT_TRUE(fs::exists(path)) << path << " went without a row";
        EXPECT_EQ(ReadFile(path), bytes) << path;
    }
    EXPECT_EQ(planted.size() - stayed, 8u) << "Stop was confirmed after the eighth file";
    for (const std::string& path : claimed)
        EXPECT_FALSE(fs::exists(path)) << path << " is said to be erased";
    EXPECT_EQ(w.run.filesDeleted, 8);
}

// The forced removal of a subfolder takes what holds no bytes (empty folders, links, special
// files); a file the eraser left in place stays, with the folders that hold it, and the rows say
// why.
TEST(SetErasers, ASubfolderHoldingAFileLeftInPlaceStaysAndItsRowSaysWhy) {
    for (const bool removeSubfolders : {true, false}) {
        FakeEraseWorld w;
        w.options.NoOverWrites = 7;
        w.Plant("Docs/Sub/kept.doc", "another owner's");
        w.files.NodeAt(w.Path("Docs/Sub/kept.doc"))->unwritable = true;
        w.files.AddLink(w.Path("Docs/Sub/link"), "/elsewhere");
        w.files.AddSpecial(w.Path("Docs/Sub/pipe"));
        w.PlantFolder("Docs/Sub/Empty/Emptier");
        w.Plant("Docs/Other/gone.doc", "mine");
        w.set.ClearDirectory(w.Path("Docs"), true, removeSubfolders);

        EXPECT_EQ(w.Read("Docs/Sub/kept.doc"), "another owner's");
        for (const char* gone : {"Docs/Sub/link", "Docs/Sub/pipe", "Docs/Sub/Empty", "Docs/Other"})
            EXPECT_FALSE(w.Exists(gone)) << gone;
        const std::string why = "It holds a file that was not erased; it is left in place";
        const std::vector<TaskRow> rows = w.taskLog.Rows();
        EXPECT_EQ(std::count(rows.begin(), rows.end(),
                             TaskRow{w.Path("Docs/Other") + " Erased", w.Stamp()}),
                  removeSubfolders ? 1 : 0);
        EXPECT_NE(std::find(rows.begin(), rows.end(),
                            TaskRow{w.Path("Docs/Sub/kept.doc"),
                                    "Not erased: Permission denied; it is left in place"}),
                  rows.end());
        EXPECT_EQ(std::count(rows.begin(), rows.end(), TaskRow{w.Path("Docs/Sub"), why}),
                  removeSubfolders ? 1 : 0);
        EXPECT_NE(std::find(rows.begin(), rows.end(), TaskRow{w.Path("Docs"), why}), rows.end());
        for (const TaskRow& row : rows)
            EXPECT_NE(row.task, w.Path("Docs/Sub") + " Erased");
        EXPECT_NE(w.Log().find(w.Path("Docs/Sub/kept.doc") + ": Not erased"), std::string::npos);
    }
}

TEST(SetErasers, PatternsTakeNormalAndHiddenFilesOnly) {
    EraseWorld w;
    w.Plant("logs/a.log", "1");
    w.Plant("logs/B.LOG", "2");
    w.Plant("logs/.hidden.log", "3");
    w.Plant("logs/c.txt", "4");
    w.Plant("logs/dir.log/inside.log", "5");
    // A pipe whose name fits the pattern, to show that the kind of entry is checked as well as its
    // name.
    ASSERT_EQ(::mkfifo(w.Path("logs/pipe.log").c_str(), 0600), 0);
    EXPECT_TRUE(w.set.DeleteFiles(w.Path("logs") + "/*.log"));
    EXPECT_FALSE(w.Exists("logs/a.log"));
    EXPECT_FALSE(w.Exists("logs/B.LOG"));
    EXPECT_FALSE(w.Exists("logs/.hidden.log"));
    EXPECT_TRUE(w.Exists("logs/c.txt"));
    EXPECT_TRUE(w.Exists("logs/dir.log/inside.log")) << "folders are not matched";
    EXPECT_TRUE(w.Exists("logs/pipe.log")) << "system entries are skipped";
    EXPECT_EQ(w.run.filesDeleted, 3);
}

TEST(SetErasers, APatternWithoutAFolderIsRelativeToTheCurrentFolder) {
    EraseWorld w;
    w.Plant("here/x1.dat", "1");
    w.Plant("here/x2.dat", "2");
    w.Plant("here/y.dat", "3");
    // The current folder belongs to the whole process, so it is put back by hand; a fatal check
    // between the two changes would leave it switched for the tests after this one.
    const fs::path before = fs::current_path();
    fs::current_path(w.dir.path() / "here");
    w.set.DeleteFiles("x?.dat");
    fs::current_path(before);
    // The pattern named no folder, so the rows show bare names too, without the folder they were
    // found in.
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{"x1.dat Erased", "x2.dat Erased"}));
    EXPECT_TRUE(w.Exists("here/y.dat"));
}

TEST(SetErasers, WindowsFormPatternsAndAMissingFolder) {
    EraseWorld w;
    w.Plant("Win/Temp/VENDOR1.LOG", "1");
    // Backslashes separate folders in this pattern, and Vendor has to match VENDOR, as letter case
    // is ignored.
    w.set.DeleteFiles(w.Path("Win") + "\\Temp\\Vendor*.log");
    EXPECT_FALSE(w.Exists("Win/Temp/VENDOR1.LOG"));

    // A missing folder is not thrown to the caller; it leaves a line in the log.
    w.set.DeleteFiles(w.Path("nowhere") + "/*.*");
    EXPECT_NE(ReadFile(w.dir.path() / "error.log").find("occured in DeleteFiles"),
              std::string::npos);
}

TEST(SetErasers, TheFileListIsErasedLastEntryFirstAndEmptiedWhenAsked) {
    for (const int delFiles : {1, 0}) {
        EraseWorld w;
        w.options.DelFiles = static_cast<std::int16_t>(delFiles);
        w.Plant("one.txt", "1");
        w.Plant("three.txt", "333");
        w.lstFiles.AddItem(w.Path("one.txt"));
        w.lstFiles.AddItem(w.Path("two-missing.txt"));
        w.lstFiles.AddItem(w.Path("three.txt"));
        w.set.EraseFileList();
        EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("three.txt") + " Erased",
                                                       w.Path("one.txt") + " Erased"}));
        // A failed entry leaves the list all the same when the option is on.
        EXPECT_EQ(w.lstFiles.Count(), delFiles == 1 ? 0 : 3);
    }
}

TEST(SetErasers, StopEndsTheListAfterTheCurrentEntry) {
    EraseWorld w;
    w.options.DelFiles = 1;
    for (const char* name : {"a", "b", "c"}) {
        w.Plant(name, "x");
        w.lstFiles.AddItem(w.Path(name));
    }
    // Stop is confirmed once "c" is gone: "a" and "b" stay, and so do their entries.
    w.run.processEvents = [&] {
        if (!w.Exists("c"))
            w.run.abort = true;
    };
    w.set.EraseFileList();
    EXPECT_FALSE(w.Exists("c"));
    EXPECT_TRUE(w.Exists("a"));
    EXPECT_TRUE(w.Exists("b"));
    EXPECT_EQ(w.lstFiles.Items(), (std::vector<std::string>{w.Path("a"), w.Path("b")}));

    // Confirmed during the pass of "b": that pass ends, and "b" stays, listed, with no row.
    w.taskLog.Clear();
    w.run.abort = false;
    w.run.processEvents = [&] { w.run.abort = true; };
    w.set.EraseFileList();
    EXPECT_TRUE(w.Exists("b"));
    EXPECT_EQ(w.lstFiles.Items(), (std::vector<std::string>{w.Path("a"), w.Path("b")}));
    EXPECT_TRUE(w.taskLog.Rows().empty());
}

TEST(Wildcards, MatchLikeWindows) {
    // Some rows mark edges. A final .* matches a name with no dot, so abc.* takes abc but not
    // abcd; ? needs exactly one character, so x?.dat refuses x.dat and x12.dat. For ab*ba the two
    // fixed ends need four characters, so aba with three fails, and abba passes with * matching
    // nothing.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.log", "a.log", true},      {"*.log", "A.LOG", true},
        {"*.log", "a.log.txt", false}, {"*.*", "README", true},
        {"*.*", "a.b", true},          {"*", "", true},
        {"x?.dat", "x1.dat", true},    {"x?.dat", "x.dat", false},
        {"x?.dat", "x12.dat", false},  {"abc.*", "abc", true},
        {"abc.*", "abcd", false},      {"*a*b*c", "xaybzc", true},
        {"*a*b*c", "xaybz", false},    {"Vendor*.log", "VENDOR1.LOG", true},
        {"**.tmp", "q.tmp", true},     {"?", "", false},
        // A "*" or "?" in the name is a character like any other.
        {"*.*", "READ.*MDME", true},   {"*", "**", true},
        {"a?c", "a*c", true},          {"*c", "**c", true},
        {"a*", "a?", true},            {"a*b", "a*", false},
        // The start and the end of the pattern may not share a character of the name.
        {"ab*ba", "aba", false},       {"ab*ba", "abba", true},
        {"*ab*ab*", "abab", true},     {"*ab*ab*", "aab", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

} // namespace
} // namespace nimbrel::test
