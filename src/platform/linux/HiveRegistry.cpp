#include "platform/linux/HiveRegistry.h"

#include "platform/linux/Descriptor.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/RegeditText.h"
#include "platform/RegistryKey.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace nimbrel {
namespace {

constexpr int kInvalidFileFormat = 321;

enum class ReadResult { Read, Missing, Failed };

// Reads the whole file; tells a missing file (an empty hive) from one that cannot be read.
ReadResult ReadWhole(const std::string& path, std::string& bytes, std::string& problem) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        problem = std::strerror(errno);
        return ReadResult::Failed;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            problem = std::strerror(errno);
            return ReadResult::Failed;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return ReadResult::Read;
}

// An exclusive lock of the registry folder, for one read-change-save of a hive. The folder is
// locked, not the hive file, because a save puts a new file in the hive's place.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!m_fd.valid()) {
            m_error = errno;
            return;
        }
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                return;
            }
        }
    }
    int Error() const { return m_error; }

private:
    Descriptor m_fd; // closing it lets the lock go
    int m_error = 0;
};

} // namespace

HiveRegistry::HiveRegistry(std::string registryFolder, bool ntFamily,
                           std::function<void(int, const std::string&)> report)
    : MemoryRegistry(ntFamily), m_folder(std::move(registryFolder)), m_report(std::move(report)) {}

std::string HiveRegistry::HivePath(HKEY root) const {
    return (std::filesystem::path(m_folder) / (HiveName(root) + ".reg")).string();
}

void HiveRegistry::Report(int number, const std::string& line) const {
    if (m_report)
        m_report(number, line);
}

void HiveRegistry::LoadHive(HKEY root) {
    const std::string fileName = HiveName(root) + ".reg";
    std::string text;
    std::string problem;
    switch (ReadWhole(HivePath(root), text, problem)) {
    case ReadResult::Missing:
        return;
    case ReadResult::Read:
        if (ImportHive(root, text, problem))
            return;
        break;
    case ReadResult::Failed:
        break;
    }
    // Saving over a file we could not read would lose what it holds, so the hive stays empty
    // and unchanged for this run.
    SetReadOnly(root, true);
    Report(kInvalidFileFormat,
           "Hive file " + fileName + " cannot be read (" + problem +
               "); it is left as it is, and its keys are missing and cannot be changed for "
               "this run");
}

long HiveRegistry::StoreChanges(HKEY root, const std::vector<HiveEdit>& edits) {
    const std::string hive = HiveName(root);
    const std::string path = HivePath(root);
    auto fail = [&](int number, const std::string& why) {
        Report(number, "Hive file " + hive + ".reg cannot be saved (" + why +
                           "); the change is undone and the file left as it was");
        return ERROR_REGISTRY_IO_FAILED;
    };

    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    const FolderLock lock(m_folder);
    if (lock.Error() != 0)
        return fail(ErrnoFileError(lock.Error()).number, std::strerror(lock.Error()));

    // The hive as it is now, another writer's changes included.
    std::string text;
    std::string problem;
    RegistryKey tree("");
    switch (ReadWhole(path, text, problem)) {
    case ReadResult::Missing:
        break;
    case ReadResult::Failed:
        return fail(kInvalidFileFormat, "it cannot be read: " + problem);
    case ReadResult::Read:
        if (!RegeditText::Read(text, hive, tree, problem))
            return fail(kInvalidFileFormat, "what it holds now cannot be read: " + problem);
        break;
    }
    for (const HiveEdit& edit : edits) {
        if (!edit.ApplyTo(tree, hive))
            return fail(kInvalidFileFormat, "a change cannot be applied");
    }
    if (const FileError failure = AtomicSave(path, RegeditText::Write(tree, hive)))
        return fail(failure.number, failure.description);
    ++m_saves;
    return ERROR_SUCCESS;
}

void HiveRegistry::ReloadHive(HKEY root) {
    // Memory takes what the file holds; a file that can no longer be read leaves the hive empty
    // and read-only, as at loading.
    std::string text;
    std::string problem;
    const ReadResult read = ReadWhole(HivePath(root), text, problem);
    if (read == ReadResult::Missing)
        text = "REGEDIT4\r\n";
    if (read != ReadResult::Failed && ReplaceHive(root, text, problem))
        return;
    ReplaceHive(root, "REGEDIT4\r\n", problem);
    SetReadOnly(root, true);
    Report(kInvalidFileFormat, "Hive file " + HiveName(root) +
                                   ".reg cannot be read again; its keys are missing and cannot "
                                   "be changed for this run");
}

} // namespace nimbrel
