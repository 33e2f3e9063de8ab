#pragma once

// The folders a folder emptied whole must leave alone. The temporary and Recent folders are named
// by the machine (TMP, TEMP, Shell Folders), which any program on it may set: one that is, or
// holds, the machine's drive, its Windows, program or profile folders, the users' folders or the
// user's documents would take them with it. The temporary folder may also not lie inside the
// user's documents, desktop or Application Data, the shared application data or the program
// folders: nothing temporary lives there.

#include "platform/ILocale.h"
#include "platform/IMachine.h"

#include <string>
#include <vector>

namespace nimbrel {

struct KeptFolder {
    std::string path;      // the host folder, as the machine names it
    std::string what;      // "the Windows folder"
    bool nothingTemporary; // no temporary folder lies inside it either
};

// The machine's kept folders it knows of (one it cannot name is left out).
std::vector<KeptFolder> KeptFolders(const IMachine& machine);

// Why a folder may not be emptied whole, to follow "it ": "is or holds the Windows folder";
// empty when it may. folder is a host path; names compare without regard to case. temporary:
// the temporary folder, which may not lie inside some either.
std::string KeptFolderRefusal(const IMachine& machine, const std::string& folder,
                              const ILocale& locale, bool temporary);

} // namespace nimbrel
