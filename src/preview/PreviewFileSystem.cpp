#include "preview/PreviewFileSystem.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace nimbrel {
namespace {

// The errors the real service gives for the same refusals, so that a preview run logs what the
// run would log.
constexpr int kFileNotFound = 53;
constexpr int kAccessError = 75;
constexpr int kPathNotFound = 76;

// No real file system has this device: what the preview makes cannot be taken for a real file.
constexpr std::uint64_t kMadeDevice = std::numeric_limits<std::uint64_t>::max();

FileError FileNotFound() {
    return FileError{kFileNotFound, "No such file or directory"};
}
FileError PathNotFound() {
    return FileError{kPathNotFound, "No such file or directory"};
}
FileError NotAFolder() {
    return FileError{kPathNotFound, "Not a directory"};
}
FileError IsAFolder() {
    return FileError{kAccessError, "Is a directory"};
}
FileError NotAnEntryName() {
    return FileError{kAccessError, "Invalid argument"};
}
FileError ThroughALink() {
    return FileError{kAccessError, "Too many levels of symbolic links"};
}
FileError NotRegular() {
    return FileError{kAccessError, "Not a regular file"};
}

// A name of one entry: anything else could reach past the folder it is looked up in.
bool IsEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// As the folder erasers join their rows' paths.
std::string Join(const std::string& path, const std::string& name) {
    if (path.empty() || path.back() == '/' || path.back() == '\\')
        return path + name;
    return path + "/" + name;
}

// The names of a path, lexically normal: "." dropped, ".." taking the name before it away.
std::vector<std::string> Names(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == ".." && !names.empty() && names.back() != "..")
            names.pop_back();
        else if (name != ".." || !absolute) // above the root is the root
            names.push_back(name);
    }
    return names;
}

// The path without its last name, or nothing when it has none to lose.
std::optional<std::string> LexicalParent(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.find_last_of('/');
    if (path.empty() || path == "/" || path == "." || path == "..")
        return std::nullopt;
    if (slash == std::string::npos)
        return std::string(".");
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::uint64_t SizeOf(const FileInfo& info) {
    return info.kind == EntryKind::File ? info.size : 0;
}

// The passes of a preview are skipped: they would change what they write to.
class SkippedWrites : public IOverwriteFile {
public:
    bool DiscardsWrites() const override { return true; }
    FileError WriteAt(std::uint64_t, const char*, std::size_t) override { return {}; }
    FileError StartFlush(std::uint64_t, std::uint64_t) override { return {}; }
    FileError WaitFlushed(std::uint64_t, std::uint64_t) override { return {}; }
    FileError Truncate(std::uint64_t) override { return {}; }
    void BeginFlush() override {}
    bool FlushDone(int, FileError& failure) override {
        failure = {};
        return true;
    }
    FileError Close() override { return {}; }
};

} // namespace

class PreviewFileSystem::Folder : public IFolder {
public:
    // How a folder was reached: the folder it was opened from, when it was, so that the folders
    // above it had back through OpenParent are named as they were on the way down.
    struct Trail {
        Trail(const FileInfo& info, std::size_t pathLength, std::shared_ptr<const Trail> from)
            : id(IdOf(info)), length(pathLength), above(std::move(from)) {}
        ~Trail() {
            // A deep walk leaves a long chain: let it go one link at a time, not recursively.
            std::shared_ptr<const Trail> next = std::move(above);
            while (next && next.use_count() == 1)
                next = std::move(next->above);
        }
        Trail(const Trail&) = delete;
        Trail& operator=(const Trail&) = delete;

        FolderId id;
        std::size_t length; // of its path, which every path opened below it begins with
        mutable std::shared_ptr<const Trail> above;
    };

    // below: the folder underneath; for one made in the preview, the nearest folder above it that
    // is underneath.
    Folder(PreviewFileSystem& preview, std::shared_ptr<IFolder> below, const FileInfo& info,
           std::string path, std::shared_ptr<const Trail> trail)
        : m_preview(preview), m_below(std::move(below)), m_info(info), m_path(std::move(path)),
          m_trail(std::move(trail)) {}

    // The trail of a folder opened as path, from the folder whose trail is from (none when it was
    // opened by its path alone).
    static std::shared_ptr<const Trail> Reached(const FileInfo& info, const std::string& path,
                                                std::shared_ptr<const Trail> from) {
        return std::make_shared<const Trail>(info, path.size(), std::move(from));
    }

    const FileInfo& Info() const override { return m_info; }

    FileError List(std::vector<FolderEntry>& entries) override {
        entries.clear();
        FileError failure;
        if (!Made())
            failure = m_below->List(entries);
        m_preview.Merge(Id(), entries);
        return failure;
    }

    FileInfo Inspect(const std::string& name) override {
        if (!IsEntryName(name))
            return {};
        if (const Entry* entry = m_preview.Find(Id(), name))
            return entry->removed ? FileInfo{} : entry->info;
        if (Made())
            return {};
        return m_preview.Visible(m_below->Inspect(name));
    }

    FileError OpenFolder(const std::string& name, std::unique_ptr<IFolder>& folder) override {
        folder.reset();
        if (!IsEntryName(name))
            return NotAnEntryName();
        const std::string path = Join(m_path, name);
        if (const Entry* entry = m_preview.Find(Id(), name)) {
            if (entry->removed)
                return PathNotFound();
            if (entry->info.kind != EntryKind::Folder)
                return NotAFolder();
            folder = std::make_unique<Folder>(m_preview, m_below, entry->info, path,
                                              Reached(entry->info, path, m_trail));
            return {};
        }
        if (Made())
            return PathNotFound();
        std::unique_ptr<IFolder> child;
        if (const FileError failure = m_below->OpenFolder(name, child))
            return failure;
        const FileInfo info = child->Info();
        if (m_preview.m_removedFolders.count(IdOf(info)) != 0)
            return PathNotFound();
        folder = std::make_unique<Folder>(m_preview, std::move(child), info, path,
                                          Reached(info, path, m_trail));
        return {};
    }

    FileError OpenParent(std::unique_ptr<IFolder>& folder) override {
        folder.reset();
        // A removed folder has nothing above it any more.
        if (m_preview.m_removedFolders.count(Id()) != 0)
            return PathNotFound();
        std::shared_ptr<IFolder> below;
        FileInfo info;
        if (Made()) {
            const FolderId parent = m_preview.m_made.at(Id()).parent;
            if (IsMade(parent)) {
                const MadeAt& made = m_preview.m_made.at(parent);
                const Entry* entry = m_preview.Find(made.parent, made.name);
                if (entry == nullptr || entry->removed || IdOf(entry->info) != parent)
                    return PathNotFound();
                info = entry->info;
            } else {
                info = m_below->Info();
                if (IdOf(info) != parent)
                    return PathNotFound();
            }
            below = m_below;
        } else {
            std::unique_ptr<IFolder> opened;
            if (const FileError failure = m_below->OpenParent(opened))
                return failure;
            info = opened->Info();
            if (m_preview.m_removedFolders.count(IdOf(info)) != 0)
                return PathNotFound();
            below = std::move(opened);
        }
        // Named as on the way down; a folder opened by its path is named by the path above it,
        // when that leads here, or else through "..".
        if (m_trail->above && m_trail->above->id == IdOf(info)) {
            folder =
                std::make_unique<Folder>(m_preview, std::move(below), info,
                                         m_path.substr(0, m_trail->above->length), m_trail->above);
            return {};
        }
        std::string path = m_path; // the root is its own parent
        if (IdOf(info) != Id()) {
            const auto lexical = LexicalParent(m_path);
            path = lexical && m_preview.FolderAt(*lexical) == IdOf(info) ? *lexical
                                                                         : Join(m_path, "..");
        }
        folder = std::make_unique<Folder>(m_preview, std::move(below), info, path,
                                          Reached(info, path, nullptr));
        return {};
    }

    FileError OpenForOverwrite(const std::string& name, FileInfo& pinned,
                               std::unique_ptr<IOverwriteFile>& file) override {
        file.reset();
        pinned = FileInfo{};
        if (!IsEntryName(name))
            return NotAnEntryName();
        // The real service opens the name without following a link and keeps only a regular
        // file with no other name; the same look decides here, and nothing is opened.
        const FileInfo seen = Inspect(name);
        switch (seen.kind) {
        case EntryKind::Missing:
            return PathNotFound();
        case EntryKind::Link:
            return ThroughALink();
        case EntryKind::Folder:
            return IsAFolder();
        case EntryKind::System:
            pinned = seen;
            return NotRegular();
        case EntryKind::File:
            break;
        }
        pinned = seen;
        if (seen.links != 1)
            return FileError{kAccessError, "The file has other names; only this one is removed"};
        file = std::make_unique<SkippedWrites>();
        return {};
    }

    FileError Unlink(const std::string& name, const FileInfo* expected) override {
        if (!IsEntryName(name))
            return NotAnEntryName();
        const FileInfo seen = Inspect(name);
        if (seen.kind == EntryKind::Missing)
            return FileNotFound();
        if (expected != nullptr && !seen.SameEntry(*expected))
            return FileError{kAccessError, "The name now stands for another file than the one "
                                           "erased; it is left alone"};
        if (seen.kind == EntryKind::Folder)
            return IsAFolder();
        // A link goes as the link itself.
        m_preview.Drop(Id(), name, seen);
        m_preview.m_ledger.Add(PreviewKind::File, Join(m_path, name), SizeOf(seen));
        return {};
    }

    FileError RemoveFolder(const std::string& name) override {
        if (!IsEntryName(name))
            return NotAnEntryName();
        const FileInfo seen = Inspect(name);
        if (seen.kind == EntryKind::Missing)
            return PathNotFound();
        if (seen.kind != EntryKind::Folder)
            return NotAFolder();
        // Empty as the preview sees it: what it held went earlier in the run. A folder that
        // cannot be listed is not known to be empty, and stays.
        std::unique_ptr<IFolder> child;
        if (const FileError failure = OpenFolder(name, child))
            return failure;
        if (child->Info().mount != m_info.mount)
            return FileError{kAccessError, "Device or resource busy"};
        std::vector<FolderEntry> entries;
        if (const FileError failure = child->List(entries))
            return failure;
        if (!entries.empty())
            return FileError{kAccessError, "Directory not empty"};
        child.reset();
        m_preview.Drop(Id(), name, seen);
        m_preview.m_ledger.Add(PreviewKind::Folder, Join(m_path, name));
        return {};
    }

    FileError LockFile(const std::string& name, const FileInfo& expected,
                       std::unique_ptr<IFileLock>& lock) override {
        lock.reset();
        if (!IsEntryName(name))
            return NotAnEntryName();
        const Entry* entry = m_preview.Find(Id(), name);
        if (entry != nullptr && entry->removed)
            return PathNotFound();
        if (entry != nullptr && IsMade(IdOf(entry->info))) {
            if (entry->info.kind != EntryKind::File || !entry->info.SameEntry(expected))
                return FileError{kAccessError, "Not the file that was looked at"};
            // Nothing but this run knows the file: nothing else can hold it locked.
            lock = std::make_unique<IFileLock>();
            return {};
        }
        if (Made())
            return PathNotFound();
        // A lock changes nothing in the file.
        return m_below->LockFile(name, expected, lock);
    }

private:
    FolderId Id() const { return IdOf(m_info); }
    bool Made() const { return IsMade(Id()); }

    PreviewFileSystem& m_preview;
    std::shared_ptr<IFolder> m_below;
    FileInfo m_info;
    std::string m_path; // as the ledger names what goes in it
    std::shared_ptr<const Trail> m_trail;
};

PreviewFileSystem::PreviewFileSystem(IFileSystem& base, PreviewLedger& ledger)
    : m_base(base), m_ledger(ledger) {}

bool PreviewFileSystem::IsMade(const FolderId& id) {
    return id.device == kMadeDevice;
}

const PreviewFileSystem::Entry* PreviewFileSystem::Find(const FolderId& folder,
                                                        const std::string& name) const {
    const auto in = m_entries.find(folder);
    if (in == m_entries.end())
        return nullptr;
    const auto it = in->second.find(name);
    return it == in->second.end() ? nullptr : &it->second;
}

FileInfo PreviewFileSystem::Visible(const FileInfo& below) const {
    if (below.kind == EntryKind::Folder && m_removedFolders.count(IdOf(below)) != 0)
        return {};
    return below;
}

FileInfo PreviewFileSystem::NewInfo(EntryKind kind, std::uint64_t mount, const std::string& name) {
    FileInfo info;
    info.kind = kind;
    info.links = 1;
    info.device = kMadeDevice;
    info.inode = m_nextInode++;
    info.mount = mount;
    info.hidden = !name.empty() && name.front() == '.';
    return info;
}

void PreviewFileSystem::Drop(const FolderId& folder, const std::string& name, const FileInfo& was) {
    m_entries[folder][name] = Entry{true, {}, {}};
    if (was.kind == EntryKind::Folder)
        m_removedFolders.insert(IdOf(was));
}

void PreviewFileSystem::Merge(const FolderId& folder, std::vector<FolderEntry>& entries) const {
    const auto in = m_entries.find(folder);
    if (in == m_entries.end())
        return;
    const std::map<std::string, Entry>& changed = in->second;
    std::erase_if(entries,
                  [&](const FolderEntry& entry) { return changed.count(entry.name) != 0; });
    for (const auto& [name, entry] : changed) {
        if (!entry.removed)
            entries.push_back(FolderEntry{name, entry.info});
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
}

PreviewFileSystem::Spot PreviewFileSystem::Locate(const std::string& path) const {
    Spot spot;
    if (path.empty())
        return spot;
    spot.basePath.assign(1, path.front() == '/' ? '/' : '.'); // "/" or "."
    const FileInfo start = m_base.Inspect(spot.basePath);
    if (start.kind != EntryKind::Folder)
        return spot;
    spot.folder = IdOf(start);
    spot.mount = start.mount;
    const std::vector<std::string> names = Names(path);
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (!Enter(spot, names[i]))
            return spot;
    }
    spot.reached = true;
    if (!names.empty())
        spot.name = names.back();
    return spot;
}

bool PreviewFileSystem::Enter(Spot& spot, const std::string& name) const {
    if (const Entry* entry = Find(spot.folder, name)) {
        if (entry->removed || entry->info.kind != EntryKind::Folder)
            return false;
        spot.folder = IdOf(entry->info);
        spot.mount = entry->info.mount;
        spot.made = true;
        return true;
    }
    if (spot.made)
        return false;
    const std::string path = Join(spot.basePath, name);
    FileInfo info = m_base.Inspect(path);
    if (info.kind == EntryKind::Link) {
        // A link on the way is followed, as the system follows it.
        std::unique_ptr<IFolder> target;
        if (m_base.OpenFolder(path, target))
            return false;
        info = target->Info();
    }
    info = Visible(info);
    if (info.kind != EntryKind::Folder)
        return false;
    spot.folder = IdOf(info);
    spot.mount = info.mount;
    spot.basePath = path;
    return true;
}

FileInfo PreviewFileSystem::Look(const Spot& spot) const {
    if (!spot.reached)
        return {};
    if (spot.name.empty())
        return m_base.Inspect(spot.basePath);
    if (const Entry* entry = Find(spot.folder, spot.name))
        return entry->removed ? FileInfo{} : entry->info;
    if (spot.made)
        return {};
    return Visible(m_base.Inspect(Join(spot.basePath, spot.name)));
}

std::optional<PreviewFileSystem::FolderId>
PreviewFileSystem::FolderAt(const std::string& path) const {
    Spot spot = Locate(path);
    if (!spot.reached || (!spot.name.empty() && !Enter(spot, spot.name)))
        return std::nullopt;
    return spot.folder;
}

std::string PreviewFileSystem::ResolveNoCase(const std::string& path) const {
    // What the preview shows under the name as written is found as written; anything else is
    // matched underneath, which may name what the preview removed: then it is missing here too.
    if (Inspect(path).kind != EntryKind::Missing)
        return path;
    return m_base.ResolveNoCase(path);
}

bool PreviewFileSystem::FileExists(const std::string& path) const {
    return Inspect(path).kind == EntryKind::File;
}

bool PreviewFileSystem::FolderExists(const std::string& path) const {
    return Inspect(path).kind == EntryKind::Folder;
}

FileInfo PreviewFileSystem::Inspect(const std::string& path) const {
    return Look(Locate(path));
}

FileError PreviewFileSystem::CreateFolder(const std::string& path) {
    const Spot spot = Locate(path);
    if (!spot.reached)
        return PathNotFound();
    const FileInfo now = Look(spot);
    if (now.kind == EntryKind::Folder)
        return {};
    if (now.kind != EntryKind::Missing)
        return FileError{kAccessError, "File exists"};
    const FileInfo info = NewInfo(EntryKind::Folder, spot.mount, spot.name);
    m_entries[spot.folder][spot.name] = Entry{false, info, {}};
    m_made[IdOf(info)] = MadeAt{spot.folder, spot.name};
    return {};
}

FileError PreviewFileSystem::ReadAll(const std::string& path, std::string& bytes) const {
    bytes.clear();
    const Spot spot = Locate(path);
    // A missing folder on the way is told from a missing file, as the real service tells them.
    if (!spot.reached)
        return PathNotFound();
    if (spot.name.empty())
        return m_base.ReadAll(spot.basePath, bytes);
    if (const Entry* entry = Find(spot.folder, spot.name)) {
        if (entry->removed)
            return FileNotFound();
        if (entry->info.kind != EntryKind::File)
            return IsAFolder();
        bytes = entry->bytes;
        return {};
    }
    if (spot.made)
        return FileNotFound();
    return m_base.ReadAll(Join(spot.basePath, spot.name), bytes);
}

FileError PreviewFileSystem::WriteAtomic(const std::string& path, const std::string& bytes) {
    const Spot spot = Locate(path);
    if (!spot.reached)
        return PathNotFound();
    if (Look(spot).kind == EntryKind::Folder)
        return IsAFolder();
    // A new file takes the name, whatever stood there (a link included), as a rename over it
    // would leave it.
    FileInfo info = NewInfo(EntryKind::File, spot.mount, spot.name);
    info.size = bytes.size();
    m_entries[spot.folder][spot.name] = Entry{false, info, bytes};
    return {};
}

FileError PreviewFileSystem::Append(const std::string& path, const std::string& bytes) {
    const Spot spot = Locate(path);
    if (!spot.reached)
        return PathNotFound();
    const FileInfo now = Look(spot);
    switch (now.kind) {
    case EntryKind::Folder:
        return IsAFolder();
    case EntryKind::Link: // never appended through
        return ThroughALink();
    case EntryKind::System:
        return NotRegular();
    case EntryKind::Missing: {
        FileInfo info = NewInfo(EntryKind::File, spot.mount, spot.name);
        info.size = bytes.size();
        m_entries[spot.folder][spot.name] = Entry{false, info, bytes};
        return {};
    }
    case EntryKind::File:
        break;
    }
    Entry& entry = m_entries[spot.folder][spot.name];
    if (entry.info.kind != EntryKind::File) {
        // The file underneath, whose identity it keeps, as appending keeps it.
        std::string old;
        if (const FileError failure = m_base.ReadAll(Join(spot.basePath, spot.name), old)) {
            m_entries[spot.folder].erase(spot.name);
            return failure;
        }
        entry = Entry{false, now, std::move(old)};
    }
    entry.bytes += bytes;
    entry.info.size = entry.bytes.size();
    return {};
}

FileError PreviewFileSystem::Remove(const std::string& path) {
    const Spot spot = Locate(path);
    const FileInfo now = Look(spot);
    if (now.kind == EntryKind::Missing)
        return FileNotFound();
    if (now.kind == EntryKind::Folder)
        return IsAFolder();
    Drop(spot.folder, spot.name, now);
    m_ledger.Add(PreviewKind::File, path, SizeOf(now));
    return {};
}

FileError PreviewFileSystem::OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) {
    folder.reset();
    const Spot spot = Locate(path);
    if (!spot.reached)
        return PathNotFound();
    std::unique_ptr<IFolder> below;
    FileInfo info;
    if (const Entry* entry = spot.name.empty() ? nullptr : Find(spot.folder, spot.name)) {
        if (entry->removed)
            return PathNotFound();
        if (entry->info.kind != EntryKind::Folder)
            return NotAFolder();
        // Made in the preview: the folder underneath that holds it is kept for OpenParent.
        if (const FileError failure = m_base.OpenFolder(spot.basePath, below))
            return failure;
        info = entry->info;
    } else if (spot.made) {
        return PathNotFound();
    } else {
        const std::string target =
            spot.name.empty() ? spot.basePath : Join(spot.basePath, spot.name);
        if (const FileError failure = m_base.OpenFolder(target, below))
            return failure;
        info = below->Info();
        if (m_removedFolders.count(IdOf(info)) != 0)
            return PathNotFound();
    }
    folder = std::make_unique<Folder>(*this, std::move(below), info, path,
                                      Folder::Reached(info, path, nullptr));
    return {};
}

} // namespace nimbrel
