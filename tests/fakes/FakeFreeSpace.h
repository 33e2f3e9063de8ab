#pragma once

// A file system's facts as a test sets them, its free space the fake file system's own (so a
// look after the fill sees what the fill left), and a record of the reserved clusters set.

#include "fakes/FakeFileSystem.h"
#include "platform/IFreeSpace.h"

#include <map>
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
        // Each name made puts one block through the journal, each commit a few more.
        low = high = journalLoggedAtStart + journalPerName * static_cast<std::uint64_t>(m_files.createCalls);
        high += journalUncertainty;
        return true;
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
    bool failExamine = false;
    int examined = 0;
    int syncs = 0;

private:
    FakeFileSystem& m_files;
};

} // namespace nimbrel::test
