#include "platform/qt/QtClipboard.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>
#include <memory>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

namespace nimbrel {
namespace {

// The test's own off-screen desktop: its clipboard lives in this process only, so the real
// desktop's clipboard is never reached, whatever the environment says.
std::unique_ptr<QGuiApplication> OffscreenApplication() {
    const test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    // The application keeps these and takes the options it read out of them, so they are set
    // afresh for every application.
    static char name[] = "test_platform_linux";
    static char option[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[4];
    static int argc;
    argv[0] = name;
    argv[1] = option;
    argv[2] = offscreen;
    argv[3] = nullptr;
    argc = 3;
    return std::make_unique<QGuiApplication>(argc, argv);
}

TEST(QtClipboard, WithoutADesktopNothingCanBeOpenedOrEmptied) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    QtClipboard clipboard;
    EXPECT_FALSE(clipboard.Empty());
    EXPECT_FALSE(clipboard.Open());
    EXPECT_FALSE(clipboard.Empty());
    clipboard.Close();

    // A console program's application is no desktop either.
    static int argc = 1;
    static char name[] = "test_platform_linux";
    static char* argv[] = {name, nullptr};
    const QCoreApplication console(argc, argv);
    EXPECT_FALSE(clipboard.Open());
    EXPECT_FALSE(clipboard.Empty());
}

TEST(QtClipboard, EmptyClearsTheDesktopClipboardOnlyWhileOpen) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    auto app = OffscreenApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    QClipboard* desktop = QGuiApplication::clipboard();
    const auto copy = [desktop](const QString& text) {
        desktop->setText(text, QClipboard::Clipboard);
        if (desktop->supportsSelection())
            desktop->setText(text, QClipboard::Selection);
    };

    QtClipboard clipboard;
    copy("secret");
    ASSERT_EQ(desktop->text(), "secret");
    EXPECT_FALSE(clipboard.Empty()); // not opened yet
    EXPECT_EQ(desktop->text(), "secret");

    ASSERT_TRUE(clipboard.Open());
    EXPECT_TRUE(clipboard.Empty());
    EXPECT_EQ(desktop->text(), "");
    EXPECT_EQ(desktop->text(QClipboard::Selection), "");

    clipboard.Close();
    copy("copied after closing");
    EXPECT_FALSE(clipboard.Empty());
    EXPECT_EQ(desktop->text(), "copied after closing");

    // Opened while the desktop was there, emptied after it went.
    ASSERT_TRUE(clipboard.Open());
    app.reset();
    EXPECT_FALSE(clipboard.Empty());
}

} // namespace
} // namespace nimbrel
