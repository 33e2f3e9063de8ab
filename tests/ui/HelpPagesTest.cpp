#include "ui/HelpPages.h"

#include "TestHome.h"
#include "UiApplication.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <QFile>
#include <string>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

std::string Resource(const std::string& name) {
    QFile page(QString::fromStdString(":/help/" + name));
    EXPECT_TRUE(page.open(QIODevice::ReadOnly)) << name;
    return page.readAll().toStdString();
}

TEST(HelpPages, WritesEveryPageIntoTheProgramFolder) {
    test::UiApplication();
    test::TempDir dir;
    const fs::path program = dir.path() / "Program Files" / "Nimbrel";
    InstallHelpPages(program.string());
    for (const char* name : kHelpPages) {
        SCOPED_TRACE(name);
        const std::string text = test::ReadFile(program / name);
        EXPECT_EQ(text, Resource(name));
        EXPECT_NE(text.find("</html>"), std::string::npos);
        // The user's own files: writable, so they can be removed like any other.
        EXPECT_NE(fs::status(program / name).permissions() & fs::perms::owner_write,
                  fs::perms::none);
    }
    EXPECT_EQ(HelpContentsPath(program.string()), (program / "nimbrel-help.htm").string());
    EXPECT_TRUE(fs::exists(HelpContentsPath(program.string())));
}

TEST(HelpPages, NeverOverwritesAPageAlreadyThere) {
    test::UiApplication();
    for (const char* kept : kHelpPages) {
        SCOPED_TRACE(kept);
        test::TempDir dir;
        test::WriteFile(dir.path() / kept, "the user's own page");
        InstallHelpPages(dir.str());
        for (const char* name : kHelpPages) {
            const std::string expected =
                std::string(name) == kept ? "the user's own page" : Resource(name);
            EXPECT_EQ(test::ReadFile(dir.path() / name), expected) << name;
        }
        // A second install changes nothing either.
        InstallHelpPages(dir.str());
        EXPECT_EQ(test::ReadFile(dir.path() / kept), "the user's own page");
    }
}

TEST(HelpPages, LeavesALinkInThePagesPlaceAlone) {
    test::UiApplication();
    test::TempDir dir;
    const fs::path target = dir.path() / "elsewhere.htm";
    fs::create_symlink(target, dir.path() / "guide.htm"); // dangling
    InstallHelpPages(dir.str());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "guide.htm"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(test::ReadFile(dir.path() / "index.htm"), Resource("index.htm"));
}

} // namespace
} // namespace nimbrel
