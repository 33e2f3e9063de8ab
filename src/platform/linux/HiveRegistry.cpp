#include "platform/linux/HiveRegistry.h"

#include "platform/linux/LinuxFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace nimbrel {
namespace {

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

} // namespace

HiveRegistry::HiveRegistry(std::string registryFolder, bool ntFamily,
                           std::function<void(const std::string&)> report)
    : MemoryRegistry(ntFamily), m_folder(std::move(registryFolder)), m_report(std::move(report)) {}

std::string HiveRegistry::HivePath(HKEY root) const {
    return (std::filesystem::path(m_folder) / (HiveName(root) + ".reg")).string();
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
    if (m_report)
        m_report("Hive file " + fileName + " cannot be read (" + problem +
                 "); it is left as it is, and its keys are missing and cannot be changed for "
                 "this run");
}

long HiveRegistry::HiveChanged(HKEY root) {
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (AtomicSave(HivePath(root), ExportHive(root)))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

} // namespace nimbrel
