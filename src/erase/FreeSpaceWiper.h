#pragma once

// The wipe of free space: what programs or the user deleted without overwriting still sits in the
// file system's free blocks and in its freed directory blocks and journal. In a hidden folder of
// its own on the file system holding the machine's drive, files are grown with the passes of the
// chosen level until the file system is full (large aligned writes, then smaller ones down to the
// block size for the last blocks), each pass flushed before the next; then many empty files with
// the longest names the file system takes are made and removed, forced down, so that freed
// directory entries and inode slots are written over, and blocks the journal logs whole are
// rewritten until it has cycled (more names where the file system keeps no such blocks); then
// everything it made is removed at once. A full file system is a fault for every other program,
// so the fill is let go the moment the last pass is down.
//
// What it cannot promise, and says before it starts: a copy-on-write or log-structured file
// system (btrfs, ZFS, F2FS, NILFS) writes elsewhere and keeps old copies out of reach, so it is not
// filled at all; a memory-backed one has nothing on a device; flash storage remaps writes through
// wear levelling, so the overwrite is made but no erasure is claimed. Blocks reserved for root, a
// quota, or ext4's reserved clusters (lowered for the wipe where the user may, and given back
// afterwards, also after a kill) are out of reach: the summary says how much.
//
// Stop (the abort flag, looked at each yield) removes what was made at once. A kill leaves the
// folder behind; the next start removes it, and gives back the reserved clusters it records.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/IFreeSpace.h"
#include "platform/ILocale.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class FreeSpaceWiper {
public:
    static constexpr const char* kFolderName = ".nimbrel-free-space-wipe";
    // The record of the reserved clusters lowered for the wipe, in its folder.
    static constexpr const char* kReserveRecord = "reserved-clusters";
    // The largest write; halved after each "disk full" down to the block size.
    static constexpr std::uint64_t kLargeWrite = SecureEraser::kChunkBlocks * SecureEraser::kBlock;
    // One fill file at most: far below every file system's limit on a file's size.
    static constexpr std::uint64_t kFileLimit = 1ull << 30;
    // Names made and removed in one round of the directory fill.
    static constexpr int kNamesPerRound = 1024;
    // Attribute blocks rewritten in one round of the journal fill, at most.
    static constexpr std::size_t kJournalBlocks = 1024;
    // Rounds at most, beyond the estimate, while waiting to see the journal written over.
    static constexpr std::uint64_t kMostRoundsPerEstimate = 8;
    static_assert(kFileLimit % kLargeWrite == 0, "fill files end on a large write");

    struct Services {
        IFileSystem& files;
        IFreeSpace& freeSpace;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        SecureEraser& eraser;
        const IClock& clock;
        const ILocale& locale;
    };

    // What a wipe of a file system can do, told before it starts.
    struct Plan {
        VolumeFacts facts;
        FileError problem; // the file system could not be looked at
        bool fill = false;  // whether free space is filled at all
        bool claim = false; // whether the overwrite is an erasure (in place, spinning disk)
        // The honest limits, one paragraph; empty where there are none to tell.
        std::string limits;
    };

    struct Outcome {
        bool ran = false;      // something was filled
        bool stopped = false;  // Stop ended it
        FileError failure;     // what ended it otherwise, if anything did
        std::uint64_t wiped = 0;      // free bytes written over, per pass
        int passes = 0;               // passes written whole
        std::uint64_t outOfReach = 0; // free bytes no write could reach
        // The journal was seen written over by the rounds after the fill (its own statistics
        // counted): as many blocks logged as it holds, and one commit more; false also where
        // there is no journal.
        bool journalCycled = false;
        std::string row;              // the summary row's status
    };

    explicit FreeSpaceWiper(Services services) : m_s(services) {}

    Plan Examine(const std::string& drive);
    // The wipe of the file system holding drive at passes passes (1, 7 or 20), with its summary
    // row in the task log.
    Outcome Wipe(const std::string& drive, int passes);
    // A wipe folder a killed run left in drive, removed, and the reserved clusters it records
    // given back. True when there was one.
    bool RemoveLeftover(const std::string& drive);

    static std::string Limits(const VolumeFacts& facts);
    // The bytes a wipe by plan at passes passes will write, about (what a write may take, each
    // pass); -1 where it writes nothing or the free space is not known.
    static std::int64_t Goal(const Plan& plan, int passes) {
        if (!plan.fill || plan.problem || plan.facts.availableBytes == 0)
            return -1;
        return static_cast<std::int64_t>(plan.facts.availableBytes) * passes;
    }
    // What is asked before a wipe the user starts: what it does, the level (passes), the limits
    // of this file system with no erasure claimed where it is none, and, where the file system
    // also holds "/", that every program will see a full disk for a moment and what to close
    // first. Sizes with decimalSeparator.
    static std::string Question(const Plan& plan, const std::string& drive, int passes,
                                const std::string& decimalSeparator);

private:
    struct Filled {
        std::string name;
        std::unique_ptr<IOverwriteFile> file;
        std::uint64_t length = 0;
    };
    // Pass one: files grown until the file system is full. False with failure set when it ended
    // otherwise than full or stopped.
    bool Grow(IFolder& folder, const VolumeFacts& facts, std::vector<Filled>& filled,
              FileError& failure);
    FileError Flush(IOverwriteFile& file);
    // A round of long names made and removed, each half forced down; the names made. full: the
    // file system took no more.
    int NameRound(IFolder& folder, const VolumeFacts& facts, char filler, bool& full);
    // A round of names, then rounds that write the journal over: attribute blocks rewritten
    // where the file system keeps them, else more names; ends quietly when the file system takes
    // no more. Where the journal's writes can be counted, rounds go on until it has been written
    // over; otherwise as many as its size says. True when it was seen written over.
    bool NameRounds(IFolder& folder, const std::string& drive, const VolumeFacts& facts);
    // Removes everything in the folder and the folder; false when something stayed.
    bool RemoveAll(const std::string& drive, std::vector<Filled>& filled);
    std::string Space(std::uint64_t bytes) const;

    Services m_s;
};

} // namespace nimbrel
