#include "erase/SecureEraser.h"

#include "core/CivilDate.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace nimbrel {
namespace {

// Days from 30 December 1899, the day count dates are written in.
std::int64_t DaysSince1899(int y, int m, int d) {
    return DaysFromCivil(y, m, d) + 25569;
}

} // namespace

// Fills the first blocks of a chunk with A, B, A, ... of 1024 bytes each: as many as a pass of
// bytes needs, so a small file does not pay for a whole chunk at every pass.
void SecureEraser::FillPassImage(std::vector<char>& chunk, char a, char b, std::uint64_t bytes) {
    const std::uint64_t blocks = (bytes + SecureEraser::kBlock - 1) / SecureEraser::kBlock;
    const std::size_t count =
        blocks < SecureEraser::kChunkBlocks ? static_cast<std::size_t>(blocks) : SecureEraser::kChunkBlocks;
    for (std::size_t block = 0; block < count; ++block)
        std::memset(chunk.data() + block * SecureEraser::kBlock, block % 2 == 0 ? a : b,
                    SecureEraser::kBlock);
}

SecureEraser::SecureEraser(IFileSystem& files, RunState& run, TaskLog& taskLog, DiagnosticLog& log,
                           const IClock& clock, const ILocale& locale)
    : m_files(files), m_run(run), m_taskLog(taskLog), m_log(log), m_clock(clock), m_locale(locale),
      m_stamps(clock, locale, StampCache::Form::Status), m_fill([this] { return DrawFillDigits(); }) {}

std::pair<char, char> SecureEraser::DrawFillDigits() {
    const LocalDateTime now = m_clock.Now();
    const auto subSecond = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count() %
                           1000;
    const float timer = static_cast<float>(now.hour * 3600 + now.minute * 60 + now.second) +
                        static_cast<float>(subSecond) / 1000.0f;
    // Reseeded from the timer for every pass, then the classic 24-bit generator.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &timer, sizeof bits);
    m_randomState = (m_randomState & 0xFF) | (((bits >> 16) ^ (bits & 0xFFFF)) << 8 & 0xFFFF00);
    auto draw = [&]() -> char {
        m_randomState = (m_randomState * 1140671485u + 12820163u) & 0xFFFFFFu;
        const float rnd = static_cast<float>(m_randomState) / 16777216.0f;
        const double value =
            static_cast<double>(DaysSince1899(now.year, now.month, now.day)) + timer - rnd;
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", value);
        const char last = text[std::strlen(text) - 1];
        return last >= '0' && last <= '9' ? last : '0';
    };
    const char a = draw();
    const char b = draw();
    return {a, b};
}

FileError SecureEraser::OverwritePass(IOverwriteFile& file, std::uint64_t length, char a,
                                      char b, bool stoppable) {
    // The whole length is covered, however large: N blocks, then a tail of T bytes of A. Each
    // piece is handed to the device as soon as it is written, and the piece a window behind it is
    // waited for. So the device always has work queued, the pass has reached it when its last
    // piece has, and between two yields there is never more than one piece written and one
    // waited for, however large the file: the window stays live while its passes go down.
    static thread_local std::vector<char> chunk(kChunkBlocks * kBlock);
    // N blocks, then the tail: the image is at least a block long.
    FillPassImage(chunk, a, b, (length / kBlock + 1) * kBlock);
    std::deque<std::pair<std::uint64_t, std::uint64_t>> inFlight; // offset, size
    FileError first;
    auto logged = [&first](FileError failure) {
        if (failure && !first)
            first = std::move(failure);
    };
    auto waitOldest = [&] {
        logged(file.WaitFlushed(inFlight.front().first, inFlight.front().second));
        inFlight.pop_front();
    };
    auto piece = [&](std::uint64_t offset, std::uint64_t size) {
        logged(file.WriteAt(offset, chunk.data(), static_cast<std::size_t>(size)));
        m_run.bytesOverwritten += static_cast<std::int64_t>(size);
        logged(file.StartFlush(offset, size));
        inFlight.emplace_back(offset, size);
        if (inFlight.size() > kFlushWindow)
            waitOldest();
        m_run.Yield();
    };
    std::uint64_t offset = 0;
    std::uint64_t blocksLeft = length / kBlock + 1;
    while (blocksLeft > 0 && !(stoppable && m_run.abort)) {
        const std::uint64_t blocks = blocksLeft < kChunkBlocks ? blocksLeft : kChunkBlocks;
        piece(offset, blocks * kBlock);
        offset += blocks * kBlock;
        blocksLeft -= blocks;
    }
    if (stoppable && m_run.abort) {
        while (!inFlight.empty())
            waitOldest();
        return first;
    }
    if (const std::uint64_t tail = length % kBlock; tail > 0)
        piece(offset, tail);
    // Each pass reaches the device before the next one begins: what is still on its way, a
    // piece at a time, then the flush, waited for in short looks with yields between, as the
    // device may take long to empty its own cache.
    while (!inFlight.empty()) {
        waitOldest();
        m_run.Yield();
    }
    file.BeginFlush();
    FileError failure;
    while (!file.FlushDone(kFlushLookMs, failure))
        m_run.Yield();
    logged(failure);
    return first;
}

void SecureEraser::LeftAlone(const std::string& path, const FileError& why, bool log) {
    if (log)
        m_log.Write(why.number, path + ": " + why.description, 0);
    m_taskLog.AddLogRow(path, why.description);
}

void SecureEraser::DeleteFile(const std::string& path, int passes) {
    m_log.SetProcedure("DeleteFile");
    // A path ending in a separator names a folder, which is no file to erase.
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (name.empty() || name == "." || name == "..")
        return;
    std::unique_ptr<IFolder> folder;
    if (m_files.OpenFolder(parent, folder))
        return; // no folder, no file
    DeleteFileIn(*folder, name, path, passes);
}

void SecureEraser::DeleteFileIn(IFolder& folder, const std::string& name, const std::string& path,
                                int passes) {
    m_log.SetProcedure("DeleteFile");
    const FileInfo info = folder.Inspect(name);
    if (info.kind == EntryKind::Missing || info.kind == EntryKind::Folder)
        return;

    // Counted once it is gone: a file left in place, or left by Stop, is no file deleted.
    const Outcome outcome = Destroy(folder, name, path, passes, info);
    if (outcome.gone) {
        m_run.filesDeleted += 1;
        m_run.bytesFreed += static_cast<std::int64_t>(info.size);
        m_taskLog.AddLogRow(path + (outcome.overwritten ? " Erased" : " Deleted"),
                            m_stamps.Now());
    } else if (outcome.failure) {
        LeftAlone(path, outcome.failure, outcome.logIt);
    }
}

bool SecureEraser::EraseUncounted(IFolder& folder, const std::string& name, const std::string& path,
                                  int passes, std::int64_t* freed) {
    if (freed != nullptr)
        *freed = 0;
    const FileInfo info = folder.Inspect(name);
    if (info.kind == EntryKind::Missing)
        return true;
    if (info.kind == EntryKind::Folder)
        return false;
    const Outcome outcome = Destroy(folder, name, path, passes, info);
    if (outcome.failure)
        m_log.Write(outcome.failure.number, path + ": " + outcome.failure.description, 0);
    if (outcome.gone && freed != nullptr && info.kind == EntryKind::File)
        *freed = static_cast<std::int64_t>(info.size);
    return outcome.gone;
}

SecureEraser::Outcome SecureEraser::Stayed(FileError why, bool logIt) {
    return Outcome{false, true, std::move(why), logIt};
}

SecureEraser::Outcome SecureEraser::NotErased(const FileError& failure, const std::string& what) {
    return Stayed(FileError{failure.number, "Not erased: " + what + "; it is left in place"}, true);
}

SecureEraser::Outcome SecureEraser::Destroy(IFolder& folder, const std::string& name,
                                            const std::string& path, int passes,
                                            const FileInfo& info) {
    if (m_run.abort)
        return Outcome{};
    m_run.currentItem = path;
    // The look the caller made is the check that the name stands for this file, as long as
    // nothing ran since; once the file was opened and overwritten, the name is checked again.
    bool lookIsFresh = true;
    // Whether the bytes the file held are gone with it: a link goes as a link and a special
    // file as a name, neither ever written through, and neither holds bytes of its own.
    bool overwritten = info.kind != EntryKind::File || info.size == 0;
    // A large file is pinned even without passes, to be cut down before it goes (see below).
    std::unique_ptr<IOverwriteFile> file;
    if (info.kind == EntryKind::File && (passes > 0 || info.size > kShrinkStep)) {
        lookIsFresh = false;
        FileInfo pinned;
        if (const FileError failure = folder.OpenForOverwrite(name, pinned, file)) {
            file.reset();
            const bool otherNames = pinned.kind == EntryKind::File && pinned.links > 1;
            // Unwritable (another owner's, a read-only mount, immutable...): deleting it
            // unwritten would leave its bytes on the disk behind a row saying they are gone.
            if (passes > 0 && !otherNames)
                return NotErased(failure, failure.description);
            // A file with other names keeps its bytes under them: only this name goes.
            if (passes > 0)
                m_log.Write(failure.number, path + ": " + failure.description, 0);
        } else if (!pinned.SameEntry(info)) {
            return Stayed(FileError{75, "Another file took this name while it was being "
                                        "erased; it is left alone"},
                          true);
        } else {
            // A preview pins the file as the real run would, and writes no pass.
            for (int pass = 1; pass <= passes && !file->DiscardsWrites(); ++pass) {
                const auto [a, b] = m_fill();
                if (const FileError failure = OverwritePass(*file, info.size, a, b))
                    return NotErased(failure, "pass " + std::to_string(pass) +
                                                  " could not be written (" +
                                                  failure.description + ")");
                if (m_run.abort)
                    break;
                m_run.Yield();
            }
            // Every pass written (or, in a preview, every pass the run would write).
            overwritten = overwritten || passes > 0;
        }
    }
    auto close = [&] {
        if (file) {
            if (const FileError failure = file->Close())
                m_log.Write(failure.number, path + ": " + failure.description, 0);
            file.reset();
        }
    };
    if (m_run.abort) {
        close();
        return Outcome{};
    }
    if (beforeDelete) {
        lookIsFresh = false;
        beforeDelete(path);
    }
    // Freeing a large file's blocks all at once can hold the window for a tenth of a second and
    // more: the pinned file is cut down a slice at a time, with yields between, and its name
    // then goes at no cost. Only while the name still stands for it: a file moved away meanwhile
    // is left as its passes left it. Nothing else is reached: the file has no other name.
    if (file && !file->DiscardsWrites() && folder.Inspect(name).SameEntry(info)) {
        for (std::uint64_t size = info.size; size > 0;) {
            size = size > kShrinkStep ? size - kShrinkStep : 0;
            if (const FileError failure = file->Truncate(size)) {
                m_log.Write(failure.number, path + ": " + failure.description, 0);
                break;
            }
            m_run.Yield();
        }
    }

    // The name goes before the file is let go: a file made writable for its passes gets its
    // mode back if its name stays.
    const FileError failure = folder.Unlink(name, lookIsFresh ? nullptr : &info);
    close();
    if (failure) {
        // A name that now stands for another file is worth a log entry too: something changed
        // the folder while it was being erased.
        const FileInfo now = folder.Inspect(name);
        return Stayed(failure, now.kind != EntryKind::Missing && !now.SameEntry(info));
    }
    return Outcome{true, overwritten, {}, false};
}

} // namespace nimbrel
