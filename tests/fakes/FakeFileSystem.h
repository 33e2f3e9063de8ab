#pragma once

#include "platform/IFileSystem.h"

#include <map>
#include <set>
#include <string>

namespace nimbrel::test {

// Files and folders in memory, with switches that make writes fail.
class FakeFileSystem : public IFileSystem {
public:
    std::string Resolve(const std::string& path) const override { return path; }
    bool FileExists(const std::string& path) const override { return files.count(path) != 0; }
    bool FolderExists(const std::string& path) const override { return folders.count(path) != 0; }
    FileError CreateFolder(const std::string& path) override;
    FileError ReadAll(const std::string& path, std::string& bytes) const override;
    FileError WriteAtomic(const std::string& path, const std::string& bytes) override;
    FileError Append(const std::string& path, const std::string& bytes) override;
    FileError Remove(const std::string& path) override;
    FileInfo Inspect(const std::string& path) const override;
    FileError ListFolder(const std::string& path, std::vector<FolderEntry>& entries) const override;
    FileError OpenForOverwrite(const std::string& path,
                               std::unique_ptr<IOverwriteFile>& file) override;
    FileError RemoveFolder(const std::string& path) override;
    FileError RemoveTree(const std::string& path, std::uint64_t device) override;

    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    bool failWrites = false; // every write answers "Permission denied"
    int appendCalls = 0;
};

} // namespace nimbrel::test
