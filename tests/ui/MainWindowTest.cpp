/*
 * Drives the whole main window as a user would, over fake services, and checks what reaches the
 * screen, the options record, the registry and the files. Each test builds a world with its own
 * window, prepares stored settings and files, replaces the hooks that would open dialogs, and then
 * calls Start, which loads them. A cleaning runs inside the click that starts it, so code placed
 * in one of the run's cleaner hooks executes in the middle of a run and can press buttons, wait
 * for frames or take snapshots there. The engine's task log and the log view's model are read in
 * the same form, so that the two can be compared row by row. The last group runs the free space
 * wipe through the same window on a fake disk of 2 MiB.
 */
#include "ui/MainWindow.h"

#include "core/SettingsStore.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakePlatform.h"
#include "TestHome.h"
#include "ui/AboutDialog.h"
#include "ui/MainWindowModels.h"
#include "ui/MessageDialog.h"
#include "ui/PictureButton.h"
#include "ui/PictureCheckBox.h"
#include "ui/PictureRadioButton.h"
#include "ui/ReadableColor.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel::test {
namespace {

// One application object for the whole executable, made on first use (gtest_main owns main).
// Another test file of this executable may have made it already.
QApplication& TestApp() {
    // Qt allows one application object in a process, so an existing one is taken over and a second
    // never made.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    // Qt picks its platform when the application object is constructed, so the variable must be
    // set before that. A value from outside wins, which lets the same tests run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for as long as it lives. They are static
    // because locals would be gone once this function returns.
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    // Never destroyed: it must outlive every window, and exit order of statics is no help.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Plays the single-instance lock: answer false makes the window the second instance, and calls
// shows how often it asked.
class FakeInstanceLock : public IInstanceLock {
public:
    bool TryLock() override {
        ++calls;
        return answer;
    }
    bool answer = true;
    int calls = 0;
};

struct UiWorld : FakePlatform {
    // The application exists before anything of the window is made.
    UiWorld() : FakePlatform((TestApp(), true)) {}

    // These three are declared above the window because its initialiser passes them on. Members
    // are built from top to bottom and destroyed from bottom to top, so they also outlive the
    // window.
    FakeInstanceLock lock;
    FakeKeyState keys;
    FakeDesktopSession session;
    std::unique_ptr<MainWindow> window = MakeWindow();

    // Builds the window but does not start it, so a test can still store settings, put files in
    // place or replace hooks before Start reads them.
    std::unique_ptr<MainWindow> MakeWindow() {
        auto made =
            std::make_unique<MainWindow>(Services(), DesktopServices{keys, session}, lock, false);
        // Answers for the desktop, so the result does not depend on whether the machine running
        // the tests has a tray. A test of the other case replaces the hook before Start.
        made->trayAvailable = [] { return true; };
        // The first Start's question is answered OK; its own tests are StartConfirmationUiTest.
        made->confirmStart = [](const std::string&, const std::string&) {
            return StartConfirmation::Answer{true, false};
        };
        return made;
    }

    Context& ctx() { return window->context(); }
    Program& program() { return window->program(); }

    // The search covers all descendants, so controls deep inside a tab page are found by name
    // alone. A wrong name or a wrong type ends in the exception, which fails the test with the
    // name in its text.
    template <class T> T& Get(const std::string& name) {
        T* found = window->findChild<T*>(QString::fromStdString(name));
        if (found == nullptr)
            throw std::runtime_error("no control named " + name);
        return *found;
    }
    QCheckBox& Box(const std::string& name) { return Get<QCheckBox>(name); }
    QRadioButton& Option(const std::string& name) { return Get<QRadioButton>(name); }
    QPushButton& Button(const std::string& name) { return Get<QPushButton>(name); }
    QListView& List(const std::string& name) { return Get<QListView>(name); }
    QTabWidget& Tabs(const std::string& name) { return Get<QTabWidget>(name); }

    // Goes through the same store and the same fake registry as the program. A value meant to be
    // read at start-up has to be stored before Start.
    void Store(const std::string& section, const std::string& key, const std::string& value) {
        SettingsStore(registry).SaveSetting("Nimbrel", section, key, value);
    }
    // The default given here tells a value that was never written from one written as an empty
    // text.
    std::string Stored(const std::string& section, const std::string& key) {
        return SettingsStore(registry).GetSetting("Nimbrel", section, key, "<absent>");
    }
    // The assertion inside leaves only this helper when it fails, not the test that called it. The
    // failure is still recorded against the test.
    void PutTypedUrl(const std::string& name, const std::string& url) {
        HKEY key = 0;
        ASSERT_EQ(registry.CreateKey(HKEY_CURRENT_USER, KeepLists::kTypedUrlsKey, key, nullptr),
                  ERROR_SUCCESS);
        std::vector<std::uint8_t> data(url.begin(), url.end());
        data.push_back(0);
        registry.SetValue(key, name, REG_SZ, data);
        registry.CloseKey(key);
    }
    // Reads what the log view has been given so far. During a run this can lag behind TaskLogRows,
    // which reads the engine's record; the two use the same "task|status" form so that they
    // compare equal once the view has caught up.
    std::vector<std::string> LogModelRows() {
        const QAbstractItemModel* model = Get<QTreeView>("LstLog").model();
        std::vector<std::string> rows;
        for (int r = 0; r < model->rowCount(); ++r)
            rows.push_back(model->index(r, 0).data().toString().toStdString() + "|" +
                           model->index(r, 1).data().toString().toStdString());
        return rows;
    }
    // The index.dat cleaner's logoff script, held open elsewhere so that it cannot be removed:
    // each withdrawal of it says so once in error.log, which counts them.
    void HoldLogoffScript() {
        const std::string script = machine.programFolder + "/xp.cmd";
        files.Put(script, "del /f /s /q index.dat");
        // The stubborn node cannot be deleted, so each attempt to withdraw the script fails and
        // leaves its record behind.
        files.NodeAt(script)->stubborn = true;
    }
    // Gives the total since the world was made, not the change since the last call. The record is
    // matched letter for letter, spelling included, with its line end.
    int Withdrawals() const {
        const std::string log = files.Text(machine.programFolder + "/error.log");
        const std::string record = "occured in WithdrawLogoffScript\r\n";
        int count = 0;
        for (auto at = log.find(record); at != std::string::npos; at = log.find(record, at + 1))
            ++count;
        return count;
    }
    // The engine's own rows, independent of any view, in the form LogModelRows uses.
    std::vector<std::string> TaskLogRows() {
        std::vector<std::string> rows;
        for (const TaskRow& row : ctx().taskLog.Rows())
            rows.push_back(row.task + "|" + row.status);
        return rows;
    }
};

// Reads the texts from the view's model, so rows scrolled out of sight are included.
std::vector<std::string> ViewItems(const QAbstractItemView& view) {
    std::vector<std::string> items;
    for (int r = 0; r < view.model()->rowCount(); ++r)
        items.push_back(view.model()->index(r, 0).data().toString().toStdString());
    return items;
}

// Finds a row by its text, so a test need not assume how a list is sorted. With duplicates the
// first one counts, and a missing text ends in the exception instead of an index of -1.
int RowOf(const QAbstractItemView& view, const std::string& text) {
    const std::vector<std::string> items = ViewItems(view);
    for (std::size_t r = 0; r < items.size(); ++r) {
        if (items[r] == text)
            return static_cast<int>(r);
    }
    throw std::runtime_error("no row " + text);
}

// A left click (or double click) on a row, delivered as the desktop delivers it.
void ClickRow(QAbstractItemView& view, int row, bool twice = false) {
    // Layouts still waiting in the event queue are carried out first; otherwise the rectangle
    // asked for below could be out of date.
    QCoreApplication::processEvents();
    const QModelIndex index = view.model()->index(row, 0);
    // A row out of sight has a rectangle outside the viewport, and a click at its centre would
    // miss.
    view.scrollTo(index);
    const QPointF at = view.visualRect(index).center();
    const QPointF global = view.viewport()->mapToGlobal(at);
    // The events go to the viewport, the child widget on which an item view receives its mouse
    // input. The buttons argument is the state after the event: the left button is down after a
    // press, none after a release.
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // The desktop delivers a double click as press, release, double click, release. The row has
    // therefore already taken a full single click when the second one arrives.
    if (twice) {
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
}

// Splits at CR LF. A terminator at the very end adds no empty line, and a last line without one is
// still taken: for "a\r\nb" the starts are 0 and 3, the lines "a" and "b", and the next start, 6,
// ends the loop.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The first cast covers push buttons, tick boxes and option buttons, which all derive from
// QAbstractButton. Group boxes and labels keep their text elsewhere and need branches of their
// own. The object must not be null, since the last line asks it for its name.
std::string Caption(const QObject* object) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(object))
        return button->text().toStdString();
    if (const auto* frame = qobject_cast<const QGroupBox*>(object))
        return frame->title().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(object))
        return label->text().toStdString();
    throw std::runtime_error("no caption on " + object->objectName().toStdString());
}

// A caption as it reads, its access key's "&" left out.
std::string WithoutAccessKey(std::string caption) {
    std::erase(caption, '&');
    return caption;
}

// Joins a stem and an index to the object name of a control in a numbered row: "chkHotkey" and 3
// give "chkHotkey_3".
std::string Name(const char* stem, int index) {
    return std::string(stem) + "_" + std::to_string(index);
}

TEST(MainWindow, HasItsSixTabsAndThreeKeepPagesWithTheirCaptions) {
    UiWorld w;
    QTabWidget& main = w.Tabs("SSTabMain");
    const std::vector<std::string> tabs{"  Main ",           " Cleaning  ", " Keep  ",
                                        "  Secure Deletion", " Advanced  ", " Plugins "};
    // The count is asserted before the loop because the loop runs over the window's tabs and
    // indexes the expected list with the same number.
    ASSERT_EQ(main.count(), static_cast<int>(tabs.size()));
    // The captions' text; where their access keys go is the keyboard tests' matter.
    for (int i = 0; i < main.count(); ++i)
        EXPECT_EQ(WithoutAccessKey(main.tabText(i).toStdString()),
                  tabs[static_cast<std::size_t>(i)])
            << i;

    QTabWidget& more = w.Tabs("SSTabMore");
    const std::vector<std::string> pages{"Cookies", "Typed URLs", "IE History"};
    ASSERT_EQ(more.count(), static_cast<int>(pages.size()));
    for (int i = 0; i < more.count(); ++i)
        EXPECT_EQ(WithoutAccessKey(more.tabText(i).toStdString()),
                  pages[static_cast<std::size_t>(i)])
            << i;
}

// Both sides lose their "&" before the comparison, so an access key may move without failing here.
// Spaces do count, the doubled and trailing ones included.
TEST(MainWindow, EveryNamedControlHasItsCaption) {
    UiWorld w;
    const std::vector<std::pair<std::string, std::string>> controls{
        {"cmdStartCleaning", "Start Cleaning >>"},
        {"cmdAbort", "Stop (Esc)"},
        {"cmdPreview", "Previe&w"},
        {"cmdHelp", "&Help"},
        {"cmdMode", "&Mode"},
        {"cmdExit", "E&xit"},
        {"cmdSaveLog", "Save Log"},
        {"cmdClearLog", "Clear Log"},
        {"lblSupport", "Visit our site for support"},
        {"chkCleanSettings_0", "Clear Browser History"},
        {"chkCleanSettings_1", "Clear Cache (IE/NS Temporary Internet Files)"},
        {"chkCleanSettings_2", "Clear Cookies"},
        {"chkCleanSettings_3", "Clear Visited URL"},
        {"chkCleanSettings_4", "Clear Typed URL"},
        {"chkCleanSettings_5", "Clear Locked Index.dat Files (All)"},
        {"chkCleanSettings_6", "Clear AutoComplete Forms Data"},
        {"chkCleanSettings_7", "Clear AutoComplete Passwords"},
        {"chkCleanSettings_8", "Clear Start Menu > Recent Documents List"},
        {"chkCleanSettings_9", "Clear Recycle Bin"},
        {"chkCleanSettings_10", "Clear Windows Clipboard"},
        {"chkCleanSettings_11", "Clear Email Histories (Outlook / Netscape)"},
        {"chkCleanSettings_12", "Clear Start Menu > Run History"},
        {"chkCleanSettings_13", "Clear Start Menu > Find Files/Folders"},
        {"chkCleanSettings_14", "Clear Windows Temporary Files"},
        {"chkCleanSettings_15", "Clear AOL Visited URLs"},
        {"chkCleanSettings_16", "Clear AOL Temporary Internet Files"},
        {"cmdHistoryCust", "Keep..."},
        {"cmdCookiesCust", "Keep..."},
        {"cmdURLCust", "Keep..."},
        {"cmdSelectAll", "&Select All"},
        {"cmdDeselect", "&Deselect All"},
        {"fraCookies", "Cookies Keeper"},
        {"lblfraCookies", "Use this screen to add cookies to the keep list. The cookies in this "
                          "list will not be eliminated."},
        {"lbllstCookies", "Current Cookies"},
        {"lbllstSafeList", "Keep List"},
        {"cmdAddtoSafe", "&Add"},
        {"cmdAddAll", "Add  &All"},
        {"cmdRemoveCookie", "&Remove"},
        {"cmdRemoveAllCookies", "Re&move All"},
        {"cmdRefreshCookies", "Refresh"},
        {"fraTypedURLs", "URLs Keeper"},
        {"lblfraTypedURLs", "Use this screen to add typed URLs to the keep list. The URLs in this "
                            "list will not be eliminated."},
        {"lbllstTypedURLs", "Current URLs"},
        {"lbllstSafeTypedURLs", "Keep List"},
        {"cmdtURLadd", "&Add"},
        {"cmdtURLaddall", "Add  &All"},
        {"cmdtURLremove", "&Remove"},
        {"cmdtURLremoveall", "Re&move All"},
        {"fraHistory", "IE History Keeper"},
        {"lblfraHistory", "Use this screen to add IE History items to the Keep List. The items "
                          "in this list will not be eliminated."},
        {"lbllstHistory", "Current History Items"},
        {"lbllstSafeHistory", "Keep List"},
        {"cmdAddUrl", "&Add"},
        {"cmdAddUrlAll", "Add  &All"},
        {"cmdRemoveUrl", "&Remove"},
        {"cmdRemoveUrlAll", "Re&move All"},
        {"fraDelLevel", "Deletion Level"},
        {"optDelLevel_0", "Standard Level Security  (1 pass)"},
        {"optDelLevel_1", "High Level Security  (7 passes)"},
        {"optDelLevel_2", "Maximum Level Security (20 passes)"},
        {"lblDelLevelNote",
         "This security level will be used for secure eradication of files/histories."},
        {"fraDirs", "Select Directories to Eradicate"},
        {"cmdAdd", "&Add Directory"},
        {"cmdRemove", "&Remove "},
        {"cmdRemoveAll", "Remove &All"},
        {"chkDelDirs", "Delete the directory list with every clean"},
        {"fraFiles", "Select Files to Eradicate"},
        {"cmdAddFile", "Add File"},
        {"cmdRemoveFile", "Remove "},
        {"cmdRemoveAllFiles", "Remove &All"},
        {"chkDelFiles", "Delete the file list with every clean"},
        {"cmdWipeFreeSpace", "Wipe Free Space"},
        {"fraStartup", "Startup Options"},
        {"chkStartup_0", "Load Nimbrel on Windows Startup"},
        {"chkStartup_1", "Load Nimbrel in System Tray"},
        {"chkStartup_2", "Do Cleaning on Windows Shutdown"},
        {"chkStartup_3", "Do Cleaning on Nimbrel Startup "},
        {"chkStartup_4", "Run Nimbrel in Stealth Mode"},
        {"fraHotkey", "HotKey Options"},
        {"chkHotkey_0", "Hide Nimbrel (press hotkey CTRL+ALT+U to unhide)"},
        {"chkHotkey_1", "Run Cleaning Operations"},
        {"chkHotkey_2", "Minimize all Windows"},
        {"chkHotkey_3", "Log Off Current User"},
        {"chkHotkey_4", "Shutdown Windows"},
        {"lblHotkeyNote", "Press HotKey CTRL+ALT+H to perform above selected operations."},
        {"fraScheduling", "Scheduling Options"},
        {"chkScheduling", "Enable Scheduling"},
        {"optScheduling_0", "Perform Cleaning once per day"},
        {"optScheduling_1", "Perform Cleaning once per hour"},
        {"optScheduling_2", "Perform Cleaning every                   Minutes"},
        {"lblSchedulingNote", "Nimbrel will perform cleaning operations at the scheduled time."},
        {"fraPlugins", "Application Plugins"},
        {"lblPluginsNote", "Select plugins to eliminate program tracks. "},
        {"cmdDownload", "Update"},
        {"cmdImport", "Import"},
        {"cmdSelectAllPlugins", "&Select All"},
        {"cmdDeSelectAllPlugins", "&Deselect All"},
    };
    for (const auto& [name, caption] : controls) {
        const QObject* control = w.window->findChild<QObject*>(QString::fromStdString(name));
        // Caption asks the object for its name when it finds no text, so a missing control must
        // stop the test before that call.
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(WithoutAccessKey(Caption(control)), WithoutAccessKey(caption)) << name;
    }

    // The views without a caption of their own.
    for (const char* list : {"lstCookies", "lstSafeList", "lstTypedURLs", "lstSafeTypedURLs",
                             "lstHistory", "lstSafeHistory"}) {
        // In this mode each click turns one row on or off without a modifier key, which is what
        // lets a user collect several items and move them together.
        EXPECT_EQ(w.List(list).selectionMode(), QAbstractItemView::MultiSelection) << list;
    }
    // Get throws when no list of that name exists, so this line alone checks that the control is
    // there and is a list view.
    EXPECT_NO_THROW(w.List("lstDirs"));
    EXPECT_NO_THROW(w.List("lstFiles"));
    // Two characters leave room for values above the spinner's maximum of 30, such as 45. The
    // range is therefore checked separately, when the box is left.
    EXPECT_EQ(w.Get<QLineEdit>("txtminutes").maxLength(), 2);
    EXPECT_EQ(w.Get<QScrollBar>("VSUpDoun").minimum(), 1);
    EXPECT_EQ(w.Get<QScrollBar>("VSUpDoun").maximum(), 30);
    const QTreeWidget& plugins = w.Get<QTreeWidget>("lstPlugins");
    ASSERT_EQ(plugins.columnCount(), 2);
    EXPECT_EQ(plugins.headerItem()->text(0).toStdString(), "Plugin");
    EXPECT_EQ(plugins.headerItem()->text(1).toStdString(), "Decription");
    const QAbstractItemModel* log = w.Get<QTreeView>("LstLog").model();
    EXPECT_EQ(log->headerData(0, Qt::Horizontal).toString().toStdString(), "Task");
    EXPECT_EQ(log->headerData(1, Qt::Horizontal).toString().toStdString(), "Status");
    EXPECT_FALSE(w.Get<QTreeView>("LstLog").header()->sectionsClickable());
    // Nothing can be stopped before a run has started.
    EXPECT_FALSE(w.Button("cmdAbort").isEnabled());
}

// Checks the class of each button and tick box, and their number as well: the class checks alone
// would pass if a control were missing. The 30 tick boxes of the main window are 17 cleaning, 5
// start-up and 5 hot key boxes, the two list boxes and the scheduling box.
TEST(MainWindow, EveryButtonAndTickBoxOfTheWindowsIsOwnerDrawnAndTheOptionButtonsAreNot) {
    UiWorld w;
    AboutDialog about(nullptr, {});
    MessageDialog messBox(nullptr);
    const struct {
        const char* window;
        QWidget* widget;
        int buttons;
        int boxes;
    } windows[] = {{"frmMain", w.window.get(), 37, 30},
                   {"frmAbout", &about, 2, 0},
                   {"frmMessBox", &messBox, 1, 1}};
    for (const auto& c : windows) {
        int buttons = 0;
        int boxes = 0;
        // Buttons that are none of the three kinds below, such as the tool buttons Qt makes inside
        // a tab bar, are passed over and counted nowhere.
        for (const QAbstractButton* control : c.widget->findChildren<QAbstractButton*>()) {
            const std::string name = control->objectName().toStdString();
            if (qobject_cast<const QPushButton*>(control)) {
                EXPECT_TRUE(qobject_cast<const PictureButton*>(control)) << c.window << " " << name;
                ++buttons;
            } else if (qobject_cast<const QCheckBox*>(control)) {
                EXPECT_TRUE(qobject_cast<const PictureCheckBox*>(control))
                    << c.window << " " << name;
                ++boxes;
            } else if (qobject_cast<const QRadioButton*>(control)) {
                // Option buttons are held to the opposite rule: one of the owner-drawn class here
                // is a failure.
                EXPECT_FALSE(qobject_cast<const PictureRadioButton*>(control)) << name;
            }
        }
        EXPECT_EQ(buttons, c.buttons) << c.window;
        EXPECT_EQ(boxes, c.boxes) << c.window;
    }
}

// Follows Qt's focus chain from the first box round to itself. The chain is a closed ring through
// all widgets of the window, so the loop ends and no knowledge of the last control is needed.
TEST(MainWindow, TabGoesThroughTheCleaningTabRowByRowAndColumnByColumn) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QWidget* page = w.Tabs("SSTabMain").widget(1);
    std::vector<std::string> order;
    QWidget* first = &w.Get<QWidget>("chkCleanSettings_0");
    QWidget* at = first;
    do {
        // The ring also holds labels, controls of other pages and widgets Tab does not stop at.
        // Only direct children of this page that accept Tab are recorded.
        if (at->parentWidget() == page && (at->focusPolicy() & Qt::TabFocus))
            order.push_back(at->objectName().toStdString());
        at = at->nextInFocusChain();
    } while (at != first);
    std::vector<std::string> expected{"chkCleanSettings_0", "cmdHistoryCust", "chkCleanSettings_1",
                                      "chkCleanSettings_2", "cmdCookiesCust", "chkCleanSettings_3",
                                      "chkCleanSettings_4", "cmdURLCust"};
    // Boxes 15 and 16 belong to the left column on screen, so Tab reaches them after 7 and before
    // 8. The order follows the layout and not the numbers in the names.
    for (const int i : {5, 6, 7, 15, 16, 8, 9, 10, 11, 12, 13, 14})
        expected.push_back(Name("chkCleanSettings", i));
    expected.insert(expected.end(), {"cmdSelectAll", "cmdDeselect"});
    EXPECT_EQ(order, expected);
}

// Each tab is a widget of its own: its controls are met together as Tab goes round the window,
// tab after tab in the tabs' order, the way a user walks them.
TEST(MainWindow, TabMeetsTheControlsOfEachTabTogetherInTheTabsOrder) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    const QTabWidget& tabs = w.Tabs("SSTabMain");
    ASSERT_EQ(tabs.count(), 6);
    // Gives the index of the tab that contains the control at any depth, or -1 for a widget
    // outside all pages, such as the tab bar.
    const auto pageOf = [&tabs](const QWidget* control) {
        for (int i = 0; i < tabs.count(); ++i) {
            if (tabs.widget(i)->isAncestorOf(control))
                return i;
        }
        return -1;
    };
    std::vector<int> pages; // the page of each control Tab reaches, runs of one page merged
    std::vector<int> controls(6, 0);
    // The walk has to begin at the first control of the main tab. A control of that tab lying
    // ahead of it would be met at the end of the round and add a second 0 to the list.
    QWidget* first = &w.Get<QWidget>("cmdStartCleaning");
    QWidget* at = first;
    do {
        const int page = pageOf(at);
        if (page >= 0 && (at->focusPolicy() & Qt::TabFocus)) {
            ++controls[static_cast<std::size_t>(page)];
            // Neighbouring controls of one page count as a single entry. Controls split into two
            // groups would appear as 0, 1, 0 and fail the comparison below.
            if (pages.empty() || pages.back() != page)
                pages.push_back(page);
        }
        at = at->nextInFocusChain();
    } while (at != first);
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int page = 0; page < 6; ++page)
        EXPECT_GT(controls[static_cast<std::size_t>(page)], 0) << page;
}

TEST(MainWindow, TheDesignSizeAtTheScreensScaleIsTheLeastTheWindowIsMade) {
    UiWorld w;
    // The design sizes are meant for 96 dots per inch and grow with the screen's logical
    // resolution. At 96 the scale is 1, at 144 it is 1.5.
    const double scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
    // The divisions leave no remainder: 8715 / 15 is 581 and 6930 / 15 is 462. At a scale of 1.5
    // the window is 872 by 693, since 871.5 is rounded up.
    const QSize design(qRound(8715 / 15 * scale), qRound(6930 / 15 * scale));
    EXPECT_EQ(w.window->size(), design);
    EXPECT_EQ(w.window->minimumSize(), design);
    // Maximum sizes above the design show that the window is not fixed: it may grow but not shrink
    // below its start size.
    EXPECT_GT(w.window->maximumWidth(), design.width());
    EXPECT_GT(w.window->maximumHeight(), design.height());
    EXPECT_TRUE(w.window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    ASSERT_TRUE(w.window->Start(""));
    EXPECT_EQ(w.window->windowTitle().toStdString(), kAppName);
    // The row of main buttons as designed, in the main tab's coordinates.
    const struct {
        const char* name;
        QRect design;
    } buttons[] = {{"cmdStartCleaning", {8, 82, 130, 28}}, {"cmdAbort", {144, 82, 90, 28}},
                   {"cmdPreview", {240, 82, 54, 28}},      {"cmdHelp", {300, 82, 80, 28}},
                   {"cmdMode", {386, 82, 80, 28}},         {"cmdExit", {472, 82, 85, 28}}};
    QWidget* page = w.Tabs("SSTabMain").widget(0);
    for (const auto& b : buttons) {
        QWidget& button = w.Get<QWidget>(b.name);
        // The position is mapped into the page because a button's own coordinates are relative to
        // its direct parent, which is a row widget inside the page.
        const QRect at(button.mapTo(page, QPoint(0, 0)), button.size());
        // Each number is scaled and rounded by itself, in the same way as the window does it;
        // scaling the rectangle's corners instead could differ by a pixel.
        const QRect expected(qRound(b.design.x() * scale), qRound(b.design.y() * scale),
                             qRound(b.design.width() * scale), qRound(b.design.height() * scale));
        EXPECT_EQ(at, expected) << b.name;
    }
}

TEST(MainWindow, TheRowOfMainButtonsKeepsItsOrderAndRoomAtAnyWidth) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QWidget& row = w.Get<QWidget>("mainButtonRow");
    QLayout* layout = row.layout();
    ASSERT_NE(layout, nullptr);
    // At the design width and enlarged: in order, side by side, none past the row's end, each
    // with room for its caption, Exit at the right.
    for (const QSize grown : {QSize(0, 0), QSize(300, 0)}) {
        // The size is always taken from the minimum and not from the current size, so each round
        // states its own width.
        w.window->resize(w.window->minimumSize() + grown);
        QCoreApplication::processEvents();
        // Resizing only marks the layout as out of date. Handling the events and activating the
        // layout makes sure the geometry read below is the new one.
        layout->activate();
        // Starts one pixel left of the row, so a first button at x = 0 passes the "further right
        // than the last" check.
        int right = -1;
        for (const char* name :
             {"cmdStartCleaning", "cmdAbort", "cmdPreview", "cmdHelp", "cmdMode", "cmdExit"}) {
            const QAbstractButton& button = w.Get<QAbstractButton>(name);
            EXPECT_GT(button.x(), right) << name << " at +" << grown.width();
            // The "&" of an access key is not drawn, so it is left out before the text is
            // measured.
            const QString caption = QString(button.text()).remove(QLatin1Char('&'));
            EXPECT_GT(button.width(), button.fontMetrics().horizontalAdvance(caption)) << name;
            right = button.geometry().right();
        }
        EXPECT_LT(right, row.width()) << grown.width();
        // QRect's right edge is x + width - 1, so a button that touches the end of the row has its
        // right edge at the row's width minus 1.
        EXPECT_EQ(w.Button("cmdExit").geometry().right(), row.width() - 1) << grown.width();
    }
}

// Whether a row's text is drawn whole in its cell: wrapped to the cell's width, it needs no more
// than the cell's height.
bool ReadsWhole(const QTreeView& log, const QModelIndex& index) {
    const QRect cell = log.visualRect(index);
    // Qt's item painting keeps this margin free on both sides of the text. Measuring against the
    // full cell width would call a text whole whose last letters are cut.
    const int margin = log.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &log) + 1;
    const QRect text = cell.adjusted(margin, 0, -margin, 0);
    // The height of 100000 stands for "as much as it needs", so the result is the height the
    // wrapped text takes at this width.
    const QRect needs = log.fontMetrics().boundingRect(QRect(0, 0, text.width(), 100000),
                                                       Qt::TextWordWrap, index.data().toString());
    // The width is compared too, because a single word longer than the line cannot be wrapped and
    // sticks out sideways without adding height.
    return needs.width() <= text.width() && needs.height() <= cell.height();
}

// Follows one summary row through two window sizes: at the design size it has to wrap, and 400
// pixels wider it has to fit on one line again. On the way it checks which controls grow, which
// move and which stay.
TEST(MainWindow, EnlargedTheLogGrowsWithTheWindowAndTheSummaryRowReadsWholeAtAnySize) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QTreeView& log = w.Get<QTreeView>("LstLog");
    // Enough rows that the view scrolls at either size.
    for (int r = 0; r < 60; ++r)
        w.ctx().taskLog.AddLogRow("/machine/drive_c/Temp/file" + std::to_string(r), "cleared");
    const std::string summary =
        "Finished! Space saved: 1234.5 MB; Files deleted: 123456; Registry keys removed: 1250; "
        "Time taken: 0:62:5";
    // The empty status is what makes the row a spanning one, drawn over both columns.
    w.ctx().taskLog.AddLogRow(summary, "");
    QCoreApplication::processEvents();
    const QModelIndex last = log.model()->index(log.model()->rowCount() - 1, 0);
    // The first row holds a short path and serves as the measure for a height of one line.
    const int rowHeight = log.visualRect(log.model()->index(0, 0)).height();
    // Wider than the log as designed, so at that size it takes more than one line.
    ASSERT_GT(log.fontMetrics().horizontalAdvance(QString::fromStdString(summary)), log.width());
    EXPECT_TRUE(ReadsWhole(log, last)) << "at the design size";
    EXPECT_GT(log.visualRect(last).height(), rowHeight);
    log.scrollToBottom();
    EXPECT_TRUE(log.viewport()->rect().contains(log.visualRect(last)));

    // These values are taken at the design size. For Exit it is the top right corner, because that
    // button is tied to the right edge of the window.
    const QSize logBefore = log.size();
    const QPoint exitBefore = w.Button("cmdExit").geometry().topRight();
    const QPoint saveBefore = w.Button("cmdSaveLog").pos();
    const QPoint supportBefore = w.Get<QLabel>("lblSupport").pos();
    const QPoint startBefore = w.Button("cmdStartCleaning").pos();
    const QSize pluginsBefore = w.Get<QTreeWidget>("lstPlugins").size();
    const int dirsBefore = w.List("lstDirs").height();
    const QSize grown(400, 250);
    w.window->resize(w.window->size() + grown);
    QCoreApplication::processEvents();
    // Holds only if the window was at its minimum size before, which is what makes the differences
    // below exact.
    ASSERT_EQ(w.window->size(), w.window->minimumSize() + grown);

    // The log takes the whole growth in both directions, while the buttons below it only move down
    // by the added height.
    EXPECT_EQ(log.size(), logBefore + grown);
    EXPECT_EQ(w.Button("cmdExit").geometry().topRight(), exitBefore + QPoint(grown.width(), 0));
    EXPECT_EQ(w.Button("cmdStartCleaning").pos(), startBefore);
    EXPECT_EQ(w.Button("cmdSaveLog").pos(), saveBefore + QPoint(0, grown.height()));
    EXPECT_EQ(w.Get<QLabel>("lblSupport").pos(), supportBefore + QPoint(0, grown.height()));
    EXPECT_EQ(w.Get<QTreeWidget>("lstPlugins").size(), pluginsBefore + grown);
    // Only the height is compared: the directory list grows downwards by the full amount, and no
    // claim is made about its width.
    EXPECT_EQ(w.List("lstDirs").height(), dirsBefore + grown.height());
    // The task column still takes what the status column leaves.
    ASSERT_TRUE(log.verticalScrollBar()->isVisible());
    // The scroll bar takes its room from the viewport, so the columns must fill exactly what is
    // left beside it.
    EXPECT_EQ(log.header()->length(), log.viewport()->width());
    EXPECT_TRUE(ReadsWhole(log, last)) << "enlarged";
    EXPECT_EQ(log.visualRect(last).height(), rowHeight) << "one line is enough now";
    EXPECT_EQ(log.visualRect(last).width(), log.header()->length()) << "it spans both columns";
}

// A short log shows no scroll bar, so the view is wider than the two columns a summary row spans
// (their widths leave room for the bar): a row that fits the view's width but not the columns'
// must still be given a second line.
TEST(MainWindow, ASummaryRowInALogTooShortToScrollReadsWhole) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QTreeView& log = w.Get<QTreeView>("LstLog");
    w.ctx().taskLog.AddLogRow("/machine/drive_c/Temp/file", "cleared");
    QCoreApplication::processEvents();
    ASSERT_FALSE(log.verticalScrollBar()->isVisible());
    // The difference between the two widths is the room kept free for the scroll bar. Without it
    // the case checked here would not exist.
    ASSERT_LT(log.header()->length(), log.viewport()->width());
    const int margin = log.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &log) + 1;
    const QFontMetrics& metrics = log.fontMetrics();
    // Words added until the row just overruns the columns while it still fits the view.
    QString summary = "Finished! Space saved: 1.5 MB; Files deleted: 12;";
    // Words are added one at a time, so the text ends up only slightly wider than the columns.
    while (metrics.horizontalAdvance(summary) <= log.header()->length())
        summary += " x";
    // Makes sure the text still fits the bare view, margins included. If it did not, even a row
    // measured against the wrong width would be wrapped and the test would prove nothing.
    ASSERT_LT(metrics.horizontalAdvance(summary), log.viewport()->width() - 2 * margin - 2);
    w.ctx().taskLog.AddLogRow(summary.toStdString(), "");
    QCoreApplication::processEvents();
    const QModelIndex last = log.model()->index(log.model()->rowCount() - 1, 0);
    ASSERT_EQ(last.data().toString(), summary);
    EXPECT_TRUE(ReadsWhole(log, last));
    // Higher than a one-line row means that the second line was really given.
    EXPECT_GT(log.visualRect(last).height(), log.visualRect(log.model()->index(0, 0)).height());
}

TEST(MainWindow, ARunsLogStaysWhereTheUserScrolledItAndFollowsOnlyFromItsEnd) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QTreeView& log = w.Get<QTreeView>("LstLog");
    QScrollBar& bar = *log.verticalScrollBar();
    struct Seen {
        int value, maximum;
    };
    std::vector<Seen> seen;
    int next = 0;
    // Rows as a run writes them, announced in batches while the window takes its events.
    const auto rows = [&](int count) {
        // The counter runs on over all batches, so each row in the log has a text of its own.
        for (int r = 0; r < count; ++r)
            w.ctx().taskLog.AddLogRow("/machine/drive_c/Temp/f" + std::to_string(next++), "Erased");
        // Three frame lengths are enough for the waiting rows to be put into the view. The bar is
        // read only afterwards, when it reflects the new rows.
        QTest::qWait(3 * TaskLogModel::kFrameMs);
        seen.push_back({bar.value(), bar.maximum()});
    };
    // The hook stands in for one step of the run and is called from within the click on Start, so
    // everything in it happens while the run is going on.
    w.ctx().cleaning.cleaners.runHistory = [&] {
        rows(100);        // at the end from the start: it follows
        bar.setValue(10); // the user scrolls up to read
        rows(100);
        rows(100);
        bar.setValue(bar.maximum()); // and back to the end
        rows(100);
    };
    // The click returns only when the run is over, so the four snapshots are complete on the next
    // line.
    w.Button("cmdStartCleaning").click();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_GT(seen[0].maximum, 0);
    EXPECT_EQ(seen[0].value, seen[0].maximum);
    EXPECT_EQ(seen[1].value, 10) << "rows came while it was scrolled up: it stays";
    EXPECT_EQ(seen[2].value, 10);
    // The end of the bar moved on while its value stayed at 10. This shows that rows did arrive
    // and that the view held still on purpose.
    EXPECT_GT(seen[2].maximum, seen[1].maximum);
    EXPECT_EQ(seen[3].value, seen[3].maximum) << "back at the end, it follows again";
    EXPECT_GT(seen[3].maximum, seen[2].maximum);
}

// What a run writes into the log reaches the view whole: every row, in its order, with its texts,
// the last rows included the moment the run is over, and the view at its end once it is shown,
// however the run's rows come between the window's looks at its events.
TEST(MainWindow, EveryRowOfARunReachesTheLogInOrderAndTheLogEndsAtItsLastRow) {
    // The four ways in which rows and the window's event handling can interleave. Burst never
    // looks at the events while adding, the second looks after each row, the third only pauses
    // after every 150 rows, and the last does the same with the window hidden.
    enum class Pace { Burst, YieldEachRow, FramesApart, HiddenInTheTray };
    const struct {
        const char* name;
        Pace pace;
    } cases[] = {
        {"all rows between two looks at the events", Pace::Burst},
        {"the events looked at after each row", Pace::YieldEachRow},
        {"groups of rows several frames apart", Pace::FramesApart},
        {"the window hidden in the tray while the rows come", Pace::HiddenInTheTray},
    };
    constexpr int kRows = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        QTreeView& log = w.Get<QTreeView>("LstLog");
        const QAbstractItemModel& model = *log.model();
        // Counts how often the model announces new rows, which tells one large batch from many
        // small ones.
        int insertions = 0;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
        std::vector<std::string> beforeTheFrame, afterTheFrame, writtenByThen;
        int burstInsertions = 0;
        // The rows are written from inside the run. Outside a run a row goes straight into the
        // view, and there would be no waiting rows to lose or reorder.
        w.ctx().cleaning.cleaners.runHistory = [&] {
            if (c.pace == Pace::HiddenInTheTray)
                w.window->HideWindow();
            const int insertionsBefore = insertions;
            // Seven rows have an empty status: 0, 97, 194 and so on up to 582. Such rows span both
            // columns and take another path through the view.
            for (int r = 0; r < kRows; ++r) {
                // Texts that differ in every row and in both columns, an empty status among them.
                w.ctx().taskLog.AddLogRow("/machine/drive_c/Temp/f" + std::to_string(r) + ".tmp",
                                          r % 97 == 0 ? "" : "Erased " + std::to_string(r));
                if (c.pace == Pace::YieldEachRow)
                    QCoreApplication::processEvents();
                // Pauses after the rows 149, 299, 449 and 599, so that several frames pass between
                // one group and the next.
                if (c.pace != Pace::Burst && r % 150 == 149)
                    QTest::qWait(3 * TaskLogModel::kFrameMs);
            }
            // Only this pace can compare the view before and after a frame. The first snapshot is
            // taken without any look at the events, the second after three frames.
            if (c.pace == Pace::Burst) {
                beforeTheFrame = w.LogModelRows();
                QTest::qWait(3 * TaskLogModel::kFrameMs);
                afterTheFrame = w.LogModelRows();
                writtenByThen = w.TaskLogRows();
                burstInsertions = insertions - insertionsBefore;
            }
        };
        w.Button("cmdStartCleaning").click();

        // The run has ended inside the click; from here on nothing adds rows.
        ASSERT_FALSE(w.ctx().cleaning.Running());
        // Before the window takes another event: the run's last rows, its summary among them,
        // are there at its end.
        ASSERT_GT(w.TaskLogRows().size(), static_cast<std::size_t>(kRows));
        // No events have been handled since the run ended, so the equality proves that the end of
        // the run itself brings in the waiting rows.
        EXPECT_EQ(w.LogModelRows(), w.TaskLogRows());
        if (c.pace == Pace::Burst) {
            EXPECT_LT(beforeTheFrame.size(), static_cast<std::size_t>(kRows))
                << "rows added between two looks wait for the frame";
            EXPECT_EQ(afterTheFrame, writtenByThen)
                << "the frame brings them all, the run going on";
            EXPECT_EQ(burstInsertions, 1) << "in one insertion";
        }
        // With the window hidden the rows were inserted unseen. Bringing it back through the tray
        // icon must still leave the view at its last row.
        if (c.pace == Pace::HiddenInTheTray) {
            ASSERT_FALSE(w.window->isVisible());
            emit w.window->trayIcon()->activated(QSystemTrayIcon::Trigger);
            ASSERT_TRUE(w.window->isVisible());
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(w.LogModelRows(), w.TaskLogRows());
        const QScrollBar& bar = *log.verticalScrollBar();
        EXPECT_GT(bar.maximum(), 0);
        // At its maximum the bar shows the end of the log. The check above that the maximum is
        // over 0 rules out a log that simply did not need to scroll.
        EXPECT_EQ(bar.value(), bar.maximum()) << "the log follows the run to its end";
        const QModelIndex last = model.index(model.rowCount() - 1, 0);
        EXPECT_TRUE(log.viewport()->rect().contains(log.visualRect(last)))
            << "the last row is in sight";
    }
}

// The log keeps its one-line rows' texts from frame to frame; what it paints is what the style
// paints for them: the same texts cut in the middle to the same widths, in the same places and
// colours, a selected row and a wrapped row among them.
TEST(MainWindow, TheLogPaintsItsRowsAsTheStyleDoes) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QTreeView& log = w.Get<QTreeView>("LstLog");
    for (int r = 0; r < 30; ++r)
        w.ctx().taskLog.AddLogRow(
            "/machine/drive_c/Documents and Settings/alice/Local Settings/Temporary Internet "
            "Files/Content.IE5/deep/er/still/f" +
                std::to_string(r) + ".tmp",
            r % 3 == 0 ? "Sunday, January 3, 2027 @ 8:15:00 PM" : "Erased");
    // An empty status and a word of 120 letters make the one wrapped row of the log. It comes
    // last, so the rows above it form one block that can be compared.
    w.ctx().taskLog.AddLogRow("Finished! " + std::string(120, 'x') + " the summary", "");
    QCoreApplication::processEvents();
    log.scrollToBottom();
    // The current row is the third from the end, index 28 of 31, so it lies in sight and above the
    // wrapped row. The selection colours are thereby part of the comparison.
    log.setCurrentIndex(log.model()->index(log.model()->rowCount() - 3, 0));
    QCoreApplication::processEvents();
    // Grabbing the viewport paints it at once into an image. With two frames the second can use
    // what was kept while painting the first.
    const auto paint = [&log](int frames) {
        QImage image;
        for (int f = 0; f < frames; ++f)
            image = log.viewport()->grab().toImage();
        return image;
    };
    const QImage kept = paint(2); // the second frame from what the first one kept
    // The same rows, of the same sizes, painted by the style itself.
    struct StylePainted : QStyledItemDelegate {
        explicit StylePainted(const QAbstractItemDelegate& sizes) : sizes(sizes) {}
        QSize sizeHint(const QStyleOptionViewItem& option,
                       const QModelIndex& index) const override {
            return sizes.sizeHint(option, index);
        }
        const QAbstractItemDelegate& sizes;
    };
    QAbstractItemDelegate* ours = log.itemDelegate();
    StylePainted styledRows(*ours);
    // A view does not take ownership of its delegate, so one on the stack is allowed, but only
    // while it exists.
    log.setItemDelegate(&styledRows);
    QCoreApplication::processEvents();
    const QImage styled = paint(1);
    // The window's delegate goes back in before the local one is destroyed at the end of the test;
    // the view would otherwise keep a dangling pointer.
    log.setItemDelegate(ours);
    ASSERT_EQ(kept.size(), styled.size());
    // The wrapped row (the style's own painting in the log) is left out: a plain delegate does
    // not wrap it.
    const QRect wrapped = log.visualRect(log.model()->index(log.model()->rowCount() - 1, 0));
    // At least ten rows must lie above the wrapped one. Otherwise the loop below could compare
    // next to nothing and still find no difference.
    ASSERT_GT(wrapped.top(), 10 * log.visualRect(log.model()->index(0, 0)).height());
    int differing = 0;
    // Compares each pixel above the wrapped row. A single one that differs in position, colour or
    // cut of the text fails the test.
    for (int y = 0; y < wrapped.top(); ++y) {
        for (int x = 0; x < kept.width(); ++x)
            differing += kept.pixel(x, y) != styled.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
}

// Whatever comes in front of the log during a run stands over every row written so far: the rows
// still waiting for their frame are put in first.
TEST(MainWindow, AQuestionOrMessageDuringARunFindsEveryRowSoFarInTheLog) {
    // Four ways to bring a box in front of the window during a run. The first three lead to the
    // question whether to abort, the last to the program's own message box, so two different hooks
    // have to catch them.
    const struct {
        const char* name;
        std::function<void(UiWorld&)> interrupt;
    } cases[] = {
        {"Stop", [](UiWorld& w) { w.Button("cmdAbort").click(); }},
        {"Esc", [](UiWorld& w) { QTest::keyClick(w.window.get(), Qt::Key_Escape); }},
        {"closing the window", [](UiWorld& w) { w.window->close(); }},
        {"the program's message box",
         [](UiWorld& w) { w.window->ShowMessBox("Nimbrel", "Note", nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        w.window->activateWindow(); // Esc goes to the active window
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        std::vector<std::string> underTheBox, written;
        int boxes = 0;
        // Other steps of the run may have boxes of their own on this machine.
        w.messages.onShow = [&] {
            if (w.messages.shown.back().text != "Abort Cleaning Operation?")
                return;
            ++boxes;
            underTheBox = w.LogModelRows();
        };
        // Replacing the hook keeps a real box from opening and waiting for a click that never
        // comes.
        w.window->showMessBox = [&](const std::string&, const std::string&,
                                    const std::function<void(bool)>&) {
            ++boxes;
            underTheBox = w.LogModelRows();
        };
        w.messages.answers = {MessageAnswer::No}; // the run goes on
        // The rows are added without a look at the events, so they are still waiting for their
        // frame when the interruption comes.
        w.ctx().cleaning.cleaners.runHistory = [&] {
            for (int r = 0; r < 50; ++r)
                w.ctx().taskLog.AddLogRow("/machine/drive_c/Temp/g" + std::to_string(r), "Erased");
            // The engine's rows are copied before the interruption, as the run may add more after
            // the box has closed.
            written = w.TaskLogRows();
            c.interrupt(w);
        };
        w.Button("cmdStartCleaning").click();

        // Exactly one box: with none, both row lists could be empty and agree by accident.
        ASSERT_EQ(boxes, 1);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(underTheBox, written);
    }
}

TEST(MainWindow, ARunShowsItsProgressUnderTheLogAndInTheTitleAndTheTray) {
    const std::string item = "/home/alice/.local/share/nimbrel/machine/drive_c/Documents and "
                             "Settings/alice/Local Settings/Temp/Unpacked/deep/er/still/big.tmp";
    // In the first case 2 of 8 counted items are done, which is 25 percent. In the second the
    // count is -1, so the share comes from the steps: the first of 20 is under way and none is
    // finished, which gives 0.
    const struct {
        std::int64_t counted;
        int percent;
        std::string items;
    } cases[] = {
        {8, 25, "2 of 8 items"},
        {-1, 0, "2 items"}, // no count: the steps tell, and this is the first
    };
    for (const auto& c : cases) {
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        int counts = 0;
        // Stands in for the count of items. It has to be called once and before the run begins,
        // because the progress needs the total from its first frame.
        w.window->countItems = [&] {
            ++counts;
            EXPECT_FALSE(w.ctx().cleaning.Running()) << "counted before the run";
            return c.counted;
        };
        const auto& bar = w.Get<QProgressBar>("prgRun");
        const auto& line = w.Get<QLabel>("lblProgress");
        EXPECT_FALSE(bar.isVisible());
        EXPECT_FALSE(line.isVisible());
        // Holds what the window shows in the middle of the run; the controls are hidden again by
        // the time the click returns.
        struct {
            bool barShown, lineShown, saveShown;
            int value;
            QString line, title, tip;
        } during{};
        w.ctx().cleaning.cleaners.runHistory = [&] {
            // The run's state is filled in as the cleaners would do it: one file and one registry
            // key make two items, and 3 * 1024 * 1024 bytes are shown as 3.0 MB.
            RunState& run = w.ctx().run;
            run.filesDeleted = 1;
            run.registryKeysRemoved = 1;
            run.bytesOverwritten = 3 * 1024 * 1024;
            run.currentItem = item;
            QTest::qWait(300); // the run yields; the progress is drawn in between
            during = {bar.isVisible(),
                      line.isVisible(),
                      w.Button("cmdSaveLog").isVisible(),
                      bar.value(),
                      line.text(),
                      w.window->windowTitle(),
                      w.window->trayIcon()->toolTip()};
        };
        w.Button("cmdStartCleaning").click();

        EXPECT_EQ(counts, 1);
        EXPECT_TRUE(during.barShown);
        EXPECT_TRUE(during.lineShown);
        EXPECT_FALSE(during.saveShown) << "the progress stands where the log buttons were";
        EXPECT_EQ(during.value, c.percent);
        // The decimal separator comes from the locale, so the expected text is right for a comma
        // as well as for a point.
        const std::string figures = "Step 1 of 20 - " + c.items + " - 3" +
                                    w.locale.DecimalSeparator() + "0 MB overwritten - ";
        const std::string shown = during.line.toStdString();
        EXPECT_EQ(shown.substr(0, figures.size()), figures) << shown;
        // The file is cut in its middle to the line's width: its start and its name stay.
        EXPECT_NE(shown.find(figures + "/home/"), std::string::npos) << shown;
        EXPECT_TRUE(during.line.endsWith(QStringLiteral("big.tmp"))) << shown;
        // U+2026 is the single ellipsis character that Qt puts where it cuts a text; three
        // separate dots would not match.
        EXPECT_TRUE(during.line.contains(QChar(0x2026))) << shown;
        // The whole line, figures included, has to fit the label. The path alone gives way, never
        // the figures before it.
        EXPECT_LE(line.fontMetrics().horizontalAdvance(during.line), line.width());
        const QString title = QStringLiteral("Nimbrel \u2013 %1 %").arg(c.percent);
        EXPECT_EQ(during.title, title);
        EXPECT_EQ(during.tip, title);

        // When the run is over the progress makes room for the log buttons again, and title and
        // tray tip return to the plain name.
        EXPECT_FALSE(bar.isVisible());
        EXPECT_FALSE(line.isVisible());
        EXPECT_TRUE(w.Button("cmdSaveLog").isVisible());
        EXPECT_EQ(w.window->windowTitle().toStdString(), kAppName);
        EXPECT_EQ(w.window->trayIcon()->toolTip().toStdString(), kAppName);
    }
}

// The widest status stamp the locale makes in a year, in the given font.
std::string WidestStamp(const ILocale& locale, int year, const QFontMetrics& metrics) {
    // Keeps the wider of two texts as drawn in the given font. The number of characters would not
    // do, since letters differ in width.
    const auto widen = [&metrics](std::string& widest, const std::string& text) {
        if (metrics.horizontalAdvance(QString::fromStdString(text)) >
            metrics.horizontalAdvance(QString::fromStdString(widest)))
            widest = text;
    };
    // Date and time are measured separately and joined at the end. That takes 365 dates and 1440
    // times, where trying each pair would take over half a million texts.
    std::string date, time;
    // The loop ends when the day passes into the next year, so a leap year needs no special case.
    for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1))
        widen(date, locale.LongDate(LocalDateTime{year, day.month(), day.day(), 0, 0, 0, 0}));
    for (int hour = 0; hour < 24; ++hour) {
        // The minute is used for the seconds as well. Each two-digit number then appears in both
        // places without a third loop.
        for (int minute = 0; minute < 60; ++minute)
            widen(time, locale.LongTime(LocalDateTime{year, 1, 1, hour, minute, minute, 0}));
    }
    return date + " @ " + time;
}

TEST(MainWindow, TheLogShowsAWholeStampAndItsColumnsFitTheView) {
    // The start's columns in the window's own font (whether its stamp is wider than the engine's
    // column depends on the desktop's fonts), then a small and a large font for the log.
    const struct {
        double pointSize; // 0: as the window starts
        std::optional<bool> stampWiderThanAsked;
    } cases[] = {{0, std::nullopt}, {5, false}, {12, true}};
    for (const auto& c : cases) {
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        QTreeView& log = w.Get<QTreeView>("LstLog");
        if (c.pointSize > 0) {
            // The font is changed before the columns are set, so that their widths are worked out
            // with the new font.
            QFont font = log.font();
            font.setPointSizeF(c.pointSize);
            log.setFont(font);
            w.window->SetLogColumns(4500, 3800);
        }
        const std::string stamp = WidestStamp(w.locale, w.clock.Now().year, log.fontMetrics());
        // The widest stamp sits in the middle of 40 rows, which are enough to make the scroll bar
        // appear; the other rows have a short status.
        for (int r = 0; r < 40; ++r)
            w.ctx().taskLog.AddLogRow("Task " + std::to_string(r), r == 20 ? stamp : "cleared");
        QCoreApplication::processEvents();
        ASSERT_TRUE(log.verticalScrollBar()->isVisible()) << c.pointSize;

        const QHeaderView* header = log.header();
        const double scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
        // The same scaling as the window uses: 3800 / 15 is 253.3, which makes 253 pixels on a
        // screen of 96 dots per inch.
        const int asked = qRound(3800 / 15.0 * scale);
        // What the view's items ask for the status column, the widest stamp's row included.
        const int stampNeeds = static_cast<const QAbstractItemView&>(log).sizeHintForColumn(1);
        if (c.stampWiderThanAsked) {
            // Checks the premise of the case: with other fonts on the machine the stamp could fall
            // on the wrong side of the asked width.
            ASSERT_EQ(stampNeeds > asked, *c.stampWiderThanAsked) << c.pointSize;
        }
        // The status column gets the larger of two widths, what its widest row needs and what was
        // asked for.
        EXPECT_GE(header->sectionSize(1), stampNeeds) << c.pointSize;
        EXPECT_GE(header->sectionSize(1), asked) << c.pointSize;
        // The task column has the rest: the columns fill the view and nothing scrolls sideways.
        EXPECT_EQ(header->length(), log.viewport()->width()) << c.pointSize;
        EXPECT_FALSE(log.horizontalScrollBar()->isVisible()) << c.pointSize;
        // Interactive sections can still be dragged by the user, although the window sets their
        // first widths itself.
        for (const int column : {0, 1})
            EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive) << column;
    }
}

TEST(MainWindow, ALogRowWithoutStatusSpansBothColumnsAlsoAfterClearLog) {
    const std::string summary =
        "Finished! Space saved: 12.3 MB; Files deleted: 312; Registry keys removed: 48; Time "
        "taken: 0:1:7";
    const std::string aborted = "*****Aborted by user*******";
    const std::string stamp = "Monday, 14 December 2026 @ 00:02:53 UTC";
    // Before and after Clear Log, with the spanning rows at other places the second time.
    const std::vector<std::vector<std::pair<std::string, std::string>>> rounds{
        {{"/home/user/.local/share/nimbrel/machine/drive_c/Documents and Settings/User/Local "
          "Settings/Temporary Internet Files/Content.IE5/index.dat",
          stamp},
         {summary, ""}},
        {{aborted, ""}, {"Run history", stamp}, {summary, ""}},
    };
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QTreeView& log = w.Get<QTreeView>("LstLog");
    const QAbstractItemModel& model = *log.model();
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        if (round > 0) {
            // Clear Log asks before it empties a log that has rows, so the answer must be waiting
            // when the button is clicked.
            w.messages.answers = {MessageAnswer::Yes};
            w.Button("cmdClearLog").click();
            ASSERT_TRUE(w.LogModelRows().empty());
        }
        for (const auto& [task, status] : rounds[round])
            w.ctx().taskLog.AddLogRow(task, status);
        QCoreApplication::processEvents();
        for (int r = 0; r < model.rowCount(); ++r) {
            const auto& [task, status] = rounds[round][static_cast<std::size_t>(r)];
            const bool spans = status.empty();
            // In the first round row 1 is the spanning one, in the second it is an ordinary row
            // between two spanning ones. A span left over from before Clear Log would show up
            // right there.
            EXPECT_EQ(log.isFirstColumnSpanned(r, QModelIndex()), spans) << round << " " << r;
            // The flag alone does not prove the drawing, so the cell's real width is compared: the
            // full header for a spanning row, the first section for any other.
            EXPECT_EQ(log.visualRect(model.index(r, 0)).width(),
                      spans ? log.header()->length() : log.header()->sectionSize(0))
                << round << " " << r;
            // Whatever the view cuts, the tooltip has it whole.
            EXPECT_EQ(model.index(r, 0).data(Qt::ToolTipRole).toString().toStdString(), task);
            EXPECT_EQ(model.index(r, 1).data(Qt::ToolTipRole).toString().toStdString(), status);
        }
    }
}

// Nothing is stored beforehand, so each value seen here is a default that Start has put on the
// controls.
TEST(MainWindow, FirstStartShowsTheDefaultOptionsControlByControl) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    struct Expected {
        std::string name;
        bool checked;
    };
    std::vector<Expected> expected;
    for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i) {
        // The two AOL boxes are the only cleaning boxes that start out unticked; the other 15 are
        // ticked.
        const bool aol = i == 15 || i == 16;
        expected.push_back({Name("chkCleanSettings", i), !aol});
    }
    for (int i = 0; i < CleaningOptions::kStartupCount; ++i)
        expected.push_back({Name("chkStartup", i), false});
    for (int i = 0; i < CleaningOptions::kHotkeyCount; ++i)
        expected.push_back({Name("chkHotkey", i), false});
    expected.insert(expected.end(), {{"chkDelFiles", true},
                                     {"chkDelDirs", true},
                                     {"chkScheduling", false},
                                     {"optDelLevel_0", true},
                                     {"optDelLevel_1", false},
                                     {"optDelLevel_2", false},
                                     {"optScheduling_0", false},
                                     {"optScheduling_1", false},
                                     {"optScheduling_2", false}});
    for (const Expected& e : expected) {
        const auto& button = w.Get<QAbstractButton>(e.name);
        EXPECT_EQ(button.isChecked(), e.checked) << e.name;
        // isChecked also answers true for a greyed box, so the third state has to be ruled out
        // separately.
        if (const auto* box = qobject_cast<const QCheckBox*>(&button)) {
            EXPECT_NE(box->checkState(), Qt::PartiallyChecked) << e.name;
        }
    }
    EXPECT_EQ(w.Get<QLineEdit>("txtminutes").text().toStdString(), "10");
    EXPECT_EQ(w.Get<QScrollBar>("VSUpDoun").value(), 10);
    // Scheduling off: its options and the minutes are out of reach.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(w.Option(Name("optScheduling", i)).isEnabled()) << i;
    EXPECT_FALSE(w.Get<QLineEdit>("txtminutes").isEnabled());
    EXPECT_FALSE(w.Get<QScrollBar>("VSUpDoun").isEnabled());
    // The Keep buttons go with the boxes for history, cookies and typed URLs. All three are ticked
    // by default, so the buttons are enabled.
    for (const char* keep : {"cmdHistoryCust", "cmdCookiesCust", "cmdURLCust"})
        EXPECT_TRUE(w.Button(keep).isEnabled()) << keep;
}

// A stored 7 or 20 selects its own button. Anything else, here 5 and 0, falls back to the first
// one. The values have a leading space, which the reading has to accept.
TEST(MainWindow, StoredDeletionLevelSelectsItsOptionButton) {
    const struct {
        const char* stored;
        int option;
    } cases[] = {{" 7", 1}, {" 5", 0}, {" 20", 2}, {" 0", 0}};
    for (const auto& c : cases) {
        UiWorld w;
        w.Store("EraseSettings", "NoOverWrites", c.stored);
        ASSERT_TRUE(w.window->Start(""));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(w.Option(Name("optDelLevel", i)).isChecked(), i == c.option)
                << c.stored << " option " << i;
    }
    // Each says what it writes.
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    const char* says[] = {"overwritten once", "overwritten 7 times", "overwritten 20 times"};
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(w.Option(Name("optDelLevel", i)).toolTip().toStdString().find(says[i]),
                  std::string::npos)
            << i;
}

// Each case names the section and key of a stored value and the box it belongs to. The names do
// not always match: "Shutdown" under "Scheduling" ticks one of the start-up boxes.
TEST(MainWindow, StoredOneTicksItsBox) {
    const struct {
        const char* section;
        const char* key;
        const char* control;
    } cases[] = {
        {"EraseSettings", "AOLVisited", "chkCleanSettings_15"},
        {"EraseSettings", "AOLCache", "chkCleanSettings_16"},
        {"HotKeyActions", "Logoff", "chkHotkey_3"},
        {"HotKeyActions", "Hide", "chkHotkey_0"},
        {"Scheduling", "Shutdown", "chkStartup_2"},
        {"Scheduling", "NoSchedule", "chkScheduling"},
    };
    for (const auto& c : cases) {
        UiWorld w;
        // The space before the digit is part of the stored text and must not keep the box from
        // being ticked.
        w.Store(c.section, c.key, " 1");
        ASSERT_TRUE(w.window->Start(""));
        EXPECT_EQ(w.Box(c.control).checkState(), Qt::Checked) << c.key;
    }
}

// A stored 2 is a third state that only the store can bring about. The first click clears it, and
// from then on the box changes between 0 and 1 and does not return to grey.
TEST(MainWindow, StoredTwoShowsAGreyedBoxThatAClickClears) {
    UiWorld w;
    w.Store("EraseSettings", "RecBin", "2");
    ASSERT_TRUE(w.window->Start(""));
    QCheckBox& box = w.Box("chkCleanSettings_9");
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
    box.click();
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
    // The record follows each click at once, without waiting for the settings to be saved.
    EXPECT_EQ(w.ctx().options.RecBin, 0);
    box.click();
    EXPECT_EQ(box.checkState(), Qt::Checked);
    EXPECT_EQ(w.ctx().options.RecBin, 1);
}

TEST(MainWindow, AClickOnAnOptionBoxWritesItsFlag) {
    // Pairs a box with a function that reads its flag out of the options, so one loop can check
    // all of them although the flags are reached in different ways.
    struct Case {
        std::string control;
        std::function<int(CleaningOptions&)> flag;
    };
    std::vector<Case> cases;
    // The index is captured by value. The functions are called long after this loop has ended,
    // when a reference to its variable would be invalid.
    for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i)
        cases.push_back(
            {Name("chkCleanSettings", i), [i](CleaningOptions& o) { return o.CleanSetting(i); }});
    for (int i = 0; i < CleaningOptions::kStartupCount; ++i)
        cases.push_back(
            {Name("chkStartup", i), [i](CleaningOptions& o) { return o.StartupSetting(i); }});
    for (int i = 0; i < CleaningOptions::kHotkeyCount; ++i)
        cases.push_back(
            {Name("chkHotkey", i), [i](CleaningOptions& o) { return o.HotkeySetting(i); }});
    cases.push_back({"chkDelFiles", [](CleaningOptions& o) { return int{o.DelFiles}; }});
    cases.push_back({"chkDelDirs", [](CleaningOptions& o) { return int{o.DelDirs}; }});

    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    for (const Case& c : cases) {
        QCheckBox& box = w.Box(c.control);
        // Two clicks test both directions, whatever state the box starts in, and leave it as it
        // was for the next case.
        for (int click = 0; click < 2; ++click) {
            const bool wasTicked = box.isChecked();
            box.click();
            EXPECT_EQ(box.isChecked(), !wasTicked) << c.control;
            EXPECT_EQ(c.flag(w.ctx().options), wasTicked ? 0 : 1) << c.control;
        }
    }
}

// The program the window drives is its model root's, made as the window is built and dropped
// as it goes: the model outlives the window, the program never outlives its view.
TEST(MainWindow, DrivesTheModelRootsProgramAndDropsItAsItGoes) {
    UiWorld w;
    // The world's own window goes first; only its services are needed here, for a model made by
    // hand.
    w.window.reset();
    ModelRoot model(w.Services(), ModelRoot::LogFailure{.startedWithArguments = true});
    ASSERT_FALSE(model.HasProgram());
    {
        // The inner block ends the window's life while the model lives on, which is the order this
        // test is about.
        MainWindow window(model, DesktopServices{w.keys, w.session}, w.lock);
        ASSERT_TRUE(model.HasProgram());
        EXPECT_EQ(&window.program(), &model.program());
        EXPECT_EQ(&window.context(), &model.ctx);
        // A model accepts one window at a time. The second constructor has to throw, and the check
        // after it shows that the failed attempt left the first window's program in place.
        EXPECT_THROW(MainWindow(model, DesktopServices{w.keys, w.session}, w.lock),
                     std::logic_error)
            << "one window drives a model";
        EXPECT_EQ(&window.program(), &model.program());
    }
    EXPECT_FALSE(model.HasProgram());
}

TEST(MainWindow, ClearingTheIndexDatBoxWithdrawsTheLogoffScriptOnce) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    // The script is put in place after Start, so whatever start-up does about it is not part of
    // the count.
    w.HoldLogoffScript();
    ASSERT_EQ(w.Withdrawals(), 0);
    // The box is ticked by default, so this first click clears it. Only clearing calls for the
    // withdrawal; ticking it again must leave the count at 1.
    w.Box("chkCleanSettings_5").click(); // cleared
    EXPECT_EQ(w.Withdrawals(), 1);
    w.Box("chkCleanSettings_5").click(); // ticked again
    EXPECT_EQ(w.Withdrawals(), 1);
}

TEST(MainWindow, SelectAllAndDeselectAllSetEveryBoxAndTheRecord) {
    UiWorld w;
    // One box starts unticked and one greyed, so Select All has to change both. A plain toggle of
    // each box would not end with all of them ticked.
    w.Store("EraseSettings", "NetCookies", "0");
    w.Store("EraseSettings", "RecBin", "2");
    ASSERT_TRUE(w.window->Start(""));
    w.HoldLogoffScript();
    ASSERT_EQ(w.Withdrawals(), 0);

    // The last figure is the total of withdrawals after the step, not the number the step adds.
    // Only Deselect All raises it, from 0 to 1, and does so once although it changes many boxes.
    const struct {
        const char* button;
        bool ticked;
        int withdrawnAfter;
    } steps[] = {{"cmdSelectAll", true, 0}, {"cmdDeselect", false, 1}, {"cmdSelectAll", true, 1}};
    for (const auto& step : steps) {
        w.Button(step.button).click();
        // Screen and record are compared box by box, since setting one without the other would
        // show only at the next save.
        for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i) {
            EXPECT_EQ(w.Box(Name("chkCleanSettings", i)).checkState(),
                      step.ticked ? Qt::Checked : Qt::Unchecked)
                << step.button << " " << i;
            EXPECT_EQ(w.ctx().options.CleanSetting(i), step.ticked ? 1 : 0)
                << step.button << " " << i;
        }
        // The three Keep buttons are enabled with their boxes, so a bulk change has to reach them
        // as well.
        for (const char* keep : {"cmdHistoryCust", "cmdCookiesCust", "cmdURLCust"})
            EXPECT_EQ(w.Button(keep).isEnabled(), step.ticked) << step.button << " " << keep;
        EXPECT_EQ(w.Withdrawals(), step.withdrawnAfter) << step.button;
    }
}

TEST(MainWindow, OptionButtonsAndTheSchedulingFrameFollowTheRecord) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    CleaningOptions& o = w.ctx().options;

    // The lowest level is recorded as 0 and not as 1, although its button speaks of one pass. The
    // levels are clicked from the last to the first, because the first is already selected at the
    // start and a click on it would change nothing.
    const struct {
        int option;
        int passes;
    } levels[] = {{2, 20}, {1, 7}, {0, 0}};
    for (const auto& level : levels) {
        w.Option(Name("optDelLevel", level.option)).click();
        EXPECT_EQ(o.NoOverWrites, level.passes);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(w.Option(Name("optDelLevel", i)).isChecked(), i == level.option);
    }

    QLineEdit& minutes = w.Get<QLineEdit>("txtminutes");
    QScrollBar& spinner = w.Get<QScrollBar>("VSUpDoun");
    // Ticking the box does three things at once: it sets the flag, starts the scheduler's timer
    // and enables the options. The minutes stay disabled until their own option is chosen.
    w.Box("chkScheduling").click();
    EXPECT_EQ(o.NoSchedule, 1);
    EXPECT_TRUE(w.timer.IsEnabled());
    EXPECT_TRUE(w.Option("optScheduling_0").isEnabled());
    EXPECT_FALSE(minutes.isEnabled());

    // Gives the index of the chosen option, -1 for none and -2 when more than one is on. If 0 and
    // 1 were both on, the value would go from -1 to 0 and then to -2.
    const auto selectedSchedule = [&w] {
        int selected = -1;
        for (int i = 0; i < 3; ++i) {
            if (w.Option(Name("optScheduling", i)).isChecked())
                selected = selected == -1 ? i : -2; // -2: more than one
        }
        return selected;
    };
    w.Option("optScheduling_2").click();
    EXPECT_EQ(selectedSchedule(), 2);
    EXPECT_TRUE(o.ScheduleMinutes);
    EXPECT_FALSE(o.ScheduleDay);
    EXPECT_TRUE(minutes.isEnabled());
    EXPECT_TRUE(spinner.isEnabled());

    const int before = spinner.value();
    // Triggers a single step as a click on the spinner's arrow would, so the window's own handling
    // of a step is part of the test.
    spinner.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(spinner.value(), before + 1);
    // One step has to reach three places: the spinner, the text of the box and the record.
    EXPECT_EQ(minutes.text().toStdString(), std::to_string(before + 1));
    EXPECT_EQ(o.ScheduleMin, std::to_string(before + 1));

    // Choosing another option disables the minutes again and moves the flag in the record, so that
    // only one schedule is set.
    w.Option("optScheduling_1").click();
    EXPECT_EQ(selectedSchedule(), 1);
    EXPECT_TRUE(o.ScheduleHour);
    EXPECT_FALSE(o.ScheduleMinutes);
    EXPECT_FALSE(minutes.isEnabled());

    // Clearing the box stops the timer as well; if it kept running, cleanings would still start by
    // the clock.
    w.Box("chkScheduling").click();
    EXPECT_EQ(o.NoSchedule, 0);
    EXPECT_FALSE(w.timer.IsEnabled());
    EXPECT_FALSE(w.Option("optScheduling_1").isEnabled());
}

TEST(MainWindow, StartButtonRunsACleaningIntoTheTaskLogAndSetsTheButtons) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    // The state of the controls in the middle of the run, which can only be read from inside one
    // of its steps.
    struct Seen {
        bool startEnabled, abortVisible, abortEnabled, logButtonsVisible, busy;
    } during{};
    // This step is one of the run's cleaners. It adds a row of its own, which must turn up first
    // in the log afterwards.
    w.ctx().cleaning.cleaners.runHistory = [&] {
        during = {w.Button("cmdStartCleaning").isEnabled(), w.Button("cmdAbort").isVisible(),
                  w.Button("cmdAbort").isEnabled(), w.Button("cmdSaveLog").isVisible(),
                  QApplication::overrideCursor() != nullptr};
        w.ctx().taskLog.AddLogRow("Run history", "cleared");
    };
    w.Button("cmdStartCleaning").click();

    EXPECT_FALSE(during.startEnabled);
    EXPECT_TRUE(during.abortVisible);
    EXPECT_TRUE(during.abortEnabled);
    EXPECT_FALSE(during.logButtonsVisible);
    EXPECT_TRUE(during.busy);

    ASSERT_GE(w.ctx().taskLog.RowCount(), 2u); // the bound cleaner's row and the summary
    EXPECT_EQ(w.LogModelRows(), w.TaskLogRows());
    EXPECT_EQ(w.LogModelRows().front(), "Run history|cleared");

    EXPECT_TRUE(w.Button("cmdStartCleaning").isEnabled());
    // Stop stays visible after a run but is disabled, while the log buttons come back.
    EXPECT_TRUE(w.Button("cmdAbort").isVisible());
    EXPECT_FALSE(w.Button("cmdAbort").isEnabled());
    EXPECT_TRUE(w.Button("cmdSaveLog").isVisible());
    EXPECT_TRUE(w.Button("cmdClearLog").isVisible());
    // The override cursors of Qt form a stack for the whole application. One left behind would
    // also stay over the windows of later tests.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(MainWindow, StopAsksAndAYesEndsTheRunEarly) {
    // The step that presses Stop comes before the one that counts. After a Yes the second step
    // must not be called; after a No it runs once as usual.
    const struct {
        MessageAnswer answer;
        int laterCalls;
    } cases[] = {{MessageAnswer::Yes, 0}, {MessageAnswer::No, 1}};
    for (const auto& c : cases) {
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        int later = 0;
        w.ctx().cleaning.cleaners.runHistory = [&] { w.Button("cmdAbort").click(); };
        w.ctx().cleaning.cleaners.searchHistory = [&] { ++later; };
        // The answer is queued before the run, since the question is asked and answered while the
        // click on Start is still in progress.
        w.messages.answers = {c.answer};
        w.Button("cmdStartCleaning").click();

        ASSERT_FALSE(w.messages.shown.empty());
        // The question is the first message of the run, so it is looked for at the front; later
        // steps may show messages of their own.
        EXPECT_EQ(w.messages.shown.front().text, "Abort Cleaning Operation?");
        EXPECT_EQ(w.messages.shown.front().buttons, MessageButtons::YesNo);
        EXPECT_EQ(later, c.laterCalls);
        EXPECT_EQ(w.LogModelRows(), w.TaskLogRows());
        EXPECT_TRUE(w.Button("cmdStartCleaning").isEnabled());
        EXPECT_FALSE(w.Button("cmdAbort").isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(MainWindow, EscIsStopDuringARunAndDoesNothingOutsideOne) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    // Key events go to the active window. Without waiting for that, the first check below would
    // pass simply because the key never arrived.
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    // Outside a run Esc must neither ask nor close the window, unlike in an ordinary dialog.
    QTest::keyClick(w.window.get(), Qt::Key_Escape);
    EXPECT_TRUE(w.messages.shown.empty()) << "no run, nothing to stop";

    int later = 0;
    w.ctx().cleaning.cleaners.runHistory = [&] { QTest::keyClick(w.window.get(), Qt::Key_Escape); };
    w.ctx().cleaning.cleaners.searchHistory = [&] { ++later; };
    w.messages.answers = {MessageAnswer::Yes};
    w.Button("cmdStartCleaning").click();
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown.front().text, "Abort Cleaning Operation?");
    EXPECT_EQ(later, 0) << "the run stopped";
    // Stopping the run with Esc leaves the window open.
    EXPECT_TRUE(w.window->isVisible());
}

// Closing during a run puts the same question as Stop. With a Yes the run ends first and the
// window closes after it; with a No both go on.
TEST(MainWindow, ClosingTheWindowDuringARunAsksAsStopDoes) {
    const struct {
        MessageAnswer answer;
        int laterCalls;
        bool openAfterwards;
    } cases[] = {{MessageAnswer::Yes, 0, false}, {MessageAnswer::No, 1, true}};
    for (const auto& c : cases) {
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        // The starting values are the opposite of what is expected, so a step that was never
        // called fails the checks instead of passing them.
        bool closedDuringRun = true, visibleDuringRun = false, trayDuringRun = false;
        int later = 0;
        w.ctx().cleaning.cleaners.runHistory = [&] {
            // close() returns false when the window refuses the event. That must happen with
            // either answer, because the run is still using the window at this point.
            closedDuringRun = w.window->close();
            visibleDuringRun = w.window->isVisible();
            trayDuringRun = w.window->trayIcon() != nullptr && w.window->trayIcon()->isVisible();
        };
        w.ctx().cleaning.cleaners.searchHistory = [&] { ++later; };
        w.messages.answers = {c.answer};
        w.Button("cmdStartCleaning").click();

        // Counts only the question about aborting, so boxes from other steps of the run do not
        // disturb the result.
        auto asked = [&] {
            return std::count_if(w.messages.shown.begin(), w.messages.shown.end(),
                                 [](const auto& shown) {
                                     return shown.text == "Abort Cleaning Operation?" &&
                                            shown.buttons == MessageButtons::YesNo;
                                 });
        };
        EXPECT_EQ(asked(), 1);
        EXPECT_FALSE(closedDuringRun) << "nothing closes while the run goes on";
        EXPECT_TRUE(visibleDuringRun);
        EXPECT_TRUE(trayDuringRun);
        EXPECT_EQ(later, c.laterCalls);
        QCoreApplication::processEvents(); // the close that waited for the run's end
        // A second round of events takes care of what the first may have queued in turn.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.window->isVisible(), c.openAfterwards);
        EXPECT_EQ(asked(), 1) << "the close after the run asks nothing";
    }
}

TEST(MainWindow, WhileARunWritesTheLogTheViewTakesItsRowsInBatchesAndIsExactAfterwards) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QTreeView& log = w.Get<QTreeView>("LstLog");
    int insertions = 0;
    // Each signal stands for one batch, whatever the number of rows in it. The count is therefore
    // the number of times the view had to lay itself out.
    QObject::connect(log.model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int, int) { ++insertions; });
    constexpr int kRows = 1000;
    // The counts start at -1, a value no real count can have, so a step that did not run is told
    // from one that saw no insertion.
    struct {
        int insertionsWhileAdding = -1;
        int insertionsToCatchUp = -1;
        bool lastRowShown = false;
    } seen;
    w.ctx().cleaning.cleaners.runHistory = [&] {
        // A row per erased file, with no look at the events between them: nothing reaches the
        // view yet, so it is neither laid out nor painted once per row.
        for (int r = 0; r < kRows; ++r)
            w.ctx().taskLog.AddLogRow("File " + std::to_string(r) + " Erased", "stamp");
        seen.insertionsWhileAdding = insertions;
        // The next looks at the events bring them all in one batch, and the view follows it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (log.model()->rowCount() < kRows && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Only the insertions since the last row was added count here, and there must be exactly
        // one for all 1000 rows.
        seen.insertionsToCatchUp = insertions - seen.insertionsWhileAdding;
        const QModelIndex last = log.model()->index(kRows - 1, 0);
        seen.lastRowShown =
            last.isValid() && log.viewport()->rect().intersects(log.visualRect(last));
        // This row is added with no look at the events after it, so it is still waiting when the
        // step returns. The run's end has to bring it in.
        w.ctx().taskLog.AddLogRow("Held back", "while the run goes on");
    };
    w.Button("cmdStartCleaning").click();

    EXPECT_EQ(seen.insertionsWhileAdding, 0);
    EXPECT_EQ(seen.insertionsToCatchUp, 1);
    EXPECT_TRUE(seen.lastRowShown);
    // When the run ends, every row is in, the last batch and the summary included, at once.
    EXPECT_EQ(w.LogModelRows(), w.TaskLogRows());
    EXPECT_GE(static_cast<int>(w.TaskLogRows().size()), kRows + 2); // other steps' rows too
    // Outside a run, a row goes in as it comes.
    w.ctx().taskLog.AddLogRow("After", "the run");
    EXPECT_EQ(w.LogModelRows(), w.TaskLogRows());
}

// With five rows the file gets four lines after the header, with one row none. The second round
// makes sure that a log of a single row is still saved with its header.
TEST(MainWindow, SaveLogWritesTheHeaderAndEveryRowButTheLast) {
    for (const int rows : {5, 1}) {
        UiWorld w;
        // The folder only provides a path; the report itself is written to the fake file system
        // and read back from there.
        TempDir dir;
        ASSERT_TRUE(w.window->Start(""));
        const std::string path = dir / "report.txt";
        std::vector<std::string> asked;
        // The three arguments of the dialog are recorded, so filter, pattern and title are checked
        // along with the file.
        w.window->saveFile = [&](const std::string& filter, const std::string& pattern,
                                 const std::string& title) {
            asked = {filter, pattern, title};
            return path;
        };
        for (int r = 1; r <= rows; ++r)
            w.ctx().taskLog.AddLogRow("Task " + std::to_string(r), "Status " + std::to_string(r));
        EXPECT_EQ(static_cast<int>(w.LogModelRows().size()), rows);

        w.Button("cmdSaveLog").click();
        EXPECT_EQ(asked, (std::vector<std::string>{"Text Files(*.txt)", "*.txt",
                                                   "Enter File name to save log"}));
        ASSERT_TRUE(w.files.Has(path)) << rows;
        const std::vector<std::string> lines = Lines(w.files.Text(path));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), std::string(kAppName) + " log Report");
        // A line of 55 dashes divides the header from the rows. Searching for it keeps the test
        // independent of the number of header lines.
        const auto rule = std::find(lines.begin(), lines.end(), std::string(55, '-'));
        ASSERT_NE(rule, lines.end());
        const std::vector<std::string> rowLines(rule + 1, lines.end());
        // The number of lines is asserted before the loop, which indexes them.
        ASSERT_EQ(static_cast<int>(rowLines.size()), rows - 1);
        for (int r = 1; r < rows; ++r)
            EXPECT_EQ(rowLines[static_cast<std::size_t>(r - 1)],
                      "Task " + std::to_string(r) + ", Status " + std::to_string(r));
        ASSERT_EQ(w.messages.shown.size(), 1u);
        EXPECT_EQ(w.messages.shown.front().text, "Log Save");
    }
}

TEST(MainWindow, SaveLogCancelledWritesNothing) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    w.ctx().taskLog.AddLogRow("Task", "Status");
    // The complete file system is kept, so a report under any name would be noticed.
    const auto before = w.files.Files();
    w.window->saveFile = [](const std::string&, const std::string&, const std::string&) {
        // An empty path means that the dialog was cancelled.
        return std::string();
    };
    w.Button("cmdSaveLog").click();
    EXPECT_EQ(w.files.Files(), before);
    EXPECT_TRUE(w.messages.shown.empty());
}

// An empty log is cleared without a question. With rows the user is asked, and a No keeps all
// three.
TEST(MainWindow, ClearLogAsksOnlyWhenThereAreRows) {
    const struct {
        int rows;
        MessageAnswer answer;
        std::size_t questions;
        int rowsAfter;
    } cases[] = {
        {0, MessageAnswer::Yes, 0, 0}, {3, MessageAnswer::Yes, 1, 0}, {3, MessageAnswer::No, 1, 3}};
    for (const auto& c : cases) {
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        for (int r = 0; r < c.rows; ++r)
            w.ctx().taskLog.AddLogRow("Task", "Status");
        w.messages.answers = {c.answer};
        w.Button("cmdClearLog").click();
        EXPECT_EQ(w.messages.shown.size(), c.questions) << c.rows;
        EXPECT_EQ(static_cast<int>(w.LogModelRows().size()), c.rowsAfter) << c.rows;
        // View and record have to be emptied, or kept, together.
        EXPECT_EQ(w.LogModelRows(), w.TaskLogRows());
    }
}

// A change of tab through the widget counts as the user's choice and loads the lists. The same
// change through SelectTab is the program's own and must leave them alone, so the two URLs stay
// unlisted.
TEST(MainWindow, OnlyTheUsersChoiceOfTheKeepTabRunsItsLoaders) {
    const struct {
        bool byUser;
        std::size_t currentUrls;
    } cases[] = {{true, 2}, {false, 0}};
    for (const auto& c : cases) {
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        // Typed after start-up read the registry: only the keep tab's loaders can list them.
        w.PutTypedUrl("url1", "http://b.example/");
        w.PutTypedUrl("url2", "http://a.example/");
        if (c.byUser)
            w.Tabs("SSTabMain").setCurrentIndex(2);
        else
            w.window->SelectTab(2);
        EXPECT_EQ(w.Tabs("SSTabMain").currentIndex(), 2);
        EXPECT_EQ(ViewItems(w.List("lstTypedURLs")).size(), c.currentUrls) << c.byUser;
    }
}

// The keep tab shows what Internet Explorer holds now, the kept items on the right; a cookie
// added to the keep list is saved at once.
TEST(MainWindow, TheKeepTabShowsCurrentCookiesAndHistoryBesideTheKeptOnes) {
    UiWorld w;
    // Two of the entries are cookies; the third is a cached page and must not appear among them.
    w.urlCache.entries = {{"Cookie:alice@bank.example/", "/m/Cookies/alice@bank[1].txt"},
                          {"Cookie:alice@ads.example/", "/m/Cookies/alice@ads[1].txt"},
                          {"http://cached.example/", "/m/Cache/X/page[1].htm"}};
    // The third address is a local file. It does not show up in the history list, where only the
    // shop's page remains beside the kept one.
    w.urlHistory.entries = {StatUrl{"http://news.example/", "News", 0, 0, 0, 0},
                            StatUrl{"http://shop.example/", "", 0, 0, 0, 0},
                            StatUrl{"file:///C:/diary.txt", "", 0, 0, 0, 0}};
    KeepLists& lists = w.program().engine.keepLists;
    // The kept cookie is stored by the name of its file and not by its address. It still has to be
    // recognised as the bank's entry and left out of the current list.
    w.files.Put(lists.CookiesPath(), "alice@bank[1].txt\r\n");
    w.files.Put(lists.HistoryPath(), "http://news.example/\r\n");
    ASSERT_TRUE(w.window->Start(""));
    w.Tabs("SSTabMain").setCurrentIndex(2);
    EXPECT_EQ(w.Tabs("SSTabMore").currentIndex(), 0);
    EXPECT_EQ(ViewItems(w.List("lstCookies")),
              std::vector<std::string>{"Cookie:alice@ads.example/"});
    EXPECT_EQ(ViewItems(w.List("lstSafeList")), std::vector<std::string>{"alice@bank[1].txt"});
    EXPECT_EQ(ViewItems(w.List("lstHistory")), std::vector<std::string>{"http://shop.example/"});
    EXPECT_EQ(ViewItems(w.List("lstSafeHistory")),
              std::vector<std::string>{"http://news.example/"});

    // A double click moves the row to the keep list. It is saved under its listed text, after the
    // line that was already there.
    ClickRow(w.List("lstCookies"), 0, true);
    EXPECT_EQ(w.files.Text(lists.CookiesPath()),
              "alice@bank[1].txt\r\nCookie:alice@ads.example/\r\n");
    EXPECT_TRUE(ViewItems(w.List("lstCookies")).empty());
}

TEST(MainWindow, TypedUrlsMoveToTheKeepListAndBackAndAreSaved) {
    UiWorld w;
    w.PutTypedUrl("url1", "http://b.example/");
    w.PutTypedUrl("url2", "http://a.example/");
    ASSERT_TRUE(w.window->Start(""));
    // The user's choice of the tab loads the lists; the second call only brings the page with the
    // URLs to the front, so that its rows can be clicked.
    w.Tabs("SSTabMain").setCurrentIndex(2);
    w.Tabs("SSTabMore").setCurrentIndex(1);

    QListView& current = w.List("lstTypedURLs");
    QListView& kept = w.List("lstSafeTypedURLs");
    ListModel& currentModel = w.program().engine.keepLists.lstTypedURLs;
    // The row is looked up by its text, because the order of the list is not what this test is
    // about.
    const int row = RowOf(current, "http://b.example/");
    ClickRow(current, row);
    // A click on the view has to arrive in the engine's list as well, since the Add button works
    // on that selection.
    EXPECT_TRUE(currentModel.Selected(row));
    EXPECT_EQ(currentModel.ListIndex(), row);
    EXPECT_EQ(currentModel.SelCount(), 1);

    w.Button("cmdtURLadd").click();
    // The path is asked of the engine, so the test does not fix the name of the file.
    const std::string saved = w.program().engine.keepLists.TypedUrlsPath();
    EXPECT_EQ(ViewItems(kept), std::vector<std::string>{"http://b.example/"});
    EXPECT_EQ(ViewItems(current), std::vector<std::string>{"http://a.example/"});
    EXPECT_EQ(w.files.Text(saved), "http://b.example/\r\n");

    // A double click on a kept item removes it from the keep list.
    ClickRow(kept, 0, true);
    EXPECT_TRUE(ViewItems(kept).empty());
    // The URL taken off the keep list returns to the current ones, as it is still in the registry.
    // The saved file is left empty.
    EXPECT_EQ(ViewItems(current).size(), 2u);
    EXPECT_EQ(w.files.Text(saved), "");
}

// The Keep buttons are on the Cleaning tab and lead to the matching page inside the Keep tab, so
// both tab rows have to change with one click.
TEST(MainWindow, KeepButtonOpensItsPageOfTheKeepTab) {
    const struct {
        const char* button;
        int page;
    } cases[] = {{"cmdCookiesCust", 0}, {"cmdURLCust", 1}, {"cmdHistoryCust", 2}};
    for (const auto& c : cases) {
        UiWorld w;
        w.PutTypedUrl("url1", "http://b.example/");
        ASSERT_TRUE(w.window->Start(""));
        w.Tabs("SSTabMain").setCurrentIndex(1);
        w.Button(c.button).click();
        EXPECT_EQ(w.Tabs("SSTabMain").currentIndex(), 2) << c.button;
        EXPECT_EQ(w.Tabs("SSTabMore").currentIndex(), c.page) << c.button;
        EXPECT_EQ(ViewItems(w.List("lstTypedURLs")).size(), 1u) << c.button;
        // Any waiting cursor shown while the lists were loaded has to be taken back.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(MainWindow, AddFileIgnoresAPathAlreadyListedInAnotherCase) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    // Answers for three openings of the dialog. The second repeats the first path in capitals
    // beside a new one, and the third is empty, which means cancelled.
    std::vector<std::vector<std::string>> dialogs{
        {"/data/Report.txt"}, {"/data/REPORT.TXT", "/data/notes.txt"}, {}};
    std::size_t shown = 0;
    w.window->openFiles = [&] { return dialogs.at(shown++); };
    QListView& list = w.List("lstFiles");
    const std::string saved = w.program().engine.fileLists.FilesPath();

    EXPECT_FALSE(w.Button("cmdRemoveAllFiles").isEnabled());
    for (int click = 0; click < 3; ++click) // the last dialog is cancelled
        w.Button("cmdAddFile").click();
    // The spelling that was listed first stays, and the one in capitals is dropped without
    // affecting the new path beside it.
    const std::vector<std::string> expected{"/data/Report.txt", "/data/notes.txt"};
    EXPECT_EQ(ViewItems(list), expected);
    EXPECT_EQ(w.program().engine.lstFiles.Items(), expected);
    // The list is saved with each change, so the file already holds both lines without the window
    // being closed.
    EXPECT_EQ(w.files.Text(saved), "/data/Report.txt\r\n/data/notes.txt\r\n");
    EXPECT_TRUE(w.Button("cmdRemoveAllFiles").isEnabled());
    // Remove needs a selected row, whereas Remove All needs only a row to remove.
    EXPECT_FALSE(w.Button("cmdRemoveFile").isEnabled());

    // Selecting a row enables Remove; Remove takes the current row.
    w.Tabs("SSTabMain").setCurrentIndex(3);
    ClickRow(list, 1);
    EXPECT_TRUE(w.Button("cmdRemoveFile").isEnabled());
    w.Button("cmdRemoveFile").click();
    EXPECT_EQ(ViewItems(list), std::vector<std::string>{"/data/Report.txt"});
    EXPECT_EQ(w.files.Text(saved), "/data/Report.txt\r\n");
}

TEST(MainWindow, ListsCutLongTextsInTheMiddleAndShowThemWholeAsTooltips) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    // Cutting in the middle keeps both the start of a path and its file name readable; cutting at
    // the end would lose the name.
    EXPECT_EQ(w.Get<QTreeView>("LstLog").textElideMode(), Qt::ElideMiddle);
    for (const char* list : {"lstDirs", "lstFiles", "lstCookies", "lstSafeList", "lstTypedURLs",
                             "lstSafeTypedURLs", "lstHistory", "lstSafeHistory"})
        EXPECT_EQ(w.List(list).textElideMode(), Qt::ElideMiddle) << list;

    const std::string deep = "/home/user/.local/share/nimbrel/machine/drive_c/Documents and "
                             "Settings/User/Local Settings/Temp/";
    // A long row last and a short row last: neither widens the rows past the view.
    const std::vector<std::string> dirs{deep + "Cache/", "/data/", deep + "History/"};
    const std::vector<std::string> files{deep + "setup.log", deep + "report.txt", "/data/a.txt"};
    std::size_t nextDir = 0;
    // One folder for each click; the file dialog below returns all three files at once.
    w.window->browseForFolder = [&] { return dirs.at(nextDir++); };
    w.window->openFiles = [&] { return files; };
    for (std::size_t i = 0; i < dirs.size(); ++i)
        w.Button("cmdAdd").click();
    w.Button("cmdAddFile").click();
    w.Tabs("SSTabMain").setCurrentIndex(3);
    QCoreApplication::processEvents();

    for (const char* name : {"lstDirs", "lstFiles"}) {
        QListView& list = w.List(name);
        const std::vector<std::string> items = ViewItems(list);
        ASSERT_EQ(items.size(), 3u) << name;
        for (int r = 0; r < 3; ++r) {
            const QModelIndex index = list.model()->index(r, 0);
            // The tooltip carries the complete text, which is the only way to read a row that is
            // cut.
            EXPECT_EQ(index.data(Qt::ToolTipRole).toString().toStdString(),
                      items[static_cast<std::size_t>(r)])
                << name << " " << r;
            // A row may not reach past the viewport. If it did, a sideways scroll bar would appear
            // and the cut would not take place where the user sees it.
            EXPECT_LE(list.visualRect(index).right(), list.viewport()->width()) << name << " " << r;
        }
        EXPECT_FALSE(list.horizontalScrollBar()->isVisible()) << name;
    }
}

// A folder is listed with exactly one separator at its end: "/data/photos" gains one,
// "/data/music/" keeps its own. An empty answer is a cancelled dialog and adds no row.
TEST(MainWindow, AddDirectoryListsTheFolderWithATrailingSeparator) {
    const struct {
        const char* chosen;
        std::vector<std::string> listed;
    } cases[] = {{"/data/photos", {"/data/photos/"}}, {"/data/music/", {"/data/music/"}}, {"", {}}};
    for (const auto& c : cases) {
        UiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        w.window->browseForFolder = [&] { return std::string(c.chosen); };
        w.Button("cmdAdd").click();
        EXPECT_EQ(ViewItems(w.List("lstDirs")), c.listed) << c.chosen;
        // Remove All is enabled exactly when something is listed.
        EXPECT_EQ(w.Button("cmdRemoveAll").isEnabled(), !c.listed.empty()) << c.chosen;
    }
}

// Only the lower-case "m" starts the window hidden. The capital letter is treated like any other
// argument, and the window shows.
TEST(MainWindow, StartArgumentDecidesWhetherTheWindowStartsHidden) {
    const struct {
        const char* argument;
        bool visible;
    } cases[] = {{"m", false}, {"M", true}, {"", true}};
    for (const auto& c : cases) {
        UiWorld w;
        ASSERT_TRUE(w.window->Start(c.argument));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.window->isVisible(), c.visible) << c.argument;
        EXPECT_EQ(w.program().lifeCycle.StartsHidden(), !c.visible) << c.argument;
        // The tray icon is there in each case. For a window that starts hidden it is the way back
        // to the screen.
        ASSERT_NE(w.window->trayIcon(), nullptr) << c.argument;
        EXPECT_EQ(w.window->trayIcon()->toolTip().toStdString(), kAppName);
    }
}

TEST(MainWindow, TrayClickShowsTheHiddenWindow) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start("m"));
    ASSERT_FALSE(w.window->isVisible());
    // A right click on the icon arrives as Context and must not bring the window up; a left click
    // arrives as Trigger and does.
    emit w.window->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(w.window->isVisible());
    emit w.window->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_FALSE(w.window->isMinimized());
}

// Start returns false when the lock is taken, and the window must then stay without effect: no
// tray icon, no settings and no file, not even when it is closed afterwards.
TEST(MainWindow, SecondInstanceShowsNothingAndSavesNothing) {
    UiWorld w;
    w.lock.answer = false;
    EXPECT_FALSE(w.window->Start(""));
    EXPECT_EQ(w.lock.calls, 1);
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_EQ(w.window->trayIcon(), nullptr);
    // Closing normally saves the settings. Here nothing was loaded, so saving would overwrite the
    // first instance's settings with values nobody chose.
    w.window->close();
    EXPECT_EQ(w.Stored("EraseSettings", "NetHistory"), "<absent>");
    EXPECT_TRUE(w.files.Files().empty());
}

// The first close saves, closes the other windows and hides the tray icon. A later close of the
// same window must do none of this again.
TEST(MainWindow, ExitSavesTheSettingsOnce) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    int closedOthers = 0;
    w.window->closeOtherWindows = [&] { ++closedOthers; };
    w.Box("chkCleanSettings_15").click();
    w.Button("cmdExit").click();
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_EQ(w.Stored("EraseSettings", "AOLVisited"), "1");
    EXPECT_EQ(closedOthers, 1);
    ASSERT_NE(w.window->trayIcon(), nullptr);
    EXPECT_FALSE(w.window->trayIcon()->isVisible());

    // A text the program would never write marks the stored value. If it is still there after the
    // second close, nothing was saved over it.
    w.Store("EraseSettings", "AOLVisited", "changed elsewhere");
    w.window->show();
    w.window->close();
    EXPECT_EQ(closedOthers, 1);
    EXPECT_EQ(w.Stored("EraseSettings", "AOLVisited"), "changed elsewhere");
    QCoreApplication::processEvents(); // the queued end of the program finds no loop to end
}

// Each item is triggered by itself with the list cleared before it, so the comparison shows that
// it calls its own hook and no other. The window is not started: the menus are complete once it is
// built.
TEST(MainWindow, HelpMenuItemsCallTheirHooks) {
    UiWorld w;
    std::vector<std::string> called;
    w.window->openHelp = [&] { called.push_back("help"); };
    w.window->openWebSite = [&] { called.push_back("site"); };
    w.window->openSupportMail = [&] { called.push_back("mail"); };
    w.window->showAbout = [&] { called.push_back("about"); };
    const std::vector<std::pair<std::string, std::string>> items{{"&Help", "help"},
                                                                 {"&Web Site", "site"},
                                                                 {"&Technical Support", "mail"},
                                                                 {"&About...", "about"}};
    const QMenu& menu = w.Get<QMenu>("mnuHelp");
    for (const auto& [caption, hook] : items) {
        QAction* action = nullptr;
        // The items are found by their visible text, "&" included, so the place of the access key
        // is part of what is checked.
        for (QAction* a : menu.actions()) {
            if (a->text().toStdString() == caption)
                action = a;
        }
        ASSERT_NE(action, nullptr) << caption;
        called.clear();
        action->trigger();
        EXPECT_EQ(called, std::vector<std::string>{hook}) << caption;
    }
    std::vector<std::string> windows;
    for (const QAction* a : w.Get<QMenu>("mnuWindows").actions())
        windows.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(windows, (std::vector<std::string>{"Hide Nimbrel and Minimize All Windows",
                                                 "Hide Nimbrel", "-", "Minimize All Windows",
                                                 "Log Off User", "Shut Down Windows"}));
}

TEST(MainWindow, SupportLinkTurnsBlueUnderThePointerAndOpensTheGuide) {
    UiWorld w;
    int opened = 0;
    w.window->openGuide = [&] { ++opened; };
    ASSERT_TRUE(w.window->Start(""));
    QLabel& link = w.Get<QLabel>("lblSupport");
    // The colour the link has at rest, kept to see that it comes back after the pointer has left.
    const QColor normal = link.palette().color(QPalette::WindowText);
    // The active title bar's colour (the selection's here), darkened where the window's
    // background would leave it unreadable: its hue stays.
    const QColor highlight = link.palette().color(QPalette::Active, QPalette::Highlight);
    // The hue may differ by up to 3 degrees, which leaves room for rounding when the colour is
    // darkened.
    EXPECT_NEAR(normal.hsvHue(), highlight.hsvHue(), 3);
    // 4.5 to 1 is the least contrast the web accessibility guidelines ask for with normal text.
    EXPECT_GE(ContrastRatio(normal, link.palette().color(QPalette::Window)), 4.5);

    // The events are sent to the label directly, so the test does not need a real pointer over the
    // window.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&link, &enter);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::blue));

    QWidget& tabs = w.Tabs("SSTabMain");
    // The colour goes back when the pointer moves over the tabs behind the link. It is this
    // movement, and no event of the label itself, that the test delivers.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), tabs.mapToGlobal(QPointF(5, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&tabs, &move);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), normal);

    // Press and release are both sent, as for a real click, and the guide may open only once for
    // the pair.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&link, &press);
    QApplication::sendEvent(&link, &release);
    EXPECT_EQ(opened, 1);
}

// Turns a menu into plain texts that can be compared at a glance: "-" for a separator and " >"
// after an item that opens a submenu.
std::vector<std::string> MenuItems(const QMenu& menu) {
    std::vector<std::string> items;
    for (const QAction* a : menu.actions()) {
        // Separators are tested first, since they are actions too but have no text to show.
        if (a->isSeparator())
            items.push_back("-");
        else if (a->menu() != nullptr)
            items.push_back(a->text().toStdString() + " >");
        else
            items.push_back(a->text().toStdString());
    }
    return items;
}

TEST(MainWindow, TheTrayMenuHoldsItsItemsInOrderAndEachDoesItsAction) {
    UiWorld w;
    // Starts hidden, because the tray menu belongs to a window that is in the tray.
    ASSERT_TRUE(w.window->Start("m"));
    const QMenu& tray = w.Get<QMenu>("mnuRightClick");
    EXPECT_EQ(MenuItems(tray),
              (std::vector<std::string>{"Open", "Perform Cleaning", "-", "Hide Nimbrel",
                                        "Hide Nimbrel and Minimize All Windows",
                                        "Minimize All Windows", "Log Off User", "Shutdown Windows",
                                        "-", "Help >", "-", "E&xit"}));
    EXPECT_EQ(MenuItems(w.Get<QMenu>("mnuRCHelp")), (std::vector<std::string>{"&About", "&Help"}));

    std::vector<std::string> called;
    w.window->showAbout = [&] { called.push_back("about"); };
    w.window->openHelp = [&] { called.push_back("help"); };
    w.window->showMessBox = [&](const std::string& caption, const std::string&,
                                const std::function<void(bool)>&) { called.push_back(caption); };
    // The fake session writes into the same list as the box, so the order between a message and
    // what the session does is checked too.
    w.session.alsoInto = &called;
    // Hiding shows the information about the hot key first, and the item that also minimises does
    // so after it. Logging off and shutting down both ask for the privilege before they end the
    // session.
    const std::vector<std::pair<std::string, std::vector<std::string>>> items{
        {"mnuRCHide", {"HotKey Information"}},
        {"mnuRCPanic", {"HotKey Information", "minimise all"}},
        {"mnuRCMinAllWind", {"minimise all"}},
        {"mnuRCLogoff", {"privilege", "exit 0"}},
        {"mnuRCShutDown", {"privilege", "exit 1"}},
        {"mnuRCAbout", {"about"}},
        {"mnuRCHlpHElp", {"help"}},
    };
    for (const auto& [name, calls] : items) {
        called.clear();
        w.Get<QAction>(name).trigger();
        EXPECT_EQ(called, calls) << name;
    }
    EXPECT_FALSE(w.window->trayIcon()->isVisible()) << "hiding took the icon away";

    // The icon is gone, but the action can still be triggered and must bring the window back in
    // its normal state.
    w.Get<QAction>("mnuOpen").trigger();
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_FALSE(w.window->isMinimized());

    // Another tab is brought to the front first, so that the change to the Main tab when the
    // cleaning starts can be seen.
    w.Tabs("SSTabMain").setCurrentIndex(4);
    // The option is set in the record and not by a click. Finding it in the registry afterwards
    // proves that the settings were saved as part of starting the run.
    w.ctx().options.AOLCache = 1;
    w.Get<QAction>("mnuRCCleaning").trigger();
    EXPECT_EQ(w.Tabs("SSTabMain").currentIndex(), 0);
    EXPECT_EQ(w.Stored("EraseSettings", "AOLCache"), "1") << "saved before the run";
    EXPECT_FALSE(w.TaskLogRows().empty());

    w.Get<QAction>("mnuRCExit").trigger();
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_FALSE(w.window->trayIcon()->isVisible());
}

TEST(MainWindow, TheModeMenuItemsDoTheirActions) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    std::vector<std::string> called;
    w.window->showMessBox = [&](const std::string& caption, const std::string& message,
                                const std::function<void(bool)>& onCheckClick) {
        called.push_back(caption + "|" + message);
        // Acts as the user ticking the box in the message before closing it. The program stores
        // that choice, and from then on the message is left out.
        onCheckClick(true);
    };
    w.session.alsoInto = &called;
    w.Get<QAction>("mnuMinimizeWindows").trigger();
    w.Get<QAction>("mnuLogoff").trigger();
    w.Get<QAction>("mnuShutDown").trigger();
    EXPECT_EQ(called, (std::vector<std::string>{"minimise all", "privilege", "exit 0", "privilege",
                                                "exit 1"}));
    // The list is cleared so that the next comparison holds only the calls of the item that hides
    // and minimises.
    called.clear();
    w.Get<QAction>("mnuPanic").trigger();
    EXPECT_EQ(called, (std::vector<std::string>{"HotKey Information|Nimbrel is now in stealth "
                                                "mode.\r\n Press CTRL+ALT+U To unhide",
                                                "minimise all"}));
    EXPECT_FALSE(w.window->isVisible());
    // The choice is in the registry at once and does not wait for the window to close.
    EXPECT_EQ(w.Stored("Startup", "DonotShowMessBox"), "1");
    called.clear();
    w.Get<QAction>("mnuHideKestrel").trigger();
    EXPECT_TRUE(called.empty()) << "not shown again once ticked";
}

TEST(MainWindow, MinimisedGoesToTheTrayOnlyWhereThereIsOne) {
    for (const bool tray : {true, false}) {
        UiWorld w;
        // The hook is replaced before Start, so both rounds run on any machine, with or without a
        // real tray.
        w.window->trayAvailable = [tray] { return tray; };
        ASSERT_TRUE(w.window->Start(""));
        w.window->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        // With a tray the minimised window leaves the screen. Without one it must stay an ordinary
        // minimised window, as the user would have no way to bring it back.
        EXPECT_EQ(w.window->isVisible(), !tray) << tray;
        emit w.window->trayIcon()->activated(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(w.window->isVisible());
        EXPECT_FALSE(w.window->isMinimized());
    }
}

TEST(MainWindow, TheLateIconicReportOfAWindowBroughtBackFromTheTrayKeepsItShown) {
    // Brought back from the tray, the window is mapped iconic and restored at once; the window
    // manager reports the iconic map only afterwards, as a state the window did not set itself:
    // that report must not send the window back, and a later minimise by the user still does.
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    w.window->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    ASSERT_FALSE(w.window->isVisible()) << "minimised into the tray";
    // Brings the window back through the program's own code, as the hot key does, and not through
    // a click on the icon.
    w.program().automation.stealth.RestoreMainWindow();
    ASSERT_TRUE(w.window->isVisible());
    // overrideWindowState changes the state as if the window manager had reported it, without
    // asking the manager for anything. This plays the late report.
    w.window->overrideWindowState(w.window->windowState() | Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_FALSE(w.window->isMinimized());
    // The very same report a second time now counts as the user's doing. Only one report may be
    // ignored after the window was brought back.
    w.window->overrideWindowState(w.window->windowState() | Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.window->isVisible()) << "minimised by the user: into the tray";
}

TEST(MainWindow, TheTrayMenuOpensOnlyWhileTheWindowIsInTheTray) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    QMenu& menu = w.Get<QMenu>("mnuRightClick");
    // While the window is on screen a right click on the icon must open nothing, because the menu
    // is meant for a hidden window.
    emit w.window->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(menu.isVisible()) << "shown normally: no menu";
    w.window->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    emit w.window->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(menu.isVisible());
    // The open popup is closed again so that it does not hold on to mouse and keyboard input in
    // later tests.
    menu.hide();
}

// Starts a run by the hot key and checks that the keys are still read while it lasts. The run
// occupies the event loop, so the poll depends on the run's own yields.
TEST(MainWindow, TheHotKeysArePolledThroughARunTheyStarted) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    w.Box("chkHotkey_0").click(); // Hide
    w.Box("chkHotkey_1").click(); // Run Cleaning Operations
    int runs = 0;
    bool backDuringRun = false;
    w.ctx().cleaning.cleaners.runHistory = [&] {
        ++runs;
        // The run yields for a while with the keys still held, then CTRL+ALT+U is pressed.
        const int readsBefore = w.keys.reads;
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            w.ctx().run.Yield();
        }
        EXPECT_GT(w.keys.reads, readsBefore + 6) << "the poll goes on during the run";
        EXPECT_FALSE(w.window->isVisible());
        w.keys.Hold({vk::U});
        // The loop ends as soon as the window is back, and after 20 rounds in any case.
        for (int i = 0; i < 20 && !w.window->isVisible(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            w.ctx().run.Yield();
        }
        backDuringRun = w.window->isVisible();
        // The keys are let go before the run ends. Held any longer, they could start a second run,
        // and the count at the end has to be 1.
        w.keys.ReleaseAll();
    };
    w.keys.Hold({vk::Control, vk::Menu, vk::H});
    // The poll sees the keys from the event loop; the test waits for the run to end.
    QEventLoop loop;
    QTimer check;
    // The timer also fires inside the run while it yields, so the test asks whether the run is
    // over and not only whether it has begun.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (runs > 0 && !w.ctx().cleaning.Running())
            loop.quit();
    });
    check.start(5);
    // Ends the wait after five seconds if the hot key never starts a run, so that the test fails
    // instead of hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(backDuringRun);
    EXPECT_TRUE(w.window->trayIcon()->isVisible());
}

// Timer events delivered anywhere in the program while an event loop runs for the time given,
// and the short-interval timers of the window still counting at its end.
struct Quiet {
    int timerEvents = 0;
    int shortTimersActive = 0;
};

// Counts timer events for a given time to show whether the program really rests. A filter on the
// application sees the events of all its objects, not only those of the window.
Quiet QuietSpell(MainWindow& window, int milliseconds) {
    struct Counter : QObject {
        const QObject* own = nullptr;
        int timerEvents = 0;
        bool eventFilter(QObject* receiver, QEvent* event) override {
            // The timer that ends the measurement sends an event too and must not be counted as
            // activity of the program.
            if (event->type() == QEvent::Timer && receiver != own)
                ++timerEvents;
            // False lets the event go on to its receiver; the filter only watches and must not
            // change what happens.
            return false;
        }
    } counter;
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    counter.own = &end;
    QCoreApplication::instance()->installEventFilter(&counter);
    end.start(milliseconds);
    loop.exec();
    // The filter is taken off before the counter, a local object, is destroyed.
    QCoreApplication::instance()->removeEventFilter(&counter);
    Quiet quiet{counter.timerEvents, 0};
    // Looks at timers that are running even if none fired in the time given. Those with more than
    // 50 ms between events do not count as ticking.
    for (const QTimer* timer : window.findChildren<QTimer*>())
        if (timer->isActive() && timer->interval() <= 50)
            ++quiet.shortTimersActive;
    return quiet;
}

// Runs the event loop until the condition holds or five seconds have passed.
bool Eventually(const std::function<bool()>& condition) {
    // The condition is tried before the first wait, so something that already holds costs no time.
    // The limit of five seconds turns a condition that never holds into a failed check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Asked once more at the end, because it may have become true while the last events were
    // handled.
    return condition();
}

TEST(MainWindow, ReportedKeysWakeTheHotKeysAndNothingTicksWhileTheyRest) {
    UiWorld w;
    // Has to be chosen before Start, where the window decides how to watch the keys.
    w.keys.ReportChanges();
    ASSERT_TRUE(w.window->Start(""));
    w.Box("chkHotkey_0").click(); // Hide
    w.Box("chkHotkey_1").click(); // Run Cleaning Operations
    int runs = 0;
    bool backDuringRun = false;
    w.ctx().cleaning.cleaners.runHistory = [&] {
        ++runs;
        // CTRL+ALT+U during the run the hot key started: seen from the run's yields.
        w.keys.Change({vk::Control, vk::Menu, vk::U});
        for (int i = 0; i < 100 && !w.window->isVisible(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            w.ctx().run.Yield();
        }
        backDuringRun = w.window->isVisible();
        // Letting go is reported as well, as an empty set; otherwise the fake keyboard would keep
        // the keys down after the run.
        w.keys.Change({});
    };

    // The keys at rest: once the views have laid themselves out (one-off timers of theirs), the
    // window neither polls nor ticks.
    QuietSpell(*w.window, 300);
    const Quiet before = QuietSpell(*w.window, 1000);
    EXPECT_EQ(before.timerEvents, 0);
    EXPECT_EQ(before.shortTimersActive, 0);
    // A keyboard that reports its changes need not be read at all while it is at rest.
    EXPECT_EQ(w.keys.reads, 0) << "the keys were read with no change reported";

    // CTRL+ALT+H pressed and let go before the window looks: all six events wake it once, and
    // the moment the three were down is looked at, once.
    for (const std::set<int>& keys : std::vector<std::set<int>>{{vk::Control},
                                                                {vk::Control, vk::Menu},
                                                                {vk::Control, vk::Menu, vk::H},
                                                                {vk::Control, vk::Menu},
                                                                {vk::Control},
                                                                {}})
        w.keys.Change(keys);
    ASSERT_TRUE(Eventually([&] { return runs > 0 && !w.ctx().cleaning.Running(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(backDuringRun);
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(w.window->trayIcon()->isVisible());
    EXPECT_TRUE(Eventually([&] { return w.keys.waiting.empty(); }));
    // The number equals the changes reported so far: six for pressing and releasing CTRL+ALT+H,
    // and two from within the run.
    EXPECT_EQ(w.keys.takes, 8);

    // Hidden by the hot key with nothing else ticked, idle: still nothing ticks.
    w.Box("chkHotkey_1").click();
    for (const std::set<int>& keys :
         std::vector<std::set<int>>{{vk::Control, vk::Menu}, {vk::Control, vk::Menu, vk::H}, {}})
        w.keys.Change(keys);
    ASSERT_TRUE(Eventually([&] { return !w.window->isVisible(); }));
    EXPECT_FALSE(w.window->trayIcon()->isVisible());
    QuietSpell(*w.window, 300);
    // The reads so far are kept, because finding the hot key took some. What counts is that none
    // are added while the window is hidden and idle.
    const int readsHidden = w.keys.reads;
    const Quiet hidden = QuietSpell(*w.window, 1000);
    EXPECT_EQ(hidden.timerEvents, 0);
    EXPECT_EQ(hidden.shortTimersActive, 0);
    EXPECT_EQ(w.keys.reads, readsHidden);
    EXPECT_EQ(runs, 1);
    // Even hidden and without any timer the window has to react to the keys that bring it back.
    w.keys.Change({vk::Control, vk::Menu, vk::U});
    EXPECT_TRUE(Eventually([&] { return w.window->isVisible(); }));
    w.keys.Change({});
}

// A keyboard that cannot report changes has to be read by a timer. One that cannot be read at all
// must not have that timer running, as each tick would be wasted.
TEST(MainWindow, AKeyboardThatCanOnlyBePolledIsPolledAndOneThatCannotBeReadIsNot) {
    struct Case {
        const char* name;
        IKeyState::Changes changes;
        bool polled;
    };
    for (const Case c : {Case{"polled", IKeyState::Changes::Polled, true},
                         Case{"never", IKeyState::Changes::Never, false}}) {
        SCOPED_TRACE(c.name);
        UiWorld w;
        w.keys.changes = c.changes;
        ASSERT_TRUE(w.window->Start(""));
        // 100 ms of event handling give a timer that is running enough time to read the keys at
        // least once.
        QuietSpell(*w.window, 100);
        EXPECT_EQ(w.keys.reads > 0, c.polled) << w.keys.reads;
        EXPECT_EQ(w.Get<QTimer>("HotKeyTimer").isActive(), c.polled);
    }
}

TEST(MainWindow, TheMinutesBoxStepsWithArrowsAndRefusesOutOfRangeOnLeaving) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    w.Tabs("SSTabMain").setCurrentIndex(4);
    // The minutes box is enabled only with scheduling on and its third option chosen, so both
    // clicks are needed before anything can be typed.
    w.Box("chkScheduling").click();
    w.Option("optScheduling_2").click();
    QLineEdit& minutes = w.Get<QLineEdit>("txtminutes");
    QScrollBar& spinner = w.Get<QScrollBar>("VSUpDoun");
    ASSERT_EQ(minutes.text().toStdString(), "10");

    spinner.triggerAction(QAbstractSlider::SliderSingleStepSub); // its upper arrow
    EXPECT_EQ(minutes.text().toStdString(), "9");
    EXPECT_EQ(w.ctx().options.ScheduleMin, "9");

    // Sends only the press of a key straight to the box, with the text it would type. An arrow key
    // has no text.
    const auto key = [&](int code, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(&minutes, &press);
    };
    // The arrow steps the box from 9 back to 10, while the spinner stays at 9. The two are brought
    // together again when the box is left with a valid number.
    key(Qt::Key_Up);
    EXPECT_EQ(minutes.text().toStdString(), "10");
    EXPECT_EQ(spinner.value(), 9) << "the arrow keys leave the spinner";
    // Keys whose Qt numbers are the arrows' codes (38, 40) are typed, not stepped.
    minutes.setText("5");
    key(Qt::Key_Ampersand, "&");
    EXPECT_EQ(minutes.text().toStdString(), "5&");
    EXPECT_EQ(w.ctx().options.ScheduleMin, "5") << "the text before the key, not a step";
    minutes.setText("10");
    // Text and record are set to the same value by hand, so the next part starts from a known
    // state.
    w.ctx().controls.txtminutes = "10";

    minutes.setFocus();
    // With everything selected the first digit replaces the old "10", so the two keys give "4" and
    // then "45".
    minutes.selectAll();
    key(Qt::Key_4, "4");
    key(Qt::Key_5, "5");
    EXPECT_EQ(minutes.text().toStdString(), "45");
    EXPECT_EQ(w.ctx().options.ScheduleMin, "4") << "the store has the text before the key";
    // The event is delivered by hand so the check of the range runs at a known moment. 45 is above
    // 30, so it has to be refused.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&minutes, &leave);
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0].text, "Enter value in range 1 to 30 only");
    EXPECT_EQ(w.messages.shown[0].title, "Value out of range");
    // Tries to move on to another control after the refusal. Once the waiting events are handled,
    // the focus must be back in the box with the wrong value.
    w.Box("chkStartup_0").setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.window->focusWidget(), &minutes) << "the focus stays in the box";

    // A value within the range is accepted silently when the box is left: no second message, and
    // both spinner and record take it over.
    minutes.setText("7");
    w.ctx().controls.txtminutes = "7";
    QApplication::sendEvent(&minutes, &leave);
    EXPECT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(spinner.value(), 7);
    EXPECT_EQ(w.ctx().options.ScheduleMin, "7");
}

// With an interval of one minute a single tick is enough to start a run. It must do what the
// button does: go to the Main tab, save the settings and write to the log.
TEST(MainWindow, TheSchedulerTickStartsARunAsTheStartButtonDoes) {
    UiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    w.Box("chkScheduling").click();
    w.Option("optScheduling_2").click();
    // Setting the spinner also updates the record, which is how the "1" gets into the registry
    // when the run saves.
    w.Get<QScrollBar>("VSUpDoun").setValue(1);
    w.Tabs("SSTabMain").setCurrentIndex(3);
    // The tick is called directly, so the test does not have to wait a minute.
    w.window->SchedulerTick();
    EXPECT_EQ(w.Tabs("SSTabMain").currentIndex(), 0);
    EXPECT_EQ(w.Stored("Scheduling", "ScheduleMin"), "1");
    EXPECT_FALSE(w.TaskLogRows().empty());
    EXPECT_TRUE(w.timer.IsEnabled()) << "the run's end arms the scheduler again";
}

// --- Wipe Free Space, from the Secure Deletion tab, over the fake file system of a few MiB.

constexpr std::uint64_t kWipeMiB = 1u << 20;

// A window over a small fake disk with 2 MiB free, so one pass of the wipe writes 2 MiB and a
// level of n passes writes n times that.
struct WipeUiWorld : UiWorld {
    WipeUiWorld() {
        files.AddFolder(machine.DriveC());
        files.spaceLeft = 2 * kWipeMiB;
    }
    // The folder the wipe works in. Its name comes from the wiper itself, so the tests follow if
    // it changes.
    std::string Folder() const { return machine.DriveC() + "/" + FreeSpaceWiper::kFolderName; }
    // Something to do at each of the run's yields, the window's own yield kept (it delivers the
    // clicks and keys).
    void AtYields(std::function<void()> hook) {
        // The window's own function is copied into the new one before it is replaced, so each
        // yield calls the hook first and then does what it did before. Handling events may yield
        // again, so a hook that waits has to guard against being called from within itself.
        ctx().run.processEvents = [hook = std::move(hook), own = ctx().run.processEvents] {
            hook();
            own();
        };
    }
    // Opens the tab with the button first, as a user would. The click returns when the wipe has
    // finished, stopped or been declined.
    void PressWipe() {
        Tabs("SSTabMain").setCurrentIndex(3);
        Button("cmdWipeFreeSpace").click();
    }
};

// Goes through five kinds of storage and compares the question's wording. The question has to
// state what the wipe can achieve on each, and a No must leave no trace anywhere.
TEST(MainWindowWipeFreeSpace, TheButtonAsksWhatTheWipeDoesAndItsLimitsAndNoRunsNothing) {
    const struct {
        const char* name;
        const char* type;
        VolumeFacts::Layout layout;
        VolumeFacts::Medium medium;
        bool holdsRoot;
        // Parts of the question that have to appear, followed by parts that must not. The size in
        // the first case stops after the "2", because the decimal separator that follows depends
        // on the locale.
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    } cases[] = {
        {"ext4 on a disk",
         "ext4",
         VolumeFacts::Layout::InPlace,
         VolumeFacts::Medium::Rotational,
         false,
         {"overwrites the free space of the file system holding /machine/drive_c (ext4, 2",
          "Level chosen on this tab: High (7 passes).", "Wipe the free space now?"},
         {"no erasure is claimed", "full disk"}},
        {"btrfs",
         "btrfs",
         VolumeFacts::Layout::CopyOnWrite,
         VolumeFacts::Medium::Rotational,
         false,
         {"btrfs is a copy-on-write or log-structured file system", "fstrim",
          "Nothing is written to it and no erasure is claimed"},
         {"Wipe the free space now?"}},
        {"flash",
         "ext4",
         VolumeFacts::Layout::InPlace,
         VolumeFacts::Medium::Flash,
         false,
         {"The device is flash storage", "no erasure is claimed"},
         {}},
        {"tmpfs",
         "tmpfs",
         VolumeFacts::Layout::InMemory,
         VolumeFacts::Medium::Unknown,
         false,
         {"tmpfs keeps its files in memory", "no erasure is claimed"},
         {}},
        {"the root file system",
         "ext4",
         VolumeFacts::Layout::InPlace,
         VolumeFacts::Medium::Rotational,
         true,
         {"also holds the system's root folder (/)",
          "every program on the system will see a full disk", "Close the other programs first"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WipeUiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        // The facts are changed after Start, so they must be read when the button is pressed and
        // not when the window opens.
        w.freeSpace.facts.type = c.type;
        w.freeSpace.facts.layout = c.layout;
        w.freeSpace.facts.medium = c.medium;
        w.freeSpace.facts.holdsRoot = c.holdsRoot;
        w.Option("optDelLevel_1").click(); // High: the level on screen, not yet saved
        // With No the test can look at the question alone; the outcome of a Yes is checked further
        // below.
        w.messages.answers = {MessageAnswer::No};
        w.PressWipe();

        ASSERT_EQ(w.messages.shown.size(), 1u);
        const auto& asked = w.messages.shown.front();
        EXPECT_EQ(asked.title, "Wipe Free Space");
        EXPECT_EQ(asked.buttons, MessageButtons::YesNo);
        EXPECT_EQ(asked.icon, MessageIcon::Question);
        for (const std::string& part : c.said)
            EXPECT_NE(asked.text.find(part), std::string::npos) << part << "\n" << asked.text;
        for (const std::string& part : c.notSaid)
            EXPECT_EQ(asked.text.find(part), std::string::npos) << part << "\n" << asked.text;
        // No: nothing made, nothing written, no row, the lock never asked for.
        EXPECT_EQ(w.files.createCalls, 0);
        EXPECT_FALSE(w.files.Exists(w.Folder()));
        EXPECT_EQ(*w.files.spaceLeft, 2 * kWipeMiB);
        EXPECT_TRUE(w.ctx().taskLog.Rows().empty());
        EXPECT_TRUE(w.runLock.waits.empty());
        EXPECT_EQ(w.Tabs("SSTabMain").currentIndex(), 3) << "the tab stays where it was";
    }
}

// Runs a full wipe at each of the three levels and looks at it at two moments, after 1 MiB and
// after 3 MiB. The clock of the estimate is set by hand, so the time left can be given exactly.
TEST(MainWindowWipeFreeSpace, YesWipesAtTheTabsLevelShowingItsProgressAndLogsTheSummary) {
    const struct {
        const char* option;
        int passes;
        const char* level;
    } cases[] = {{"optDelLevel_0", 1, "Standard (1 pass)"},
                 {"optDelLevel_1", 7, "High (7 passes)"},
                 {"optDelLevel_2", 20, "Maximum (20 passes)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        WipeUiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        w.Option(c.option).click();
        const auto& bar = w.Get<QProgressBar>("prgRun");
        const auto& line = w.Get<QLabel>("lblProgress");
        // The shared pointer keeps the file's node alive after the wipe has deleted the file, so
        // its record of flushes can still be read.
        std::shared_ptr<FakeFileSystem::Node> first; // the first fill file, held to read later
        // The flag tells whether the snapshot was taken at all; the other members have no value
        // before that.
        struct {
            bool seen = false;
            bool start, preview, wipe, stop, barShown, lockHeld;
            int tab, value;
            std::int64_t bytes;
            QString line;
        } during;
        // The two flags see to it that each wait happens once. The hook is called at each yield,
        // and also from within its own waits.
        bool waited = false;
        // The estimate's clock: 4 s for the first MiB, and as long again for the next MiB.
        std::int64_t nowMs = 1'000'000;
        w.window->progressClockMs = [&] { return nowMs; };
        QString secondPass;
        bool waitedAgain = false;
        w.AtYields([&] {
            if (!first)
                first = w.files.NodeAt(w.Folder() + "/fill-000001");
            // 3 MiB is halfway through the second pass. The level with one pass writes only 2 MiB
            // and never gets here.
            if (waited && !waitedAgain &&
                w.ctx().run.bytesOverwritten >= static_cast<std::int64_t>(3 * kWipeMiB)) {
                waitedAgain = true;
                // 12 seconds for 3 MiB is again 4 seconds a MiB, so the estimate goes on at the
                // rate of the first pass.
                nowMs = 1'000'000 + 12'000;
                QTest::qWait(200);
                secondPass = line.text();
            }
            if (waited || w.ctx().run.bytesOverwritten < static_cast<std::int64_t>(kWipeMiB))
                return;
            waited = true; // first: what runs in the wait may yield in turn
            nowMs = 1'000'000 + 4'000;
            QTest::qWait(300); // the progress is drawn in between
            during = {true,
                      w.Button("cmdStartCleaning").isEnabled(),
                      w.Button("cmdPreview").isEnabled(),
                      w.Button("cmdWipeFreeSpace").isEnabled(),
                      w.Button("cmdAbort").isVisible() && w.Button("cmdAbort").isEnabled(),
                      bar.isVisible(),
                      w.runLock.held,
                      w.Tabs("SSTabMain").currentIndex(),
                      bar.value(),
                      w.ctx().run.bytesOverwritten,
                      line.text()};
        });
        w.messages.answers = {MessageAnswer::Yes};
        w.PressWipe();

        ASSERT_EQ(w.messages.shown.size(), 1u) << "only the question";
        EXPECT_NE(w.messages.shown[0].text.find(c.level), std::string::npos);
        // The fake saw every pass of the level, each flushed whole.
        ASSERT_TRUE(first);
        // One flush of the file for each pass: a pass left in the cache when the next overwrites
        // it would never reach the disk.
        EXPECT_EQ(first->flushed.size(), static_cast<std::size_t>(c.passes));
        // 2 MiB for each pass: 2, 14 and 40 MiB for the three levels.
        EXPECT_EQ(w.ctx().run.bytesOverwritten, static_cast<std::int64_t>(c.passes * 2 * kWipeMiB));
        // While it ran: the run controls of a cleaning, its progress on the Main tab.
        ASSERT_TRUE(during.seen);
        EXPECT_FALSE(during.start);
        EXPECT_FALSE(during.preview);
        EXPECT_FALSE(during.wipe);
        EXPECT_TRUE(during.stop);
        EXPECT_TRUE(during.lockHeld);
        EXPECT_EQ(during.tab, 0);
        EXPECT_TRUE(during.barShown);
        // The hook reacts at the first yield with a full MiB written. The figures below rest on
        // this, so it is asserted first.
        ASSERT_EQ(during.bytes, static_cast<std::int64_t>(kWipeMiB)) << "the first write";
        // Whole-number division, so the share is rounded down: 1 of 2 MiB is 50 percent, 1 of 14
        // is 7 and 1 of 40 is 2.
        EXPECT_EQ(during.value, 100 / (2 * c.passes));
        const std::string sep = w.locale.DecimalSeparator();
        const std::string goal = std::to_string(2 * c.passes) + sep + "0 MB";
        // The first pass, and what is left at the rate of 4 s a MiB: one MiB for Standard, 13
        // for High, 39 for Maximum.
        const std::string left[] = {"about 4 s left", "about 52 s left", "about 2 min 36 s left"};
        const std::string figures = "Wipe Free Space - Pass 1 of " + std::to_string(c.passes) +
                                    " - 1" + sep + "0 MB of " + goal + " written - " +
                                    left[c.passes == 1   ? 0
                                         : c.passes == 7 ? 1
                                                         : 2] +
                                    " - ";
        // The folder after them, cut in its middle to the line's width.
        EXPECT_EQ(during.line.toStdString().substr(0, figures.size()), figures);
        EXPECT_GT(during.line.size(), static_cast<qsizetype>(figures.size()));
        // The second pass, 3 MiB written in 12 s: the rest at 4 s a MiB again.
        if (c.passes > 1) {
            // After 3 MiB there are 11 of 14 left, which is 44 s, or 37 of 40, which is 148 s or 2
            // min 28 s.
            const std::string rest = c.passes == 7 ? "about 44 s left" : "about 2 min 28 s left";
            const std::string second = "Wipe Free Space - Pass 2 of " + std::to_string(c.passes) +
                                       " - 3" + sep + "0 MB of " + goal + " written - " + rest +
                                       " - ";
            EXPECT_EQ(secondPass.toStdString().substr(0, second.size()), second);
        } else {
            EXPECT_FALSE(waitedAgain) << "one pass writes 2 MiB";
        }
        // Afterwards: everything given back, the summary in the log and its view.
        EXPECT_FALSE(w.files.Exists(w.Folder()));
        // The space is measured as well as the folder, since a file left elsewhere would still
        // take room.
        EXPECT_EQ(*w.files.spaceLeft, 2 * kWipeMiB);
        const std::string summary = "Wipe Free Space|Wiped: 2" + sep + "0 MB of free space, " +
                                    std::to_string(c.passes) +
                                    (c.passes == 1 ? " pass" : " passes") + "; none out of reach";
        ASSERT_FALSE(w.TaskLogRows().empty());
        EXPECT_EQ(w.TaskLogRows().back(), summary);
        EXPECT_EQ(w.LogModelRows(), w.TaskLogRows());
        EXPECT_FALSE(w.runLock.held);
        // Taken once and given back once, so the next run on this machine finds the lock free.
        EXPECT_EQ(w.runLock.releases, 1);
        EXPECT_EQ(w.runLock.waits, std::vector<int>{0}) << "it never waits";
        EXPECT_TRUE(w.Button("cmdStartCleaning").isEnabled());
        EXPECT_TRUE(w.Button("cmdWipeFreeSpace").isEnabled());
        EXPECT_FALSE(w.Button("cmdAbort").isEnabled());
        EXPECT_FALSE(bar.isVisible());
        EXPECT_TRUE(w.Button("cmdSaveLog").isVisible());
        EXPECT_EQ(w.window->windowTitle().toStdString(), kAppName);
    }
}

// Three ways to stop a wipe in the middle. Each has to ask first, then write nothing more and
// remove all it made; closing the window does the same and closes it after the run has ended.
TEST(MainWindowWipeFreeSpace, StopEscOrClosingDuringTheWipeStopsItAndRemovesEverythingMade) {
    const struct {
        const char* how;
        std::function<void(WipeUiWorld&)> stop;
        bool openAfterwards;
    } cases[] = {
        {"Stop", [](WipeUiWorld& w) { w.Button("cmdAbort").click(); }, true},
        {"Esc", [](WipeUiWorld& w) { QTest::keyClick(w.window.get(), Qt::Key_Escape); }, true},
        {"closing the window", [](WipeUiWorld& w) { w.window->close(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        WipeUiWorld w;
        ASSERT_TRUE(w.window->Start(""));
        w.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        // Seven passes of 2 MiB leave plenty of work to be done when the stop comes.
        w.Option("optDelLevel_1").click();
        std::shared_ptr<FakeFileSystem::Node> first;
        int createsAtStop = -1;
        std::int64_t bytesAtStop = -1;
        w.AtYields([&] {
            if (!first)
                first = w.files.NodeAt(w.Folder() + "/fill-000001");
            // In the third pass.
            if (bytesAtStop < 0 &&
                w.ctx().run.bytesOverwritten > static_cast<std::int64_t>(5 * kWipeMiB)) {
                // Set before the stop, because the question is handled with further yields that
                // call this hook again. At 0 the condition no longer holds and the stop is not
                // repeated.
                bytesAtStop = 0; // once
                c.stop(w);
                // Read directly after the answer. The later comparison shows that not one more
                // byte was written.
                bytesAtStop = w.ctx().run.bytesOverwritten;
                createsAtStop = w.files.createCalls;
            }
        });
        w.messages.answers = {MessageAnswer::Yes, MessageAnswer::Yes}; // wipe; stop
        w.PressWipe();

        ASSERT_EQ(w.messages.shown.size(), 2u);
        EXPECT_EQ(w.messages.shown[1].text, "Abort Cleaning Operation?");
        EXPECT_EQ(w.messages.shown[1].buttons, MessageButtons::YesNo);
        // Nothing written or made after Stop, and everything made is gone.
        EXPECT_EQ(w.ctx().run.bytesOverwritten, bytesAtStop);
        EXPECT_EQ(w.files.createCalls, createsAtStop);
        ASSERT_TRUE(first);
        // Fewer than seven flushes prove that the wipe was cut short and did not simply finish.
        EXPECT_LT(first->flushed.size(), 7u);
        EXPECT_FALSE(w.files.Exists(w.Folder()));
        EXPECT_EQ(*w.files.spaceLeft, 2 * kWipeMiB);
        ASSERT_FALSE(w.TaskLogRows().empty());
        EXPECT_EQ(w.TaskLogRows().back(),
                  "Wipe Free Space|Stopped; everything the wipe made is removed");
        EXPECT_FALSE(w.runLock.held);
        EXPECT_FALSE(w.ctx().cleaning.Running());
        QCoreApplication::processEvents(); // a close that waited for the run's end
        QCoreApplication::processEvents();
        EXPECT_EQ(w.window->isVisible(), c.openAfterwards);
    }
}

TEST(MainWindowWipeFreeSpace, AMachineBusyWithAnotherRunGivesABoxAndNoWipe) {
    WipeUiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    // The lock's answer is prepared in advance: another run holds the machine when the wipe asks
    // for it.
    w.runLock.answers = {IRunLock::Result::Busy};
    w.messages.answers = {MessageAnswer::Yes};
    w.PressWipe();

    // Two messages: the question, which is answered with Yes, and then the notice that the machine
    // is busy.
    ASSERT_EQ(w.messages.shown.size(), 2u);
    EXPECT_EQ(w.messages.shown[1].title, "Wipe Free Space");
    EXPECT_EQ(w.messages.shown[1].buttons, MessageButtons::Ok);
    EXPECT_NE(w.messages.shown[1].text.find("Another cleaning of this machine is running"),
              std::string::npos);
    EXPECT_EQ(w.runLock.waits, std::vector<int>{0}) << "asked once, not waited for";
    EXPECT_EQ(w.files.createCalls, 0);
    EXPECT_FALSE(w.files.Exists(w.Folder()));
    EXPECT_TRUE(w.ctx().taskLog.Rows().empty()) << "not even a waiting row";
    EXPECT_TRUE(w.Button("cmdStartCleaning").isEnabled());
    EXPECT_TRUE(w.Button("cmdWipeFreeSpace").isEnabled());
    // The wipe gives up at once when the lock is taken, but it must not change that habit for an
    // ordinary cleaning, which queues for its turn.
    EXPECT_TRUE(w.ctx().cleaning.WaitsForOtherRuns()) << "a cleaning still waits its turn";

    // A refused lock says why in its own box, once.
    WipeUiWorld refused;
    ASSERT_TRUE(refused.window->Start(""));
    refused.runLock.answers = {IRunLock::Result::Refused};
    refused.messages.answers = {MessageAnswer::Yes};
    refused.PressWipe();
    ASSERT_EQ(refused.messages.shown.size(), 2u);
    // The text is the lock's own explanation, so the window adds no second message of its own.
    EXPECT_EQ(refused.messages.shown[1].text, refused.runLock.refusal);
    EXPECT_EQ(refused.files.createCalls, 0);
}

// Even a Yes must not start writing here, because new data would not land on the old blocks. The
// log gets a single row that says so.
TEST(MainWindowWipeFreeSpace, ACopyOnWriteFileSystemIsNamedInTheQuestionAndYesClaimsNothing) {
    WipeUiWorld w;
    ASSERT_TRUE(w.window->Start(""));
    w.freeSpace.facts.type = "btrfs";
    w.freeSpace.facts.layout = VolumeFacts::Layout::CopyOnWrite;
    w.messages.answers = {MessageAnswer::Yes};
    w.PressWipe();

    ASSERT_EQ(w.messages.shown.size(), 1u);
    const std::string limit = "btrfs is a copy-on-write or log-structured file system";
    EXPECT_NE(w.messages.shown[0].text.find(limit), std::string::npos) << w.messages.shown[0].text;
    EXPECT_EQ(w.files.createCalls, 0) << "nothing filled";
    EXPECT_FALSE(w.files.Exists(w.Folder()));
    ASSERT_EQ(w.TaskLogRows().size(), 1u);
    const std::string row = w.TaskLogRows()[0];
    // Searching backwards from position 0 can only match at the very beginning, so this asks
    // whether the row starts with the text.
    EXPECT_EQ(row.rfind("Wipe Free Space|Not wiped: " + limit, 0), 0u) << row;
    // The search is exact about capitals: "Not wiped:" does not contain "Wiped:", so only a claim
    // of success would be found.
    EXPECT_EQ(row.find("Wiped:"), std::string::npos) << row;
}

TEST(MainWindowWipeFreeSpace, TheButtonHasAnAccessKeyAndATooltipOfWhatItDoesAndCannot) {
    UiWorld w;
    // The window is not started, since text, tooltip and place of the button are fixed when it is
    // built.
    const QPushButton& button = w.Button("cmdWipeFreeSpace");
    EXPECT_EQ(button.text().toStdString(), "&Wipe Free Space");
    const std::string tip = button.toolTip().toStdString();
    for (const char* part : {"free space", "full disk", "copy-on-write", "claims no erasure"})
        EXPECT_NE(tip.find(part), std::string::npos) << part << "\n" << tip;
    // Within its tab's page, under the levels it goes by.
    const QWidget* level = &w.Get<QGroupBox>("fraDelLevel");
    EXPECT_EQ(button.parentWidget(), level);
    // A widget's geometry is given in its parent's coordinates, which is why it can be compared
    // with the parent's own rectangle without mapping.
    EXPECT_TRUE(level->rect().contains(button.geometry()));
}
} // namespace
} // namespace nimbrel::test
