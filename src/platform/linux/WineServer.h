#pragma once

// Whether Wine runs in a prefix. A running wineserver keeps the prefix's registry in memory and
// writes it back over any change made to the files, so a prefix is never changed while one runs.
//
// A wineserver holds a POSIX (fcntl) write lock on the file "lock" in its server folder,
// server-<device>-<inode> after the prefix folder (lowercase hexadecimal, no leading zeros), which
// lies in one of three places:
//   <run-user folder>/wine/                  /run/user/<uid>/wine
//   <temporary folder>/.wine-<uid>/          ${TMPDIR:-/tmp}/.wine-<uid>
//   <temporary folder>/<name>/               Debian's Wine: <name> is what the prefix's file
//                                            "wineserver" holds, such as "wine-RVQ6CY"
// The lock file stays after the server ends, so only a lock some other process holds counts.
//
// The check only reads: nothing is made, no lock is taken (F_GETLK asks), no link is followed
// below the base folders, and only a regular file is opened, read-only and without waiting, so a
// FIFO put in its place cannot hold the check up. A lock that cannot be asked about counts as
// held: when in doubt, the prefix is left alone.

#include <string>
#include <vector>

namespace nimbrel {

// Whether a wineserver runs for a prefix; lockFile names the lock that showed it.
struct WineServerState {
    bool running = false;
    std::string lockFile;
};

class WineServer {
public:
    // Where wineservers keep their server folders.
    struct Places {
        std::string runUserFolder;            // holds wine/server-...
        std::vector<std::string> tempFolders; // hold .wine-<uid>/server-... and Debian's folders
        unsigned uid = 0;                     // names .wine-<uid>
    };

    // The host's: /run/user/<uid>; $TMPDIR (when set) and /tmp, since Wine itself uses /tmp
    // whatever TMPDIR says, and Debian's Wine uses TMPDIR.
    static Places HostPlaces();

    explicit WineServer(Places places = HostPlaces());

    // The state of the prefix at prefixFolder (a link to it is followed, as Wine follows it). A
    // prefix that cannot be opened has no server.
    WineServerState For(const std::string& prefixFolder) const;

private:
    Places m_places;
};

// The state of a prefix, looked for in the host's places.
inline WineServerState WineServerFor(const std::string& prefixFolder) {
    return WineServer().For(prefixFolder);
}

} // namespace nimbrel
