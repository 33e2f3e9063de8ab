// The window as a desktop program is expected to be: every option says what it does here, no two
// controls a user sees at once share an access key, and every text and tick stays readable under
// a light and a dark palette.

#include "fakes/FakeDesktop.h"
#include "fakes/FakePlatform.h"
#include "platform/linux/FreedesktopTrash.h"
#include "platform/linux/LinuxShell.h"
#include "platform/linux/XdgAutostart.h"
#include "ui/frmMain.h"
#include "UiApplication.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QCheckBox>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QTest>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

class FirstInstance : public IInstanceLock {
public:
    bool TryLock() override { return true; }
};

struct World : FakePlatform {
    World() : FakePlatform((UiApplication(), true)) {}

    FirstInstance lock;
    FakeKeyState keys;
    FakeDesktopSession session;
    std::unique_ptr<frmMain> window =
        std::make_unique<frmMain>(Services(), DesktopServices{keys, session}, lock, false);

    template <class T> T& Get(const std::string& name) {
        T* found = window->findChild<T*>(QString::fromStdString(name));
        if (found == nullptr)
            throw std::runtime_error("no control named " + name);
        return *found;
    }
    std::string Tip(const std::string& name) {
        return Get<QWidget>(name).toolTip().toStdString();
    }
    std::string MenuTip(const std::string& name) {
        return Get<QAction>(name).toolTip().toStdString();
    }
};

// ---- Descriptions ----

TEST(frmMainDescriptions, EveryOptionAndSystemActionHasATooltip) {
    World w;
    int options = 0;
    for (const QAbstractButton* option : w.window->findChildren<QAbstractButton*>()) {
        if (qobject_cast<const QCheckBox*>(option) == nullptr &&
            qobject_cast<const QRadioButton*>(option) == nullptr)
            continue;
        ++options;
        EXPECT_FALSE(option->toolTip().trimmed().isEmpty()) << option->objectName().toStdString();
        // A tooltip says more than the caption does.
        EXPECT_NE(option->toolTip(), option->text()) << option->objectName().toStdString();
    }
    // 17 cleaning boxes, 5 start-up, 5 hot-key, 3 levels, 2 list boxes, scheduling and its 3.
    EXPECT_EQ(options, 17 + 5 + 5 + 3 + 2 + 1 + 3);

    for (const char* menu : {"mnuWindows", "mnuRightClick"}) {
        QMenu& m = w.Get<QMenu>(menu);
        EXPECT_TRUE(m.toolTipsVisible()) << menu;
        for (const QAction* action : m.actions()) {
            const std::string name = action->objectName().toStdString();
            if (action->isSeparator() || action->menu() != nullptr || name == "mnuRCExit")
                continue;
            // An action without a tooltip of its own shows its caption.
            EXPECT_NE(action->toolTip(), action->text().remove(QLatin1Char('&'))) << name;
        }
    }
}

TEST(frmMainDescriptions, TooltipsNameThePlacesThisSystemUses) {
    World w;
    const auto contains = [](const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    };
    const std::filesystem::path autostart = XdgAutostart::EntryPath();
    const std::string autostartName =
        (autostart.parent_path().filename() / autostart.filename()).string();
    const std::string recentlyUsed =
        std::filesystem::path(LinuxShell::RecentlyUsedPath()).filename().string();
    const std::string trash =
        std::filesystem::path(FreedesktopTrash::HomeTrashPath()).filename().string();
    struct Spot {
        std::string tip;
        std::vector<std::string> names;
    };
    const std::vector<Spot> spots{
        {w.Tip("chkCleanSettings_9"), {trash, "freedesktop", ".Trash-<uid>"}},
        {w.Tip("chkCleanSettings_10"), {"clipboard"}},
        {w.Tip("chkCleanSettings_8"), {recentlyUsed, "Recent folder", "RecentDocs"}},
        {w.Tip("chkCleanSettings_1"), {"Content.IE5", "Netscape", "Mozilla"}},
        {w.Tip("chkCleanSettings_15"), {"appdata.ini", "*.arl", "*.aut"}},
        {w.Tip("chkCleanSettings_6"), {"iea.exe", "erases nothing"}},
        {w.Tip("chkStartup_0"), {autostartName}},
        {w.Tip("chkHotkey_3"), {"systemd-logind", "terminate"}},
        {w.Tip("chkHotkey_4"), {"systemd-logind", "power off"}},
        {w.MenuTip("mnuLogoff"), {"systemd-logind", "terminate"}},
        {w.MenuTip("mnuRCShutDown"), {"systemd-logind", "power off"}},
        {w.MenuTip("mnuMinimizeWindows"), {"show-desktop"}},
        {w.Tip("optDelLevel_1"), {"7 times"}},
    };
    for (const Spot& spot : spots) {
        for (const std::string& name : spot.names)
            EXPECT_TRUE(contains(spot.tip, name)) << "\"" << spot.tip << "\" lacks " << name;
    }
}

// ---- Access keys ----

// The access key of a caption, as Qt finds it ("&&" is a plain "&"); 0 when it has none.
QChar AccessKey(const QString& caption) {
    const QKeySequence key = QKeySequence::mnemonic(caption);
    if (key.isEmpty())
        return QChar();
    return QChar(key[0].key()).toUpper();
}

struct Key {
    QChar letter;
    std::string owner;
};
using Keys = std::vector<Key>;

void Add(Keys& keys, const QString& caption, const std::string& owner) {
    if (const QChar letter = AccessKey(caption); !letter.isNull())
        keys.push_back({letter, owner + " \"" + caption.toStdString() + "\""});
}

// The sets of access keys a user can reach at once: for every page of every tab control, the tab
// letters and the letters of the controls on that page (shown or hidden by state alike).
std::vector<Keys> ReachableTogether(QWidget* root, Keys keys) {
    std::vector<QTabWidget*> nested;
    std::vector<QWidget*> pending{root};
    while (!pending.empty()) {
        QWidget* widget = pending.back();
        pending.pop_back();
        for (QObject* child : widget->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control == nullptr)
                continue;
            if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
                nested.push_back(tabs);
                continue;
            }
            const std::string name = control->objectName().toStdString();
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                Add(keys, button->text(), name);
            else if (auto* frame = qobject_cast<QGroupBox*>(control))
                Add(keys, frame->title(), name);
            else if (auto* label = qobject_cast<QLabel*>(control); label && label->buddy())
                Add(keys, label->text(), name);
            pending.push_back(control);
        }
    }
    std::vector<Keys> sets{keys};
    for (QTabWidget* tabs : nested) {
        std::vector<Keys> widened;
        for (const Keys& set : sets) {
            Keys withTabs = set;
            for (int i = 0; i < tabs->count(); ++i)
                Add(withTabs, tabs->tabText(i), tabs->objectName().toStdString() + " tab");
            for (int i = 0; i < tabs->count(); ++i) {
                for (Keys& page : ReachableTogether(tabs->widget(i), withTabs))
                    widened.push_back(std::move(page));
            }
        }
        sets = std::move(widened);
    }
    return sets;
}

TEST(frmMainKeyboard, NoTwoControlsReachableTogetherShareAnAccessKey) {
    World w;
    const std::vector<Keys> sets = ReachableTogether(w.window.get(), {});
    // Main, Cleaning, Keep's three pages, Secure Deletion, Advanced, Plugins.
    ASSERT_EQ(sets.size(), 8u);
    for (const Keys& set : sets) {
        std::map<QChar, std::string> seen;
        for (const Key& key : set) {
            const auto [at, fresh] = seen.emplace(key.letter, key.owner);
            EXPECT_TRUE(fresh) << "Alt+" << QString(key.letter).toStdString() << ": "
                               << at->second << " and " << key.owner;
        }
    }
}

TEST(frmMainKeyboard, TabsAndMainButtonsHaveAccessKeysAndLeavePAndVFreeOnTheMainTab) {
    World w;
    QTabWidget& main = w.Get<QTabWidget>("SSTabMain");
    for (int i = 0; i < main.count(); ++i)
        EXPECT_FALSE(AccessKey(main.tabText(i)).isNull()) << main.tabText(i).toStdString();
    QTabWidget& more = w.Get<QTabWidget>("SSTabMore");
    for (int i = 0; i < more.count(); ++i)
        EXPECT_FALSE(AccessKey(more.tabText(i)).isNull()) << more.tabText(i).toStdString();
    for (const char* name : {"cmdStartCleaning", "cmdAbort", "cmdHelp", "cmdMode", "cmdExit",
                             "cmdSaveLog", "cmdClearLog"})
        EXPECT_FALSE(AccessKey(w.Get<QAbstractButton>(name).text()).isNull()) << name;

    const std::vector<Keys> sets = ReachableTogether(w.window.get(), {});
    for (const Key& key : sets.front()) // the Main tab's
        EXPECT_TRUE(key.letter != QLatin1Char('P') && key.letter != QLatin1Char('V')) << key.owner;
}

TEST(frmMainKeyboard, ATabsAccessKeyShowsItAndAButtonsClicksIt) {
    World w;
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    w.window->activateWindow();
    QTabWidget& main = w.Get<QTabWidget>("SSTabMain");
    ASSERT_EQ(main.currentIndex(), 0);
    QTest::keyClick(w.window.get(), Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(PumpUntil([&] { return main.currentIndex() == 2; }, 1000)) << "Alt+K";
    QTest::keyClick(w.window.get(), Qt::Key_U, Qt::AltModifier);
    EXPECT_TRUE(PumpUntil([&] { return main.currentIndex() == 3; }, 1000)) << "Alt+U";
    // On Secure Deletion, Alt+F is "Add File", which asks for files.
    int asked = 0;
    w.window->openFiles = [&asked] {
        ++asked;
        return std::vector<std::string>{};
    };
    QTest::keyClick(w.window.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(PumpUntil([&] { return asked == 1; }, 1000)) << "Alt+F";
    w.window->hide();
}

// ---- A second start ----

TEST(frmMainSecondLaunch, BringsAWindowHiddenInTheTrayForwardButNotOneInStealthMode) {
    struct Case {
        const char* start; // the first start's argument
        bool stealth;      // then hidden with the "Hide Nimbrel" menu
        bool show;         // the second start asks for the window
        frmMain::SecondLaunch outcome;
        bool visibleAfter;
    };
    using Outcome = frmMain::SecondLaunch;
    const std::vector<Case> cases{
        {"m", false, true, Outcome::Shown, true},
        {"", false, true, Outcome::Shown, true},
        {"m", false, false, Outcome::NotShown, false},
        {"", true, true, Outcome::Stealth, false},
        {"m", true, true, Outcome::Stealth, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("start '") + c.start + "'" + (c.stealth ? ", stealth" : "") +
                     (c.show ? ", show" : ""));
        World w;
        w.window->trayAvailable = [] { return true; };
        w.window->showMessBox = [](const std::string&, const std::string&,
                                   const std::function<void(bool)>&) {};
        EXPECT_EQ(w.window->OnSecondLaunch(true), Outcome::Starting); // before its start
        ASSERT_TRUE(w.window->Start(c.start));
        EXPECT_EQ(w.window->isVisible(), std::string(c.start) != "m");
        if (c.stealth) {
            w.window->program().automation.stealth.mnuHideKestrel_Click();
            ASSERT_FALSE(w.window->isVisible());
            EXPECT_TRUE(w.window->InStealth());
        }
        EXPECT_EQ(w.window->OnSecondLaunch(c.show), c.outcome);
        EXPECT_EQ(w.window->isVisible(), c.visibleAfter);
        if (c.visibleAfter) {
            EXPECT_FALSE(w.window->IsIconic());
        }
        w.window->hide();
    }
}

} // namespace
} // namespace nimbrel::test
