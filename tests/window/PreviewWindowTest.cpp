// The window's Preview on a real demo machine, put together as the program puts it (the Linux
// platform, the preview assembly of --preview, the window's hooks): what the dialog shows, that
// its totals are the summary the cleaning after it writes, its filter, that a machine another
// cleaning holds gives a box and no wait, and that nothing on disk changes while it previews.

#include "ChangeWatch.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeServices.h"
#include "LinuxPlatform.h"
#include "platform/linux/MachineRunLock.h"
#include "PreviewRun.h"
#include "TestHome.h"
#include "ui/MainWindow.h"
#include "ui/PictureButton.h"
#include "ui/PictureCheckBox.h"
#include "ui/PreviewDialog.h"
#include "ui/PreviewModel.h"
#include "ui/QtTimer.h"
#include "ui/UiApplication.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <QApplication>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The demo machine and its sandboxed home, made by the generator, with the process's HOME and XDG
// folders pointed into that home (inside this test's own sandbox) while it lives.
class DemoHome {
public:
    DemoHome() {
        const std::string demo = m_dir / "demo";
        std::vector<char*> argv{const_cast<char*>(NIMBREL_DEMO), const_cast<char*>(demo.c_str()),
                                nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        Point("HOME", Home());
        Point("XDG_DATA_HOME", Home() + "/.local/share");
        Point("XDG_CONFIG_HOME", Home() + "/.config");
        Point("XDG_CACHE_HOME", Home() + "/.cache");
        Point("XDG_STATE_HOME", Home() + "/.local/state");
    }
    ~DemoHome() {
        for (const auto& [name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    DemoHome(const DemoHome&) = delete;
    DemoHome& operator=(const DemoHome&) = delete;

    std::string Root() const { return m_dir / "demo"; }
    std::string Machine() const { return Root() + "/machine"; }
    std::string Home() const { return Root() + "/home"; }

private:
    void Point(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? old : "");
        ::setenv(name, value.c_str(), 1);
    }
    TempDir m_dir;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

class AlwaysFree : public IInstanceLock {
public:
    bool TryLock() override { return true; }
};

// The window over the demo machine, as RunWindow makes it, its Preview hook as RunWindow sets it.
struct DemoWindow {
    DemoWindow() {
        UiApplication();
        line.machine = demo.Machine();
        std::string error;
        platform = LinuxPlatform::Open(line, executable, error);
        EXPECT_TRUE(platform) << error;
        window = std::make_unique<MainWindow>(platform->Services(messages, timer, clipboard),
                                              DesktopServices{keys, session}, instance, false);
        reporting = platform->ReportTo(window->context().log);
        window->trayAvailable = [] { return true; };
        window->showMessBox = [](const std::string&, const std::string&,
                                 const std::function<void(bool)>&) {};
        window->confirmStart = [this](const std::string&, const std::string&) {
            ++asked;
            return StartConfirmation::Answer{true, false};
        };
        window->runPreview = [this] {
            return PreviewRun::OfShownState(line, executable, window->program().engine, messages,
                                            clipboard);
        };
        EXPECT_TRUE(window->Start(""));
    }
    ~DemoWindow() {
        reporting.reset();
        window.reset();
    }

    template <class T> T& Get(const std::string& name) {
        T* found = window->findChild<T*>(QString::fromStdString(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // Presses Preview; inspect sees the dialog while it is open, and says whether to press its
    // "Start Cleaning" (or else "Close").
    void Preview(const std::function<bool(PreviewDialog&)>& inspect) {
        bool seen = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<PreviewDialog*>(widget);
                if (dialog == nullptr || !dialog->isVisible() || seen)
                    continue;
                seen = true;
                const bool start = inspect(*dialog);
                dialog->findChild<PictureButton*>(start ? "cmdPreviewStart" : "cmdPreviewClose")
                    ->click();
            }
        });
        look.start();
        Get<PictureButton>("cmdPreview").click();
        look.stop();
        EXPECT_TRUE(seen) << "no preview dialog showed";
    }

    std::string LastRow() {
        const auto& rows = window->context().taskLog.Rows();
        return rows.empty() ? std::string() : rows.back().task;
    }

    DemoHome demo;
    CommandLine line;
    std::string executable = "/usr/bin/nimbrel";
    std::unique_ptr<LinuxPlatform> platform;
    ScriptedMessageBox messages;
    QtTimer timer;
    FakeClipboard clipboard; // never the desktop's own
    FakeKeyState keys;
    FakeDesktopSession session;
    AlwaysFree instance;
    int asked = 0;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<LinuxPlatform::Reporting> reporting;
};

// The rows of a view's model under parent, as shown.
Strings Rows(const QAbstractItemModel& model, const QModelIndex& parent = {}, int column = 0) {
    Strings rows;
    for (int r = 0; r < model.rowCount(parent); ++r)
        rows.push_back(model.index(r, column, parent).data().toString().toStdString());
    return rows;
}

QModelIndex GroupNamed(const QAbstractItemModel& model, const std::string& caption) {
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex index = model.index(r, 0);
        if (index.data().toString().toStdString().starts_with(caption + "  ("))
            return index;
    }
    return {};
}

std::string UpToTime(const std::string& row) {
    return row.substr(0, row.find("; Time taken"));
}

TEST(WindowPreview, GroupsByCleanerAndKindWithTotalsTheCleaningAfterItWrites) {
    DemoWindow w;
    // Unticked on screen, not saved: neither the preview nor the run it starts empties the Trash.
    const fs::path trash = w.demo.Home() + "/.local/share/Trash/files";
    ASSERT_FALSE(fs::is_empty(trash));
    w.Get<PictureCheckBox>("chkCleanSettings_9").click();
    ASSERT_EQ(w.window->context().options.RecBin, 0);

    std::string total;
    std::string previewSummary;
    w.Preview([&](PreviewDialog& dialog) {
        const QAbstractItemModel& model = *dialog.Tree()->model();
        const Strings groups = Rows(model);
        // Each cleaner by the caption the user ticks it by; the steps that always run by name.
        for (const char* caption : {"Clear Browser History", "Clear Cookies",
                                    "Clear Windows Clipboard", "Clear Windows Temporary Files",
                                    "Folders in the list", "Plugins", "Files in the list"})
            EXPECT_TRUE(GroupNamed(model, caption).isValid()) << caption;
        EXPECT_FALSE(GroupNamed(model, "Clear Recycle Bin").isValid());
        for (const std::string& group : groups)
            EXPECT_EQ(group.find("Trash"), std::string::npos) << group;

        // Inside a cleaner, its kinds; inside a kind, its items with their sizes.
        const QModelIndex files = GroupNamed(model, "Files in the list");
        EXPECT_EQ(Rows(model, files), Strings{"Files  (2)"});
        const QModelIndex listed = model.index(0, 0, files);
        Strings names = Rows(model, listed);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names.size(), 2u);
        for (const std::string& name : names)
            EXPECT_TRUE(name.starts_with(w.demo.Machine() + "/drive_c/")) << name;
        EXPECT_FALSE(model.index(0, PreviewModel::kSize, listed).data().toString().isEmpty());
        const QModelIndex clipboard = GroupNamed(model, "Clear Windows Clipboard");
        EXPECT_EQ(Rows(model, clipboard), Strings{"Clipboard  (1)"});

        // The groups' figures add up to the whole.
        std::int64_t files_ = 0, keys = 0;
        for (int r = 0; r < model.rowCount(); ++r) {
            files_ +=
                model.index(r, PreviewModel::kFiles).data(PreviewModel::kSortRole).toLongLong();
            keys += model.index(r, PreviewModel::kKeys).data(PreviewModel::kSortRole).toLongLong();
        }
        total = dialog.TotalText().toStdString();
        EXPECT_NE(total.find("Files deleted: " + std::to_string(files_) + ";"), std::string::npos)
            << total;
        EXPECT_TRUE(total.ends_with("Registry keys removed: " + std::to_string(keys))) << total;
        previewSummary = dialog.findChild<QObject*>("PreviewSummary")
                             ->property("summaryRow")
                             .toString()
                             .toStdString();
        return true; // "Start Cleaning"
    });

    // Asked once, as the Start button asks, then the run went: its summary is the preview's.
    EXPECT_EQ(w.asked, 1);
    const std::string summary = w.LastRow();
    ASSERT_TRUE(summary.starts_with("Finished! ")) << summary;
    EXPECT_EQ(UpToTime(summary), "Finished! " + total);
    EXPECT_EQ(UpToTime(previewSummary), UpToTime(summary));
    EXPECT_FALSE(fs::is_empty(trash)); // unticked on screen: left alone by both
    EXPECT_EQ(w.clipboard.text, "");   // ticked: the run cleared what the preview listed
}

TEST(WindowPreview, FilterShowsTheMatchingItemsWithTheirGroups) {
    DemoWindow w;
    w.Preview([&](PreviewDialog& dialog) {
        const QAbstractItemModel& model = *dialog.Tree()->model();
        const std::size_t all = dialog.ShownItems();
        EXPECT_GT(all, 50u);
        // As a user types it, in another letter case than the files' names.
        dialog.findChild<QLineEdit*>("PreviewFilter")->setText("NETSCAPE/USERS/CAROL");
        EXPECT_GT(dialog.ShownItems(), 0u);
        EXPECT_LT(dialog.ShownItems(), all);
        std::size_t shown = 0;
        for (int g = 0; g < model.rowCount(); ++g) {
            const QModelIndex group = model.index(g, 0);
            EXPECT_GT(model.rowCount(group), 0) << Rows(model)[g];
            for (int k = 0; k < model.rowCount(group); ++k) {
                for (const std::string& item : Rows(model, model.index(k, 0, group))) {
                    EXPECT_NE(item.find("Netscape/Users/carol"), std::string::npos) << item;
                    ++shown;
                }
            }
        }
        EXPECT_EQ(shown, dialog.ShownItems());
        dialog.findChild<QLineEdit*>("PreviewFilter")->setText("no such thing anywhere");
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(dialog.ShownItems(), 0u);
        dialog.findChild<QLineEdit*>("PreviewFilter")->clear();
        EXPECT_EQ(dialog.ShownItems(), all);
        return false; // "Close"
    });
    EXPECT_EQ(w.asked, 0);
    EXPECT_TRUE(w.window->context().taskLog.Rows().empty()); // Close runs nothing
}

// Not a byte of the machine folder or the home is opened for writing, made or removed while the
// window previews (its own error.log included), and what the Trash holds stays.
TEST(WindowPreview, ChangesNothingOnDisk) {
    DemoWindow w;
    ChangeWatch watch({w.demo.Machine(), w.demo.Home()}, ChangeWatch::Depth::Trees);
    ASSERT_GT(watch.Watched(), 20u);
    std::size_t items = 0;
    w.Preview([&](PreviewDialog& dialog) {
        items = dialog.ShownItems();
        return false;
    });
    EXPECT_GT(items, 50u);
    EXPECT_EQ(watch.Seen(), Strings{});
    EXPECT_EQ(w.clipboard.text, "copied secret");
}

// A machine another cleaning holds: the window does not wait (it would stand still); it says so.
TEST(WindowPreview, AMachineAnotherCleaningHoldsIsSaidAndNotWaitedFor) {
    DemoWindow w;
    MachineRunLock other(w.demo.Machine());
    std::string problem;
    ASSERT_EQ(other.Take(0, problem), IRunLock::Result::Taken) << problem;
    bool dialog = false;
    w.messages.shown.clear();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            dialog = dialog || qobject_cast<PreviewDialog*>(widget) != nullptr;
    });
    look.start(5);
    w.Get<PictureButton>("cmdPreview").click();
    look.stop();
    EXPECT_FALSE(dialog);
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0].text, "Another cleaning of the machine folder " +
                                            w.demo.Machine() +
                                            " is running. Press Preview again when it has ended.");
    other.Release();
}

} // namespace
} // namespace nimbrel::test
