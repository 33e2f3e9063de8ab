#pragma once

// An atomic save writes ".<name>.save-<digits>" beside its file, then renames it over the file; a
// process killed in between leaves that temporary file behind, and it holds what the save was to
// replace: the traces a run was erasing from the hives and the lists, which no run would find
// again. Start-up erases those of the hives, machine.ini and the lists, before the first run.

#include "core/DiagnosticLog.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMachine.h"

#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class LeftoverSaves {
public:
    struct Services {
        IFileSystem& files;
        const IMachine& machine;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };

    // Where the saves of a kind of file leave theirs, and the names the saved files have: an
    // exact stem, or any (empty), and their extension.
    struct Place {
        std::string folder;
        std::string_view stem;
        std::string_view extension;
    };

    explicit LeftoverSaves(Services services) : m_s(services) {}

    // Erases them as any erased file (passes overwrites, then the name; a link as a link), with
    // a trace each in the diagnostic log and no rows in the task log: they are the program's own
    // files, not the user's traces. Only regular files and links are touched, and a temporary
    // file that a save still holds is left to it.
    void EraseAll(int passes);

    // The machine root's machine.ini, the registry folder's hives and the program folder's lists.
    std::vector<Place> Places() const;
    // Whether name is exactly ".<stem><extension>.save-<1 to 10 digits>".
    static bool IsLeftover(std::string_view name, const Place& place);

private:
    Services m_s;
};

} // namespace nimbrel
