// The window as a desktop program is expected to be: every option says what it does here, no two
// controls a user sees at once share an access key, and every text and tick stays readable under
// a light and a dark palette.

#include "fakes/FakeDesktop.h"
#include "fakes/FakePlatform.h"
#include "platform/linux/FreedesktopTrash.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/qt/LinuxShell.h"
#include "ui/MainWindow.h"
#include "ui/PictureCheckBox.h"
#include "UiApplication.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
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
    std::unique_ptr<MainWindow> window =
        std::make_unique<MainWindow>(Services(), DesktopServices{keys, session}, lock, false);

    template <class T> T& Get(const std::string& name) {
        T* found = window->findChild<T*>(QString::fromStdString(name));
        if (found == nullptr)
            throw std::runtime_error("no control named " + name);
        return *found;
    }
    Context& ctx() { return window->context(); }
    std::string Tip(const std::string& name) { return Get<QWidget>(name).toolTip().toStdString(); }
    std::string MenuTip(const std::string& name) {
        return Get<QAction>(name).toolTip().toStdString();
    }
};

// ---- Descriptions ----

TEST(MainWindowDescriptions, EveryOptionAndSystemActionHasATooltip) {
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

TEST(MainWindowDescriptions, TooltipsNameThePlacesThisSystemUses) {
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

TEST(MainWindowKeyboard, NoTwoControlsReachableTogetherShareAnAccessKey) {
    World w;
    const std::vector<Keys> sets = ReachableTogether(w.window.get(), {});
    // Main, Cleaning, Keep's three pages, Secure Deletion, Advanced, Plugins.
    ASSERT_EQ(sets.size(), 8u);
    for (const Keys& set : sets) {
        std::map<QChar, std::string> seen;
        for (const Key& key : set) {
            const auto [at, fresh] = seen.emplace(key.letter, key.owner);
            EXPECT_TRUE(fresh) << "Alt+" << QString(key.letter).toStdString() << ": " << at->second
                               << " and " << key.owner;
        }
    }
}

TEST(MainWindowKeyboard, TabsAndMainButtonsHaveAccessKeys) {
    World w;
    QTabWidget& main = w.Get<QTabWidget>("SSTabMain");
    for (int i = 0; i < main.count(); ++i)
        EXPECT_FALSE(AccessKey(main.tabText(i)).isNull()) << main.tabText(i).toStdString();
    QTabWidget& more = w.Get<QTabWidget>("SSTabMore");
    for (int i = 0; i < more.count(); ++i)
        EXPECT_FALSE(AccessKey(more.tabText(i)).isNull()) << more.tabText(i).toStdString();
    for (const char* name : {"cmdStartCleaning", "cmdPreview", "cmdAbort", "cmdHelp", "cmdMode",
                             "cmdExit", "cmdSaveLog", "cmdClearLog"})
        EXPECT_FALSE(AccessKey(w.Get<QAbstractButton>(name).text()).isNull()) << name;
}

TEST(MainWindowKeyboard, ATabsAccessKeyShowsItAndAButtonsClicksIt) {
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

// ---- Colours from the palette ----

// WCAG 2 relative luminance and contrast ratio.
double Luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// An area of what the window shows, told apart into its background (the colour most of its pixels
// have) and the pixels drawn on it: how many of those stand out from the background by at least
// the ratio asked, and the best ratio found, for the message.
struct Drawn {
    QRgb background = 0;
    int readable = 0;
    double best = 1.0;
};

Drawn Measure(const QImage& shot, const QRect& area, double ratio) {
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xff000000u];
    Drawn drawn;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            drawn.background = colour;
        }
    }
    for (const auto& [colour, count] : counts) {
        const double c = Contrast(colour, drawn.background);
        drawn.best = std::max(drawn.best, c);
        if (c >= ratio)
            drawn.readable += count;
    }
    return drawn;
}

QPalette DarkPalette() {
    // As dark desktop themes set it: light text on dark grey, a blue selection and links.
    QPalette dark;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, window);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::ToolTipBase, base);
        dark.setColor(group, QPalette::ToolTipText, text);
        dark.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(group, QPalette::HighlightedText, Qt::black);
        dark.setColor(group, QPalette::Link, QColor(42, 130, 218));
        dark.setColor(group, QPalette::Light, QColor(90, 90, 90));
        dark.setColor(group, QPalette::Midlight, QColor(70, 70, 70));
        dark.setColor(group, QPalette::Mid, QColor(40, 40, 40));
        dark.setColor(group, QPalette::Dark, QColor(25, 25, 25));
        dark.setColor(group, QPalette::Shadow, Qt::black);
        dark.setColor(group, QPalette::PlaceholderText, QColor(150, 150, 150));
    }
    return dark;
}

struct PaletteCase {
    const char* name;
    QPalette palette;
};

// Sets the application's palette for a test's length.
struct ApplicationPalette {
    explicit ApplicationPalette(const QPalette& palette) : saved(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~ApplicationPalette() { QApplication::setPalette(saved); }
    QPalette saved;
};

TEST(MainWindowPalette, EveryTextAndTickStaysReadableUnderALightAndADarkPalette) {
    UiApplication();
    const std::vector<PaletteCase> palettes{
        {"light", QApplication::style()->standardPalette()},
        {"dark", DarkPalette()},
    };
    for (const PaletteCase& palette : palettes) {
        SCOPED_TRACE(palette.name);
        const ApplicationPalette applied(palette.palette);
        World w;
        w.window->trayAvailable = [] { return false; };
        const std::string plugins = w.machine.programFolder + "/plugins/";
        w.files.Put(plugins + "Ticked.plg",
                    "[Info]\r\nDescription=ticked\r\nSelected=1\r\nDelFile1=%WIN%\\a\r\n");
        w.files.Put(plugins + "Unticked.plg",
                    "[Info]\r\nDescription=unticked\r\nSelected=0\r\nDelFile1=%WIN%\\a\r\n");
        ASSERT_TRUE(w.window->Start(""));
        // One box of each kind ticked, so its tick is measured too.
        w.ctx().controls.cleanerBoxes[0] = 1;
        w.ctx().controls.chkDelDirs = 1;
        w.ctx().controls.chkStartup[0] = 1;
        w.window->ShowWindow();
        QTabWidget& tabs = w.Get<QTabWidget>("SSTabMain");

        // The window as shown with the control's tab in front.
        const auto shotOf = [&](QWidget& control) {
            for (int i = 0; i < tabs.count(); ++i) {
                if (tabs.widget(i)->isAncestorOf(&control))
                    tabs.setCurrentIndex(i);
            }
            QCoreApplication::processEvents();
            return w.window->grab().toImage();
        };
        const auto areaOf = [&](QWidget& control, QRect inControl) {
            return QRect(control.mapTo(w.window.get(), inControl.topLeft()), inControl.size());
        };
        const auto expectReadable = [&](QWidget& control, QRect inControl, const char* what,
                                        int atLeast) {
            const QImage shot = shotOf(control);
            const Drawn drawn = Measure(shot, areaOf(control, inControl), 4.5);
            EXPECT_GE(drawn.readable, atLeast)
                << what << " of " << control.objectName().toStdString() << " \""
                << control.property("text").toString().toStdString() << "\": best contrast "
                << drawn.best << " on #" << std::hex << (drawn.background & 0xffffff);
        };

        const auto expectVisible = [&](QWidget& control, QRect inControl, const char* what,
                                       int atLeast) {
            const QImage shot = shotOf(control);
            const Drawn drawn = Measure(shot, areaOf(control, inControl), 3.0);

            EXPECT_GE(drawn.readable, atLeast)
                << what << " of " << control.objectName().toStdString() << ": best contrast "
                << drawn.best << " on #" << std::hex << (drawn.background & 0xffffff);
        };

        // Texts: the headings, a note, the support link, owner-drawn boxes and buttons, the
        // platform's option buttons.
        for (QLabel* label : w.window->findChildren<QLabel*>()) {
            if (label->text() == "Browser Settings" || label->text() == "Windows Settings" ||
                label->objectName() == "lblSupport" || label->objectName() == "lblDelLevelNote")
                expectReadable(*label, label->rect(), "text", 10);
        }
        for (const char* name : {"chkCleanSettings_0", "chkCleanSettings_9", "chkDelDirs",
                                 "chkStartup_0", "chkHotkey_0", "chkScheduling"}) {
            auto& box = w.Get<PictureCheckBox>(name);
            expectReadable(box, box.CaptionRect(), "caption", 10);
            if (box.Value() == 1)
                expectReadable(box, box.GlyphRect(), "tick", 4);
        }
        for (const char* name : {"cmdStartCleaning", "cmdSelectAll", "cmdAdd", "cmdDownload"}) {
            auto& button = w.Get<QWidget>(name);
            expectReadable(button, button.rect(), "caption", 10);
        }
        for (const char* name : {"optDelLevel_0", "optDelLevel_2"}) {
            auto& option = w.Get<QWidget>(name);
            expectReadable(option, option.rect(), "caption", 10);
        }

        // The plugin list: each row's text, and its box, ticked or not, against the row.
        auto& tree = w.Get<QTreeWidget>("lstPlugins");
        ASSERT_EQ(tree.topLevelItemCount(), 2);
        tree.topLevelItem(1)->setCheckState(0, Qt::Unchecked); // as the user unticks it
        tree.clearSelection();
        tree.setCurrentItem(nullptr);
        for (int row = 0; row < tree.topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = tree.topLevelItem(row);
            SCOPED_TRACE(item->text(0).toStdString());
            const QRect cell = tree.visualItemRect(item);
            QStyleOptionViewItem option;
            option.initFrom(&tree);
            option.rect = QRect(cell.left(), cell.top(), tree.columnWidth(0), cell.height());
            option.features =
                QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
            option.checkState = item->checkState(0);
            const QRect check =
                tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree);
            QWidget& viewport = *tree.viewport();
            // The box with a ring of the row around it: the row is the background there. An
            // unticked box must stand out from it as a control's edge must (3:1).
            if (item->checkState(0) == Qt::Checked)
                expectReadable(viewport, check.adjusted(-3, -3, 3, 3), "plugin tick", 4);
            else
                expectVisible(viewport, check.adjusted(-3, -3, 3, 3), "plugin box", 12);
            expectReadable(viewport,
                           QRect(check.right() + 2, cell.top(),
                                 tree.columnWidth(0) - check.right() - 2, cell.height()),
                           "plugin name", 10);
        }
        w.window->hide();
    }
}

// ---- A second start ----

TEST(MainWindowSecondLaunch, BringsAWindowHiddenInTheTrayForwardButNotOneInStealthMode) {
    struct Case {
        const char* start; // the first start's argument
        bool stealth;      // then hidden with the "Hide Nimbrel" menu
        bool show;         // the second start asks for the window
        MainWindow::SecondLaunch outcome;
        bool visibleAfter;
    };
    using Outcome = MainWindow::SecondLaunch;
    const std::vector<Case> cases{
        {"m", false, true, Outcome::Shown, true},      {"", false, true, Outcome::Shown, true},
        {"m", false, false, Outcome::NotShown, false}, {"", true, true, Outcome::Stealth, false},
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
            w.window->program().automation.stealth.HideProgram();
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
