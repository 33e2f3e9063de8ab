/*
 * Checks the plugin list of the main window from stored file to visible row and back. A world
 * object puts fake services under a real window, while a real profile reader and writer works on
 * the fake file system, so the tests can compare rows on screen with text in the files. Plugin
 * files go in first, Start then fills the list, and hooks on the window stand in for the file
 * dialog and the page opener. Ticks change the list at once but reach the files only when the
 * window closes. Throughout, the stored flag is the reverse of the tick: "Selected=1" shows an
 * unticked row.
 */
#include "fakes/FakeDesktop.h"
#include "fakes/FakePlatform.h"
#include "platform/linux/ProfileFile.h"
#include "ui/MainWindow.h"
#include "UiApplication.h"

#include <gtest/gtest.h>
#include <memory>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QTreeWidget>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

// Grants the lock on each request, so that Start goes on to show the window instead of returning
// false as it does for a second instance.
class AlwaysFirstInstance : public IInstanceLock {
public:
    bool TryLock() override { return true; }
};

// The window over fake services, but with plugin files read and written by the real
// private-profile rules, so a test sees the "Selected" lines the program writes.
struct PluginsWorld : FakePlatform {
    // The comma operator evaluates UiApplication() first and passes only true on to the base. The
    // application is thereby in place before any member is built, and the window, which is a
    // member, needs it.
    PluginsWorld() : FakePlatform((UiApplication(), true)) {}

    // Members are built in the order they are declared, and the window's initialiser uses this one
    // and the three after it. They must stay above the window; they are then also destroyed after
    // it.
    ProfileFile profileFile{files, locale};
    AlwaysFirstInstance lock;
    FakeKeyState keys;
    FakeDesktopSession session;
    // The same fake clock is passed as the clock and as the clock setter, so a time set through
    // one is seen through the other.
    std::unique_ptr<MainWindow> window =
        std::make_unique<MainWindow>(PlatformServices{.files = files,
                                                      .registry = registry,
                                                      .machine = machine,
                                                      .clock = clock,
                                                      .locale = locale,
                                                      .profile = profileFile,
                                                      .messages = messages,
                                                      .autostart = autostart,
                                                      .schedulerTimer = timer,
                                                      .shell = shell,
                                                      .clipboard = clipboard,
                                                      .runLock = runLock,
                                                      .clockSetter = clock,
                                                      .urlCache = urlCache,
                                                      .urlHistory = urlHistory,
                                                      .outlook = outlook},
                                     DesktopServices{keys, session}, lock, false);

    std::string Folder() const { return machine.programFolder + "/plugins"; }
    // The file has to be in place before Start, since the list is filled there.
    void PutPlugin(const std::string& name, const std::string& description,
                   const std::string& selected) {
        files.Put(Folder() + "/" + name, Plg(description, selected));
    }
    // An empty selected leaves the whole "Selected" line out, which is a case of its own: such a
    // plugin shows as ticked, just as one with "0" does.
    static std::string Plg(const std::string& description, const std::string& selected) {
        std::string text = "[Info]\r\nDescription=" + description + "\r\n";
        if (!selected.empty())
            text += "Selected=" + selected + "\r\n";
        return text + "DelFile1=%WIN%\\Temp\\x.log\r\n";
    }

    // The search goes by type as well as by object name, through all descendants. A control of
    // another type under the right name therefore ends in the exception, and the test stops there
    // instead of using a null pointer.
    template <class T> T& Get(const std::string& name) {
        T* found = window->findChild<T*>(QString::fromStdString(name));
        if (found == nullptr)
            throw std::runtime_error("no control named " + name);
        return *found;
    }
    QTreeWidget& Tree() { return Get<QTreeWidget>("lstPlugins"); }
    // A click on a disabled button does nothing in Qt, so a test that expects an effect also
    // proves that the button was enabled.
    void Click(const std::string& button) { Get<QAbstractButton>(button).click(); }

    // Each row as the user sees it: "[x] text | description".
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        QTreeWidget& tree = Tree();
        for (int r = 0; r < tree.topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = tree.topLevelItem(r);
            // A row without a tick box gets a mark of its own. Its check state alone would read as
            // unticked and hide the loss of the box.
            const bool tickable = (item->flags() & Qt::ItemIsUserCheckable) != 0;
            const std::string box = !tickable                            ? "[?] "
                                    : item->checkState(0) == Qt::Checked ? "[x] "
                                                                         : "[ ] ";
            rows.push_back(box + item->text(0).toStdString() + " | " + item->text(1).toStdString());
        }
        return rows;
    }
};

// The files go in as Viewer, archiver, Zip Tool and must come out sorted without regard to case.
// By plain byte values "archiver" would come last, as 'a' (97) lies after 'Z' (90).
TEST(MainWindowPlugins, ShowsOnePluginFilePerRowInOrderWithTicksAndDescriptions) {
    PluginsWorld w;
    w.PutPlugin("Viewer.plg", "Viewer history", "1");
    w.PutPlugin("archiver.plg", "Archiver's last folder", "0");
    w.PutPlugin("Zip Tool.plg", "Zip tool recent files", "");
    w.files.Put(w.Folder() + "/readme.txt", "not a plugin");
    // The constructor leaves the list empty; the rows come with Start.
    EXPECT_TRUE(w.Rows().empty());
    ASSERT_TRUE(w.window->Start(""));

    EXPECT_EQ(w.Rows(), (std::vector<std::string>{"[x] archiver | Archiver's last folder",
                                                  "[ ] Viewer | Viewer history",
                                                  "[x] Zip Tool | Zip tool recent files"}));
    const QTreeWidgetItem* header = w.Tree().headerItem();
    EXPECT_EQ(header->text(0).toStdString(), "Plugin");
    EXPECT_EQ(header->text(1).toStdString(), "Decription");
}

// Each case starts from one stored value and sets the opposite one. Stored "1" is an unticked row,
// so ticking it must end as "Selected=0", and the other way round.
TEST(MainWindowPlugins, AUsersTickIsSavedIntoThePluginFileWithTheSettings) {
    const struct {
        const char* stored;
        Qt::CheckState set;
        const char* saved;
    } cases[] = {{"1", Qt::Checked, "Selected=0"}, {"0", Qt::Unchecked, "Selected=1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        PluginsWorld w;
        w.PutPlugin("Viewer.plg", "Viewer history", c.stored);
        w.PutPlugin("Other.plg", "Left alone", "1");
        ASSERT_TRUE(w.window->Start(""));
        ASSERT_EQ(w.Tree().topLevelItemCount(), 2);

        w.Tree().topLevelItem(1)->setCheckState(0, c.set); // rows: Other, Viewer
        // The engine's list follows the tick at once, while the file, read next, must still hold
        // the old value until the window closes.
        EXPECT_EQ(w.window->program().engine.pluginList.Items().at(1).ticked, c.set == Qt::Checked);
        const std::string before = w.files.Text(w.Folder() + "/Viewer.plg");
        EXPECT_NE(before.find(std::string("Selected=") + c.stored), std::string::npos);

        w.Click("cmdExit"); // the settings are saved as the window closes
        const std::string after = w.files.Text(w.Folder() + "/Viewer.plg");
        // The line end is part of the text looked for, so that a longer value beginning with the
        // same digit would not pass.
        EXPECT_NE(after.find(std::string(c.saved) + "\r\n"), std::string::npos) << after;
        EXPECT_EQ(after.find(std::string("Selected=") + c.stored), std::string::npos) << after;
        EXPECT_NE(after.find("Description=Viewer history"), std::string::npos) << after;
        // Saving writes a value for each plugin; the untouched one must come out with the value it
        // had.
        EXPECT_NE(w.files.Text(w.Folder() + "/Other.plg").find("Selected=1"), std::string::npos);
        QCoreApplication::processEvents(); // the queued end of the program finds no loop to end
    }
}

// A plugin file whose extension is in capitals is one row, and the user's tick goes back into
// that very file when the window closes: no second file "Viewer.plg" appears beside it.
TEST(MainWindowPlugins, ATickIsSavedIntoAFileOfAnyExtensionCase) {
    PluginsWorld w;
    w.PutPlugin("Viewer.PLG", "Viewer history", "1");
    ASSERT_TRUE(w.window->Start(""));
    ASSERT_EQ(w.Rows(), (std::vector<std::string>{"[ ] Viewer | Viewer history"}));
    w.Tree().topLevelItem(0)->setCheckState(0, Qt::Checked);
    w.Click("cmdExit");
    const std::string after = w.files.Text(w.Folder() + "/Viewer.PLG");
    EXPECT_NE(after.find("Selected=0\r\n"), std::string::npos) << after;
    // A save that built the name from the row's text plus ".plg" would create this file and leave
    // the real one unchanged.
    EXPECT_FALSE(w.files.Exists(w.Folder() + "/Viewer.plg"));
    QCoreApplication::processEvents(); // the queued end of the program finds no loop to end
}

TEST(MainWindowPlugins, ImportAddsTheChosenFileAtOnceAndReplacesOneOfTheSameName) {
    PluginsWorld w;
    w.PutPlugin("Viewer.plg", "Viewer history", "0");
    w.files.Put("/downloads/Editor.plg", PluginsWorld::Plg("Editor recent files", "1"));
    w.files.Put("/newer/Viewer.plg", PluginsWorld::Plg("Viewer history and cache", "1"));
    // One answer for each click on Import. A third request would make at() throw, and the count
    // checked at the end shows that both were used.
    std::vector<std::string> chosen{"/downloads/Editor.plg", "/newer/Viewer.plg"};
    std::size_t shown = 0;
    w.window->openPluginFile = [&] { return chosen.at(shown++); };
    ASSERT_TRUE(w.window->Start(""));

    w.Click("cmdImport");
    // The imported Editor file holds "1" and so arrives unticked. Viewer still has its stored "0"
    // and stays ticked until the second import replaces it.
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{"[ ] Editor | Editor recent files",
                                                  "[x] Viewer | Viewer history"}));
    w.Click("cmdImport");
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{"[ ] Editor | Editor recent files",
                                                  "[ ] Viewer | Viewer history and cache"}));
    // The import copies the file as it is, with its own "Selected" value, and does not merge it
    // with the one it replaces.
    EXPECT_EQ(w.files.Text(w.Folder() + "/Viewer.plg"), w.files.Text("/newer/Viewer.plg"));
    EXPECT_EQ(shown, 2u);
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(MainWindowPlugins, CancelledImportChangesNothingAndSaysNothing) {
    PluginsWorld w;
    w.PutPlugin("Viewer.plg", "Viewer history", "0");
    int asked = 0;
    w.window->openPluginFile = [&] {
        ++asked;
        // An empty path is how the file dialog reports that it was cancelled.
        return std::string();
    };
    ASSERT_TRUE(w.window->Start(""));
    const std::vector<std::string> rows = w.Rows();
    // The whole content of the fake file system is kept for comparison, so a stray file anywhere
    // would show, not only one in the plugin folder.
    const auto files = w.files.Files();

    w.Click("cmdImport");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.Rows(), rows);
    EXPECT_EQ(w.files.Files(), files);
    EXPECT_TRUE(w.messages.shown.empty());
}

TEST(MainWindowPlugins, SelectAllAndDeselectAllSetEveryRow) {
    const struct {
        const char* button;
        bool ticked;
    } cases[] = {{"cmdSelectAllPlugins", true}, {"cmdDeSelectAllPlugins", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        PluginsWorld w;
        // The stored values give one ticked and two unticked rows, so each of the two buttons has
        // something to change and something to leave alone.
        w.PutPlugin("a.plg", "A", "0");
        w.PutPlugin("b.plg", "B", "1");
        w.PutPlugin("c.plg", "C", "1");
        ASSERT_TRUE(w.window->Start(""));
        w.Click(c.button);
        const std::string box = c.ticked ? "[x] " : "[ ] ";
        EXPECT_EQ(w.Rows(),
                  (std::vector<std::string>{box + "a | A", box + "b | B", box + "c | C"}));
        // The engine's own items are checked beside the rows, because they are what a later save
        // or cleaning goes by and not the widget.
        for (const PluginItem& item : w.window->program().engine.pluginList.Items())
            EXPECT_EQ(item.ticked, c.ticked) << item.text;
    }
}

TEST(MainWindowPlugins, UpdateOpensThePluginPageOfTheProgramFolderMaximised) {
    PluginsWorld w;
    std::vector<std::pair<std::string, bool>> opened;
    // The hook records the request instead of opening a page. Comparing the whole list also proves
    // that there was exactly one request.
    w.window->openPage = [&](const std::string& path, bool maximised) {
        opened.emplace_back(path, maximised);
    };
    ASSERT_TRUE(w.window->Start(""));
    w.Click("cmdDownload");
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{
                          {w.machine.programFolder + "/plugin.htm", true}}));
}

} // namespace
} // namespace nimbrel::test
