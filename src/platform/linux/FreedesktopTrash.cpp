#include "platform/linux/FreedesktopTrash.h"

#include "folders/FolderWalk.h"
#include "formats/MountTable.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/XdgFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace nimbrel {
namespace {

// A trash folder that passed its checks, held open so that they stay true while it is emptied.
struct OpenTrash {
    std::string path;
    Descriptor fd;
    struct stat st {};
};

// The first failure is the one reported; later ones do not stop the work.
void Keep(int& error, int err) {
    if (err != 0 && error == 0)
        error = err;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A folder below parentFd, never through a link; invalid, with err set, when it is missing or
// not a real folder.
Descriptor OpenRealFolder(int parentFd, const char* name, struct stat& st, int& err) {
    Descriptor fd(::openat(parentFd, name, kFolderFlags | O_NOFOLLOW));
    err = fd.valid() ? 0 : errno;
    if (fd.valid() && ::fstat(fd.get(), &st) != 0) {
        err = errno;
        return Descriptor();
    }
    return fd;
}

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool AlreadyOpen(const std::vector<OpenTrash>& found, const struct stat& st) {
    return std::any_of(found.begin(), found.end(), [&st](const OpenTrash& t) {
        return t.st.st_dev == st.st_dev && t.st.st_ino == st.st_ino;
    });
}

// The trash folders of a volume that another user could have planted are refused: $top/.Trash
// must be a real, sticky folder (so no one else can replace $uid in it), and the user's own
// folder, either one, must be a real folder the user owns.
void OpenVolumeTrashes(const std::string& top, uid_t uid, std::vector<OpenTrash>& found) {
    const Descriptor topFd(::open(top.c_str(), kFolderFlags));
    if (!topFd.valid())
        return;
    const std::string uidText = std::to_string(uid);
    int err = 0;

    struct stat shared {};
    const Descriptor sharedFd = OpenRealFolder(topFd.get(), ".Trash", shared, err);
    if (sharedFd.valid() && (shared.st_mode & S_ISVTX) != 0) {
        OpenTrash trash;
        trash.fd = OpenRealFolder(sharedFd.get(), uidText.c_str(), trash.st, err);
        trash.path = Join(top, ".Trash/" + uidText);
        if (trash.fd.valid() && trash.st.st_uid == uid && !AlreadyOpen(found, trash.st))
            found.push_back(std::move(trash));
    }

    OpenTrash own;
    const std::string ownName = ".Trash-" + uidText;
    own.fd = OpenRealFolder(topFd.get(), ownName.c_str(), own.st, err);
    own.path = Join(top, ownName);
    if (own.fd.valid() && own.st.st_uid == uid && !AlreadyOpen(found, own.st))
        found.push_back(std::move(own));
}

// The home trash is where the user's settings put it; it may be reached through a link the user
// made, so only what is inside it is held to the no-link rule.
std::vector<OpenTrash> OpenTrashes(const std::string& home, const std::vector<std::string>& tops,
                                   uid_t uid, int& error) {
    std::vector<OpenTrash> found;
    if (!home.empty()) {
        OpenTrash trash;
        trash.path = home;
        trash.fd = Descriptor(::open(home.c_str(), kFolderFlags));
        const int err = trash.fd.valid() ? 0 : errno;
        if (err != ENOENT)
            Keep(error, err);
        if (err == 0 && ::fstat(trash.fd.get(), &trash.st) == 0)
            found.push_back(std::move(trash));
    }
    for (const std::string& top : tops)
        OpenVolumeTrashes(top, uid, found);
    return found;
}

// files/ or info/ of a trash folder: a missing one holds nothing; one that is a link, not a
// folder, or on another file system is not emptied.
Descriptor OpenPart(const OpenTrash& trash, const char* name, int& error) {
    struct stat st {};
    int err = 0;
    Descriptor fd = OpenRealFolder(trash.fd.get(), name, st, err);
    if (!fd.valid()) {
        if (err != ENOENT)
            Keep(error, err);
        return fd;
    }
    if (st.st_dev != trash.st.st_dev) {
        Keep(error, EXDEV);
        return Descriptor();
    }
    return fd;
}

// Only the info files go from info/: anything else there is not the trash's to remove.
bool IsTrashInfo(const std::string& name) {
    constexpr std::string_view suffix = ".trashinfo";
    return name.size() > suffix.size() && name.ends_with(suffix);
}

int RemoveTrashInfo(Descriptor infoFd) {
    std::unique_ptr<IFolder> info;
    std::vector<FolderEntry> entries;
    if (FolderFromDescriptor(std::move(infoFd), info) || info->List(entries))
        return EIO;
    int result = 0;
    for (const FolderEntry& entry : entries) {
        if (!IsTrashInfo(entry.name))
            continue;
        if (const FileError failure = info->Unlink(entry.name, nullptr);
            failure && info->Inspect(entry.name).kind != EntryKind::Missing)
            Keep(result, EIO);
    }
    return result;
}

int EmptyOne(const OpenTrash& trash) {
    int error = 0;
    if (Descriptor files = OpenPart(trash, "files", error); files.valid()) {
        std::unique_ptr<IFolder> folder;
        FileError failure = FolderFromDescriptor(std::move(files), folder);
        if (!failure)
            failure = RemoveContents(*folder);
        if (failure) // what stays is reported, whatever the reason
            Keep(error, EIO);
    }
    if (Descriptor info = OpenPart(trash, "info", error); info.valid())
        Keep(error, RemoveTrashInfo(std::move(info)));
    if (::unlinkat(trash.fd.get(), "directorysizes", 0) != 0 && errno != ENOENT)
        Keep(error, errno);
    return error;
}

// The entries of files/ or info/, sizes included; EIO when they cannot be listed, as emptying
// would then report.
int ListPart(Descriptor fd, std::vector<FolderEntry>& entries) {
    std::unique_ptr<IFolder> folder;
    if (FolderFromDescriptor(std::move(fd), folder) || folder->List(entries))
        return EIO;
    for (FolderEntry& entry : entries)
        if (entry.info.kind == EntryKind::File)
            entry.info = folder->Inspect(entry.name);
    return 0;
}

FreedesktopTrash::Contents LookOne(const OpenTrash& trash, int& error) {
    FreedesktopTrash::Contents contents;
    contents.path = trash.path;
    contents.device = static_cast<std::uint64_t>(trash.st.st_dev);
    contents.inode = static_cast<std::uint64_t>(trash.st.st_ino);
    if (Descriptor files = OpenPart(trash, "files", error); files.valid())
        Keep(error, ListPart(std::move(files), contents.items));
    if (Descriptor info = OpenPart(trash, "info", error); info.valid()) {
        std::vector<FolderEntry> entries;
        Keep(error, ListPart(std::move(info), entries));
        for (const FolderEntry& entry : entries)
            if (IsTrashInfo(entry.name))
                contents.infoFiles.push_back(entry.name);
    }
    struct stat st {};
    if (::fstatat(trash.fd.get(), "directorysizes", &st, AT_SYMLINK_NOFOLLOW) == 0) {
        contents.directorySizes = true;
        if (S_ISDIR(st.st_mode)) // unlinking a folder fails so
            Keep(error, EISDIR);
    } else if (errno != ENOENT) {
        Keep(error, errno);
    }
    return contents;
}

} // namespace

FreedesktopTrash::FreedesktopTrash(std::string homeTrash, std::vector<std::string> volumeTopDirs,
                                   uid_t uid)
    : m_homeTrash(std::move(homeTrash)), m_topDirs(std::move(volumeTopDirs)), m_uid(uid) {}

FreedesktopTrash FreedesktopTrash::ForThisUser() {
    std::ifstream in("/proc/self/mounts");
    std::ostringstream mounts;
    mounts << in.rdbuf();
    return FreedesktopTrash(HomeTrashPath(), MountTopDirs(mounts.str()), ::getuid());
}

std::string FreedesktopTrash::HomeTrashPath() {
    return XdgDataHome() + "/Trash";
}

std::vector<std::string> FreedesktopTrash::Folders() const {
    int error = 0;
    std::vector<std::string> paths;
    for (const OpenTrash& trash : OpenTrashes(m_homeTrash, m_topDirs, m_uid, error))
        paths.push_back(trash.path);
    return paths;
}

long FreedesktopTrash::Empty(std::optional<std::uint64_t> onlyDevice) const {
    int error = 0;
    for (const OpenTrash& trash : OpenTrashes(m_homeTrash, m_topDirs, m_uid, error)) {
        if (onlyDevice && static_cast<std::uint64_t>(trash.st.st_dev) != *onlyDevice)
            continue;
        Keep(error, EmptyOne(trash));
    }
    return error;
}

std::vector<FreedesktopTrash::Contents>
FreedesktopTrash::Look(std::optional<std::uint64_t> onlyDevice, long& error) const {
    int first = 0;
    std::vector<Contents> found;
    for (const OpenTrash& trash : OpenTrashes(m_homeTrash, m_topDirs, m_uid, first)) {
        if (onlyDevice && static_cast<std::uint64_t>(trash.st.st_dev) != *onlyDevice)
            continue;
        found.push_back(LookOne(trash, first));
    }
    error = first;
    return found;
}

} // namespace nimbrel
