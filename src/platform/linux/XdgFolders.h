#pragma once

// The user's base folders as the XDG Base Directory rules give them: the variable when it holds an
// absolute path, else the default below the home folder.

#include <string>

namespace nimbrel {

std::string HomeFolder();    // $HOME, else the account's home folder
std::string XdgDataHome();   // $XDG_DATA_HOME, else ~/.local/share
std::string XdgConfigHome(); // $XDG_CONFIG_HOME, else ~/.config

} // namespace nimbrel
