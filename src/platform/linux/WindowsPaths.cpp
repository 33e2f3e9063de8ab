#include "platform/linux/WindowsPaths.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace nimbrel {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsHostSeparator(char c) {
    return c == '/';
}

// The names of a path, "." and ".." taken as Windows takes them: ".." drops the name before it,
// and nothing at the top. A Windows path is split at either slash, a host path at its own only
// (a host name may hold a backslash).
std::vector<std::string> Names(std::string_view text, bool (*separator)(char) = IsSeparator) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = at;
        while (end < text.size() && !separator(text[end]))
            ++end;
        const std::string_view name = text.substr(at, end - at);
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.emplace_back(name);
        }
        at = end + 1;
    }
    return names;
}

std::string Joined(const std::string& root, const std::vector<std::string>& names) {
    std::string path = root;
    for (const std::string& name : names)
        path.append("/").append(name);
    return path;
}

// "/a/./b/../c/" as "/a/c".
std::string LexicalHostPath(const std::string& path) {
    return Joined("", Names(path, IsHostSeparator));
}

// What follows root in path, when path is root or lies inside it.
std::optional<std::string> After(const std::string& path, const std::string& root) {
    if (root.empty())
        return std::nullopt;
    if (path == root)
        return std::string();
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        (path[root.size()] == '/' || root == "/"))
        return path.substr(root.size());
    return std::nullopt;
}

// The host names below root when path is root or lies inside it.
std::optional<std::vector<std::string>> Below(const std::string& path, const std::string& root) {
    const auto rest = After(path, root);
    if (!rest)
        return std::nullopt;
    return Names(*rest, IsHostSeparator);
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return path;
    return buffer;
}

std::optional<std::string> LinkTarget(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

HostPath Refused(std::string why) {
    return HostPath{{}, std::move(why)};
}

// Whether a folder below the prefix is reached from it without a link.
bool RealFolderBelow(const std::string& prefix, const std::vector<std::string>& names) {
    std::string path = prefix;
    for (const std::string& name : names) {
        path.append("/").append(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// The names still to go, added as written to what was found; false when a ".." (only a link's
// target holds one now) would climb above the drive's root.
bool TakeRest(std::vector<std::string>& at, std::deque<std::string>& rest) {
    for (std::string& name : rest) {
        if (name == "..") {
            if (at.empty())
                return false;
            at.pop_back();
        } else if (name != ".") {
            at.push_back(std::move(name));
        }
    }
    rest.clear();
    return true;
}

} // namespace

WindowsPaths::WindowsPaths(std::vector<Drive> drives, const ILocale& locale)
    : m_drives(std::move(drives)), m_locale(locale) {
    for (Drive& drive : m_drives) {
        drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)));
        drive.root = LexicalHostPath(drive.root);
        if (drive.realRoot.empty())
            drive.realRoot = RealPath(drive.root);
    }
}

WindowsPaths WindowsPaths::ForDriveC(const std::string& driveC, const ILocale& locale) {
    return WindowsPaths({Drive{'C', driveC, {}}}, locale);
}

WindowsPaths WindowsPaths::ForPrefix(const std::string& prefixGiven, const ILocale& locale) {
    const std::string prefix = LexicalHostPath(prefixGiven);
    const std::string realPrefix = RealPath(prefix);
    std::vector<Drive> drives;
    const std::string devices = prefix + "/dosdevices";
    struct stat st {};
    // The folder itself must not be a link: its entries would be someone else's.
    if (::lstat(devices.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(devices.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.size() != 2 || name[1] != ':' ||
                    !std::isalpha(static_cast<unsigned char>(name[0])))
                    continue;
                const auto target = LinkTarget(devices + "/" + name);
                if (!target)
                    continue;
                const std::string path =
                    LexicalHostPath(target->front() == '/' ? *target : devices + "/" + *target);
                // Strictly inside the prefix, and reached from it without a link.
                auto names = Below(path, prefix);
                if (!names)
                    names = Below(path, realPrefix);
                if (!names || names->empty() || !RealFolderBelow(prefix, *names))
                    continue;
                drives.push_back(Drive{name[0], Joined(prefix, *names), {}});
            }
            ::closedir(dir);
        }
    }
    const bool haveC = std::any_of(drives.begin(), drives.end(), [](const Drive& drive) {
        return drive.letter == 'c' || drive.letter == 'C';
    });
    if (!haveC && ::lstat((devices + "/c:").c_str(), &st) != 0 &&
        RealFolderBelow(prefix, {"drive_c"}))
        drives.push_back(Drive{'C', prefix + "/drive_c", {}});
    std::sort(drives.begin(), drives.end(),
              [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    return WindowsPaths(std::move(drives), locale);
}

const WindowsPaths::Drive* WindowsPaths::DriveOf(char letter) const {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const Drive& drive : m_drives) {
        if (drive.letter == letter)
            return &drive;
    }
    return nullptr;
}

HostPath WindowsPaths::ToHost(const std::string& windowsPath) const {
    const std::string text = windowsPath.substr(0, windowsPath.find('\0'));
    if (text.empty())
        return Refused("is empty");
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]))
        return Refused("is a network (UNC) path");
    if (text[0] == '/') {
        // A host path, as machines made by earlier versions hold them: only on a drive. Below
        // the drive's root it is a Windows path, whose names hold no backslash: a program adds
        // "\\name" to such a value as to any other.
        const std::string path = LexicalHostPath(text);
        for (const Drive& drive : m_drives) {
            if (const auto rest = After(path, drive.root))
                return Walk(drive, Names(*rest));
        }
        return Refused("is a host path outside the machine's drives");
    }
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        const std::string drive = std::string(1, letter) + ":";
        if (text.size() > 2 && !IsSeparator(text[2]))
            return Refused("is relative to the current folder of drive " + drive);
        const Drive* found = DriveOf(letter);
        if (found == nullptr)
            return Refused("names drive " + drive + ", which is not one of the machine's drives");
        return Walk(*found, Names(std::string_view(text).substr(2)));
    }
    return Refused("is a relative path");
}

HostPath WindowsPaths::Walk(const Drive& drive, std::vector<std::string> names) const {
    const std::string letter = std::string(1, drive.letter) + ":";
    std::vector<std::string> at; // what has been found, below the drive's root
    std::deque<std::string> todo(names.begin(), names.end());
    std::optional<std::string> lastLink; // the path's own last name, when that is a link
    int links = 0;
    while (!todo.empty()) {
        std::string name = std::move(todo.front());
        todo.pop_front();
        // Only a link's target can hold these now.
        if (name == ".")
            continue;
        if (name == "..") {
            if (at.empty())
                return Refused("leads off drive " + letter + " through a link");
            at.pop_back();
            continue;
        }
        const std::string folder = Joined(drive.root, at);
        std::string found;
        struct stat st {};
        if (::lstat((folder + "/" + name).c_str(), &st) == 0) {
            found = name;
        } else if (DIR* dir = ::opendir(folder.c_str())) {
            // The first match in byte order, whatever order the host lists the folder in.
            while (const dirent* entry = ::readdir(dir)) {
                const std::string candidate = entry->d_name;
                if (candidate != "." && candidate != ".." &&
                    m_locale.EqualsNoCase(candidate, name) && (found.empty() || candidate < found))
                    found = candidate;
            }
            ::closedir(dir);
            if (!found.empty() && ::lstat((folder + "/" + found).c_str(), &st) != 0)
                found.clear();
        }
        if (found.empty()) {
            // Not there (yet): the rest stays as written.
            at.push_back(std::move(name));
            if (!TakeRest(at, todo))
                return Refused("leads off drive " + letter + " through a link");
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            const std::string link = folder + "/" + found;
            if (++links > kMostLinks)
                return Refused("passes through too many links");
            const auto target = LinkTarget(link);
            if (!target)
                return Refused("passes through the link " + link + ", which cannot be read");
            // A link as the last name stays a link (it is removed as one), but only when it
            // stays on the drive: a folder opened through it must not be somewhere else.
            if (todo.empty() && !lastLink)
                lastLink = link;
            std::vector<std::string> next;
            if (target->front() == '/') {
                const std::string path = LexicalHostPath(*target);
                auto below = Below(path, drive.root);
                if (!below)
                    below = Below(path, drive.realRoot);
                if (!below)
                    return Refused("leads off drive " + letter + " through the link " + link);
                at.clear();
                next = std::move(*below);
            } else {
                // Relative to the link's folder, ".." taken as the host takes it: after the link.
                std::size_t from = 0;
                while (from <= target->size()) {
                    const std::size_t end = std::min(target->find('/', from), target->size());
                    if (end > from)
                        next.push_back(target->substr(from, end - from));
                    from = end + 1;
                }
            }
            todo.insert(todo.begin(), next.begin(), next.end());
            continue;
        }
        at.push_back(std::move(found));
        if (!S_ISDIR(st.st_mode) && !todo.empty()) {
            // A file on the way: nothing below it exists, and the path is found as written.
            if (!TakeRest(at, todo))
                return Refused("leads off drive " + letter + " through a link");
            break;
        }
    }
    if (lastLink)
        return HostPath{*lastLink, {}};
    return HostPath{Joined(drive.root, at), {}};
}

std::optional<std::string> WindowsPaths::ToWindows(const std::string& hostPath) const {
    const std::string path = LexicalHostPath(hostPath);
    const Drive* best = nullptr;
    std::vector<std::string> names;
    for (const Drive& drive : m_drives) {
        for (const std::string* root : {&drive.root, &drive.realRoot}) {
            const auto below = Below(path, *root);
            if (below && (best == nullptr || root->size() > best->root.size())) {
                best = &drive;
                names = *below;
            }
        }
    }
    if (best == nullptr)
        return std::nullopt;
    std::string text = std::string(1, best->letter) + ":\\";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : "\\") + names[i];
    return text;
}

} // namespace nimbrel
