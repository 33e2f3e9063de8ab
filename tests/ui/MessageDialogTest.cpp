#include "ui/MessageDialog.h"

#include "ui/TitleWidth.h"
#include "UiApplication.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <vector>

namespace nimbrel::test {
namespace {

TEST(MessageDialog, EveryClickOnTheTickBoxIsReportedAndOkCloses) {
    UiApplication();
    MessageDialog box(nullptr);
    EXPECT_EQ(box.windowTitle().toStdString(), "Message Box");
    box.SetMessage("two\nlines");
    EXPECT_EQ(box.findChild<QLabel*>("lblMessage")->text().toStdString(), "two\nlines");
    EXPECT_TRUE(box.findChild<QLabel*>("lblMessage")->alignment() & Qt::AlignHCenter);
    std::vector<bool> clicks;
    box.onCheckClick = [&](bool ticked) { clicks.push_back(ticked); };
    auto* check = box.findChild<QCheckBox*>("Check1");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text().toStdString(), "Don't show this message again.");
    check->click();
    check->click();
    check->click();
    EXPECT_EQ(clicks, (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(box.windowIcon().isNull());

    box.show();
    auto* ok = box.findChild<QPushButton*>("OKButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "OK");
    ok->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST(MessageDialog, IsWideEnoughForTheTitleItsOwnerGivesIt) {
    UiApplication();
    for (const char* title :
         {"Log Saving Status", "Nimbrel is hidden: press the hot key or use the tray to see it"}) {
        MessageDialog box(nullptr);
        box.SetMessage("Short.");
        box.setWindowTitle(title); // as the owner does, once the box is built
        box.show();
        QCoreApplication::processEvents();
        EXPECT_GE(box.width(), TitleBarWidth(title, box)) << title;
    }
}

} // namespace
} // namespace nimbrel::test
