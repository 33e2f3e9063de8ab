#pragma once

// The drives of a machine, and Windows paths found on them. A machine folder has one drive, C:,
// its drive_c folder. A Wine prefix has the letters of its dosdevices folder whose link leads to
// a folder inside the prefix (c: to drive_c, usually); z:, the host's root, and every letter that
// leads elsewhere on the host are none of the machine's.
//
// A path is found as Windows finds it: "." and ".." are taken from the text first, never above
// the drive's root; then each name is looked up in the folder above it, the exact name first,
// else the one that matches without regard to case (the first in byte order). A link on the way
// is followed only while it stays on the same drive; one that leads off it refuses the path, and
// so does one as the last name. What does not exist yet keeps the rest of the text as written.

#include "platform/ILocale.h"
#include "platform/IMachine.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

class WindowsPaths {
public:
    struct Drive {
        char letter = 'C';    // upper case
        std::string root;     // the host folder, no trailing separator
        std::string realRoot; // the same with every link resolved, for links that name it so
    };

    WindowsPaths(std::vector<Drive> drives, const ILocale& locale);
    // A machine folder's one drive.
    static WindowsPaths ForDriveC(const std::string& driveC, const ILocale& locale);
    // A Wine prefix's drives, from its dosdevices folder; C: is its drive_c when the prefix has
    // no dosdevices link for it.
    static WindowsPaths ForPrefix(const std::string& prefix, const ILocale& locale);

    HostPath ToHost(const std::string& windowsPath) const;
    std::optional<std::string> ToWindows(const std::string& hostPath) const;

    const std::vector<Drive>& Drives() const { return m_drives; }

private:
    const Drive* DriveOf(char letter) const;
    HostPath Walk(const Drive& drive, std::vector<std::string> names) const;

    std::vector<Drive> m_drives;
    const ILocale& m_locale;
};

} // namespace nimbrel
