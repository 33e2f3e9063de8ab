#include "erase/FreeSpaceWiper.h"

#include "core/RunTexts.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace nimbrel {
namespace {

constexpr const char* kTask = "Wipe Free Space";
constexpr int kDiskFull = 61;

std::string FillName(std::size_t number) {
    std::string digits = std::to_string(number);
    return "fill-" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

// A name as long as the file system takes, numbered at its end.
std::string LongName(std::uint64_t longest, int number, char filler) {
    // The filler is a digit too: a letter keeps the number apart from it.
    const std::string digits = "n" + std::to_string(number);
    const std::size_t length = std::max<std::size_t>(static_cast<std::size_t>(longest), digits.size() + 1);
    return std::string(length - digits.size(), filler) + digits;
}

} // namespace

std::string FreeSpaceWiper::Limits(const VolumeFacts& facts) {
    const std::string what = facts.type.empty() ? std::string("This file system") : facts.type;
    switch (facts.layout) {
    case VolumeFacts::Layout::InMemory:
        return what + " keeps its files in memory: there is no free space on a device to wipe.";
    case VolumeFacts::Layout::CopyOnWrite:
        return what + " is a copy-on-write or log-structured file system: it writes new data "
                      "elsewhere and keeps old copies where no overwrite reaches, so its free "
                      "space is not wiped. What helps instead: TRIM of its free blocks (fstrim "
                      "on its mount point, as root) where the device takes it, and full-disk "
                      "encryption.";
    default:
        break;
    }
    std::string limits;
    if (facts.layout == VolumeFacts::Layout::Unknown)
        limits = "Whether " + what + " writes in place is not known: if it copies on write, "
                 "compresses or deduplicates, the passes may not reach every old copy. ";
    if (facts.medium == VolumeFacts::Medium::Flash)
        limits += "The device is flash storage: its wear levelling keeps old copies of blocks "
                  "that no overwrite reaches, so the free space is overwritten but not erased. "
                  "What helps besides: TRIM of the free blocks (fstrim on its mount point, as "
                  "root), and full-disk encryption.";
    else if (facts.medium == VolumeFacts::Medium::Unknown)
        limits += "Whether the device is a spinning disk is not known: on flash storage wear "
                  "levelling keeps old copies that no overwrite reaches.";
    return limits;
}

std::string FreeSpaceWiper::Question(const Plan& plan, const std::string& drive, int passes,
                                     const std::string& decimalSeparator) {
    const std::string level = passes >= 20 ? "Maximum" : passes >= 7 ? "High" : "Standard";
    const std::string count = std::to_string(passes) + (passes == 1 ? " pass" : " passes");
    const std::string what = plan.facts.type.empty() ? std::string("file system") : plan.facts.type;
    std::string text = "Wipe Free Space overwrites the free space of the file system holding " +
                       drive + " (" + what;
    if (!plan.problem)
        text += ", " +
                SpaceText(static_cast<std::int64_t>(plan.facts.freeBytes), decimalSeparator) +
                " free";
    text += "), where files deleted without being overwritten may still be read back, then "
            "gives every block back. Level chosen on this tab: " +
            level + " (" + count + ").";
    if (!plan.limits.empty())
        text += "\n\n" + plan.limits;
    if (!plan.fill)
        text += "\n\nNothing is written to it and no erasure is claimed; the log says why.";
    else if (!plan.claim)
        text += "\n\nThe free space is overwritten, but no erasure is claimed.";
    if (plan.fill && plan.facts.holdsRoot)
        text += "\n\nThis file system also holds the system's root folder (/): while it is "
                "full, for a moment, every program on the system will see a full disk, and what "
                "one saves then may fail. Close the other programs first, above all those that "
                "write: browsers, mail, editors, downloads and updates.";
    text += "\n\n" + std::string(plan.fill ? "Wipe the free space now?" : "Go on?");
    return text;
}

FreeSpaceWiper::Plan FreeSpaceWiper::Examine(const std::string& drive) {
    Plan plan;
    plan.problem = m_s.freeSpace.Examine(drive, plan.facts);
    if (plan.problem)
        return plan;
    plan.fill = plan.facts.layout == VolumeFacts::Layout::InPlace ||
                plan.facts.layout == VolumeFacts::Layout::Unknown;
    plan.claim = plan.facts.layout == VolumeFacts::Layout::InPlace &&
                 plan.facts.medium == VolumeFacts::Medium::Rotational;
    plan.limits = Limits(plan.facts);
    return plan;
}

std::string FreeSpaceWiper::Space(std::uint64_t bytes) const {
    return SpaceText(static_cast<std::int64_t>(bytes), m_s.locale.DecimalSeparator());
}

FileError FreeSpaceWiper::Flush(IOverwriteFile& file) {
    file.BeginFlush();
    FileError failure;
    while (!file.FlushDone(SecureEraser::kFlushLookMs, failure))
        m_s.run.Yield();
    return failure;
}

bool FreeSpaceWiper::Grow(IFolder& folder, const VolumeFacts& facts, std::vector<Filled>& filled,
                          FileError& failure) {
    const auto [a, b] = m_s.eraser.NextFillDigits();
    std::vector<char> image(SecureEraser::kChunkBlocks * SecureEraser::kBlock);
    SecureEraser::FillPassImage(image, a, b, image.size());
    const std::uint64_t smallest = std::max<std::uint64_t>(facts.blockSize, SecureEraser::kBlock);
    bool full = false;
    while (!full && !m_s.run.abort) {
        Filled next{FillName(filled.size() + 1), nullptr, 0};
        if (const FileError made = folder.CreateFile(next.name, next.file)) {
            if (made.number == kDiskFull)
                break; // not even a name is left
            failure = made;
            return false;
        }
        // Each piece handed to the device as it is written, one a window behind waited for, as
        // the file eraser does: the device always has work and the pass is down soon after.
        std::deque<std::pair<std::uint64_t, std::uint64_t>> inFlight;
        auto waitOldest = [&] {
            const FileError waited = next.file->WaitFlushed(inFlight.front().first,
                                                            inFlight.front().second);
            if (waited && !failure)
                failure = waited;
            inFlight.pop_front();
        };
        std::uint64_t size = kLargeWrite;
        while (next.length < kFileLimit && !m_s.run.abort) {
            const FileError written = next.file->WriteAt(next.length, image.data(),
                                                         static_cast<std::size_t>(size));
            if (written.number == kDiskFull) {
                // Offsets stay multiples of the write's size: every write stays aligned.
                size /= 2;
                if (size < smallest) {
                    full = true;
                    break;
                }
                continue;
            }
            if (written) {
                failure = written;
                break;
            }
            m_s.run.bytesOverwritten += static_cast<std::int64_t>(size);
            if (const FileError started = next.file->StartFlush(next.length, size); started && !failure)
                failure = started;
            inFlight.emplace_back(next.length, size);
            next.length += size;
            if (inFlight.size() > SecureEraser::kFlushWindow)
                waitOldest();
            m_s.run.Yield();
        }
        while (!inFlight.empty() && !m_s.run.abort) {
            waitOldest();
            m_s.run.Yield();
        }
        if (!m_s.run.abort && !failure)
            failure = Flush(*next.file);
        filled.push_back(std::move(next));
        if (failure)
            return false;
    }
    return true;
}

int FreeSpaceWiper::NameRound(IFolder& folder, const VolumeFacts& facts, char filler, bool& full) {
    int made = 0;
    full = false;
    for (; made < kNamesPerRound && !m_s.run.abort; ++made) {
        std::unique_ptr<IOverwriteFile> file;
        const FileError failure = folder.CreateFile(LongName(facts.longestName, made, filler), file);
        if (failure) {
            // No inode or directory block left: what was made so far is the round.
            if (failure.number != kDiskFull)
                m_s.log.Write(failure.number, "Directory fill: " + failure.description, 0);
            full = true;
            break;
        }
        static_cast<void>(file->Close());
        if (made % 64 == 0)
            m_s.run.Yield();
    }
    static_cast<void>(folder.SyncEntries());
    for (int name = 0; name < made; ++name) {
        static_cast<void>(folder.Unlink(LongName(facts.longestName, name, filler), nullptr));
        if (name % 64 == 0)
            m_s.run.Yield();
    }
    static_cast<void>(folder.SyncEntries());
    return made;
}

bool FreeSpaceWiper::NameRounds(IFolder& folder, const std::string& drive, const VolumeFacts& facts) {
    const std::uint64_t block = std::max<std::uint64_t>(facts.blockSize, 1);
    const std::uint64_t journalBlocks = facts.journalBytes / block;
    // The journal is a ring written in order: once as many blocks as it holds have been logged
    // since the rounds began, every block of it, old directory blocks with deleted names among
    // them, has been written over. One commit more, for the one that may have been on its way
    // to the journal, and so not yet counted, as the rounds began.
    const std::uint64_t need = journalBlocks + facts.journalCommitBytes / block;
    std::uint64_t startLow = 0;
    std::uint64_t startHigh = 0;
    const bool counted = journalBlocks > 0 && m_s.freeSpace.JournalLogged(facts, startLow, startHigh);
    const auto seenOver = [&] {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        return counted && m_s.freeSpace.JournalLogged(facts, low, high) && low >= startHigh + need;
    };
    const char filler = m_s.eraser.NextFillDigits().first;
    std::unique_ptr<IJournalBlocks> blocks;
    std::uint64_t rounds = 1;
    bool cycled = false;
    const auto told = [&] {
        if (journalBlocks > 0)
            m_s.log.Trace("Directory fill: " + std::to_string(rounds) + " rounds" +
                          (blocks ? ", of " + std::to_string(blocks->Count()) + " attribute blocks" : std::string()) +
                          "; journal of at most " + std::to_string(journalBlocks) + " blocks " +
                          (cycled    ? "seen written over"
                           : counted ? "not seen written over"
                                     : "of a size assumed, its writes not counted"));
        return cycled;
    };

    // One round of names whatever the journal: freed directory entries and inode slots.
    bool full = false;
    const int made = NameRound(folder, facts, filler, full);
    cycled = seenOver();
    if (journalBlocks == 0 || m_s.run.abort || cycled || (full && made == 0))
        return told();

    // Then the journal, a block a call where the file system keeps attribute blocks: each round
    // rewrites every one of them and commits, about their number logged; else more rounds of
    // names, about what their directory blocks and inode slots take, made and removed.
    const std::uint64_t commit = std::max<std::uint64_t>(facts.journalCommitBytes / block, 64);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kJournalBlocks, commit * 3 / 4));
    if (m_s.freeSpace.MakeJournalBlocks(drive, kFolderName, wanted, blocks))
        blocks.reset();
    const std::uint64_t namesRound = std::max<std::uint64_t>(
        1, 2ull * kNamesPerRound * (((facts.longestName + 8 + 3) / 4) * 4 + 256) / block);
    const std::uint64_t perRound = blocks ? blocks->Count() : namesRound;
    const std::uint64_t estimate = std::max<std::uint64_t>(1, (need + perRound - 1) / perRound);
    const std::uint64_t most = 1 + (counted ? std::max<std::uint64_t>(64, kMostRoundsPerEstimate * estimate)
                                            : estimate);
    std::string value(static_cast<std::size_t>(block / 2), filler);
    for (; rounds < most && !m_s.run.abort && !cycled; ++rounds) {
        if (blocks) {
            FileError failure;
            for (std::size_t n = 0; n < blocks->Count() && !m_s.run.abort && !failure; ++n) {
                // Told apart by the block and the round, the rest the pass's digit.
                const std::string mark = std::to_string(n) + "." + std::to_string(rounds) + ".";
                value.replace(0, std::min(mark.size(), value.size()), mark.substr(0, value.size()));
                failure = blocks->Rewrite(n, value);
                if (n % 64 == 0)
                    m_s.run.Yield();
            }
            if (!failure)
                failure = blocks->Commit();
            if (failure) {
                // No room for a block: names from here on.
                if (failure.number != kDiskFull)
                    m_s.log.Write(failure.number, "Journal fill: " + failure.description, 0);
                blocks.reset();
            }
        } else if (NameRound(folder, facts, filler, full) == 0 && full) {
            break;
        }
        cycled = seenOver();
    }
    return told();
}

bool FreeSpaceWiper::RemoveAll(const std::string& drive, std::vector<Filled>& filled) {
    for (Filled& item : filled) {
        if (item.file)
            static_cast<void>(item.file->Close());
    }
    std::unique_ptr<IFolder> driveFolder;
    std::unique_ptr<IFolder> folder;
    if (m_s.files.OpenFolder(drive, driveFolder) || driveFolder->OpenFolder(kFolderName, folder))
        return false; // nothing there (a link in its place is never followed)
    std::vector<FolderEntry> entries;
    if (folder->List(entries))
        return false;
    bool whole = true;
    std::string record;
    for (const FolderEntry& entry : entries) {
        const FileInfo info = folder->Inspect(entry.name);
        if (entry.name == kReserveRecord && info.kind == EntryKind::File) {
            static_cast<void>(m_s.files.ReadAll(drive + "/" + kFolderName + "/" + kReserveRecord, record));
            continue; // gone once what it records is given back
        }
        if (info.kind == EntryKind::Folder) {
            whole = false;
            continue; // nothing the wipe makes
        }
        if (const FileError failure = folder->Unlink(entry.name, nullptr)) {
            m_s.log.Write(failure.number, entry.name + ": " + failure.description, 0);
            whole = false;
        }
    }
    if (!record.empty()) {
        // "<device> <clusters>": what the file system held back before the wipe.
        const std::size_t space = record.find(' ');
        const std::string device = record.substr(0, space);
        std::int64_t clusters = -1;
        if (space != std::string::npos) {
            try {
                clusters = std::stoll(record.substr(space + 1));
            } catch (...) {
                clusters = -1;
            }
        }
        // The record lies on the machine's drive, where any program of the machine may have
        // written one: it is acted on only for the file system holding the drive, and only while
        // that one is still lowered as a wipe leaves it. A mount since has given the clusters
        // back by itself, and another device is none of the wipe's.
        VolumeFacts facts;
        const bool ours = !m_s.freeSpace.Examine(drive, facts) && facts.device == device &&
                          m_s.freeSpace.ReservedClusters(facts) == 0;
        const FileError restored = !ours ? FileError{}
                                   : clusters >= 0
                                       ? m_s.freeSpace.SetReservedClusters(facts, clusters)
                                       : FileError{13, "The record cannot be read"};
        if (!ours)
            m_s.log.Trace("Reserved clusters of " + device +
                          " left as they are: the drive's file system does not hold them lowered");
        if (restored) {
            m_s.log.Write(restored.number, "Reserved clusters of " + device + " not given back: " +
                                               restored.description, 0);
            whole = false; // the record stays, for the next start to try again
        } else {
            static_cast<void>(folder->Unlink(kReserveRecord, nullptr));
        }
    }
    if (whole) {
        if (const FileError failure = driveFolder->RemoveFolder(kFolderName)) {
            m_s.log.Write(failure.number, std::string(kFolderName) + ": " + failure.description, 0);
            whole = false;
        }
    }
    return whole;
}

bool FreeSpaceWiper::RemoveLeftover(const std::string& drive) {
    const FileInfo info = m_s.files.Inspect(drive + "/" + kFolderName);
    if (info.kind != EntryKind::Folder)
        return false;
    const std::string procedure = m_s.log.Procedure();
    m_s.log.SetProcedure("WipeFreeSpace");
    std::vector<Filled> none;
    const bool whole = RemoveAll(drive, none);
    m_s.log.Trace(std::string("Leftover free-space wipe folder ") + (whole ? "removed: " : "not removed: ") +
                  drive + "/" + kFolderName);
    m_s.log.SetProcedure(procedure);
    return true;
}

FreeSpaceWiper::Outcome FreeSpaceWiper::Wipe(const std::string& drive, int passes) {
    Outcome out;
    m_s.log.SetProcedure("WipeFreeSpace");
    const Plan plan = Examine(drive);
    auto row = [&](std::string status) {
        out.row = std::move(status);
        m_s.taskLog.AddLogRow(kTask, out.row);
        return out;
    };
    if (plan.problem)
        return row("Not wiped: " + plan.problem.description);
    if (!plan.fill)
        return row("Not wiped: " + plan.limits);

    RemoveLeftover(drive);
    const std::string folderPath = drive + "/" + kFolderName;
    std::unique_ptr<IFolder> driveFolder;
    std::unique_ptr<IFolder> folder;
    if (const FileError failure = m_s.files.CreateFolder(folderPath))
        return row("Not wiped: " + failure.description);
    if (const FileError failure = m_s.files.OpenFolder(drive, driveFolder);
        failure || (driveFolder->OpenFolder(kFolderName, folder), !folder)) {
        std::vector<Filled> none;
        RemoveAll(drive, none);
        return row("Not wiped: the wipe's folder cannot be opened");
    }

    // ext4 keeps clusters back from every write; lowered for the wipe where the user may, the
    // old value first recorded beside the fill, so the next start gives it back after a kill.
    const std::int64_t reserved = m_s.freeSpace.ReservedClusters(plan.facts);
    bool lowered = false;
    if (reserved > 0 &&
        !m_s.files.WriteAtomic(folderPath + "/" + kReserveRecord,
                               plan.facts.device + " " + std::to_string(reserved) + "\n")) {
        lowered = !m_s.freeSpace.SetReservedClusters(plan.facts, 0);
        if (!lowered)
            static_cast<void>(folder->Unlink(kReserveRecord, nullptr));
    }

    m_s.run.currentItem = folderPath;
    std::vector<Filled> filled;
    FileError failure;
    out.ran = true;
    m_s.run.wipePasses = passes;
    m_s.run.wipePass = 1;
    if (Grow(*folder, plan.facts, filled, failure) && !m_s.run.abort) {
        out.passes = 1;
        for (const Filled& item : filled)
            out.wiped += item.length;
        for (int pass = 2; pass <= passes && !m_s.run.abort && !failure; ++pass) {
            m_s.run.wipePass = pass;
            const auto [a, b] = m_s.eraser.NextFillDigits();
            for (Filled& item : filled) {
                if (m_s.run.abort || item.length == 0)
                    continue;
                // The pass writes a block more than the length it is given (the file eraser's
                // way); a full file system has no block to spare, so it is given one less.
                failure = m_s.eraser.OverwritePass(*item.file, item.length - SecureEraser::kBlock, a, b,
                                                   true);
                if (failure)
                    break;
            }
            if (!failure && !m_s.run.abort)
                out.passes = pass;
        }
        // What stayed free while the file system was full is what no write could reach.
        VolumeFacts full;
        if (!m_s.freeSpace.Examine(drive, full))
            out.outOfReach = full.freeBytes;
        if (!m_s.run.abort && !failure) {
            // Room for the directory fill: the last fill file gives back a little.
            if (!filled.empty() && filled.back().length > 0) {
                const std::uint64_t back = std::min<std::uint64_t>(
                    filled.back().length, 4 * kLargeWrite + kJournalBlocks * plan.facts.blockSize);
                static_cast<void>(filled.back().file->Truncate(filled.back().length - back));
            }
            m_s.run.wipePass = 0; // the passes are over: the journal's rounds
            out.journalCycled = NameRounds(*folder, drive, plan.facts);
        }
    }
    m_s.run.wipePass = 0;
    m_s.run.wipePasses = 0;
    out.stopped = m_s.run.abort;
    out.failure = failure;
    folder.reset();
    driveFolder.reset();
    const bool whole = RemoveAll(drive, filled);
    static_cast<void>(m_s.freeSpace.SyncFileSystem(drive));
    if (lowered && m_s.freeSpace.ReservedClusters(plan.facts) == 0 && whole)
        m_s.log.Trace("Reserved clusters given back: " + std::to_string(reserved));

    if (out.stopped)
        return row("Stopped; everything the wipe made is removed" +
                   std::string(whole ? "" : " but for what the diagnostic log names"));
    if (failure)
        return row("Not wiped: " + failure.description + "; everything the wipe made is removed");

    std::string status = out.wiped == 0 ? "Not wiped: no free block could be written; "
                         : plan.claim   ? "Wiped: "
                                        : "Overwritten, not erased: ";
    status += Space(out.wiped) + " of free space, " + std::to_string(out.passes) +
              (out.passes == 1 ? " pass" : " passes");
    if (out.outOfReach > 0) {
        std::vector<std::string> why;
        const std::uint64_t rootReserve = plan.facts.freeBytes - std::min(plan.facts.freeBytes, plan.facts.availableBytes);
        if (rootReserve > 0 && out.outOfReach >= rootReserve)
            why.push_back("blocks reserved for root");
        if (reserved > 0 && !lowered)
            why.push_back("ext4's reserved clusters, which only root may lower");
        if (why.empty())
            why.push_back("kept back by the file system or a quota");
        status += "; out of reach: " + Space(out.outOfReach) + " (";
        for (std::size_t i = 0; i < why.size(); ++i)
            status += (i > 0 ? ", " : "") + why[i];
        status += ")";
    } else {
        status += "; none out of reach";
    }
    if (plan.facts.journalBytes > 0 && !out.journalCycled)
        status += "; the journal was not seen written over, names of deleted files may stay in it";
    if (!plan.claim)
        status += ". " + plan.limits;
    return row(status);
}

} // namespace nimbrel
