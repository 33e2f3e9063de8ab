#include "fakes/FakeFileSystem.h"

#include <algorithm>
#include <functional>

namespace nimbrel::test {
namespace {

using Node = FakeFileSystem::Node;

const FileError kDenied{70, "Permission denied"};
const FileError kNotFound{53, "File not found"};
const FileError kPathNotFound{76, "Path not found"};
const FileError kNotAFolder{76, "Not a directory"};
const FileError kLoop{75, "Too many levels of symbolic links"};

// Empty pieces are dropped, so "/a//b/" gives "a" and "b"; "." and ".." are kept for Lookup to
// interpret.
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        // With no slash left, find gives npos and min turns it into the path's length, so the last
        // name is still taken and the loop then ends.
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}

// Gives the parent path and the last name, ignoring trailing slashes: "/a/b/" gives "/a" and "b",
// "/a" and "a" both give "/" and "a", and "/" gives "/" and an empty name.
std::pair<std::string, std::string> Split(const std::string& path) {
    std::string bare = path;
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    const auto slash = bare.find_last_of('/');
    if (slash == std::string::npos)
        return {"/", bare};
    return {slash == 0 ? "/" : bare.substr(0, slash), bare.substr(slash + 1)};
}

// A node doesn't know its own name, so the caller passes the one it was found under; only the
// hidden flag depends on it.
FileInfo InfoOf(const Node& node, const std::string& name) {
    FileInfo info;
    info.kind = node.kind;
    info.size = node.kind == EntryKind::File ? node.bytes.size() : 0;
    info.links = node.links;
    info.device = node.device;
    info.inode = node.inode;
    info.mount = node.mount;
    info.hidden = !name.empty() && name[0] == '.';
    return info;
}

// Accepts a single name inside a folder. "..", "." and names with a slash would lead to somewhere
// other than a child.
bool IsEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class MemoryOverwrite : public IOverwriteFile {
public:
    using Step = FakeFileSystem::OverwriteStep;
    MemoryOverwrite(std::shared_ptr<Node> node, const bool& failWrites, std::vector<Step>& journal,
                    int flushWaits, std::optional<std::uint64_t>* space = nullptr)
        : m_node(std::move(node)), m_failWrites(failWrites), m_journal(journal),
          m_flushWaits(flushWaits), m_space(space) {}
    FileError WriteAt(std::uint64_t offset, const char* data, std::size_t size) override {
        m_journal.push_back(Step{Step::Write, offset, size});
        if (m_failWrites)
            return kDenied;
        Node& node = *m_node;
        if (node.failAfterBytes && node.bytesWritten + size > *node.failAfterBytes)
            return FileError{61, "No space left on device"};
        // A volume that runs full takes what fits, then says so, as a short write would.
        if (m_space != nullptr && *m_space && offset + size > node.bytes.size()) {
            const std::uint64_t growth = offset + size - std::max<std::uint64_t>(offset, node.bytes.size());
            if (growth > **m_space) {
                const std::uint64_t fits = size - (growth - **m_space);
                if (node.bytes.size() < offset + fits)
                    node.bytes.resize(offset + fits);
                node.bytes.replace(offset, fits, data, fits);
                node.bytesWritten += fits;
                **m_space = 0;
                return FileError{61, "No space left on device"};
            }
            **m_space -= growth;
        }
        if (node.bytes.size() < offset + size)
            node.bytes.resize(offset + size);
        node.bytes.replace(offset, size, data, size);
        node.bytesWritten += size;
        return {};
    }
    FileError StartFlush(std::uint64_t offset, std::uint64_t size) override {
        m_journal.push_back(Step{Step::StartFlush, offset, size});
        return {};
    }
    FileError WaitFlushed(std::uint64_t offset, std::uint64_t size) override {
        m_journal.push_back(Step{Step::WaitFlushed, offset, size});
        return {};
    }
    FileError Truncate(std::uint64_t size) override {
        m_journal.push_back(Step{Step::Truncate, size});
        if (m_space != nullptr && *m_space && size < m_node->bytes.size())
            **m_space += m_node->bytes.size() - size;
        m_node->bytes.resize(static_cast<std::size_t>(size));
        return {};
    }
    void BeginFlush() override {
        m_journal.push_back(Step{Step::BeginFlush});
        m_node->flushed.push_back(m_node->bytes);
        m_waitsLeft = m_flushWaits;
    }
    bool FlushDone(int, FileError& failure) override {
        failure = {};
        if (m_waitsLeft > 0) {
            --m_waitsLeft;
            return false;
        }
        m_journal.push_back(Step{Step::FlushDone});
        return true;
    }
    FileError Close() override { return {}; }

private:
    std::shared_ptr<Node> m_node;
    const bool& m_failWrites;
    std::vector<Step>& m_journal;
    int m_flushWaits;
    int m_waitsLeft = 0;
    std::optional<std::uint64_t>* m_space;
};

class FakeFolder : public IFolder {
public:
    // The info is taken once, at opening, and does not follow later changes such as SetMount. The
    // name is passed as empty, so hidden is false here.
    FakeFolder(FakeFileSystem& fs, std::shared_ptr<Node> node)
        : m_fs(fs), m_node(std::move(node)), m_info(InfoOf(*m_node, "")) {
        // Counted up before the comparison, so the peak includes this handle.
        m_fs.mostOpenFolders = std::max(m_fs.mostOpenFolders, ++m_fs.openFolders);
    }
    ~FakeFolder() override { --m_fs.openFolders; }
    FakeFolder(const FakeFolder&) = delete;
    FakeFolder& operator=(const FakeFolder&) = delete;

    const FileInfo& Info() const override { return m_info; }

    FileError List(std::vector<FolderEntry>& entries) override {
        entries.clear();
        for (const auto& [name, child] : m_node->children)
            entries.push_back({name, InfoOf(*child, name)});
        return {};
    }
    FileInfo Inspect(const std::string& name) override {
        const auto it = m_node->children.find(name);
        return it == m_node->children.end() ? FileInfo{} : InfoOf(*it->second, name);
    }
    FileError OpenFolder(const std::string& name, std::unique_ptr<IFolder>& folder) override {
        folder.reset();
        const auto it = m_node->children.find(name);
        if (!IsEntryName(name) || it == m_node->children.end())
            return kPathNotFound;
        if (it->second->kind == EntryKind::Link)
            return kLoop;
        if (it->second->kind != EntryKind::Folder)
            return kNotAFolder;
        folder = std::make_unique<FakeFolder>(m_fs, it->second);
        return {};
    }
    FileError OpenParent(std::unique_ptr<IFolder>& folder) override {
        const std::shared_ptr<Node> parent = m_node->parent.lock();
        if (!parent)
            return kPathNotFound;
        folder = std::make_unique<FakeFolder>(m_fs, parent);
        return {};
    }
    FileError OpenForOverwrite(const std::string& name, FileInfo& pinned,
                               std::unique_ptr<IOverwriteFile>& file) override {
        file.reset();
        pinned = FileInfo{};
        const auto it = m_node->children.find(name);
        if (it == m_node->children.end())
            return kNotFound;
        if (it->second->kind == EntryKind::Link)
            return kLoop;
        if (m_fs.failWrites || it->second->unwritable)
            return kDenied;
        pinned = InfoOf(*it->second, name);
        if (it->second->kind != EntryKind::File)
            return FileError{75, "Not a regular file"};
        if (it->second->links != 1)
            return FileError{75, "The file has other names; only this one is removed"};
        ++it->second->opens;
        file = std::make_unique<MemoryOverwrite>(it->second, m_fs.failWrites, m_fs.overwriteJournal,
                                                  m_fs.flushWaits);
        return {};
    }
    FileError Unlink(const std::string& name, const FileInfo* expected) override {
        const auto it = m_node->children.find(name);
        if (it == m_node->children.end())
            return kNotFound;
        if (expected != nullptr && !InfoOf(*it->second, name).SameEntry(*expected))
            return FileError{75, "The name now stands for another file than the one erased; it "
                                 "is left alone"};
        if (it->second->kind == EntryKind::Folder)
            return FileError{75, "Is a directory"};
        if (it->second->stubborn)
            return kDenied;
        if (m_fs.spaceLeft && it->second->takesSpace && it->second->links == 1)
            *m_fs.spaceLeft += it->second->bytes.size();
        m_node->children.erase(it);
        return {};
    }

    FileError CreateFile(const std::string& name, std::unique_ptr<IOverwriteFile>& file) override {
        file.reset();
        ++m_fs.createCalls;
        if (!IsEntryName(name))
            return FileError{75, "Invalid argument"};
        if (m_node->children.count(name) != 0)
            return FileError{58, "File exists"};
        if (m_fs.failWrites)
            return kDenied;
        if (m_fs.createsLeft) {
            if (*m_fs.createsLeft == 0)
                return FileError{61, "No space left on device"};
            --*m_fs.createsLeft;
        }
        auto node = std::make_shared<Node>();
        node->kind = EntryKind::File;
        node->inode = 1000000 + static_cast<std::uint64_t>(m_fs.createCalls);
        node->parent = m_node;
        node->device = m_node->device;
        node->mount = m_node->mount;
        node->takesSpace = true;
        m_node->children[name] = node;
        file = std::make_unique<MemoryOverwrite>(node, m_fs.failWrites, m_fs.overwriteJournal,
                                                  m_fs.flushWaits, &m_fs.spaceLeft);
        return {};
    }
    FileError RemoveFolder(const std::string& name) override {
        const auto it = m_node->children.find(name);
        if (it == m_node->children.end())
            return kPathNotFound;
        if (it->second->kind != EntryKind::Folder)
            return kNotAFolder;
        if (!it->second->children.empty())
            return FileError{75, "Directory not empty"};
        m_node->children.erase(it);
        return {};
    }

    FileError LockFile(const std::string& name, const FileInfo& expected,
                       std::unique_ptr<IFileLock>& lock) override {
        lock.reset();
        const auto it = m_node->children.find(name);
        if (it == m_node->children.end())
            return kNotFound;
        if (it->second->kind == EntryKind::Link)
            return kLoop;
        // The identity is compared again because the name may have been given to another file
        // since the caller inspected it.
        if (it->second->kind != EntryKind::File || !InfoOf(*it->second, name).SameEntry(expected))
            return FileError{75, "Not the file that was looked at"};
        // The flag stands for a lock held by another process and is set by the test; the lock
        // handed out below does not set it.
        if (it->second->locked)
            return FileError{75, "The file is in use"};
        lock = std::make_unique<IFileLock>();
        return {};
    }

private:
    FakeFileSystem& m_fs;
    std::shared_ptr<Node> m_node;
    FileInfo m_info;
};

} // namespace

// The root is a folder by Node's default and has no parent. It takes inode 1, and NewNode counts
// on from 2.
FakeFileSystem::FakeFileSystem() : m_root(std::make_shared<Node>()) {
    m_root->inode = 1;
}

// Makes a node without attaching it: the caller must put it among the parent's children. Inodes
// are not reused, so a replacement under an old name can be told apart, and device and mount come
// from the parent, so entries added below a mount belong to it.
std::shared_ptr<Node> FakeFileSystem::NewNode(EntryKind kind,
                                              const std::shared_ptr<Node>& parent) const {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->inode = m_nextInode++;
    node->parent = parent;
    node->device = parent->device;
    node->mount = parent->mount;
    return node;
}

// Links in the middle of a path are followed whatever followLast says; it decides only whether a
// link in last place gives its target or itself. Null means that a name is missing, a non-folder
// is in the way or the links nest too deeply.
std::shared_ptr<Node> FakeFileSystem::Lookup(const std::string& path, bool followLast,
                                             int depth) const {
    // Each link followed adds a level, so a link to itself ends as not found instead of recursing
    // for ever.
    if (depth > 40)
        return nullptr;
    std::shared_ptr<Node> node = m_root;
    const std::vector<std::string> names = Names(path);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name == ".")
            continue;
        if (name == "..") {
            // At the root there is no parent, so ".." stays where it is.
            if (const auto parent = node->parent.lock())
                node = parent;
            continue;
        }
        if (node->kind != EntryKind::Folder)
            return nullptr;
        const auto it = node->children.find(name);
        if (it == node->children.end())
            return nullptr;
        node = it->second;
        const bool last = i + 1 == names.size();
        if (node->kind == EntryKind::Link && (!last || followLast)) {
            // A relative target starts from the folder that holds the link: "b" in /a is looked up
            // as "/a/b". An absolute "/x" becomes "//x", and Names drops the empty piece.
            const std::string from =
                node->target.starts_with('/') ? "" : PathOf(*node->parent.lock());
            node = Lookup(from + "/" + node->target, true, depth + 1);
            if (!node)
                return nullptr;
        }
    }
    return node;
}

// Climbs by the parent pointers and searches each parent's children for the node itself, since
// nodes carry no names. The names come out deepest first, hence the reversed join.
std::string FakeFileSystem::PathOf(const Node& node) const {
    std::vector<std::string> names;
    const Node* at = &node;
    while (const auto parent = at->parent.lock()) {
        for (const auto& [name, child] : parent->children) {
            if (child.get() == at) {
                names.push_back(name);
                break;
            }
        }
        at = parent.get();
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += "/" + *it;
    return path.empty() ? "/" : path;
}

std::shared_ptr<Node> FakeFileSystem::NodeAt(const std::string& path) const {
    return Lookup(path, false);
}

std::shared_ptr<Node> FakeFileSystem::MakeFolders(const std::string& path) {
    std::shared_ptr<Node> node = m_root;
    for (const std::string& name : Names(path)) {
        auto& child = node->children[name];
        if (!child)
            child = NewNode(EntryKind::Folder, node);
        node = child;
    }
    return node;
}

// The last name is not followed, so a link to a file does not count as a file.
bool FakeFileSystem::FileExists(const std::string& path) const {
    const auto node = Lookup(path, false);
    return node && node->kind == EntryKind::File;
}

bool FakeFileSystem::FolderExists(const std::string& path) const {
    const auto node = Lookup(path, false);
    return node && node->kind == EntryKind::Folder;
}

bool FakeFileSystem::Exists(const std::string& path) const {
    return Lookup(path, false) != nullptr;
}

FileError FakeFileSystem::CreateFolder(const std::string& path) {
    if (failWrites)
        return kDenied;
    const auto [parentPath, name] = Split(path);
    const auto parent = Lookup(parentPath, true);
    if (!parent || parent->kind != EntryKind::Folder)
        return kPathNotFound;
    // The lookup by [] makes an empty slot for a new name, which is filled at once. A folder
    // already there counts as success; another kind of entry is an error and is kept.
    auto& child = parent->children[name];
    if (!child)
        child = NewNode(EntryKind::Folder, parent);
    return child->kind == EntryKind::Folder ? FileError{} : FileError{75, "File exists"};
}

// Leaves bytes untouched on failure; Text relies on this to return an empty string for a missing
// file.
FileError FakeFileSystem::ReadAll(const std::string& path, std::string& bytes) const {
    const auto node = Lookup(path, false);
    if (!node || node->kind != EntryKind::File)
        return kNotFound;
    bytes = node->bytes;
    return {};
}

FileError FakeFileSystem::WriteAtomic(const std::string& path, const std::string& bytes) {
    if (failWrites)
        return kDenied;
    Put(path, bytes);
    return {};
}

FileError FakeFileSystem::Append(const std::string& path, const std::string& bytes) {
    // Counted before the failure check, so refused appends are included.
    ++appendCalls;
    if (failWrites)
        return kDenied;
    // Text gives an empty string for a missing file, so the first append creates it.
    Put(path, Text(path) + bytes);
    return {};
}

FileError FakeFileSystem::Remove(const std::string& path) {
    const auto [parentPath, name] = Split(path);
    const auto parent = Lookup(parentPath, true);
    if (!parent || parent->children.count(name) == 0 ||
        parent->children[name]->kind == EntryKind::Folder)
        return kNotFound;
    if (parent->children[name]->stubborn)
        return kDenied;
    parent->children.erase(name);
    return {};
}

FileInfo FakeFileSystem::Inspect(const std::string& path) const {
    const auto node = Lookup(path, false);
    return node ? InfoOf(*node, Split(path).second) : FileInfo{};
}

FileError FakeFileSystem::OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) {
    folder.reset();
    // A link in last place is followed here, so the handle lands on the target folder.
    const auto node = Lookup(path, true);
    if (!node)
        return kPathNotFound;
    if (node->kind != EntryKind::Folder)
        return kNotAFolder;
    folder = std::make_unique<FakeFolder>(*this, node);
    return {};
}

void FakeFileSystem::Put(const std::string& path, const std::string& bytes) {
    const auto [parentPath, name] = Split(path);
    const auto parent = MakeFolders(parentPath);
    auto& child = parent->children[name];
    // A file already there keeps its node, and with it its inode, its injected faults and the
    // handles on it; only the contents change. Another kind of entry is replaced by a new node.
    if (!child || child->kind != EntryKind::File)
        child = NewNode(EntryKind::File, parent);
    child->bytes = bytes;
}

void FakeFileSystem::AddFolder(const std::string& path) {
    MakeFolders(path);
}

// The target is stored unchecked and resolved only by Lookup, so a test can make links that dangle
// or loop.
void FakeFileSystem::AddLink(const std::string& path, const std::string& target) {
    const auto [parentPath, name] = Split(path);
    const auto parent = MakeFolders(parentPath);
    auto node = NewNode(EntryKind::Link, parent);
    node->target = target;
    parent->children[name] = node;
}

void FakeFileSystem::AddSpecial(const std::string& path) {
    const auto [parentPath, name] = Split(path);
    const auto parent = MakeFolders(parentPath);
    parent->children[name] = NewNode(EntryKind::System, parent);
}

std::string FakeFileSystem::Text(const std::string& path) const {
    std::string bytes;
    ReadAll(path, bytes);
    return bytes;
}

std::map<std::string, std::string> FakeFileSystem::Files() const {
    std::map<std::string, std::string> files;
    // A std::function, so that the lambda can call itself. Links are not entered, so a looping
    // link cannot trap the walk and files are listed under their place in the tree.
    std::function<void(const Node&, const std::string&)> visit = [&](const Node& node,
                                                                     const std::string& path) {
        for (const auto& [name, child] : node.children) {
            const std::string childPath = path + "/" + name;
            if (child->kind == EntryKind::File)
                files[childPath] = child->bytes;
            else if (child->kind == EntryKind::Folder)
                visit(*child, childPath);
        }
    };
    visit(*m_root, "");
    return files;
}

void FakeFileSystem::SetMount(const std::string& path, std::uint64_t device, std::uint64_t mount) {
    // Changes the nodes that exist now, links included but not their targets; later ones take the
    // values from their parent.
    std::function<void(Node&)> apply = [&](Node& node) {
        node.device = device;
        node.mount = mount;
        for (auto& [name, child] : node.children)
            apply(*child);
    };
    if (const auto node = Lookup(path, false))
        apply(*node);
}

void FakeFileSystem::Move(const std::string& from, const std::string& to) {
    const auto [parentPath, name] = Split(from);
    const auto parent = Lookup(parentPath, true);
    if (!parent || parent->children.count(name) == 0)
        return;
    // This copy keeps the node alive between leaving the old parent and joining the new one.
    std::shared_ptr<Node> moved = parent->children[name];
    parent->children.erase(name);
    const auto [toParentPath, toName] = Split(to);
    const auto toParent = MakeFolders(toParentPath);
    // PathOf, OpenParent and ".." climb by this pointer, so without the update they would still
    // lead to the old place.
    moved->parent = toParent;
    toParent->children[toName] = moved;
}

void FakeFileSystem::SwapForLink(const std::string& path, const std::string& target,
                                 const std::string& movedTo) {
    // The move comes first to free the name. The folder keeps its node, so handles opened earlier
    // stay on it while the path now leads to the target.
    Move(path, movedTo);
    AddLink(path, target);
}

} // namespace nimbrel::test
