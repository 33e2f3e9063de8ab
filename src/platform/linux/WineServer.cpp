#include "platform/linux/WineServer.h"

#include "platform/linux/Descriptor.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace nimbrel {
namespace {

// The longest name a folder can have: the prefix's "wineserver" file is read no further.
constexpr std::size_t kMaxName = 255;

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// One component that stays inside its folder.
bool PlainName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxName && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A regular file in folder, opened read-only without following a link or waiting for a writer.
// It is looked at before it is opened, so nothing else (a device) is ever opened, and the file
// opened must be the one looked at.
Descriptor OpenRegular(int folder, const char* name) {
    struct stat seen {};
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
        return {};
    Descriptor fd(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
        return {};
    return fd;
}

// Whether another process holds a lock on base/<folders>/lock. The base folder's own path may
// pass through links (a temporary folder may be one); the folders Wine makes below it may not.
bool LockHeld(const std::string& base, const std::vector<std::string>& folders) {
    Descriptor folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : folders) {
        if (!folder.valid())
            return false;
        folder = Descriptor(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!folder.valid())
        return false;
    const Descriptor lock = OpenRegular(folder.get(), "lock");
    if (!lock.valid())
        return false;
    // A write lock over the whole file meets any lock another process holds on any part of it
    // (the server's covers the first byte); F_GETLK only asks, and never names our own locks.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    if (::fcntl(lock.get(), F_GETLK, &query) != 0)
        return true; // no answer: held, for all we know
    return query.l_type != F_UNLCK;
}

// The server folder's parent that Debian's Wine names in the prefix's file "wineserver", when
// the file holds one plain name (a closing newline may be part of it or not: both are tried).
std::vector<std::string> DebianFolders(int prefix) {
    const Descriptor fd = OpenRegular(prefix, "wineserver");
    if (!fd.valid())
        return {};
    std::string content;
    char buffer[kMaxName + 2];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > kMaxName + 1)
            return {}; // longer than any name
    }
    std::vector<std::string> names;
    if (PlainName(content))
        names.push_back(content);
    if (content.ends_with('\n') && PlainName(content.substr(0, content.size() - 1)))
        names.push_back(content.substr(0, content.size() - 1));
    return names;
}

} // namespace

WineServer::Places WineServer::HostPlaces() {
    Places places;
    places.uid = ::getuid();
    places.runUserFolder = "/run/user/" + std::to_string(places.uid);
    const char* temp = std::getenv("TMPDIR");
    if (temp != nullptr && *temp != '\0' && std::string(temp) != "/tmp")
        places.tempFolders.emplace_back(temp);
    places.tempFolders.emplace_back("/tmp");
    return places;
}

WineServer::WineServer(Places places) : m_places(std::move(places)) {}

WineServerState WineServer::For(const std::string& prefixFolder) const {
    WineServerState state;
    const Descriptor prefix(::open(prefixFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!prefix.valid() || ::fstat(prefix.get(), &info) != 0)
        return state;
    const std::string server = "server-" + Hex(info.st_dev) + "-" + Hex(info.st_ino);

    // Each place: a base folder and the folders below it, the server folder last.
    std::vector<std::pair<std::string, std::vector<std::string>>> places;
    if (!m_places.runUserFolder.empty())
        places.push_back({m_places.runUserFolder, {"wine", server}});
    for (const std::string& temp : m_places.tempFolders)
        places.push_back({temp, {".wine-" + std::to_string(m_places.uid), server}});
    for (const std::string& name : DebianFolders(prefix.get()))
        for (const std::string& temp : m_places.tempFolders)
            places.push_back({temp, {name, server}});

    for (const auto& [base, folders] : places) {
        if (base.empty() || !LockHeld(base, folders))
            continue;
        state.running = true;
        state.lockFile = base;
        for (const std::string& folder : folders)
            state.lockFile += "/" + folder;
        state.lockFile += "/lock";
        return state;
    }
    return state;
}

} // namespace nimbrel
