#include "platform/linux/HiveRegistry.h"

#include "platform/linux/HiveFiles.h"
#include "platform/linux/LinuxFileSystem.h"
#include "formats/RegeditText.h"
#include "formats/RegistryKey.h"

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

void HiveRegistry::Remember(HKEY root, HiveRead read, std::string_view text) {
    Known& known = m_known[root - HKEY_CLASSES_ROOT];
    known = Known{};
    if (read == HiveRead::Failed)
        return;
    known.valid = true;
    known.missing = read == HiveRead::Missing;
    if (!known.missing)
        known.stamp = HiveStamp::Of(text);
}

void HiveRegistry::LoadHive(HKEY root) {
    const std::string fileName = HiveName(root) + ".reg";
    std::string text;
    std::string problem;
    switch (const HiveRead read = ReadHiveFile(HivePath(root), text, problem)) {
    case HiveRead::Missing:
        Remember(root, read, {});
        return;
    case HiveRead::Read:
        if (ImportHive(root, text, problem)) {
            Remember(root, read, text);
            return;
        }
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
    auto fail = [&](int number, const std::string& why) {
        Report(number, "Hive file " + hive + ".reg cannot be saved (" + why +
                           "); the change is undone and the file left as it was");
        return ERROR_REGISTRY_IO_FAILED;
    };

    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    const HiveFolderLock lock(m_folder);
    if (lock.Error() != 0)
        return fail(ErrnoFileError(lock.Error()).number, std::strerror(lock.Error()));

    // Unchanged since memory last matched it: memory, which holds the changes already, is what
    // the file must become.
    std::string problem;
    HiveStamp now;
    const HiveRead state = HashHiveFile(path, now, problem);
    if (state == HiveRead::Failed)
        return fail(kInvalidFileFormat, "it cannot be read: " + problem);
    Known& known = m_known[root - HKEY_CLASSES_ROOT];
    const bool unchanged = known.valid && (state == HiveRead::Missing
                                               ? known.missing
                                               : !known.missing && known.stamp == now);
    std::string written;
    if (unchanged) {
        written = RegeditText::Write(*HiveTree(root), hive, known.stamp.size);
    } else {
        // The hive as it is now, another writer's changes included.
        std::string text;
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
        text = std::string();
        for (const HiveEdit& edit : edits) {
            if (!edit.ApplyTo(tree, hive))
                return fail(kInvalidFileFormat, "a change cannot be applied");
        }
        written = RegeditText::Write(tree, hive);
    }
    if (const FileError failure = AtomicSave(path, written))
        return fail(failure.number, failure.description);
    // After a merge the file holds another writer's keys that memory lacks: the next change is
    // merged again.
    if (unchanged)
        Remember(root, HiveRead::Read, written);
    else
        known = Known{};
    ++m_saves;
    return ERROR_SUCCESS;
}

void HiveRegistry::ReloadHive(HKEY root) {
    // Memory takes what the file holds; a file that can no longer be read leaves the hive empty
    // and read-only, as at loading.
    std::string text;
    std::string problem;
    const HiveRead read = ReadHiveFile(HivePath(root), text, problem);
    if (read == HiveRead::Missing)
        text = "REGEDIT4\r\n";
    if (read != HiveRead::Failed && ReplaceHive(root, text, problem)) {
        Remember(root, read, text);
        return;
    }
    Remember(root, HiveRead::Failed, {});
    ReplaceHive(root, "REGEDIT4\r\n", problem);
    SetReadOnly(root, true);
    Report(kInvalidFileFormat, "Hive file " + HiveName(root) +
                                   ".reg cannot be read again; its keys are missing and cannot "
                                   "be changed for this run");
}

} // namespace nimbrel
