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

} // namespace nimbrel::test
