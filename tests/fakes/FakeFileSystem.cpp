#include "fakes/FakeFileSystem.h"

namespace nimbrel::test {
namespace {

std::string Parent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const FileError kDenied{70, "Permission denied"};

} // namespace

FileError FakeFileSystem::CreateFolder(const std::string& path) {
    if (failWrites)
        return kDenied;
    const std::string parent = Parent(path);
    if (!parent.empty() && folders.count(parent) == 0)
        return FileError{76, "Path not found"};
    folders.insert(path);
    return {};
}

FileError FakeFileSystem::ReadAll(const std::string& path, std::string& bytes) const {
    const auto it = files.find(path);
    if (it == files.end())
        return FileError{53, "File not found"};
    bytes = it->second;
    return {};
}

FileError FakeFileSystem::WriteAtomic(const std::string& path, const std::string& bytes) {
    if (failWrites)
        return kDenied;
    files[path] = bytes;
    return {};
}

FileError FakeFileSystem::Append(const std::string& path, const std::string& bytes) {
    ++appendCalls;
    if (failWrites)
        return kDenied;
    files[path] += bytes;
    return {};
}

FileError FakeFileSystem::Remove(const std::string& path) {
    if (files.erase(path) == 0)
        return FileError{53, "File not found"};
    return {};
}

FileInfo FakeFileSystem::Inspect(const std::string& path) const {
    FileInfo info;
    if (const auto it = files.find(path); it != files.end()) {
        info.kind = EntryKind::File;
        info.size = it->second.size();
        info.links = 1;
    } else if (folders.count(path) != 0) {
        info.kind = EntryKind::Folder;
    }
    return info;
}

FileError FakeFileSystem::ListFolder(const std::string& path,
                                     std::vector<FolderEntry>& entries) const {
    entries.clear();
    if (folders.count(path) == 0)
        return FileError{76, "Path not found"};
    for (const auto& [name, bytes] : files) {
        if (Parent(name) == path)
            entries.push_back({name.substr(path.size() + 1), Inspect(name)});
    }
    for (const auto& name : folders) {
        if (Parent(name) == path)
            entries.push_back({name.substr(path.size() + 1), Inspect(name)});
    }
    return {};
}

namespace {

class MemoryOverwrite : public IOverwriteFile {
public:
    explicit MemoryOverwrite(std::string& bytes) : m_bytes(bytes) {}
    FileError Write(const char* data, std::size_t size) override {
        m_bytes.replace(m_at, std::min(size, m_bytes.size() - std::min(m_at, m_bytes.size())), data,
                        size);
        m_at += size;
        return {};
    }
    FileError Flush() override { return {}; }
    FileError Close() override { return {}; }

private:
    std::string& m_bytes;
    std::size_t m_at = 0;
};

} // namespace

FileError FakeFileSystem::OpenForOverwrite(const std::string& path,
                                           std::unique_ptr<IOverwriteFile>& file) {
    const auto it = files.find(path);
    if (it == files.end())
        return FileError{53, "File not found"};
    if (failWrites)
        return kDenied;
    file = std::make_unique<MemoryOverwrite>(it->second);
    return {};
}

FileError FakeFileSystem::RemoveFolder(const std::string& path) {
    for (const auto& [name, bytes] : files) {
        if (Parent(name) == path)
            return FileError{75, "Directory not empty"};
    }
    return folders.erase(path) != 0 ? FileError{} : FileError{76, "Path not found"};
}

FileError FakeFileSystem::RemoveTree(const std::string& path, std::uint64_t) {
    const std::string prefix = path + "/";
    for (auto it = files.begin(); it != files.end();)
        it = it->first.rfind(prefix, 0) == 0 ? files.erase(it) : std::next(it);
    for (auto it = folders.begin(); it != folders.end();)
        it = it->rfind(prefix, 0) == 0 ? folders.erase(it) : std::next(it);
    return folders.erase(path) != 0 ? FileError{} : FileError{76, "Path not found"};
}

} // namespace nimbrel::test
