#pragma once

// The user's own plugin folder, on the host and outside every machine: $XDG_DATA_HOME/nimbrel/
// plugins (by default ~/.local/share/nimbrel/plugins), beside the default machine folder. The
// plugins that come with the program live there, with those the user puts there, and they are
// the only plugins that may name the home folder (%HOME%): a machine's own plugin folder is
// written by whatever runs on the machine, and its plugins reach the machine's drives only.

#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IProfile.h"

#include <string>

namespace nimbrel {

std::string UserPluginFolder();

// Makes the user's own plugin folder when missing, and gives it the plugins that come with the
// program, each once: a file of that name already there is left as it is, and one the user
// deleted is not put back (the folder's ".shipped" file names those given).
//
// Then the copies of them that earlier versions gave every machine are moved out of the
// machine's plugin folder, so that they keep their %HOME% entries and no name is listed twice:
// a copy that is what shipped but for its tick goes to the user's folder as it is, or, where
// that folder has the plugin already, leaves its tick there (a plugin ticked on either side stays
// ticked). A copy that differs in anything else is the user's own work, or another program's,
// and stays where it is. Nothing here fails the start: a plugin that cannot be written is a
// sample missing, and a copy is removed only once what it held is in the user's folder.
void SetUpUserPlugins(IFileSystem& files, IProfile& profile, const ILocale& locale,
                      const std::string& userFolder, const std::string& machinePluginFolder);

} // namespace nimbrel
