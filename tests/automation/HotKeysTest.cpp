#include "automation/Automation.h"
#include "core/CoreWorld.h"
#include "fakes/FakeDesktop.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

// The main window as the desktop holds it: shown or hidden, minimised or not, with or without its
// tray icon. Every request is recorded, in one list with the desktop's, so orders can be checked.
class FakeTrayWindow : public ITrayWindow {
public:
    // The list is borrowed, not owned, so it must outlive the window; HotKeyWorld passes its own
    // and declares it first.
    explicit FakeTrayWindow(std::vector<std::string>& calls) : calls(calls) {}

    void AddTrayIcon() override {
        tray = true;
        calls.push_back("add tray");
    }
    void RemoveTrayIcon() override {
        tray = false;
        calls.push_back("remove tray");
    }
    bool TrayAvailable() const override { return trayAvailable; }
    void PopupTrayMenu() override { calls.push_back("tray menu"); }
    // Any state but Minimized counts as normal. Visibility is left alone, so "state normal" does
    // not bring back a hidden window; that takes a separate "show".
    void SetWindowState(WindowState state) override {
        iconic = state == WindowState::Minimized;
        calls.push_back(iconic ? "state minimised" : "state normal");
    }
    void ShowWindow() override {
        visible = true;
        calls.push_back("show");
    }
    void HideWindow() override {
        visible = false;
        calls.push_back("hide");
    }
    bool IsWindowVisible() const override { return visible; }
    bool IsIconic() const override { return iconic; }
    void RestoreWindow() override {
        iconic = false;
        calls.push_back("restore");
    }
    void MinimizeWindow() override {
        iconic = true;
        calls.push_back("minimise");
    }
    void SetForegroundWindow() override { calls.push_back("foreground"); }
    // Plays the user's whole visit to the box before it returns: the text is recorded, then each
    // entry of checkClicks goes to the callback in order. With {true, false, true} the callback
    // runs three times and the box ends ticked; with an empty list it does not run at all.
    void ShowMessBox(const std::string& caption, const std::string& message,
                     const std::function<void(bool)>& onCheckClick) override {
        calls.push_back("message");
        messages.push_back(caption + "|" + message);
        for (const bool ticked : checkClicks)
            onCheckClick(ticked);
    }

    std::vector<std::string>& calls;
    // The start is an ordinary shown window with its icon. The first two flags are independent:
    // tray says whether the icon is there now, trayAvailable whether the desktop can hold one.
    bool tray = true, trayAvailable = true, visible = true, iconic = false;
    std::vector<std::string> messages;
    std::vector<bool> checkClicks; // what the user does with the tick box before OK
};

struct HotKeyWorld : CoreWorld {
    explicit HotKeyWorld(bool ntFamily = true) : CoreWorld(ntFamily) {
        session.alsoInto = &calls;
        ctx.cleaning.cleaners.runHistory = [this] {
            calls.push_back("run");
            if (duringRun)
                duringRun();
        };
    }

    // Ticks the "HotKeyActions" boxes by their keys.
    void Tick(std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            for (int i = 0; i < CleaningOptions::kHotkeyCount; ++i) {
                static constexpr const char* kKeys[] = {"Hide", "PerformCleaning",
                                                        "MinimizeWindows", "Logoff", "Shutdown"};
                if (std::string(kKeys[i]) == key) {
                    ctx.controls.chkHotkey[i] = 1;
                    ctx.panel.ApplyHotKeyBox(i);
                }
            }
        }
    }
    std::vector<std::string> Calls(std::initializer_list<std::string> wanted) const {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (std::find(wanted.begin(), wanted.end(), call) != wanted.end())
                found.push_back(call);
        return found;
    }

    std::vector<std::string> calls;
    std::function<void()> duringRun;
    FakeKeyState keys;
    FakeDesktopSession session;
    FakeTrayWindow window{calls};
    // Counts the use of the start callback given to Automation. A hot key's run goes another way,
    // so its test expects 0 here.
    int startRuns = 0;
    Automation automation{ctx, window, DesktopServices{keys, session}, [this] { ++startRuns; }};

    void Poll() { automation.hotKeys.PollHotKeys(); }
};

TEST(HotKeys, AllThreeKeysMustBeHeldAndShiftIsNotLookedAt) {
    const struct {
        std::initializer_list<int> held;
        bool acts;
    } cases[] = {
        {{vk::Control, vk::Menu, vk::H}, true}, {{vk::Shift, vk::Control, vk::Menu, vk::H}, true},
        {{vk::Control, vk::H}, false},          {{vk::Menu, vk::H}, false},
        {{vk::Control, vk::Menu}, false},       {{vk::H}, false}};
    for (const auto& c : cases) {
        // A new world for each row, so the keys and calls of one row can't leak into the next.
        HotKeyWorld w;
        // Minimising is the action chosen because it leaves one mark of its own, so the count is 1
        // when the combination acted and 0 when it did not.
        w.Tick({"MinimizeWindows"});
        w.keys.Hold(c.held);
        w.Poll();
        EXPECT_EQ(w.Calls({"minimise all"}).size(), c.acts ? 1u : 0u);
    }
}

TEST(HotKeys, UnhideWinsWhenBothCombinationsAreHeld) {
    HotKeyWorld w;
    w.Tick({"Hide", "PerformCleaning", "MinimizeWindows", "Logoff"});
    // The window starts hidden, minimised and without its icon, so each step of the unhiding has
    // something to undo.
    w.window.visible = false;
    w.window.iconic = true;
    w.window.tray = false;
    w.keys.Hold({vk::Control, vk::Menu, vk::H, vk::U});
    w.Poll();
    // The whole list is compared. Four actions are ticked and CTRL+ALT+H is down too, yet no
    // "hide", "run", "minimise all" or "exit 0" may appear.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "restore", "foreground", "state normal",
                                                 "add tray"}));
    EXPECT_TRUE(w.window.visible);
    EXPECT_TRUE(w.window.tray);
}

TEST(HotKeys, NoActionTickedDoesNothing) {
    HotKeyWorld w;
    w.keys.Hold({vk::Control, vk::Menu, vk::H});
    w.Poll();
    EXPECT_TRUE(w.calls.empty());
    EXPECT_TRUE(w.ErrorLog().empty());
}

TEST(HotKeys, LogOffWinsOverShutDownAndTheNtFamilyTakesThePrivilegeFirst) {
    const struct {
        bool nt;
        std::initializer_list<const char*> ticked;
        std::vector<std::string> calls;
    } cases[] = {
        {true, {"Logoff", "Shutdown"}, {"privilege", "exit 0"}},
        {true, {"Shutdown"}, {"privilege", "exit 1"}},
        {false, {"Logoff", "Shutdown"}, {"exit 0"}},
        {false, {"Shutdown"}, {"exit 1"}},
    };
    for (const auto& c : cases) {
        HotKeyWorld w(c.nt);
        // Windows of the NT family sets the OS variable and the 9x line does not, so the 9x rows
        // remove it as well.
        if (!c.nt)
            w.machine.environment.erase("OS");
        w.Tick(c.ticked);
        w.keys.Hold({vk::Control, vk::Menu, vk::H});
        w.Poll();
        // Comparing the full list also proves that a single exit is asked for: with both boxes
        // ticked, "exit 0" (log off) is there and "exit 1" (shut down) is not.
        EXPECT_EQ(w.calls, c.calls) << c.nt;
    }
}

TEST(HotKeys, HideMinimiseAndCleanRunInThatOrderAndTheRunIsHidden) {
    HotKeyWorld w;
    w.Tick({"Hide", "PerformCleaning", "MinimizeWindows"});
    bool hiddenDuringRun = false;
    // Sampled inside the run, since the window's state afterwards could not tell whether it was
    // hidden before the cleaning began or after.
    w.duringRun = [&] { hiddenDuringRun = !w.window.visible && !w.window.tray; };
    w.keys.Hold({vk::Control, vk::Menu, vk::H});
    w.Poll();
    // The boxes were ticked with cleaning ahead of minimising, yet "minimise all" precedes "run":
    // the order belongs to the poll, not to the ticking.
    EXPECT_EQ(w.Calls({"hide", "minimise", "remove tray", "minimise all", "run"}),
              (std::vector<std::string>{"hide", "minimise", "remove tray", "minimise all", "run"}));
    EXPECT_TRUE(hiddenDuringRun);
    EXPECT_EQ(w.startRuns, 0) << "the hot key's run does not save the settings first";
    EXPECT_TRUE(w.window.messages.empty()) << "the hot key never shows the stealth message";
}

TEST(HotKeys, HeldOrPressedAgainDuringItsRunStartsNothingInsideIt) {
    HotKeyWorld w;
    w.Tick({"PerformCleaning", "Logoff", "MinimizeWindows"});
    w.keys.Hold({vk::Control, vk::Menu, vk::H});
    int innerPolls = 0;
    w.duringRun = [&] {
        // The run yields to the poll while the keys are still down, then CTRL+ALT+U is pressed.
        for (; innerPolls < 5; ++innerPolls)
            w.Poll();
        w.keys.Hold({vk::U});
        w.window.visible = false;
        w.Poll();
        w.keys.ReleaseAll();
        w.keys.Hold({vk::Control, vk::Menu, vk::H});
    };
    w.Poll();
    EXPECT_EQ(w.Calls({"run", "minimise all", "exit 0"}),
              (std::vector<std::string>{"minimise all", "run", "exit 0"}))
        << "one run, and the log-off only after it";
    EXPECT_TRUE(w.window.visible) << "CTRL+ALT+U still works during the run";

    // Once the run is over, the keys still held do not act again: that is the same press.
    w.duringRun = nullptr;
    w.Poll();
    EXPECT_EQ(w.Calls({"run"}).size(), 1u);
    w.keys.ReleaseAll();
    w.Poll();
    w.keys.Hold({vk::Control, vk::Menu, vk::H});
    w.Poll();
    EXPECT_EQ(w.Calls({"run"}).size(), 2u) << "a new press acts";
}

// A person holds the keys for a few tenths of a second: thirty polls and more. Each combination
// acts once per press, whatever the order the keys go down and up in.
TEST(HotKeys, EachPressActsOnceHoweverLongItIsHeld) {
    using Polls = std::vector<std::initializer_list<int>>; // the keys down at each poll
    const std::initializer_list<int> h = {vk::Control, vk::Menu, vk::H};
    const std::initializer_list<int> u = {vk::Control, vk::Menu, vk::U};
    const std::initializer_list<int> none = {};
    const std::initializer_list<int> ctrlAlt = {vk::Control, vk::Menu};
    const struct {
        const char* what;
        Polls polls;
        std::size_t runs, unhides;
    } cases[] = {
        {"H held across 40 polls", Polls(40, h), 1, 0},
        {"H pressed twice", [&] {
             Polls p(30, h);
             p.insert(p.end(), 3, none);
             p.insert(p.end(), 30, h);
             return p;
         }(), 2, 0},
        {"the letter let go, CTRL+ALT still down, then H again", [&] {
             Polls p(10, h);
             p.insert(p.end(), 2, ctrlAlt);
             p.insert(p.end(), 10, h);
             return p;
         }(), 2, 0},
        {"U held across 40 polls", Polls(40, u), 0, 1},
        {"U then H without letting CTRL+ALT go", [&] {
             Polls p(10, u);
             p.insert(p.end(), 10, h);
             return p;
         }(), 1, 1},
    };
    for (const auto& c : cases) {
        HotKeyWorld w;
        w.Tick({"PerformCleaning"});
        w.window.visible = false;
        int unhides = 0;
        for (const auto& down : c.polls) {
            w.keys.ReleaseAll();
            w.keys.Hold(down);
            const std::size_t shows = w.Calls({"foreground"}).size();
            w.Poll();
            unhides += w.Calls({"foreground"}).size() > shows ? 1 : 0;
        }
        EXPECT_EQ(w.Calls({"run"}).size(), c.runs) << c.what;
        EXPECT_EQ(unhides, static_cast<int>(c.unhides)) << c.what;
    }
}

TEST(HotKeys, TheTimerYieldsBeforeItPolls) {
    HotKeyWorld w;
    std::vector<std::string> order;
    w.ctx.run.processEvents = [&] { order.push_back("yield"); };
    w.session.onMinimize = [&] { order.push_back("poll acted"); };
    w.Tick({"MinimizeWindows"});
    w.keys.Hold({vk::Control, vk::Menu, vk::H});
    w.automation.hotKeys.HotKeyTick();
    EXPECT_EQ(order, (std::vector<std::string>{"yield", "poll acted"}));
    EXPECT_EQ(w.keys.reads, 6) << "two combinations, three keys each";
}

TEST(Stealth, TheMenusShowTheMessageUntilItIsTickedAndEveryClickIsStored) {
    HotKeyWorld w;
    w.window.checkClicks = {true, false, true};
    w.automation.stealth.HideProgram();
    ASSERT_EQ(w.window.messages.size(), 1u);
    EXPECT_EQ(w.window.messages[0], "HotKey Information|Nimbrel is now in stealth mode.\r\n "
                                    "Press CTRL+ALT+U To unhide");
    EXPECT_EQ(w.Stored("Startup", "DonotShowMessBox"), "1");
    EXPECT_FALSE(w.window.visible);
    EXPECT_FALSE(w.window.tray);

    w.window.checkClicks = {};
    w.automation.stealth.HideProgram();
    EXPECT_EQ(w.window.messages.size(), 1u) << "not shown once ticked";
    w.Store("Startup", "DonotShowMessBox", "0");
    w.automation.stealth.Panic();
    EXPECT_EQ(w.window.messages.size(), 2u);
}

TEST(Stealth, PanicMinimisesTheWindowsOnlyAfterTheMessageIsClosed) {
    HotKeyWorld w;
    w.automation.stealth.Panic();
    EXPECT_EQ(w.calls,
              (std::vector<std::string>{"remove tray", "hide", "message", "minimise all"}));
}

TEST(Stealth, TheTrayIconsClicks) {
    const struct {
        bool visible, iconic;
        int message;
        std::vector<std::string> calls;
    } cases[] = {
        {false, true, Stealth::WM_LBUTTONUP, {"state normal", "show", "foreground"}},
        {true, false, Stealth::WM_LBUTTONUP, {"state normal", "foreground"}},
        {false, true, Stealth::WM_RBUTTONUP, {"tray menu"}},
        {true, false, Stealth::WM_RBUTTONUP, {}}, // shown normally: no menu
        {false, true, 512, {}},
    };
    for (const auto& c : cases) {
        HotKeyWorld w;
        w.window.visible = c.visible;
        w.window.iconic = c.iconic;
        w.automation.stealth.TrayIconMessage(c.message);
        EXPECT_EQ(w.calls, c.calls) << c.message << c.visible;
    }
}

TEST(Stealth, MinimisedMeansInTheTrayWhenThereIsOne) {
    for (const bool trayAvailable : {true, false}) {
        HotKeyWorld w;
        w.window.trayAvailable = trayAvailable;
        w.window.iconic = true;
        w.automation.stealth.WindowResized();
        EXPECT_EQ(w.window.visible, !trayAvailable);
        w.window.iconic = false;
        w.window.visible = true;
        w.automation.stealth.WindowResized();
        EXPECT_TRUE(w.window.visible);
    }
}

TEST(Stealth, OnlyWindows9xLeavesTheTaskListAndAFailureIsLogged) {
    const struct {
        const char* os;
        bool succeeds;
        std::vector<std::string> calls;
        bool logged;
    } cases[] = {
        {"Windows 98 ", true, {"register 4242 1", "register 4242 0"}, false},
        {"Windows Millennium ", false, {"register 4242 1", "register 4242 0"}, true},
        {"Windows 95 ", true, {"register 4242 1", "register 4242 0"}, false},
        {"Windows XP Service Pack 2", true, {}, false},
        {"windows 98", true, {}, false}, // the test is case-sensitive
    };
    for (const auto& c : cases) {
        HotKeyWorld w;
        w.ctx.environment.OsDescription = c.os;
        w.session.registerSucceeds = c.succeeds;
        // Both directions run in each row. On 9x they differ in the last number, 1 to leave the
        // task list and 0 to return, and a failed first call does not hold back the second.
        w.automation.stealth.HideProg();
        w.automation.stealth.UnHideProg();
        EXPECT_EQ(w.session.calls, c.calls) << c.os;
        const std::string log = w.ErrorLog();
        EXPECT_EQ(log.find("HideProg") != std::string::npos, c.logged) << c.os;
        EXPECT_EQ(log.find("UnHideProg") != std::string::npos, c.logged) << c.os;
    }
}

TEST(SystemActions, AFailedMinimiseIsLoggedAndNoDesktopIsNot) {
    for (const std::string failure : {"", "the X server refused the request"}) {
        HotKeyWorld w;
        w.session.minimizeFailure = failure;
        w.automation.system.MinimizeWindows();
        EXPECT_EQ(w.session.calls, (std::vector<std::string>{"minimise all"}));
        const std::string log = w.ErrorLog();
        EXPECT_EQ(log.find("MinimizeAllWindows") != std::string::npos, !failure.empty());
        if (!failure.empty()) {
            EXPECT_NE(log.find(failure), std::string::npos);
        }
    }
}

TEST(SystemActions, TheMenusLogOffAndShutDownUnconfirmed) {
    HotKeyWorld w;
    w.automation.system.LogOff();
    w.automation.system.ShutDown();
    EXPECT_EQ(w.session.calls,
              (std::vector<std::string>{"privilege", "exit 0", "privilege", "exit 1"}));
    EXPECT_TRUE(w.messages.shown.empty());
}

} // namespace
} // namespace nimbrel::test
