// The first Start of a session asks what the cleaning will reach; nothing else that starts a run
// does (the tray's "Perform Cleaning", a hot key, the scheduler, start-up).

#include "automation/HotKeys.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakePlatform.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "UiApplication.h"

#include <gtest/gtest.h>
#include <memory>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace nimbrel::test {
namespace {

class FreeInstance : public IInstanceLock {
public:
    bool TryLock() override { return true; }
};

struct AskWorld : FakePlatform {
    AskWorld() : FakePlatform((UiApplication(), true)) {}

    std::unique_ptr<MainWindow> Window() {
        auto window = std::make_unique<MainWindow>(Services(), DesktopServices{keys, session},
                                                   instance, false);
        window->trayAvailable = [] { return true; };
        window->showMessBox = [](const std::string&, const std::string&,
                                 const std::function<void(bool)>&) {};
        window->confirmStart = [this](const std::string& caption, const std::string& text) {
            asked.push_back(caption + "|" + text);
            return answer;
        };
        // A run shows itself by the one call of its first step.
        window->context().cleaning.cleaners.runHistory = [this] { ++runs; };
        return window;
    }
    void PressStart(MainWindow& window) {
        window.findChild<PictureButton*>("cmdStartCleaning")->click();
    }

    FakeKeyState keys;
    FakeDesktopSession session;
    FreeInstance instance;
    std::vector<std::string> asked;
    StartConfirmation::Answer answer{true, false};
    int runs = 0;
};

TEST(StartConfirmationUi, TheFirstStartAsksOnceAndCancelRunsNothing) {
    AskWorld w;
    auto window = w.Window();
    ASSERT_TRUE(window->Start(""));
    w.answer = {false, false};
    w.PressStart(*window);
    ASSERT_EQ(w.asked.size(), 1u);
    EXPECT_TRUE(w.asked[0].starts_with("[Nimbrel] - Start Cleaning|")) << w.asked[0];
    EXPECT_NE(w.asked[0].find("on the machine folder /machine."), std::string::npos);
    EXPECT_EQ(w.runs, 0);
    EXPECT_TRUE(window->context().taskLog.Rows().empty());

    w.answer = {true, false};
    w.PressStart(*window);
    EXPECT_EQ(w.asked.size(), 2u);
    EXPECT_EQ(w.runs, 1);
    w.PressStart(*window);
    EXPECT_EQ(w.asked.size(), 2u) << "asked on the first Start of a session only";
    EXPECT_EQ(w.runs, 2);

    // Not ticked: a new session asks again.
    window.reset();
    auto next = w.Window();
    ASSERT_TRUE(next->Start(""));
    w.PressStart(*next);
    EXPECT_EQ(w.asked.size(), 3u);
}

TEST(StartConfirmationUi, DontAskAgainHoldsForTheNextSessions) {
    AskWorld w;
    auto window = w.Window();
    ASSERT_TRUE(window->Start(""));
    w.answer = {true, true};
    w.PressStart(*window);
    EXPECT_EQ(w.asked.size(), 1u);
    EXPECT_EQ(
        SettingsStore(w.registry).GetSetting("Nimbrel", "Startup", "DontAskBeforeCleaning", ""),
        "1");
    window.reset();
    auto next = w.Window();
    ASSERT_TRUE(next->Start(""));
    w.PressStart(*next);
    EXPECT_EQ(w.asked.size(), 1u);
    EXPECT_EQ(w.runs, 2);
}

TEST(StartConfirmationUi, TheTrayTheSchedulerAndStartUpNeverAsk) {
    AskWorld w;
    SettingsStore(w.registry).SaveSetting("Nimbrel", "Startup", "Startup", "1"); // clean at start
    auto window = w.Window();
    ASSERT_TRUE(window->Start(""));
    EXPECT_EQ(w.runs, 1) << "the start-up run";

    QAction* perform = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
        if (action->objectName() == "mnuRCCleaning")
            perform = action;
    ASSERT_NE(perform, nullptr);
    perform->trigger();
    EXPECT_EQ(w.runs, 2) << "the tray's Perform Cleaning";

    window->context().options.NoSchedule = 1;
    window->context().options.ScheduleMinutes = true;
    window->context().options.ScheduleMin = "1";
    window->SchedulerTick();
    EXPECT_EQ(w.runs, 3) << "the scheduler";
    EXPECT_TRUE(w.asked.empty());
    // The button still asks: none of those was its first Start.
    w.PressStart(*window);
    EXPECT_EQ(w.asked.size(), 1u);
}

TEST(StartConfirmationUi, AHotKeyRunNeverAsks) {
    AskWorld w;
    auto window = w.Window();
    ASSERT_TRUE(window->Start(""));
    window->context().options.PerformCleaning = 1;
    w.keys.Hold({vk::Control, vk::Menu, vk::H});
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (w.runs > 0 && !window->context().cleaning.Running())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    w.keys.ReleaseAll();
    EXPECT_EQ(w.runs, 1);
    EXPECT_TRUE(w.asked.empty());
}

} // namespace
} // namespace nimbrel::test

namespace nimbrel::test {
namespace {

// Preview goes with Start: off while a run goes, and on again after it; unset, it does nothing.
TEST(StartConfirmationUi, PreviewIsOffWhileARunGoes) {
    AskWorld w;
    auto window = w.Window();
    ASSERT_TRUE(window->Start(""));
    auto* preview = window->findChild<PictureButton*>("cmdPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isEnabled());
    bool during = true;
    window->context().cleaning.cleaners.runHistory = [&] { during = preview->isEnabled(); };
    w.PressStart(*window);
    EXPECT_FALSE(during);
    EXPECT_TRUE(preview->isEnabled());
    int previews = 0;
    window->runPreview = [&previews]() -> std::optional<PreviewReport> {
        ++previews;
        return std::nullopt; // it said why itself
    };
    bool shown = false;
    window->showPreview = [&shown](PreviewReport) { return shown = true; };
    preview->click();
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(shown) << "no preview, no dialog";
}

} // namespace
} // namespace nimbrel::test
