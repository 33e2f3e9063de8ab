/*
 * Forwards each call to a wrapped file service, and ReadAll alone also adds to a per-path tally
 * that ReadsOf looks up afterwards. Work done through a folder obtained from OpenFolder bypasses
 * the tally, because the inner service fills in that handle itself.
 */
#pragma once

// A file service that passes every call on to another one and counts the files read whole, and
// their bytes, path by path: it shows how often a reader goes back to the same file.

#include "platform/IFileSystem.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace nimbrel::test {

class CountingFileSystem : public IFileSystem {
public:
    explicit CountingFileSystem(IFileSystem& inner) : m_inner(inner) {}

    // Running totals, not the last read: a 10-byte file read twice gives times 2 and bytes 20.
    struct Reads {
        std::size_t times = 0;
        std::size_t bytes = 0;
    };
    const Reads& ReadsOf(const std::string& path) const {
        // Shared zero result for a path never read, so asking adds no entry to the map.
        static const Reads none;
        const auto found = reads.find(path);
        return found == reads.end() ? none : found->second;
    }

    std::string ResolveNoCase(const std::string& path) const override {
        return m_inner.ResolveNoCase(path);
    }
    bool FileExists(const std::string& path) const override { return m_inner.FileExists(path); }
    bool FolderExists(const std::string& path) const override { return m_inner.FolderExists(path); }
    FileError CreateFolder(const std::string& path) override { return m_inner.CreateFolder(path); }
    FileError ReadAll(const std::string& path, std::string& bytes) const override {
        const FileError error = m_inner.ReadAll(path, bytes);
        // Keyed by the path exactly as passed, so two spellings of one file count apart; a read
        // that returns an error is counted too.
        Reads& counted = reads[path];
        ++counted.times;
        counted.bytes += bytes.size();
        return error;
    }
    FileError WriteAtomic(const std::string& path, const std::string& bytes) override {
        return m_inner.WriteAtomic(path, bytes);
    }
    FileError Append(const std::string& path, const std::string& bytes) override {
        return m_inner.Append(path, bytes);
    }
    FileError Remove(const std::string& path) override { return m_inner.Remove(path); }
    FileInfo Inspect(const std::string& path) const override { return m_inner.Inspect(path); }
    FileError OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) override {
        return m_inner.OpenFolder(path, folder);
    }

    // Mutable because ReadAll is const yet must count.
    mutable std::map<std::string, Reads> reads;

private:
    // Not owned: the wrapped service must outlive this object.
    IFileSystem& m_inner;
};

} // namespace nimbrel::test
