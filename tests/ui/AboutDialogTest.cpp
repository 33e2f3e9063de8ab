#include "ui/AboutDialog.h"

#include "UiApplication.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace nimbrel {
namespace {

template <typename T> T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(AboutDialog, NamesTheProgramAndItsVersion) {
    test::UiApplication();
    AboutDialog about(nullptr, {});
    EXPECT_EQ(about.objectName(), "frmAbout");
    EXPECT_EQ(about.windowTitle(), "About Nimbrel");
    auto* product = Child<QLabel>(about, "lblProductName");
    auto* version = Child<QLabel>(about, "lblVersion");
    ASSERT_TRUE(product && version);
    EXPECT_EQ(product->text(), "Nimbrel");
    EXPECT_TRUE(product->font().bold());
    EXPECT_EQ(version->text(), QString("Version ") + NIMBREL_VERSION_TEXT);

    auto* icon = Child<QLabel>(about, "picIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull()); // the resources are there

    about.show();
    EXPECT_EQ(about.minimumSize(), about.maximumSize()); // not resizable
}

TEST(AboutDialog, SupportCallsBackAndOkCloses) {
    test::UiApplication();
    int supportCalls = 0;
    AboutDialog about(nullptr, [&supportCalls] { ++supportCalls; });
    auto* support = Child<QPushButton>(about, "cmdSupport");
    auto* ok = Child<QPushButton>(about, "cmdOK");
    ASSERT_TRUE(support && ok);
    EXPECT_EQ(support->text(), "Su&pport");
    EXPECT_EQ(ok->text(), "&OK");

    about.show();
    support->click();
    EXPECT_EQ(supportCalls, 1);
    EXPECT_TRUE(about.isVisible()); // the box stays for the user

    ok->click();
    EXPECT_EQ(supportCalls, 1);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(AboutDialog, SupportWithoutACallbackDoesNothing) {
    test::UiApplication();
    AboutDialog about(nullptr, {});
    auto* support = Child<QPushButton>(about, "cmdSupport");
    ASSERT_NE(support, nullptr);
    about.show();
    support->click();
    EXPECT_TRUE(about.isVisible());
}

} // namespace
} // namespace nimbrel
