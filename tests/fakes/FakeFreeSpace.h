#pragma once

// A file system's facts as a test sets them, its free space the fake file system's own (so a
// look after the fill sees what the fill left), and a record of the reserved clusters set.

#include "fakes/FakeFileSystem.h"
#include "platform/IFreeSpace.h"

#include <map>
#include <memory>
#include <vector>
#include <string>

namespace nimbrel::test {

class FakeFreeSpace : public IFreeSpace {
public:
    explicit FakeFreeSpace(FakeFileSystem& files) : m_files(files) {
        facts.type = "ext4";
        facts.layout = VolumeFacts::Layout::InPlace;
        facts.medium = VolumeFacts::Medium::Rotational;
        facts.device = "sdz1";
        facts.blockSize = 4096;
        facts.longestName = 255;
    }

    FileError Examine(const std::string& folder, VolumeFacts& out) override {
        ++examined;
        if (failExamine)
            return FileError{76, "Path not found"};
        static_cast<void>(folder);
        out = facts;
        if (m_files.spaceLeft) {
            out.freeBytes = *m_files.spaceLeft + heldBack;
            out.availableBytes = *m_files.spaceLeft;
        }
        return {};
    }
    std::int64_t ReservedClusters(const VolumeFacts& of) override {
        const auto it = reserved.find(of.device);
        return it == reserved.end() ? -1 : it->second;
    }
    FileError SetReservedClusters(const VolumeFacts& of, std::int64_t clusters) override {
        return SetReservedClusters(of.device, clusters);
    }
    FileError SetReservedClusters(const std::string& device, std::int64_t clusters) override {
        if (!mayLower)
            return FileError{70, "Permission denied"};
        reserved[device] = clusters;
        return {};
    }
    bool JournalLogged(const VolumeFacts&, std::uint64_t& low, std::uint64_t& high) override {
        if (!journalCounted)
            return false;
        // Each name made puts one block through the journal, each commit a few more; each
        // attribute block rewritten, one.
        low = high = journalLoggedAtStart + journalPerName * static_cast<std::uint64_t>(m_files.createCalls) +
                     journalPerRewrite * rewrites;
        high += journalUncertainty;
        return true;
    }
    // The journal blocks as files of the fake's made in the folder; their attributes are not
    // kept, only counted.
    FileError MakeJournalBlocks(const std::string& drive, const std::string& folder, std::size_t count,
                                std::unique_ptr<IJournalBlocks>& blocks) override {
        if (!attributeBlocks)
            return FileError{50, "The request is not supported"};
        std::unique_ptr<IFolder> opened;
        if (const FileError failure = m_files.OpenFolder(drive + "/" + folder, opened))
            return failure;
        std::size_t made = 0;
        for (; made < count; ++made) {
            std::unique_ptr<IOverwriteFile> file;
            if (opened->CreateFile("journal-" + std::to_string(made), file))
                break;
        }
        if (made == 0)
            return FileError{61, "Disk full"};
        blockCounts.push_back(made);
        blocks = std::make_unique<Blocks>(*this, made);
        return {};
    }
    FileError SyncFileSystem(const std::string&) override {
        ++syncs;
        return {};
    }

    VolumeFacts facts;
    std::uint64_t heldBack = 0; // free bytes no write reaches (reserved for root, say)
    std::map<std::string, std::int64_t> reserved;
    bool mayLower = true;
    bool journalCounted = false;
    std::uint64_t journalLoggedAtStart = 0;
    std::uint64_t journalPerName = 1;
    std::uint64_t journalUncertainty = 0;
    bool attributeBlocks = false;
    std::uint64_t journalPerRewrite = 1;
    std::uint64_t rewrites = 0;
    int rewriteFailsAt = -1; // the rewrite that fails with a full disk, counted from 0
    std::vector<std::string> values; // of every rewrite, in order
    std::vector<std::size_t> blockCounts;
    int commits = 0;
    bool failExamine = false;
    int examined = 0;
    int syncs = 0;

private:
    class Blocks : public IJournalBlocks {
    public:
        Blocks(FakeFreeSpace& owner, std::size_t count) : m_owner(owner), m_count(count) {}
        std::size_t Count() const override { return m_count; }
        FileError Rewrite(std::size_t number, const std::string& value) override {
            if (number >= m_count)
                return FileError{87, "The parameter is incorrect"};
            if (m_owner.rewriteFailsAt >= 0 && m_owner.rewrites == static_cast<std::uint64_t>(m_owner.rewriteFailsAt))
                return FileError{61, "Disk full"};
            ++m_owner.rewrites;
            m_owner.values.push_back(value);
            return {};
        }
        FileError Commit() override {
            ++m_owner.commits;
            return {};
        }

    private:
        FakeFreeSpace& m_owner;
        std::size_t m_count;
    };

    FakeFileSystem& m_files;
};

} // namespace nimbrel::test
