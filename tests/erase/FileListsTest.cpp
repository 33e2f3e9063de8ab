/*
 * Checks how the lists of folders and files to erase are edited, saved to lst.dat and
 * lstFiles.dat, and loaded back. ListsWorldOf hands the lists under test the world's own two list
 * models, so a test can act through buttons or through the run's erase steps and see the same
 * entries. The first tests cover plain editing, where a change is read back from the file it
 * saved. Later ones plant a list file, call Load before anything else, then try the run and the
 * buttons and compare the disk with what was there before.
 */
#include "erase/FileLists.h"

#include "EraseWorld.h"
#include "fakes/FakeServices.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

// The lists' files live in the world's root, as beside the program.
template <class Files> struct ListsWorldOf : World<Files> {
    // Must stay above lists: members are built in the order they are declared, and lists is given
    // this box in its initialiser.
    ScriptedMessageBox messages;
    // The base class depends on the template parameter, so its members are found only through
    // this->.
    FileLists lists{FileLists::Services{this->files, this->log, this->run, this->locale, messages,
                                        this->Root(), this->lstFiles, this->lstDirs}};
    std::string Saved(const char* name) { return this->Read(name); }

    // The run's two list steps, each with the save that follows it.
    void RunListSteps() {
        // Each save follows its own erase step, and folders go before files. The folder tests
        // below rely on that order when they compare the task rows.
        this->set.EraseFolderList();
        lists.SaveDirs();
        this->set.EraseFileList();
        lists.SaveFiles();
    }
    // Every button of the two lists that saves, each answered Yes when it asks.
    void ClickEverySavingButton() {
        // Six button calls follow, so eight answers leave some over and no question goes
        // unanswered.
        messages.answers.assign(8, MessageAnswer::Yes);
        lists.AddFolder(this->Path("Other") + "/");
        lists.AddFiles(true, {this->Path("other.txt")});
        // An add may have been refused, which leaves a list empty, so entry 0 is picked only where
        // there is one. Both the selection and the list index are set, because removing works on
        // the current entry.
        for (ListModel* list : {&this->lstDirs, &this->lstFiles}) {
            if (list->Count() > 0) {
                list->SetSelected(0, true);
                list->SetListIndex(0);
            }
        }
        // The single removals come before the two that empty the lists; the other way round they
        // would find nothing to remove.
        lists.RemoveSelectedFolder();
        lists.RemoveSelectedFile();
        lists.RemoveAllFolders();
        lists.RemoveAllFiles();
    }
};
using ListsWorld = ListsWorldOf<RealFiles>;
using FakeListsWorld = ListsWorldOf<MemoryFiles>;

// The current folder set to a scratch one for a test's length, so an entry taken as relative
// could only act there.
class CurrentFolder {
public:
    // The old folder is stored before the body changes it. The current folder belongs to the whole
    // process, so without the destructor's restore later tests would run in this one.
    explicit CurrentFolder(const fs::path& folder) : m_before(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(m_before); }
    // A copy would set the folder back a second time, at whatever moment it was destroyed.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    fs::path m_before;
};

TEST(FileLists, AddingFilesSkipsBlanksAndPathsAlreadyListedInAnotherCase) {
    ListsWorld w;
    w.lists.AddFiles(true, {"/data/Report.doc", "  ", "/data/notes.txt"});
    // The first path differs from a listed one in case alone and is dropped. The entry keeps its
    // first spelling and place, and the new path goes to the end.
    w.lists.AddFiles(true, {"/DATA/report.DOC", "/data/new.txt"});
    EXPECT_EQ(w.lstFiles.Items(),
              (std::vector<std::string>{"/data/Report.doc", "/data/notes.txt", "/data/new.txt"}));
    EXPECT_EQ(w.Saved("lstFiles.dat"), "/data/Report.doc\r\n/data/notes.txt\r\n/data/new.txt\r\n");
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveAllFiles);
    // Removing all needs only a filled list, while removing one needs a selection, and nothing is
    // selected yet.
    EXPECT_FALSE(w.lists.Buttons().cmdRemoveFile);

    // False stands for a cancelled dialog: the path passed with it is ignored and the count stays
    // at 3.
    w.lists.AddFiles(false, {"/data/cancelled.txt"});
    EXPECT_EQ(w.lstFiles.Count(), 3);
}

TEST(FileLists, RemoveTakesOnlyTheCurrentEntry) {
    ListsWorld w;
    w.lists.AddFiles(true, {"/a", "/b", "/c"});
    w.lists.RemoveSelectedFile(); // nothing selected: nothing happens
    EXPECT_EQ(w.lstFiles.Count(), 3);
    w.lstFiles.SetSelected(0, true);
    w.lstFiles.SetSelected(2, true);
    // Entries 0 and 2 are both selected but the index is 2, so /c goes and /a stays.
    w.lstFiles.SetListIndex(2);
    w.lists.FileSelectionChanged();
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveFile);
    w.lists.RemoveSelectedFile();
    EXPECT_EQ(w.lstFiles.Items(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(w.Saved("lstFiles.dat"), "/a\r\n/b\r\n");
}

TEST(FileLists, RemoveAllAsksFirst) {
    ListsWorld w;
    w.lists.AddFolder("/one/");
    w.lists.AddFolder("/ONE/"); // already there in another case
    w.lists.AddFolder("");      // cancelled
    EXPECT_EQ(w.lstDirs.Items(), (std::vector<std::string>{"/one/"}));
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveAll);

    // Answers are used up in order: the first call gets No and keeps the folder, the second gets
    // Yes and empties the list.
    w.messages.answers = {MessageAnswer::No, MessageAnswer::Yes};
    w.lists.RemoveAllFolders();
    EXPECT_EQ(w.lstDirs.Count(), 1);
    w.lists.RemoveAllFolders();
    EXPECT_EQ(w.lstDirs.Count(), 0);
    EXPECT_EQ(w.Saved("lst.dat"), "");
    EXPECT_FALSE(w.lists.Buttons().cmdRemoveAll);
    // Two questions for two calls also shows that the repeated and the cancelled add above put up
    // no message.
    ASSERT_EQ(w.messages.shown.size(), 2u);
    EXPECT_EQ(w.messages.shown[0].text,
              "Are you sure you wish to remove all folders from the list?");
    EXPECT_EQ(w.messages.shown[0].title, "Removal Confimation");
}

TEST(FileLists, ListsComeBackFromTheirFilesAtStartUp) {
    ListsWorld w;
    WriteFile(w.dir.path() / "lst.dat", "/x/\r\n/y/\r\n");
    // The entry holds a comma, so it stands in quotes; loading has to strip them and not split at
    // the comma.
    WriteFile(w.dir.path() / "lstFiles.dat", "\"/z/a, b.txt\"\r\n");
    w.lists.Load();
    EXPECT_EQ(w.lstDirs.Items(), (std::vector<std::string>{"/x/", "/y/"}));
    EXPECT_EQ(w.lstFiles.Items(), (std::vector<std::string>{"/z/a, b.txt"}));
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveAll);
    EXPECT_TRUE(w.lists.Buttons().cmdRemoveAllFiles);
}

// A list file that cannot be trusted stays on disk byte for byte through the run and every button,
// nothing it names is erased, and the run says so in one row.
TEST(FileLists, AnUntrustedListFileIsKeptAndNothingOnItIsErased) {
    struct Case {
        const char* list;
        const char* name;
        std::string bytes;
        std::string why;
    };
    // The cases are written before any world exists, so <root> stands in for its path and is
    // filled in here. The search restarts from the front after each replacement and ends when no
    // marker is left; 6 is the marker's length.
    const auto bytesFor = [](const std::string& root, const std::string& pattern) {
        std::string text = pattern;
        for (std::size_t at; (at = text.find("<root>")) != std::string::npos;)
            text.replace(at, 6, root);
        return text;
    };
    // Entries are counted from 1 in the messages. A bare LF ends an entry too, so
    // "<root>/Docs/\nx/" gives x/ as entry 2, which is relative. In the quoted cases the quote
    // before Q closes entry 1, and Q is the text found after it. The NUL is added as a character
    // because a plain literal would end there.
    const std::vector<Case> cases = {
        {"lst.dat", "not UTF-8", "<root>/Docs/\r\ncaf\xe9/\r\n", " is not a text file"},
        {"lst.dat", "a NUL inside an entry", std::string("<root>/Docs") + '\0' + "x/\r\n",
         " holds a NUL character"},
        {"lst.dat", "a relative entry", "Docs/\r\n",
         " holds an entry that is not an absolute path (entry 1)"},
        {"lst.dat", "a line break the earlier writer left bare", "<root>/Docs/\nx/\r\n",
         " holds an entry that is not an absolute path (entry 2)"},
        {"lst.dat", "a quote and a comma the earlier writer cut short",
         "\"<root>/Docs/\"Q\", draft/\"\r\n", " has text after the closing quote of entry 1"},
        {"lst.dat", "a cut quote before another absolute path",
         "\"<root>/Docs/\"Q\",<root>/Other/\"\r\n", " has text after the closing quote of entry 1"},
        {"lstFiles.dat", "not UTF-8", "<root>/secret.txt\r\ncaf\xe9\r\n", " is not a text file"},
        {"lstFiles.dat", "a NUL inside an entry", std::string("<root>/secret.txt") + '\0' + "x\r\n",
         " holds a NUL character"},
        {"lstFiles.dat", "a relative entry", "secret.txt\r\n",
         " holds an entry that is not an absolute path (entry 1)"},
        {"lstFiles.dat", "a line break the earlier writer left bare", "<root>/secret.txt\nx\r\n",
         " holds an entry that is not an absolute path (entry 2)"},
        {"lstFiles.dat", "a quote and a comma the earlier writer cut short",
         "\"<root>/secret.txt\"Q\", x\"\r\n", " has text after the closing quote of entry 1"},
    };
    for (const Case& c : cases) {
        for (const std::int16_t del : {0, 1}) {
            const std::string label =
                std::string(c.list) + ", " + c.name + ", del " + std::to_string(del);
            ListsWorld w;
            // With the root as current folder, the relative entries Docs/ and secret.txt would
            // reach the planted files, so acting on them would show. Declared after w, it is
            // destroyed first and leaves the folder before the world goes.
            const CurrentFolder here(w.dir.path());
            w.options.DelDirs = del;
            w.options.DelFiles = del;
            w.Plant("Docs/own.txt", "own");
            w.Plant("Docs/Sub/inner.txt", "inner");
            w.Plant("secret.txt", "secret");
            const std::string bytes = bytesFor(w.Root(), c.bytes);
            w.Plant(c.list, bytes);

            w.lists.Load();
            // A refused file leaves its model empty, including entries that came before the bad
            // one.
            EXPECT_EQ((std::string(c.list) == "lst.dat" ? w.lstDirs : w.lstFiles).Count(), 0)
                << label;
            w.RunListSteps();
            w.ClickEverySavingButton();

            EXPECT_EQ(w.Read(c.list), bytes) << label;
            EXPECT_EQ(w.Read("Docs/own.txt"), "own") << label;
            EXPECT_EQ(w.Read("Docs/Sub/inner.txt"), "inner") << label;
            EXPECT_EQ(w.Read("secret.txt"), "secret") << label;
            // Exactly one row: the other list, which has no file here, adds none, and neither do
            // the buttons.
            EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{c.list, "Terminated"}})) << label;
            EXPECT_NE(w.Log().find(w.Path(c.list) + c.why), std::string::npos) << label << "\n"
                                                                               << w.Log();
            EXPECT_EQ(w.run.filesDeleted, 0) << label;
            // The buttons tell why the list does not change.
            ASSERT_FALSE(w.messages.shown.empty()) << label;
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message opens with the list file's name.
            EXPECT_EQ(w.messages.shown[0].text.rfind(std::string(c.list) + " ", 0), 0u)
                << label << ": " << w.messages.shown[0].text;
        }
    }
}

// In the in-memory file system a save would put a file where the folder stands.
TEST(FileLists, ListFilesThatAreFoldersAreLeftAloneByTheRunAndTheButtons) {
    for (const std::int16_t del : {0, 1}) {
        FakeListsWorld w;
        w.options.DelDirs = del;
        w.options.DelFiles = del;
        // Planting a file below lst.dat makes lst.dat itself a folder.
        w.Plant("lst.dat/inside.txt", "the folder's own file");
        w.Plant("lstFiles.dat/inside.txt", "another");
        const auto before = w.files.Files();

        w.lists.Load();
        w.RunListSteps();
        w.ClickEverySavingButton();

        EXPECT_TRUE(w.files.HasFolder(w.Path("lst.dat"))) << del;
        EXPECT_TRUE(w.files.HasFolder(w.Path("lstFiles.dat"))) << del;
        auto after = w.files.Files();
        // The refusals are logged in error.log, which was not in the earlier snapshot, so it is
        // taken out before comparing.
        after.erase(w.Path("error.log"));
        EXPECT_EQ(after, before) << del;
        EXPECT_EQ(w.taskLog.Rows(),
                  (std::vector<TaskRow>{{"lst.dat", "Terminated"}, {"lstFiles.dat", "Terminated"}}))
            << del;
        for (const char* list : {"lst.dat", "lstFiles.dat"})
            EXPECT_NE(w.Log().find(w.Path(list) + " is a folder, not a list file"),
                      std::string::npos)
                << list << "\n"
                << w.Log();
    }
}

// Entries that the format has to quote are saved so that they come back whole, and the run erases
// them and nothing above them.
TEST(FileLists, EntriesWithLineBreaksQuotesAndCommasComeBackWhole) {
    // Each name would do damage if cut at its special character. The folder "\nx" would split into
    // Docs/ and the relative x/, and the file "keep.txt\nb.txt" would become Docs/keep.txt;
    // keep.txt and x/inside.txt are planted to catch exactly that.
    const struct {
        const char* name;
        std::string folder; // a folder inside Docs
        std::string file;   // and a file
    } cases[] = {
        {"LF", "\nx", "keep.txt\nb.txt"},
        {"CR LF", "\r\nx", "a\r\nb.txt"},
        {"CR", "\rx", "a\rb.txt"},
        {"quote and comma", "\"Q\", draft", "\"Q\", b.txt"},
        {"non-ASCII, comma and quotes", "caf\xc3\xa9, \"d\"", "\"q\""},
        {"blank first, tab last", " lead", "trail\t"},
    };
    for (const auto& [name, folder, file] : cases) {
        ListsWorld w;
        const CurrentFolder here(w.dir.path());
        w.Plant("Docs/keep.txt", "keep");
        w.Plant("Docs/" + folder + "/gone.txt", "gone");
        w.Plant("Docs/" + file, "gone too");
        w.Plant("x/inside.txt", "a relative x");
        const std::string folderEntry = w.Path("Docs/" + folder) + "/";
        const std::string fileEntry = w.Path("Docs/" + file);
        w.lists.AddFolder(folderEntry);
        w.lists.AddFiles(true, {fileEntry});

        // Emptied first, so that what the models hold after Load can have come only from the saved
        // files.
        w.lstDirs.Clear();
        w.lstFiles.Clear();
        w.lists.Load();
        EXPECT_EQ(w.lstDirs.Items(), std::vector<std::string>{folderEntry}) << name;
        EXPECT_EQ(w.lstFiles.Items(), std::vector<std::string>{fileEntry}) << name;
        w.RunListSteps();
        EXPECT_FALSE(w.Exists("Docs/" + folder)) << name;
        EXPECT_FALSE(w.Exists("Docs/" + file)) << name;
        EXPECT_EQ(w.Read("Docs/keep.txt"), "keep") << name;
        EXPECT_EQ(w.Read("x/inside.txt"), "a relative x") << name;
        EXPECT_EQ(w.messages.shown.size(), 0u) << name;
    }
}

TEST(FileLists, PathsThatAreNotAbsoluteAreNotAdded) {
    ListsWorld w;
    const CurrentFolder here(w.dir.path());
    w.lists.AddFolder("Docs/");
    // A refused path does not stop the rest of the same call: the absolute one beside it is still
    // added and saved.
    w.lists.AddFiles(true, {"secret.txt", w.Path("kept.txt")});
    EXPECT_EQ(w.lstDirs.Count(), 0);
    EXPECT_EQ(w.lstFiles.Items(), std::vector<std::string>{w.Path("kept.txt")});
    EXPECT_EQ(w.Saved("lstFiles.dat"), w.Path("kept.txt") + "\r\n");
    EXPECT_NE(w.Log().find("Docs/ is not an absolute path"), std::string::npos) << w.Log();
    EXPECT_NE(w.Log().find("secret.txt is not an absolute path"), std::string::npos) << w.Log();
}

} // namespace
} // namespace nimbrel::test
