#include "erase/FileLists.h"

#include "EraseWorld.h"
#include "fakes/FakeServices.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

struct ListsWorld : EraseWorld {
    ScriptedMessageBox messages;
    FileLists lists{
        FileLists::Services{files, log, run, locale, messages, dir.str(), lstFiles, lstDirs}};
    std::string Saved(const char* name) { return ReadFile(dir.path() / name); }
};

TEST(FileLists, AddingFilesSkipsBlanksAndPathsAlreadyListedInAnotherCase) {
    ListsWorld w;
    w.lists.cmdAddFile(true, {"/data/Report.doc", "  ", "/data/notes.txt"});
    w.lists.cmdAddFile(true, {"/DATA/report.DOC", "/data/new.txt"});
    EXPECT_EQ(w.lstFiles.Items(),
              (std::vector<std::string>{"/data/Report.doc", "/data/notes.txt", "/data/new.txt"}));
    EXPECT_EQ(w.Saved("lstFiles.dat"), "/data/Report.doc\r\n/data/notes.txt\r\n/data/new.txt\r\n");
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveAllFiles);
    EXPECT_FALSE(w.lists.Buttons().cmdRemoveFile);

    w.lists.cmdAddFile(false, {"/data/cancelled.txt"});
    EXPECT_EQ(w.lstFiles.Count(), 3);
}

TEST(FileLists, RemoveTakesOnlyTheCurrentEntry) {
    ListsWorld w;
    w.lists.cmdAddFile(true, {"/a", "/b", "/c"});
    w.lists.cmdRemoveFile_Click(); // nothing selected: nothing happens
    EXPECT_EQ(w.lstFiles.Count(), 3);
    w.lstFiles.SetSelected(0, true);
    w.lstFiles.SetSelected(2, true);
    w.lstFiles.SetListIndex(2);
    w.lists.lstFiles_Click();
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveFile);
    w.lists.cmdRemoveFile_Click();
    EXPECT_EQ(w.lstFiles.Items(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(w.Saved("lstFiles.dat"), "/a\r\n/b\r\n");
}

TEST(FileLists, RemoveAllAsksFirst) {
    ListsWorld w;
    w.lists.cmdAdd("/one/");
    w.lists.cmdAdd("/ONE/"); // already there in another case
    w.lists.cmdAdd("");      // cancelled
    EXPECT_EQ(w.lstDirs.Items(), (std::vector<std::string>{"/one/"}));
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveAll);

    w.messages.answers = {MessageAnswer::No, MessageAnswer::Yes};
    w.lists.cmdRemoveAll_Click();
    EXPECT_EQ(w.lstDirs.Count(), 1);
    w.lists.cmdRemoveAll_Click();
    EXPECT_EQ(w.lstDirs.Count(), 0);
    EXPECT_EQ(w.Saved("lst.dat"), "");
    EXPECT_FALSE(w.lists.Buttons().cmdRemoveAll);
    ASSERT_EQ(w.messages.shown.size(), 2u);
    EXPECT_EQ(w.messages.shown[0].text,
              "Are you sure you wish to remove all folders from the list?");
    EXPECT_EQ(w.messages.shown[0].title, "Removal Confimation");
}

TEST(FileLists, ListsComeBackFromTheirFilesAtStartUp) {
    ListsWorld w;
    WriteFile(w.dir.path() / "lst.dat", "/x/\r\n/y/\r\n");
    WriteFile(w.dir.path() / "lstFiles.dat", "\"/z/a, b.txt\"\r\n");
    w.lists.Load();
    EXPECT_EQ(w.lstDirs.Items(), (std::vector<std::string>{"/x/", "/y/"}));
    EXPECT_EQ(w.lstFiles.Items(), (std::vector<std::string>{"/z/a, b.txt"}));
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveAll);
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveAllFiles);
}

} // namespace
} // namespace nimbrel::test
