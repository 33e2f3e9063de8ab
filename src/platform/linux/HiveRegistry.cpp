/*
 * Keeps registry hives in memory, each backed by a text file of its own in one folder. Loading
 * fills memory from the file, and one that cannot be read or imported makes its hive read-only. A
 * store does not write memory out: under the folder lock it reads the file again, applies just the
 * edits to that fresh tree and replaces the file, so what other writers changed elsewhere in the
 * hive survives.
 */
#include "platform/linux/HiveRegistry.h"

#include "platform/linux/HiveFiles.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/RegeditText.h"
#include "platform/RegistryKey.h"

#include <cstring>
#include <filesystem>
#include <utility>

namespace nimbrel {
namespace {

// Reported when a hive cannot be read, parsed or edited; lock and save failures carry the number
// from their own FileError instead.
constexpr int kInvalidFileFormat = 321;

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
    // A missing file leaves the hive empty but writable, and the first store creates it. Text that
    // was read but does not import ends up read-only, just like a failed read.
    switch (ReadHiveFile(HivePath(root), text, problem)) {
    case HiveRead::Missing:
        return;
    case HiveRead::Read:
        if (ImportHive(root, text, problem))
            return;
        break;
    case HiveRead::Failed:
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
    // The caller gets one error code whatever went wrong; number and why reach only the report.
    auto fail = [&](int number, const std::string& why) {
        Report(number, "Hive file " + hive + ".reg cannot be saved (" + why +
                           "); the change is undone and the file left as it was");
        return ERROR_REGISTRY_IO_FAILED;
    };

    // The folder must exist before it can be locked. The result in ec is not looked at: a folder
    // that could not be made fails to open for the lock, which is reported.
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    const HiveFolderLock lock(m_folder);
    if (lock.Error() != 0)
        return fail(ErrnoFileError(lock.Error()).number, std::strerror(lock.Error()));

    // The hive as it is now, another writer's changes included.
    std::string text;
    std::string problem;
    RegistryKey tree("");
    switch (ReadHiveFile(path, text, problem)) {
    case HiveRead::Missing:
        break;
    case HiveRead::Failed:
        return fail(kInvalidFileFormat, "it cannot be read: " + problem);
    case HiveRead::Read:
        if (!RegeditText::Read(text, hive, tree, problem))
            return fail(kInvalidFileFormat, "what it holds now cannot be read: " + problem);
        break;
    }
    // The file is still untouched here, so the edits go in all together or not at all: if the
    // third of five is refused, the first two are dropped with tree.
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
    const HiveRead read = ReadHiveFile(HivePath(root), text, problem);
    // A deleted file is treated as a hive holding just its header line, so ReplaceHive empties
    // memory by the usual path and the hive is not made read-only.
    if (read == HiveRead::Missing)
        text = "REGEDIT4\r\n";
    if (read != HiveRead::Failed && ReplaceHive(root, text, problem))
        return;
    ReplaceHive(root, "REGEDIT4\r\n", problem);
    SetReadOnly(root, true);
    Report(kInvalidFileFormat, "Hive file " + HiveName(root) +
                                   ".reg cannot be read again; its keys are missing and cannot "
                                   "be changed for this run");
}

} // namespace nimbrel
