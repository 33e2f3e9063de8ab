/*
 * Finds the home folder and the XDG data and config folders from the environment, with fallbacks
 * below the home folder.
 */
#include "platform/linux/XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace nimbrel {
namespace {

// A relative value counts as unset, as the XDG rules ask.
std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return home;
    // Without a usable HOME, the password database is asked for the real user's folder.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return {};
}

std::string XdgDataHome() {
    const std::string data = AbsoluteVariable("XDG_DATA_HOME");
    return data.empty() ? HomeFolder() + "/.local/share" : data;
}

std::string XdgConfigHome() {
    const std::string config = AbsoluteVariable("XDG_CONFIG_HOME");
    return config.empty() ? HomeFolder() + "/.config" : config;
}

} // namespace nimbrel
