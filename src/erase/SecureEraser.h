#pragma once

// DeleteFile: the one place a file is erased. It overwrites the file in place with the chosen
// number of passes of digit-filled blocks, each pass flushed to the device, deletes it and counts
// it. A row says "Erased" only for a file whose passes were all written (or that held no bytes);
// a file that cannot be written is left in place with a row saying why, and a file deleted without
// passes (a pass count of 0, or a file whose other names keep its contents) says "Deleted".
// A read-only file of the user's own is made writable first, through the file itself.
//
// The file is pinned: looked at, opened once (never through a link, never a FIFO, never a file with
// other names), overwritten through that one descriptor, and unlinked relative to its folder's
// handle only while its name still stands for the file that was looked at. A name that changed
// meanwhile is left alone, with a row and a log entry saying so.
//
// What overwriting can promise: on a file system that writes data in place (ext2/3/4 with
// ordered data, FAT, XFS) on a spinning disk, the old contents of the file's blocks are replaced.
// What it cannot: a journaling file system that journals data, a copy-on-write file system (Btrfs,
// ZFS) or a log-structured one writes the new bytes elsewhere and leaves the old blocks until they
// are reused; an SSD or flash card remaps writes through wear levelling; snapshots, backups, swap
// and the page cache of other programs may still hold copies. On those, erasure makes recovery
// harder, not impossible; full-disk encryption is the dependable remedy.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/StampCache.h"
#include "core/TaskLog.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

class SecureEraser {
public:
    static constexpr std::size_t kBlock = 1024;
    // Blocks written per call: an even number, so every chunk starts with fill block A.
    static constexpr std::size_t kChunkBlocks = 1024;
    static_assert(kChunkBlocks % 2 == 0, "chunks must keep the A, B alternation");
    // Pieces handed to the device and not yet waited for, at most: enough to keep it busy, few
    // enough that what is left at the end of a pass goes down quickly.
    static constexpr std::size_t kFlushWindow = 8;
    // How long one look at a flush still going may wait before the window is looked after.
    static constexpr int kFlushLookMs = 5;
    // How much of a file's length is given back at a time before it is deleted.
    static constexpr std::uint64_t kShrinkStep = 16u << 20;

    // The two fill digits of one pass.
    using FillSource = std::function<std::pair<char, char>()>;

    SecureEraser(IFileSystem& files, RunState& run, TaskLog& taskLog, DiagnosticLog& log,
                 const IClock& clock, const ILocale& locale);

    void DeleteFile(const std::string& path, int passes);
    // The same, for the entry name of a folder already open (the folder walks); path names it in
    // the rows.
    void DeleteFileIn(IFolder& folder, const std::string& name, const std::string& path,
                      int passes);

    // Destroys a file as DeleteFileIn does, for a file that belongs to an entry of a store (a
    // cached page): no counter moves and no row is written, failures go to the diagnostic log.
    // True when the name is gone (or was never there). freed, when given, receives the size of the
    // regular file that went, from the look the erasure itself takes (0 for a link, a special
    // file, no file, or a name that stayed), so the caller needs no look of its own.
    bool EraseUncounted(IFolder& folder, const std::string& name, const std::string& path,
                        int passes, std::int64_t* freed = nullptr);

    // Replaces the fill digits' source (tests pin them).
    void SetFillSource(FillSource source) { m_fill = std::move(source); }
    // Called after the last pass, right before the deletion (tests read the file image there).
    std::function<void(const std::string&)> beforeDelete;

    // The digits drawn as the program always has: date and time of day less a pseudo-random
    // fraction, written in decimal, last character.
    std::pair<char, char> DrawFillDigits();
    // The two digits of the next pass, from the fill source in use.
    std::pair<char, char> NextFillDigits() { return m_fill(); }

    // A pass's image: the first blocks of chunk (kChunkBlocks blocks long) filled A, B, A, ...
    // of kBlock bytes each, as many as bytes needs. The wipe of free space writes the same image.
    static void FillPassImage(std::vector<char>& chunk, char a, char b, std::uint64_t bytes);
    // One pass over the first length bytes of an open file, flushed to the device before it
    // returns; the first failure of the pass, if any: a pass that failed has not replaced the
    // bytes. Stoppable: Stop ends it at the next piece (the wipe of free space, whose files are
    // large; a file's erasure finishes the pass it began).
    FileError OverwritePass(IOverwriteFile& file, std::uint64_t length, char a, char b,
                            bool stoppable = false);

private:
    struct Outcome {
        bool gone = false;
        bool overwritten = true; // false: a regular file with bytes went without its passes
        FileError failure;       // why the name stayed, when it did (nothing after Stop)
        bool logIt = false;
    };
    // A name that stayed, and why; NotErased for a file whose passes could not be written.
    static Outcome Stayed(FileError why, bool logIt);
    static Outcome NotErased(const FileError& failure, const std::string& what);
    Outcome Destroy(IFolder& folder, const std::string& name, const std::string& path, int passes,
                    const FileInfo& info);
    // Says why the file stayed: a row, and a line naming it in the diagnostic log.
    void LeftAlone(const std::string& path, const FileError& why, bool log);

    IFileSystem& m_files;
    RunState& m_run;
    TaskLog& m_taskLog;
    DiagnosticLog& m_log;
    const IClock& m_clock;
    const ILocale& m_locale;
    StampCache m_stamps; // the rows' status stamps
    FillSource m_fill;
    std::uint32_t m_randomState = 0x50000;
};

} // namespace nimbrel
