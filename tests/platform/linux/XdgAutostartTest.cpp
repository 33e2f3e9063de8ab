/*
 * Follows the autostart entry from its smallest part to the disk: quoting one argument, composing
 * the text, finding the path, then writing and removing the file. An argument goes through two
 * layers, the Exec quoting and then the string escaping of the desktop file, so the entry texts
 * hold more backslashes than the quoting cases. EntryPath follows XDG_CONFIG_HOME, so the tests
 * redirect that variable before they ask for the path or switch the entry on or off.
 */
#include "platform/linux/XdgAutostart.h"

#include "ScopedEnv.h"
#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::SandboxHome;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

TEST(XdgAutostart, QuoteExecArgumentFollowsTheExecRules) {
    // Two rules work independently. Reserved characters ask for quotes, and inside them the double
    // quote, backslash, dollar and backtick also get a backslash; a percent sign is doubled with
    // or without quotes. "50% off" meets both: the space brings the quotes and the percent becomes
    // two. An empty argument needs its quotes, or it would vanish from the command line.
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"plain", "plain"},
        {"/usr/bin/nimbrel", "/usr/bin/nimbrel"},
        {"--machine=/x", "--machine=/x"},
        {"", "\"\""},
        {"with space", "\"with space\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it's\""},
        {"a\\b", "\"a\\\\b\""},
        {"$HOME", "\"\\$HOME\""},
        {"`id`", "\"\\`id\\`\""},
        {"100%", "100%%"},
        {"50% off", "\"50%% off\""},
        {"%f", "%%f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostart::QuoteExecArgument(c.argument), c.quoted) << c.argument;

    // Every other reserved character only asks for the quotes.
    for (const char reserved : std::string("\t\n><~|&;*?#()")) {
        const std::string argument = std::string("a") + reserved + "b";
        EXPECT_EQ(XdgAutostart::QuoteExecArgument(argument), "\"" + argument + "\"")
            << static_cast<int>(reserved);
    }
}

TEST(XdgAutostart, EntryTextIsADesktopEntryStartingTheProgramHidden) {
    const XdgAutostart autostart("/opt/My \"Apps\"/nimbrel", {"--machine", "/home/u/my machine"});
    const std::string text = autostart.EntryText();
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ASSERT_FALSE(text.empty());
    // The getline loop below yields the same lines with or without a final newline, so the newline
    // is checked separately.
    EXPECT_EQ(text.back(), '\n');

    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    std::vector<std::string> rest;
    while (std::getline(lines, line))
        rest.push_back(line);
    // The Exec quoting, then the string escaping of the file doubling its backslashes.
    const std::vector<std::string> expected = {
        "Type=Application",
        "Name=Nimbrel",
        "Comment=Erase the traces of computer use",
        "Exec=\"/opt/My \\\\\"Apps\\\\\"/nimbrel\" --machine \"/home/u/my machine\" m",
        "Terminal=false",
        "X-GNOME-Autostart-enabled=true",
    };
    EXPECT_EQ(rest, expected);
}

TEST(XdgAutostart, ExecLineEscapesBackslashesAndLineEndsForTheFile) {
    // The one backslash in /opt/a\b ends up as four: quoting makes it two, and the file's escaping
    // doubles each of those. A newline or tab only gets quotes in the first step and turns into \n
    // or \t in the second, which keeps Exec on one line.
    const struct {
        std::string executable;
        std::vector<std::string> arguments;
        std::string exec;
    } cases[] = {
        {"/usr/bin/nimbrel", {}, "Exec=/usr/bin/nimbrel m"},
        {"/usr/bin/nimbrel", {""}, "Exec=/usr/bin/nimbrel \"\" m"},
        {"/opt/a\\b/nimbrel", {}, "Exec=\"/opt/a\\\\\\\\b/nimbrel\" m"},
        {"/opt/$x/nimbrel", {"two\nlines"}, "Exec=\"/opt/\\\\$x/nimbrel\" \"two\\nlines\" m"},
        {"/opt/50%/nimbrel", {"a\tb"}, "Exec=/opt/50%%/nimbrel \"a\\tb\" m"},
    };
    for (const auto& c : cases) {
        const std::string text = XdgAutostart(c.executable, c.arguments).EntryText();
        // The newlines on both sides make the match cover a whole line, so text before or after
        // the expected Exec value fails.
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << c.exec << "\n" << text;
    }
}

TEST(XdgAutostart, EntryLivesInTheConfigHomesAutostartFolder) {
    const ScopedEnv config("XDG_CONFIG_HOME", SandboxHome().string() + "/conf");
    EXPECT_EQ(XdgAutostart::EntryPath(),
              SandboxHome().string() + "/conf/autostart/nimbrel.desktop");
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
    TempDir config;
    const ScopedEnv env("XDG_CONFIG_HOME", config.str());
    const std::string path = XdgAutostart::EntryPath();
    // Stops the test before anything is written or deleted if the path is not below the sandbox
    // home.
    ASSERT_EQ(path.rfind(SandboxHome().string() + "/", 0), 0u) << path;
    ASSERT_EQ(path, config / "autostart/nimbrel.desktop");

    XdgAutostart autostart("/usr/bin/nimbrel", {});
    EXPECT_TRUE(autostart.SetEnabled(true));
    EXPECT_EQ(ReadFile(path), autostart.EntryText());

    // Enabling again replaces an entry edited since.
    WriteFile(path, "stale");
    EXPECT_TRUE(autostart.SetEnabled(true));
    EXPECT_EQ(ReadFile(path), autostart.EntryText());

    EXPECT_TRUE(autostart.SetEnabled(false));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(config / "autostart"));
    // Disabling with no entry present succeeds, since the wanted state already holds.
    EXPECT_TRUE(autostart.SetEnabled(false));
}

TEST(XdgAutostart, FailuresAreReported) {
    TempDir config;
    WriteFile(config / "file", "x");
    {
        // The config home is a regular file here, so no autostart folder can be made below it and
        // enabling fails. Disabling still succeeds, as no entry can exist there.
        const ScopedEnv env("XDG_CONFIG_HOME", config / "file");
        EXPECT_FALSE(XdgAutostart("/usr/bin/nimbrel", {}).SetEnabled(true));
        EXPECT_TRUE(XdgAutostart("/usr/bin/nimbrel", {}).SetEnabled(false));
    }
    // A folder where the entry should be cannot be removed as one.
    fs::create_directories(config / "autostart/nimbrel.desktop");
    const ScopedEnv env("XDG_CONFIG_HOME", config.str());
    EXPECT_FALSE(XdgAutostart("/usr/bin/nimbrel", {}).SetEnabled(false));
    // The folder is empty, so a plain std::filesystem::remove would have deleted it and reported
    // success.
    EXPECT_TRUE(fs::is_directory(config / "autostart/nimbrel.desktop"));
}

} // namespace
} // namespace nimbrel
