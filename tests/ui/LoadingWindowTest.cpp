#include "ui/LoadingWindow.h"

#include "UiApplication.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <vector>

namespace nimbrel {
namespace {

// The colour of the bar at a place along it, halfway down.
QRgb BarColourAt(LoadingWindow& window, int x) {
    const QImage shot = window.grab().toImage();
    const QRect bar = window.BarRect();
    return shot.pixel(bar.left() + x, bar.center().y());
}

TEST(LoadingWindow, IsAFramelessSplashCentredOnTheScreen) {
    test::UiApplication();
    LoadingWindow window;
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.windowType(), Qt::SplashScreen);
    EXPECT_FALSE(window.Animating());
    window.Start();
    EXPECT_TRUE(window.isVisible());
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((window.geometry().center() - screenCentre).manhattanLength(), 1);
}

TEST(LoadingWindow, FillsTwoBlocksATickUntilPastTheEnd) {
    test::UiApplication();
    LoadingWindow window;
    window.Start();
    ASSERT_TRUE(window.Animating());
    ASSERT_EQ(window.Position(), LoadingWindow::kFirstBlock);
    const int end = window.BarRect().width() - 5;

    std::vector<int> positions{window.Position()};
    while (window.Animating() && positions.size() <= static_cast<std::size_t>(end)) {
        window.Tick();
        positions.push_back(window.Position());
    }
    ASSERT_FALSE(window.Animating());
    for (std::size_t i = 1; i < positions.size(); ++i) {
        EXPECT_EQ(positions[i] - positions[i - 1], 2 * LoadingWindow::kBlockWidth) << i;
        // Only the last step may pass the end: the filling stops there.
        EXPECT_EQ(positions[i] > end, i + 1 == positions.size()) << i;
    }

    // A tick after the end changes nothing.
    const int last = window.Position();
    window.Tick();
    EXPECT_EQ(window.Position(), last);
    EXPECT_FALSE(window.Animating());
}

TEST(LoadingWindow, DrawsTheBlocksFilledSoFar) {
    test::UiApplication();
    LoadingWindow window;
    window.Start();
    const QRgb empty = BarColourAt(window, window.BarRect().width() / 2);
    EXPECT_EQ(BarColourAt(window, LoadingWindow::kFirstBlock + 2), empty);

    for (int i = 0; i < 5; ++i)
        window.Tick();
    const int filled = window.Position();
    // Inside the first and the last block drawn, and past the filling.
    EXPECT_NE(BarColourAt(window, LoadingWindow::kFirstBlock + 2), empty);
    EXPECT_NE(BarColourAt(window, filled - LoadingWindow::kBlockWidth + 2), empty);
    EXPECT_EQ(BarColourAt(window, filled + 2), empty);
}

TEST(LoadingWindow, ClosingStopsTheFilling) {
    test::UiApplication();
    LoadingWindow window;
    window.Start();
    ASSERT_TRUE(window.Animating());
    window.close();
    EXPECT_FALSE(window.Animating());
}

} // namespace
} // namespace nimbrel
