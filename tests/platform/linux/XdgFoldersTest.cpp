/*
 * Checks XdgDataHome and XdgConfigHome from one table, where each row sets or unsets a variable,
 * calls the folder function and compares the path it returns.
 */
#include "platform/linux/XdgFolders.h"

#include "ScopedEnv.h"
#include "TestHome.h"

#include <gtest/gtest.h>
#include <optional>

namespace nimbrel {
namespace {

// The base-folder rule every user-folder path of the Linux layer is built on.
TEST(XdgFolders, VariableWhenAbsoluteElseTheDefaultBelowHome) {
    // Unset, empty and relative values all give the default. A relative value is dropped whole,
    // not joined to the home: "relative/data" leads to .local/share.
    const std::string home = test::SandboxHome().string();
    const struct {
        const char* variable;
        std::optional<std::string> value;
        std::string (*folder)();
        std::string expected;
    } cases[] = {
        {"XDG_DATA_HOME", home + "/data", XdgDataHome, home + "/data"},
        {"XDG_DATA_HOME", std::nullopt, XdgDataHome, home + "/.local/share"},
        {"XDG_DATA_HOME", "", XdgDataHome, home + "/.local/share"},
        {"XDG_DATA_HOME", "relative/data", XdgDataHome, home + "/.local/share"},
        {"XDG_CONFIG_HOME", home + "/conf", XdgConfigHome, home + "/conf"},
        {"XDG_CONFIG_HOME", std::nullopt, XdgConfigHome, home + "/.config"},
        {"XDG_CONFIG_HOME", "", XdgConfigHome, home + "/.config"},
        {"XDG_CONFIG_HOME", "relative", XdgConfigHome, home + "/.config"},
    };
    for (const auto& c : cases) {
        // Scoped to one pass of the loop, so a row's value does not carry over into the next.
        const test::ScopedEnv env(c.variable, c.value);
        EXPECT_EQ(c.folder(), c.expected) << c.variable << "=" << c.value.value_or("(unset)");
    }
}

} // namespace
} // namespace nimbrel
